// Synthetic files of every layout the Kodak, Nikon, Epson, Sony SR2 and Minolta inputs read,
// compared with LibRaw's unprocessed raw values inside the input's valid area, bit for bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qele/raw/QelEISInputBayerDCR.h"
#include "qele/raw/QelEISInputBayerERF.h"
#include "qele/raw/QelEISInputBayerKDC.h"
#include "qele/raw/QelEISInputBayerMRW.h"
#include "qele/raw/QelEISInputBayerNEF.h"
#include "qele/raw/QelEISInputBayerSR2.h"
#include "qele/raw/RawInputsTestFiles.h"
#include "qele/raw/RawInputsTestSupport.h"
#include "qelz/rawcodec/RawPeer.h"
#include "support/TestSupport.h"

using namespace rawin_test;

namespace {

// Opens the file with the input and with the peer; every sample of the valid area must agree.
template <class Node>
void ExpectLikePeer(const Bytes& file, const std::string& ext) {
    morvelin_test::TempDir dir;
    const std::string path = dir.file("synthetic." + ext);
    raw_peer::WriteFile(path, file);
    if (const char* dump = std::getenv("RAWIN_DUMP")) {
        static int k = 0;
        raw_peer::WriteFile(std::string(dump) + "/" + std::to_string(k++) + "." + ext, file);
    }
    raw_peer::Image peer;
    ASSERT_TRUE(raw_peer::UnprocessedRaw(path, &peer, ext)) << peer.said;
    auto o = Open<Node>(file);
    ASSERT_EQ(o->status, 0);
    const _QELZRECT image = o->node->GetImageRect();
    // The peer may show a few more columns of the stored rows (padding some models carry).
    ASSERT_GE(peer.width, image.right) << peer.said;
    ASSERT_LE(peer.width, image.right + 8) << peer.said;
    ASSERT_EQ(peer.height, image.bottom) << peer.said;
    const _QELZRECT valid = o->node->GetImageValidRect();
    ASSERT_LT(valid.left, valid.right);
    ASSERT_LT(valid.top, valid.bottom);
    int16_t st = -1;
    const std::vector<uint16_t> got = o->Read(&valid, &st);
    ASSERT_EQ(st, 0);
    const int32_t w = valid.right - valid.left;
    int32_t bad = 0;
    for (int32_t y = valid.top; y < valid.bottom; ++y)
        for (int32_t x = valid.left; x < valid.right; ++x) {
            const uint16_t ours = got[size_t(y - valid.top) * size_t(w) + size_t(x - valid.left)];
            if (ours != peer.at(x, y) && bad++ < 4)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << ours << " != " << peer.at(x, y);
        }
    EXPECT_EQ(bad, 0);
}

}  // namespace

TEST(RawInputsPeer, KodakFiles) {
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    {
        SCOPED_TRACE("KDC P850");
        const int32_t w = 2616, h = 32;
        ExpectLikePeer<QelEISInputBayerKDC>(MakeKdc(w, h, Samples(w, h, 12)).bytes, "kdc");
    }
    {
        SCOPED_TRACE("DCR Kodak-compressed colour filter");
        DcrSpec s;
        const raw_enc::KodakImage img = raw_enc::EncodeKodakCFA(s.width, s.height, 7);
        s.strip = img.data;
        ExpectLikePeer<QelEISInputBayerDCR>(MakeDcr(s), "dcr");
    }
}

