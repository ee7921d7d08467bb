// The whole-file input: an image loaded through the engine's image-file hook is served like any
// tiled-image node, the file's TIFF/Exif structure travels in the image information, and the
// node's image and description come only from OpenFile.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tOSXFileSpec.h"
#include "qele/input/QelEImageServerInputTccbBase.h"
#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/tccb/QelZTccb.h"
#include "support/TestSupport.h"

namespace {

constexpr int32_t kW = 37, kH = 23;

// The test's importer: any file it can open becomes a kW x kH image of 4-byte pixels whose
// pattern is seeded by the file's length; files named "*.unreadable" are refused.
struct Hook {
    static inline int calls = 0;
    static inline uint8_t lastOption = 0xEE;
    static QelZTccb* Read(const void* file, uint8_t option) {
        ++calls;
        lastOption = option;
        const std::string path = static_cast<const tOSXFileSpec*>(file)->GetFullPathUTF8String();
        if (path.size() > 11 && path.compare(path.size() - 11, 11, ".unreadable") == 0) return nullptr;
        const std::string bytes = morvelin_test::ReadWholeFile(path);
        QelZTccb* image = QelEImageBasicFunctions::CreateTccb(4);
        if (!image) return nullptr;
        tccbtest::Fill(image, QelZRect(0, 0, kW, kH), uint32_t(bytes.size()));
        return image;
    }
};

class InputXTest : public nodetest::NodeFixture {
protected:
    void SetUp() override {
        nodetest::NodeFixture::SetUp();
        QelEInvokeFunctions f = QelE::ms_invokeFunctions;
        f.m_pfnReadImageFile = &Hook::Read;
        QelE::SetInvokeFunctions(f);
        Hook::calls = 0;
        Hook::lastOption = 0xEE;
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = m_Dir.file(name);
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    static std::vector<uint8_t> ReadAll(QelEImageServer& node, const _QELZRECT& r) {
        std::vector<uint8_t> out, line(size_t(r.right - r.left) * 4);
        EXPECT_EQ(node.OpenSequentialRead(&r, nullptr), 0);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            EXPECT_EQ(node.GetLine(line.data()), 0);
            out.insert(out.end(), line.begin(), line.end());
        }
        EXPECT_EQ(node.CloseSequentialRead(), 0);
        return out;
    }
    morvelin_test::TempDir m_Dir;
};

TEST_F(InputXTest, LoadsThroughTheHookAndServesRows) {
    const std::string path = Write("plain.img", std::string(1234, 'x'));
    tOSXFileSpec spec(path.c_str());
    QelEImageServerInputX node;
    EXPECT_EQ(node.GetObjectType(), 1510);
    ASSERT_EQ(node.OpenFile(&spec, -2, 1), 0);
    EXPECT_EQ(Hook::calls, 1);
    EXPECT_EQ(Hook::lastOption, 1);
    EXPECT_EQ(node.GetPixelFormat(), 32);
    const _QELZRECT all{0, 0, kW, kH};
    EXPECT_EQ(node.GetImageRect().right, kW);
    EXPECT_EQ(node.GetImageRect().bottom, kH);
    EXPECT_EQ(node.GetPixelMaxValue().r, 255);
    ASSERT_NE(node.GetImageInfoPtr(), nullptr);
    EXPECT_EQ(node.GetImageInfoPtr()->GetPixelFormatII(), -2);
    EXPECT_EQ(ReadAll(node, all), tccbtest::Pattern(0, 0, kW, kH, 1234, 4));
    // A part, read twice: the image stays after CloseFile.
    const _QELZRECT part{5, 3, 30, 20};
    EXPECT_EQ(node.CloseFile(), 0);
    EXPECT_EQ(ReadAll(node, part), tccbtest::Pattern(5, 3, 25, 17, 1234, 4));
    EXPECT_EQ(ReadAll(node, part), tccbtest::Pattern(5, 3, 25, 17, 1234, 4));
}

TEST_F(InputXTest, OptionAndRequestsAndRefusals) {
    const std::string path = Write("a.img", "abc");
    tOSXFileSpec spec(path.c_str());
    struct Case {
        int32_t requested;
        uint8_t option;
        int16_t status;
        int calls;
    } cases[] = {{32, 0, 0, 1}, {-2, 7, 0, 1}, {64, 1, -1, 0}, {48, 1, -1, 0}, {-1, 1, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        Hook::calls = 0;
        QelEImageServerInputX node;
        EXPECT_EQ(node.OpenFile(&spec, c.requested, c.option), c.status);
        EXPECT_EQ(Hook::calls, c.calls);
        if (c.calls) {
            EXPECT_EQ(Hook::lastOption, c.option);
        }
        EXPECT_EQ(node.GetTccb() != nullptr, c.status == 0);
    }
    QelEImageServerInputX node;
    EXPECT_EQ(node.OpenFile(nullptr, -2, 1), -1);

    // A file the importer refuses, and no importer at all.
    const std::string bad = Write("b.unreadable", "abc");
    tOSXFileSpec badSpec(bad.c_str());
    EXPECT_EQ(node.OpenFile(&badSpec, -2, 1), -1);
    EXPECT_EQ(node.GetTccb(), nullptr);
    QelEInvokeFunctions f = QelE::ms_invokeFunctions;
    f.m_pfnReadImageFile = nullptr;
    QelE::SetInvokeFunctions(f);
    EXPECT_EQ(node.OpenFile(&spec, -2, 1), -1);
    EXPECT_EQ(node.GetTccb(), nullptr);
}

TEST_F(InputXTest, SettersRefuseAndKeepTheLoadedImage) {
    const std::string path = Write("c.img", std::string(99, 'y'));
    tOSXFileSpec spec(path.c_str());
    QelEImageServerInputX node;
    ASSERT_EQ(node.OpenFile(&spec, 32, 1), 0);
    QelZTccb* other = QelEImageBasicFunctions::CreateTccb(4);
    ASSERT_NE(other, nullptr);
    tccbtest::Fill(other, QelZRect(0, 0, 5, 5), 7);
    const _QELZRECT r{0, 0, 5, 5};
    EXPECT_EQ(node.SetTccb(other, &r, nullptr, nullptr), -1);
    EXPECT_EQ(node.SetTccb(other, &r, nullptr, nullptr, nullptr, nullptr), -1);
    QelEImageServerInputTccbBase& base = node;
    EXPECT_EQ(base.SetIS(&node, nullptr), -1);
    EXPECT_EQ(base.SetIS(&node, nullptr, 1, nullptr, 0, QelZTiffExifTypeDefine::_ORIENTATION(1), 0), -1);
    QelEImageInfo info;
    info.SetPixelFormatII(77);
    EXPECT_EQ(node.SetImageInfo(&info), -1);
    EXPECT_EQ(node.GetImageInfoPtr()->GetPixelFormatII(), -2);
    EXPECT_EQ(node.GetImageRect().right, kW);
    EXPECT_EQ(ReadAll(node, _QELZRECT{0, 0, kW, kH}), tccbtest::Pattern(0, 0, kW, kH, 99, 4));
    if (other->DisposeMySelf() != 0) delete other;
}

TEST_F(InputXTest, TiffExifOfTheFileGoesIntoTheImageInformation) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::string sample = morvelin_test::SamplesDir() + "/tiff/exiv2_Reagan_nikon_d1x.tiff";
    if (!morvelin_test::ReadWholeFile(sample).size()) GTEST_SKIP() << "sample missing";
    tOSXFileSpec spec(sample.c_str());
    QelEImageServerInputX node;
    ASSERT_EQ(node.OpenFile(&spec, -2, 1), 0);
    QelEImageInfo* info = node.GetImageInfoPtr();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->GetTiffExif(), nullptr);
    QelZString model;
    EXPECT_EQ(info->GetTiffExif()->GetConstIFDPtr(nullptr, 0)->GetModel(&model), 0);
    EXPECT_NE(std::string(static_cast<const char*>(model)).find("D1X"), std::string::npos);

    // A file without a TIFF structure leaves the record without it, and still loads.
    const std::string path = Write("noexif.img", "not a tiff");
    tOSXFileSpec other(path.c_str());
    QelEImageServerInputX plain;
    EXPECT_EQ(plain.OpenFile(&other, -2, 1), 0);
}

}  // namespace
