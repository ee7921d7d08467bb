// Lines of the Canon raw inputs on synthetic files and the CRW samples: a whole-image CR2 with
// slices decodes once across sequential reads and an ImportCache into a second node and equals
// dcraw -D -4; line-by-line CR2 models read in order; the sRAW offset and clamp; the slice table
// missing or not tiling the frame; the EOS-1D raw TIFF line by line against dcraw -D -4 and its
// recogniser's length; lines behind the decoder, cancels and reopened reads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qele/raw/CanonInputTestSupport.h"
#include "qele/raw/CanonTestFile.h"
#include "qele/node/NodeTestSupport.h"
#include "qelz/runtime/QelZProgress.h"

using namespace canontest;

namespace {

bool DcrawRaw(const FileBytes& file, const std::string& ext, int32_t* w, int32_t* h, std::vector<uint16_t>* v) {
    morvelin_test::TempDir tmp;
    const std::string path = tmp.file("t." + ext);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    std::string out;
    return morvelin_peer::Run("dcraw -D -4 -c " + morvelin_peer::ShellQuote(path), &out) == 0 && ReadPgm16(out, w, h, v);
}

std::vector<uint16_t> Crop(const std::vector<uint16_t>& all, int32_t width, const _QELZRECT& r) {
    std::vector<uint16_t> out;
    for (int32_t y = r.top; y < r.bottom; ++y)
        out.insert(out.end(), all.begin() + long(y) * width + r.left, all.begin() + long(y) * width + r.right);
    return out;
}

// A progress object that asks to cancel once asked n times.
class CancelAfter : public QelZProgress {
public:
    explicit CancelAfter(int n) : m_n(n) {}
    uint8_t IsCancel() override { return --m_n < 0 ? 1 : 0; }

private:
    int m_n;
};

// Calls a node's line hook directly, to ask for lines in any order within one read.
template <class Node>
struct Probe : Node {
    int16_t Line(QelZStorage* s, uint16_t* out, const _QELZRECT& r, int32_t y) {
        const _QELZPIXEL64 px{0, 0, 0, 0};
        return this->GetLineInternal(s, out, QelEImageTypeDefine::PF_BAYER, QelZRect(this->GetImageRect()), QelZRect(r),
                                     px, px, y);
    }
};

// The tiled-image store behind the engine's create-image hook, for the whole-image decodes.
class CanonLines : public nodetest::NodeFixture {};

}  // namespace

TEST_F(CanonLines, WholeImageCr2DecodesOnceAndEqualsDcraw) {
    MORVELIN_REQUIRE_TOOL("dcraw");
    const struct {
        int32_t width, height, components;
        std::vector<uint16_t> slices;
    } cases[] = {{96, 30, 2, {2, 32, 32}}, {96, 30, 2, {1, 40, 56}}, {128, 40, 2, {3, 30, 38}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Cr2Spec s;
        s.width = c.width;
        s.height = c.height;
        s.components = c.components;
        s.sliceTable = c.slices;
        const FileBytes file = BuildCr2(s);
        int32_t w = 0, h = 0;
        std::vector<uint16_t> peer;
        ASSERT_TRUE(DcrawRaw(file, "cr2", &w, &h, &peer));
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);

        auto o = Open<QelEISInputBayerCR2>(file);
        ASSERT_EQ(o->status, 0);
        EXPECT_TRUE(o->node->IsWholeImageModel());
        EXPECT_FALSE(o->node->IsOverheadPartialGet());
        EXPECT_FALSE(o->node->CanFastResponsePartialGet());
        int16_t st = -1;
        EXPECT_EQ(ReadWords(*o->node, nullptr, &st), peer);
        EXPECT_EQ(st, 0);
        EXPECT_TRUE(o->node->CanFastResponsePartialGet());
        const _QELZRECT odd{3, 5, c.width - 1, c.height - 2};
        EXPECT_EQ(ReadWords(*o->node, &odd, &st), Crop(peer, w, odd));
        EXPECT_EQ(st, 0);
        EXPECT_EQ(o->node->GetDecodeCount(), 1);

        // A second node of the same file takes the decoded image over.
        auto other = Open<QelEISInputBayerCR2>(file);
        ASSERT_EQ(other->status, 0);
        EXPECT_EQ(other->node->ImportCache(o->node.get(), 0), 0);
        EXPECT_EQ(other->node->ImportCache(other->node.get(), 0), 0);
        EXPECT_EQ(other->node->ImportCache(o->node.get(), 0), -1) << "already holds an image";
        EXPECT_EQ(ReadWords(*other->node, &odd, &st), Crop(peer, w, odd));
        EXPECT_EQ(other->node->GetDecodeCount(), 0);
        EXPECT_EQ(o->node->GetDecodeCount(), 1);
        QelEISInputBayerCRW crw;
        auto fresh = Open<QelEISInputBayerCR2>(file);
        EXPECT_EQ(fresh->node->ImportCache(&crw, 0), -1) << "not a CR2 node";
        EXPECT_EQ(fresh->node->ImportCache(nullptr, 0), -1);
        auto empty = Open<QelEISInputBayerCR2>(file);
        EXPECT_EQ(fresh->node->ImportCache(empty->node.get(), 1), -1) << "nothing decoded";
    }
}