TEST(RawInputsPeer, NikonFiles) {
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    const int32_t w = 3904, h = 32;
    const std::vector<uint16_t> v12 = Samples(w, h, 12), v14 = Samples(w, h, 14);
    {
        SCOPED_TRACE("uncompressed 12");
        NefSpec s;
        s.width = w, s.height = h;
        s.strip = PackRows(v12, w, h, PackPairs12);
        ExpectLikePeer<QelEISInputBayerNEF>(MakeNef(s), "nef");
    }
    {
        SCOPED_TRACE("uncompressed 14");
        NefSpec s;
        s.width = w, s.height = h, s.bits = 14, s.model = "NIKON D300";
        s.strip = PackRows(v14, w, h, [](const uint16_t* p, int32_t n) { return Pack16(p, n, true); });
        ExpectLikePeer<QelEISInputBayerNEF>(MakeNef(s), "nef");
    }
    {
        SCOPED_TRACE("ten in sixteen");
        NefSpec s;
        s.width = w, s.height = h, s.compression = 34713, s.rawFormatType = 1, s.model = "NIKON D100 ";
        s.strip = PackRows(v12, w, h, PackTenIn16);
        ExpectLikePeer<QelEISInputBayerNEF>(MakeNef(s), "nef");
    }
    {
        SCOPED_TRACE("Coolpix two fields");
        const int32_t cw = 2576, ch = 32;
        const std::vector<uint16_t> v = Samples(cw, ch, 12, 3);
        NefSpec s;
        s.width = cw, s.height = ch, s.model = "E5700", s.cfaTopLeft = 1;
        for (int field = 0; field < 2; ++field)
            for (int32_t y = field; y < ch; y += 2) {
                const Bytes r = PackPairs12(v.data() + size_t(y) * size_t(cw), cw);
                s.strip.insert(s.strip.end(), r.begin(), r.end());
            }
        ExpectLikePeer<QelEISInputBayerNEF>(MakeNef(s), "nef");
    }
    {
        SCOPED_TRACE("P6000 word-reversed");
        const int32_t pw = 4352, ph = 32;
        NefSpec s;
        s.width = pw, s.height = ph, s.model = "COOLPIX P6000";
        s.strip = PackRows(Samples(pw, ph, 12, 4), pw, ph, PackWordReversed12);
        ExpectLikePeer<QelEISInputBayerNEF>(MakeNef(s), "nef");
    }
    const uint16_t pred[4] = {2048, 2100, 1900, 2000};
    for (int selector : {0, 1, 2, 3}) {
        SCOPED_TRACE("coded, selector " + std::to_string(selector));
        const bool lossy = selector == 0 || selector == 2;
        const int bits = selector < 2 ? 12 : 14;
        const raw_enc::NikonStream stream = raw_enc::EncodeNikon(w, h, selector, pred, 0, 1 << bits, 11u + selector);
        NefSpec s;
        s.width = w, s.height = h, s.bits = uint16_t(bits), s.compression = 34713, s.model = "NIKON D300";
        s.rawFormatType = lossy ? 4 : 3;
        std::vector<uint16_t> curve;
        if (lossy)
            for (int k = 0; k <= 256; ++k) curve.push_back(uint16_t((bits == 12 ? 16 : 64) * (k + k * k / 512)));
        s.decodeTag = raw_enc::NikonDecodeTag(lossy, pred, curve, 0);
        s.strip = stream.data;
        ExpectLikePeer<QelEISInputBayerNEF>(MakeNef(s), "nef");
    }
}

TEST(RawInputsPeer, EpsonSonyMinoltaFiles) {
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    {
        SCOPED_TRACE("ERF");
        const int32_t w = 3060, h = 32;
        ExpectLikePeer<QelEISInputBayerERF>(MakeErf(w, h, PackRows(Samples(w, h, 12), w, h, PackTenIn16)), "erf");
    }
    {
        SCOPED_TRACE("SR2");
        const int32_t w = 3920, h = 32;
        ExpectLikePeer<QelEISInputBayerSR2>(
            MakeSr2(w, h, PackRows(Samples(w, h, 14), w, h, [](const uint16_t* p, int32_t n) { return Pack16(p, n, false); })),
            "sr2");
    }
    {
        SCOPED_TRACE("MRW 16");
        const int32_t w = 64, h = 32;
        ExpectLikePeer<QelEISInputBayerMRW>(
            MakeMrw(w, h, PackRows(Samples(w, h, 12), w, h, [](const uint16_t* p, int32_t n) { return Pack16(p, n, true); }),
                    false, "DiMAGE 7Hi"),
            "mrw");
    }
    {
        SCOPED_TRACE("MRW packed");
        const int32_t w = 64, h = 32;
        ExpectLikePeer<QelEISInputBayerMRW>(MakeMrw(w, h, PackRows(Samples(w, h, 12), w, h, PackPairs12), true), "mrw");
    }
}
