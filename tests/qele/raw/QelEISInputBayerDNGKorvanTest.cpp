// The DNG input over DNGs that carry the Korvan note in their private data (presets, develop
// gain, shading and lens data; only the lens data in application mode; body 18's camera name),
// its sub-images (the main directory's thumbnail, the note's preview JPEG), and the cancel that
// decoding a lossless-JPEG strip polls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "qele/raw/DngInputTestSupport.h"
#include "qele/raw/DngTestFile.h"
#include "qele/raw/QelEISInputBayerKVR.h"
#include "qelz/makernote/KorvanDevelop.h"
#include "qelz/runtime/QelZProgress.h"

namespace {

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;
namespace kt = korvan_test;

// The private data: "KORVAN " 0, the mark, the note's directory (offsets from the private data's
// first byte), then a preview JPEG named by note tag 4 when wanted.
Bytes PrivateData(int body, std::vector<Entry> entries, bool preview) {
    TiffBytes t(true);
    const Bytes header = {'K', 'O', 'R', 'V', 'A', 'N', ' ', 0, 'M', 'M'};
    entries.push_back(t.Long(5, {kt::ModelIdOfBody(body)}));
    const Bytes jpeg = kt::GreyJpeg(16, 8);
    if (preview) {
        entries.push_back(t.Long(4, {0}));
        entries.push_back(t.Long(3, {uint32_t(jpeg.size())}));
    }
    Bytes priv = TiffBytes::MakerNote(header, true, kt::Sorted(entries), 0);
    if (preview) {
        if (priv.size() & 1) priv.push_back(0);
        const uint32_t at = uint32_t(priv.size());
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.tag == 4; }),
                      entries.end());
        entries.push_back(t.Long(4, {at}));
        priv = TiffBytes::MakerNote(header, true, kt::Sorted(entries), 0);
        if (priv.size() & 1) priv.push_back(0);
        priv.insert(priv.end(), jpeg.begin(), jpeg.end());
    }
    return priv;
}

dngtest::DngLayout KorvanDng(int body, std::vector<Entry> entries, bool preview = false) {
    dngtest::DngLayout s;
    s.width = 16;
    s.height = 10;
    s.mainExtra = {TiffBytes::Byte(50740, PrivateData(body, std::move(entries), preview))};
    return s;
}

struct CancelProgress : QelZProgress {
    bool cancel = false;
    int32_t asked = 0;
    uint8_t IsCancel() override {
        ++asked;
        return cancel ? 1 : 0;
    }
};

}  // namespace

TEST(QelEISInputBayerDNGKorvan, NoteDataGoIntoTheRecordOutsideApplicationMode) {
    kt::DevelopSeams seams;
    TiffBytes t(true);
    std::vector<Entry> e = kt::DevelopEntries(t);
    e.push_back(t.Short(61, {12288}));  // develop gain 1.5
    kt::ScrambledRecord shading{4096, std::vector<uint32_t>(1024, 0x40404040u)};
    e.erase(std::remove_if(e.begin(), e.end(), [](const Entry& x) { return x.tag == 1030; }), e.end());
    e.push_back(TiffBytes::Undefined(1030, kt::ScrambledContainer(1030, {shading, shading})));
    const Bytes file = dngtest::Build(KorvanDng(5, e));

    auto plain = dngtest::OpenDng(file);
    ASSERT_EQ(plain->status, 0);
    const QelERawInfo* raw = plain->Raw();
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(raw->m_WBPreset[QelERawInfo::WB_SLOT_FINE].m_WB.m_bValid);
    EXPECT_TRUE(raw->m_WBPreset[QelERawInfo::WB_SLOT_FLUORESCENT_WHITE].m_WB.m_bValid);
    EXPECT_TRUE(raw->m_bValidBrightnessGain);
    // The Bayer base lowers a gain above 1.001 with the maximum: 1.5 x (1 / 1.5 + 2) / 3.
    EXPECT_NEAR(raw->m_dBrightnessGain, 1.5 * (1 / 1.5 + 2) / 3, 1e-12);
    EXPECT_TRUE(raw->m_bValidShadowCorrectTbl);
    EXPECT_EQ(raw->m_ShadowCorrectTbl.GetCount(), 2);
    EXPECT_TRUE(raw->m_bValidLensDistortion);
    const _QELZRECT v = plain->node->GetImageValidRect();
    const double w = v.right - v.left, h = v.bottom - v.top;
    EXPECT_DOUBLE_EQ(raw->m_dLensDistortionLength, 2.0 * std::sqrt(w * w / 4 + h * h / 4));

    // Application mode: only the lens data.
    std::unique_ptr<dngtest::OpenedDng> app(new dngtest::OpenedDng);
    app->bytes = file;
    app->storage.reset(new QelZStorageMemBrowse(app->bytes.data(), uint32_t(app->bytes.size())));
    dngtest::UseDefaultImageInfo();
    app->node.reset(new QelEISInputBayerDNG());
    app->node->m_bEditionMode = 1;
    ASSERT_EQ(app->node->Open(app->storage.get(), -2), 0);
    const QelERawInfo* a = app->Raw();
    EXPECT_FALSE(a->m_WBPreset[QelERawInfo::WB_SLOT_FINE].m_WB.m_bValid);
    EXPECT_FALSE(a->m_bValidShadowCorrectTbl);
    EXPECT_FALSE(a->m_bValidBrightnessGain);
    EXPECT_TRUE(a->m_bValidLensDistortion);

    // Samples read as in any DNG.
    int16_t st = -9;
    EXPECT_EQ(dngtest::ReadWords(*plain->node, nullptr, &st).size(), size_t(16 * 10));
    EXPECT_EQ(st, 0);
}