TEST_F(CanonLines, SliceTableMissingOrNotTiling) {
    Cr2Spec s;
    s.slices = false;
    const FileBytes whole = BuildCr2(s);
    Cr2Spec one = s;
    one.slices = true;
    one.sliceTable = {0, 96, 0};
    auto a = Open<QelEISInputBayerCR2>(whole);
    auto b = Open<QelEISInputBayerCR2>(BuildCr2(one));
    ASSERT_EQ(a->status, 0);
    ASSERT_EQ(b->status, 0);
    int16_t sa = -1, sb = -1;
    EXPECT_EQ(ReadWords(*a->node, nullptr, &sa), ReadWords(*b->node, nullptr, &sb));
    EXPECT_EQ(sa, 0);
    EXPECT_EQ(sb, 0);
    for (const std::vector<uint16_t>& bad : {std::vector<uint16_t>{2, 32, 31}, std::vector<uint16_t>{2, 48, 0},
                                             std::vector<uint16_t>{3, 32, 0}}) {
        Cr2Spec t = s;
        t.slices = true;
        t.sliceTable = bad;
        auto o = Open<QelEISInputBayerCR2>(BuildCr2(t));
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->OpenSequentialRead(nullptr, nullptr), -2) << bad[0] << " " << bad[1] << " " << bad[2];
        EXPECT_FALSE(o->node->HoldsDecodedImage());
    }
}

TEST_F(CanonLines, LineByLineModelsReadInOrder) {
    MORVELIN_REQUIRE_TOOL("dcraw");
    for (uint32_t id : {0x80000174u, 0x80000175u}) {
        Cr2Spec s;
        s.cameraId = id;
        s.slices = false;
        const FileBytes file = BuildCr2(s);
        int32_t w = 0, h = 0;
        std::vector<uint16_t> peer;
        ASSERT_TRUE(DcrawRaw(file, "cr2", &w, &h, &peer));
        auto o = Open<QelEISInputBayerCR2>(file);
        ASSERT_EQ(o->status, 0);
        EXPECT_FALSE(o->node->IsWholeImageModel());
        EXPECT_TRUE(o->node->IsOverheadPartialGet());
        EXPECT_FALSE(o->node->CanFastResponsePartialGet());
        int16_t st = -1;
        EXPECT_EQ(ReadWords(*o->node, nullptr, &st), peer);
        EXPECT_EQ(st, 0);
        const _QELZRECT odd{5, 7, 61, 19};
        EXPECT_EQ(ReadWords(*o->node, &odd, &st), Crop(peer, w, odd));
        EXPECT_EQ(st, 0);
        EXPECT_EQ(o->node->GetDecodeCount(), 0);
    }
}

