// Every synthetic file of the Kodak, Nikon, Epson, Sony SR2 and Minolta layouts cut at every
// length: the inputs' checks, open and line reads answer with statuses, never reading outside the
// bytes they were given (each cut is copied into a block of exactly its size, so that a read past
// it shows under AddressSanitizer), and a read of the whole image succeeds only when the cut left
// every byte of the raw data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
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

using namespace rawin_test;

namespace {

struct Synthetic {
    std::string name;
    Bytes file;
    std::function<QelEISInputBayerBase*()> make;
    size_t dataEnd;  // the end of the raw data in the file
};

template <class Node>
std::function<QelEISInputBayerBase*()> Maker() {
    return [] { return new Node(); };
}

std::vector<Synthetic> Files() {
    std::vector<Synthetic> out;
    const int32_t w = 64, h = 8;
    const std::vector<uint16_t> v12 = Samples(w, h, 12), v14 = Samples(w, h, 14);
    auto be16 = [](const uint16_t* p, int32_t n) { return Pack16(p, n, true); };
    {
        const KdcFile k = MakeKdc(w, h, v12);
        out.push_back({"KDC", k.bytes, Maker<QelEISInputBayerKDC>(), k.rawAt + size_t(w) * h * 3 / 2});
    }
    {
        DcrSpec d;
        d.width = w, d.height = h, d.model = "DCS 760C";
        d.strip = raw_enc::EncodeKodakCFA(w, h, 2).data;
        const Bytes f = MakeDcr(d);
        // The coded strip ends with eight bytes of padding the decoder does not need.
        out.push_back({"DCR", f, Maker<QelEISInputBayerDCR>(), f.size() - 8});
    }
    // The bytes of the file's last row that no sample needs: the padding of coded strips, and the
    // rest of the last block of ten (64 samples use 6 of its 16 bytes, 96 samples 9).
    auto nef = [&](const std::string& name, NefSpec s, size_t unused = 0) {
        const Bytes f = MakeNef(s);
        out.push_back({name, f, Maker<QelEISInputBayerNEF>(), f.size() - unused});
    };
    NefSpec s;
    s.width = w, s.height = h;
    s.strip = PackRows(v12, w, h, PackPairs12);
    nef("NEF 12", s);
    {
        NefSpec t = s;
        t.model = "COOLPIX P6000";
        t.strip = PackRows(v12, w, h, PackWordReversed12);
        nef("NEF P6000", t);
        t.model = "E5700";
        t.strip = PackRows(v12, w, h, PackPairs12);
        nef("NEF two fields", t);
        t = s;
        t.bits = 14;
        t.strip = PackRows(v14, w, h, be16);
        nef("NEF 14", t);
        t = s;
        t.model = "NIKON D100 ", t.compression = 34713, t.rawFormatType = 1;
        t.strip = PackRows(v12, w, h, PackTenIn16);
        nef("NEF ten in sixteen", t, 10);
        const uint16_t pred[4] = {900, 1000, 1100, 1200};
        for (int selector : {0, 3}) {
            const bool lossy = selector == 0;
            t = s;
            t.model = "NIKON D300", t.compression = 34713, t.rawFormatType = lossy ? 4 : 3;
            t.bits = lossy ? 12 : 14;
            t.decodeTag = raw_enc::NikonDecodeTag(lossy, pred, {}, 0);
            t.strip = raw_enc::EncodeNikon(w, h, selector, pred, 0, 1 << t.bits, 3).data;
            nef("NEF coded " + std::to_string(selector), t, 8);
        }
    }
    {
        const Bytes f = MakeErf(96, h, PackRows(Samples(96, h, 12), 96, h, PackTenIn16), "R-D1", 40, 4);
        out.push_back({"ERF", f, Maker<QelEISInputBayerERF>(), f.size() - 7});
    }
    {
        const Bytes f = MakeSr2(w, h, PackRows(v14, w, h, be16));
        out.push_back({"SR2", f, Maker<QelEISInputBayerSR2>(), f.size()});
    }
    {
        Bytes f = MakeMrw(w, h, PackRows(v12, w, h, PackPairs12), true);
        out.push_back({"MRW packed", f, Maker<QelEISInputBayerMRW>(), f.size()});
        f = MakeMrw(w, h, PackRows(v12, w, h, be16), false, "DiMAGE 7Hi");
        out.push_back({"MRW 16", f, Maker<QelEISInputBayerMRW>(), f.size()});
    }
    return out;
}

// The checks, the open and every line on the first size bytes: true when every line was read.
bool CutAndRead(const Synthetic& s, size_t size) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
    std::memcpy(block.get(), s.file.data(), size);
    {
        std::unique_ptr<QelEISInputBayerBase> checker(s.make());
        if (size >= size_t(checker->ZizuvoroGetPreCheckBytes()) && checker->ZizuvoroPreCheck(block.get())) {
            QelZStorageMemBrowse storage(block.get(), uint32_t(size));
            checker->ZizuvoroCheck(storage);
        }
    }
    dngtest::UseDefaultImageInfo();
    QelZStorageMemBrowse storage(block.get(), uint32_t(size));
    std::unique_ptr<QelEISInputBayerBase> node(s.make());
    if (node->Open(&storage, -2) != 0) return false;
    int16_t st = -1;
    const _QELZRECT part{3, 1, node->GetImageRect().right, 2};
    dngtest::ReadWords(*node, &part, &st);
    dngtest::ReadWords(*node, nullptr, &st);
    return st == 0;
}

}  // namespace

TEST(RawInputsCut, EverySyntheticFileCutAtEveryLength) {
    const char* dump = std::getenv("RAWIN_DUMP");  // a folder to keep the files in (fuzz seeds)
    for (const Synthetic& s : Files()) {
        SCOPED_TRACE(s.name);
        if (dump) {
            std::string name = s.name;
            for (char& c : name) c = c == ' ' ? '_' : c;
            std::ofstream(std::string(dump) + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(s.file.data()), std::streamsize(s.file.size()));
        }
        ASSERT_TRUE(CutAndRead(s, s.file.size()));
        for (size_t size = 0; size < s.file.size(); ++size) {
            const bool whole = CutAndRead(s, size);
            if (size < s.dataEnd) {
                ASSERT_FALSE(whole) << "every line read from a file cut at " << size;
            }
        }
    }
}