TEST(QelEISInputBayerDNGKorvan, Body18CarriesTheFirmsCameraName) {
    kt::DevelopSeams seams;
    const Bytes body18 = dngtest::Build(KorvanDng(18, {}));
    const Bytes body17 = dngtest::Build(KorvanDng(17, {}));
    // Without a designation in the product tables nothing is replaced.
    {
        auto o = dngtest::OpenDng(body18);
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->Raw()->m_strCameraModel.GetLength(), 0);
    }
    QelEISInputBayerKVR::BodyTables tables;
    tables.dngBody18Designation = "KX18";
    QelEISInputBayerKVR::SetBodyTables(&tables);
    auto o18 = dngtest::OpenDng(body18);
    auto o17 = dngtest::OpenDng(body17);
    QelEISInputBayerKVR::SetBodyTables(nullptr);
    ASSERT_EQ(o18->status, 0);
    const QelZString name = o18->Raw()->m_strCameraModel;
    EXPECT_EQ(name.GetLength(), 19);
    EXPECT_EQ(name, QelZString("KORVAN KX18        "));
    ASSERT_EQ(o17->status, 0);
    EXPECT_EQ(o17->Raw()->m_strCameraModel.GetLength(), 0);
}

TEST(QelEISInputBayerDNGKorvan, SubImagesThumbnailAndNotePreview) {
    kt::DevelopSeams seams;
    // A plain DNG: the main directory's 4 x 2 RGB preview for the thumbnail kinds; nothing for
    // the screennail kinds.
    {
        auto o = dngtest::OpenDng(dngtest::Build(dngtest::DngLayout()));
        ASSERT_EQ(o->status, 0);
        QelZObjContainer<QelEImageServer> thumb = o->node->CreateSubImageIS(QelEImageTypeDefine::SK_IFD1_THUMBNAIL, -1);
        ASSERT_TRUE(thumb.Get() != nullptr);
        const _QELZRECT r = thumb.Get()->GetImageRect();
        EXPECT_EQ(r.right - r.left, 4);
        EXPECT_EQ(r.bottom - r.top, 2);
        EXPECT_TRUE(o->node->CreateSubImageIS(QelEImageTypeDefine::SK_KVR_SCREENNAIL, -1).Get() == nullptr);
    }
    // With the firm's note: the note's preview JPEG for the screennail kinds (16 x 8), replacing
    // the thumbnail when both are asked; in application mode the thumbnail only.
    const Bytes file = dngtest::Build(KorvanDng(5, {}, true));
    auto o = dngtest::OpenDng(file);
    ASSERT_EQ(o->status, 0);
    QelZObjContainer<QelEImageServer> preview =
        o->node->CreateSubImageIS(QelEImageTypeDefine::SK_KVR_SCREENNAIL | QelEImageTypeDefine::SK_IFD1_THUMBNAIL, -1);
    ASSERT_TRUE(preview.Get() != nullptr);
    _QELZRECT r = preview.Get()->GetImageRect();
    EXPECT_EQ(r.right - r.left, 16);
    EXPECT_EQ(r.bottom - r.top, 8);
    std::vector<uint8_t> line(16 * 8, 0xEE);
    ASSERT_EQ(preview.Get()->OpenSequentialRead(nullptr, nullptr), 0);
    EXPECT_EQ(preview.Get()->GetLine(line.data()), 0);
    preview.Get()->CloseSequentialRead();

    std::unique_ptr<dngtest::OpenedDng> app(new dngtest::OpenedDng);
    app->bytes = file;
    app->storage.reset(new QelZStorageMemBrowse(app->bytes.data(), uint32_t(app->bytes.size())));
    dngtest::UseDefaultImageInfo();
    app->node.reset(new QelEISInputBayerDNG());
    app->node->m_bEditionMode = 1;
    ASSERT_EQ(app->node->Open(app->storage.get(), -2), 0);
    QelZObjContainer<QelEImageServer> thumb =
        app->node->CreateSubImageIS(QelEImageTypeDefine::SK_KVR_SCREENNAIL | QelEImageTypeDefine::SK_IFD1_THUMBNAIL, -1);
    ASSERT_TRUE(thumb.Get() != nullptr);
    r = thumb.Get()->GetImageRect();
    EXPECT_EQ(r.right - r.left, 4);
}