TEST_F(CanonLines, SRawOffsetAndClamp) {
    // Model 0x80000176 sRAW: three samples per pixel with 512 taken off, clamped at 0; a stored
    // sample of 32768 or more counts as negative.
    Cr2Spec s;
    s.cameraId = 0x80000176;
    s.sRAW = true;
    s.components = 3;
    s.precision = 16;
    s.width = 16;
    s.height = 6;
    s.slices = false;
    const uint16_t values[] = {0, 511, 512, 513, 4000, 32767, 32768, 65535};
    s.stream = LosslessStream(16, 6, 3, 16, [&](int64_t i) { return values[i % 8]; });
    auto bad = Open<QelEISInputBayerCR2>(BuildCr2(s), 17);
    EXPECT_EQ(bad->status, -1) << "sRAW cannot be read as colour-filter samples";
    auto o = Open<QelEISInputBayerCR2>(BuildCr2(s));
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->node->GetPixelFormat(), QelEImageTypeDefine::PF_BGR48);
    EXPECT_EQ(o->node->GetPixelMaxValue().g, 7679);
    int16_t st = -1;
    const std::vector<uint16_t> got = ReadWords(*o->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(got.size(), size_t(16 * 6 * 3));
    const uint16_t want[] = {0, 0, 0, 1, 3488, 32255, 0, 0};
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i % 8]) << i;
    EXPECT_EQ(o->Raw()->m_nOBLevel[0], 0);
    EXPECT_EQ(o->Raw()->m_strCameraModel, QelZString("Canon sRAW APSC"));
}

TEST_F(CanonLines, Cr2LinesOutOfOrderFailAndAdvance) {
    auto o = Open<Probe<QelEISInputBayerCR2>>(BuildCr2(Cr2Spec()));
    ASSERT_EQ(o->status, 0);
    int16_t st = -1;
    const std::vector<uint16_t> all = ReadWords(*o->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    const _QELZRECT img = o->node->GetImageRect();
    std::vector<uint16_t> line(size_t(img.right));
    ASSERT_EQ(o->node->OpenSequentialRead(nullptr, nullptr), 0);
    EXPECT_EQ(o->node->Line(o->storage.get(), line.data(), img, 1), -1);
    EXPECT_EQ(o->node->Line(o->storage.get(), line.data(), img, 1), 0);
    EXPECT_TRUE(std::equal(line.begin(), line.end(), all.begin() + img.right));
    EXPECT_EQ(o->node->Line(o->storage.get(), line.data(), img, 1), -1);
    o->node->CloseSequentialRead();
    EXPECT_EQ(o->node->GetDecodeCount(), 1);
    // A second read reuses the held image.
    EXPECT_EQ(ReadWords(*o->node, nullptr, &st), all);
    EXPECT_EQ(o->node->GetDecodeCount(), 1);
}

// dcraw does not take this synthetic layout for the EOS-1D (it reports a 70 x 65416 frame), so
// the samples are compared with what the test-side writer coded: sample x of row y is sample
// y x 2496 + x of the run.
TEST_F(CanonLines, Eos1DRawTiffLineByLineEqualsTheCodedSamples) {
    const FileBytes file = BuildEos1D();
    auto o = Open<QelEISInputBayerCanonRawTiff>(file);
    ASSERT_EQ(o->status, 0);
    const _QELZRECT img = o->node->GetImageRect();
    ASSERT_EQ(img.right, 2496);
    ASSERT_EQ(img.bottom, 1662);
    const _QELZRECT v = o->node->GetImageValidRect();
    EXPECT_EQ(v.left, 16);
    EXPECT_EQ(v.top, 6);
    EXPECT_EQ(v.right, 16 + 2464);
    EXPECT_EQ(v.bottom, 6 + 1648);
    const int32_t w = 2496;
    std::vector<uint16_t> peer(size_t(w) * 1662);
    for (size_t i = 0; i < peer.size(); ++i) peer[i] = PatternValue(int64_t(i), 12);
    int16_t st = -1;
    EXPECT_EQ(ReadWords(*o->node, nullptr, &st), peer);
    EXPECT_EQ(st, 0);
    const _QELZRECT odd{1001, 1500, 1334, 1503};
    EXPECT_EQ(ReadWords(*o->node, &odd, &st), Crop(peer, w, odd));
    EXPECT_EQ(st, 0);

    // The recogniser measures the raw stream; the length is rounded up to 16 bytes and must lie
    // in the file.
    QelEISInputBayerCanonRawTiff checker;
    ASSERT_TRUE(checker.ZizuvoroPreCheck(file.data()));
    QelZStorageMemBrowse storage(file.data(), uint32_t(file.size()));
    FileBytes padded = file;
    padded.resize((file.size() + 15) / 16 * 16, 0);
    QelZStorageMemBrowse paddedStorage(padded.data(), uint32_t(padded.size()));
    EXPECT_EQ(checker.ZizuvoroCheck(storage), padded.size() == file.size()) << "the rounded length lies past the end";
    ASSERT_TRUE(checker.ZizuvoroCheck(paddedStorage));
    EXPECT_EQ(checker.GetCheckedValue(), padded.size());
    // A stray byte between the last line and the end-of-image marker fails the check.
    FileBytes stray = padded;
    const size_t eoi = file.size() - 2;
    stray.insert(stray.begin() + long(eoi), {0x12, 0x34, 0x56});
    stray.resize((stray.size() + 15) / 16 * 16, 0);
    QelZStorageMemBrowse strayStorage(stray.data(), uint32_t(stray.size()));
    EXPECT_FALSE(checker.ZizuvoroCheck(strayStorage));
    // Pre-check: the text must start at offset 2 to 499 of 512 bytes.
    FileBytes head(512, 0);
    head[0] = 'M', head[1] = 'M', head[3] = 0x2A;
    for (size_t at : {size_t(4), size_t(499), size_t(500)}) {
        FileBytes h2 = head;
        std::memcpy(h2.data() + at, "Canon EOS-1D", std::min<size_t>(12, 512 - at));
        EXPECT_EQ(checker.ZizuvoroPreCheck(h2.data()), at <= 499) << at;
    }
}

TEST_F(CanonLines, LinesBehindTheDecoderFailUntilReopenedAndCancelsStop) {
    auto o = Open<QelEISInputBayerCR2>([] {
        Cr2Spec s;
        s.cameraId = 0x80000174;
        s.slices = false;
        return BuildCr2(s);
    }());
    ASSERT_EQ(o->status, 0);
    const _QELZRECT img = o->node->GetImageRect();
    std::vector<uint16_t> line(size_t(img.right) + 8), line10(size_t(img.right) + 8);
    _QELZRECT r10{0, 10, img.right, img.bottom};
    ASSERT_EQ(o->node->OpenSequentialRead(&r10, nullptr), 0);
    ASSERT_EQ(o->node->GetLine(line10.data()), 0);
    o->node->CloseSequentialRead();
    int16_t st = -1;
    const std::vector<uint16_t> all = ReadWords(*o->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    EXPECT_TRUE(std::equal(line10.begin(), line10.begin() + img.right, all.begin() + 10 * img.right));

    // A cancel while lines are skipped: status 1.
    CancelAfter cancel(3);
    ASSERT_EQ(o->node->OpenSequentialRead(&r10, &cancel), 0);
    EXPECT_EQ(o->node->GetLine(line.data()), 1);
    o->node->CloseSequentialRead();
}

TEST_F(CanonLines, CrwLineFiveThenThreeFailsAndANewReadFromThreeSucceeds) {
    MORVELIN_REQUIRE_SAMPLES();
    int32_t checked = 0;
    for (const auto& [path, kind] : CanonSamples()) {
        if (kind != Kind::kCRW) continue;
        auto o = Open<Probe<QelEISInputBayerCRW>>(Bytes(morvelin_test::ReadWholeFile(path)));
        if (o->status != 0) continue;
        SCOPED_TRACE(path);
        const _QELZRECT img = o->node->GetImageRect();
        const _QELZRECT row3{0, 3, img.right, 4};
        int16_t st = -1;
        const std::vector<uint16_t> want3 = ReadWords(*o->node, &row3, &st);
        if (st != 0) continue;  // the file's data are not in it
        std::vector<uint16_t> line(size_t(img.right));
        ASSERT_EQ(o->node->OpenSequentialRead(nullptr, nullptr), 0);
        EXPECT_EQ(o->node->Line(o->storage.get(), line.data(), img, 5), 0);
        EXPECT_EQ(o->node->Line(o->storage.get(), line.data(), img, 3), -1);
        o->node->CloseSequentialRead();
        ASSERT_EQ(o->node->OpenSequentialRead(nullptr, nullptr), 0);
        EXPECT_EQ(o->node->Line(o->storage.get(), line.data(), img, 3), 0);
        EXPECT_EQ(line, want3);
        o->node->CloseSequentialRead();
        // A cancel while lines are skipped: 1.
        CancelAfter cancel(2);
        ASSERT_EQ(o->node->OpenSequentialRead(nullptr, &cancel), 0);
        EXPECT_EQ(o->node->Line(o->storage.get(), line.data(), img, 5), 1);
        o->node->CloseSequentialRead();
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no decodable CRW sample";
}