TEST(QelEISInputBayerDNG, DecodingALosslessStripPollsTheCancel) {
    dngtest::DngLayout s;
    s.width = 1024;  // wide enough for the decoder to ask on every few rows
    s.height = 12;
    s.compression = 7;
    s.bits = 12;
    const Bytes file = dngtest::Build(s);
    auto o = dngtest::OpenDng(file);
    ASSERT_EQ(o->status, 0);
    std::vector<uint16_t> line(1024);
    CancelProgress progress;
    ASSERT_EQ(o->node->OpenSequentialRead(nullptr, &progress), 0);
    EXPECT_EQ(o->node->GetLine(line.data()), 0);
    o->node->CloseSequentialRead();
    EXPECT_GE(progress.asked, 1);
    progress.cancel = true;
    ASSERT_EQ(o->node->OpenSequentialRead(nullptr, &progress), 0);
    EXPECT_EQ(o->node->GetLine(line.data()), 1);
    o->node->CloseSequentialRead();
    // Without a cancel the next read is whole again.
    progress.cancel = false;
    int16_t st = -9;
    EXPECT_EQ(dngtest::ReadWords(*o->node, nullptr, &st).size(), size_t(1024 * 12));
    EXPECT_EQ(st, 0);
}

TEST(QelEISInputBayerDNGKorvan, Body16FixedActiveAreaIsClippedToTheImage) {
    kt::DevelopSeams seams;
    // Without ActiveArea, body 16's fixed area (0, 0, 4000, 3000) is clipped to the 16 x 10 image.
    auto o = dngtest::OpenDng(dngtest::Build(KorvanDng(16, {})));
    ASSERT_EQ(o->status, 0);
    _QELZRECT a = o->node->GetImageActiveRect();
    EXPECT_EQ(std::vector<int32_t>({a.left, a.top, a.right, a.bottom}), std::vector<int32_t>({0, 0, 16, 10}));
    EXPECT_EQ(o->node->GetColorAddress(), 0);
    int16_t st = -9;
    EXPECT_EQ(dngtest::ReadWords(*o->node, nullptr, &st).size(), size_t(16 * 10));
    EXPECT_EQ(st, 0);
    // The file's own ActiveArea wins over the body's.
    dngtest::DngLayout s = KorvanDng(16, {});
    s.rawExtra = {TiffBytes(false).Long(50829, {1, 1, 9, 15})};
    auto b = dngtest::OpenDng(dngtest::Build(s));
    ASSERT_EQ(b->status, 0);
    a = b->node->GetImageActiveRect();
    EXPECT_EQ(std::vector<int32_t>({a.left, a.top, a.right, a.bottom}), std::vector<int32_t>({1, 1, 15, 9}));
    EXPECT_EQ(b->node->GetColorAddress(), 3);
}
