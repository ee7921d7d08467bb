// The facade's file entries: file streams by reference and path, with and without the special
// access method, and JPEG files decoded into 4-byte tiled images (checked against djpeg).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tOSXFileSpec.h"
#include "qele/node/NodeTestSupport.h"
#include "qely/QelYPathSpecA.h"
#include "qely/QelYStorageFile.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/io/QelZStorageFile.h"
#include "support/TestSupport.h"

namespace {

using nodetest::NodeFixture;

class QelEFacadeFiles : public NodeFixture {};

TEST_F(QelEFacadeFiles, StreamsByReferenceAndPath) {
    const std::string path = dir.file("data.bin");
    {
        std::ofstream f(path, std::ios::binary);
        f << "0123456789";
    }
    const tOSXFileSpec ref(path.c_str());
    const int32_t saved = QelE::m_FileAccessMethod;
    for (int32_t method : {0, 2})
        for (uint8_t use : {0, 1}) {
            QelE::m_FileAccessMethod = method;
            std::unique_ptr<QelZStorageFile> s(QelEImageBasicFunctions::CreateStorageFile(&ref, use));
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(dynamic_cast<QelYStorageFile*>(s.get()) != nullptr, method == 2 && use == 1);
            ASSERT_EQ(s->Open(QelZFile::PERM_READ), 0);
            char buf[4] = {};
            int32_t n = 4;
            ASSERT_EQ(s->Read(buf, n), 0);
            EXPECT_EQ(std::string(buf, 4), "0123");
        }
    QelE::m_FileAccessMethod = saved;
    EXPECT_EQ(QelEImageBasicFunctions::CreateStorageFile(static_cast<const void*>(nullptr), 1), nullptr);

    QelYPathSpecA spec;
    ASSERT_EQ(spec.Set(path.c_str()), 0);
    QelZObjContainer<QelZStorageFile> holder;
    ASSERT_EQ(QelEImageBasicFunctions::CreateStorageFile(&holder, spec, 1), 0);
    ASSERT_FALSE(holder.IsEmpty());
    EXPECT_EQ(holder->Open(QelZFile::PERM_READ), 0);
    QelYPathSpecA none;
    EXPECT_EQ(QelEImageBasicFunctions::CreateStorageFile(&holder, none, 1), -1);
    EXPECT_EQ(QelEImageBasicFunctions::CreateStorageFile(none, 1), nullptr);
}

// A binary PPM (P6, maximum 255) as width, height and RGB bytes.
bool ParsePpm(const std::string& data, int32_t* w, int32_t* h, std::string* rgb) {
    int maxval = 0, consumed = 0;
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", w, h, &maxval, &consumed) != 3 || maxval != 255) return false;
    *rgb = data.substr(size_t(consumed) + 1);
    return rgb->size() == size_t(*w) * size_t(*h) * 3;
}

// A frame header of an arithmetic-coded process (SOF9 to SOF11, SOF13 to SOF15) in the file.
bool IsArithmetic(const std::string& file) {
    const std::string data = morvelin_test::ReadWholeFile(file);
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (uint8_t(data[i]) == 0xFF) {
            const uint8_t m = uint8_t(data[i + 1]);
            if ((m >= 0xC9 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF)) return true;
            if (m == 0xDA) return false;  // the first scan: frame headers come before it
        }
    return false;
}

TEST_F(QelEFacadeFiles, JpegFilesDecodeLikeDjpeg) {
    MORVELIN_REQUIRE_SAMPLES();
    if (!morvelin_peer::HaveTool("djpeg")) {
        if (morvelin_test::UnderCI()) FAIL() << "djpeg missing under CI";
        GTEST_SKIP() << "djpeg not installed";
    }
    const std::vector<std::string> files = morvelin_peer::SampleFiles({"jpg", "jpeg"});
    ASSERT_FALSE(files.empty());
    int compared = 0;
    for (const std::string& file : files) {
        std::string ppm;
        const bool peer = morvelin_peer::Run("djpeg -ppm " + morvelin_peer::ShellQuote(file), &ppm) == 0;
        int32_t w = 0, h = 0;
        std::string rgb;
        const tOSXFileSpec ref(file.c_str());
        QelZTccb* image = QelEImageBasicFunctions::ReadJpegFile(&ref);
        if (!peer || !ParsePpm(ppm, &w, &h, &rgb)) {
            if (image) image->DisposeMySelf();
            continue;  // streams the peer refuses (12-bit, truncated) are not compared
        }
        if (!image) {
            // The codec refuses arithmetic coding by design.
            if (IsArithmetic(file)) continue;
            ADD_FAILURE() << "not decoded: " << file;
            continue;
        }
        EXPECT_EQ(image->GetPixelSize(), 4) << file;
        EXPECT_EQ(QelZRect(image->GetValidRect()), QelZRect(0, 0, w, h)) << file;
        // Blue, green, red in memory; the average difference from the peer stays small.
        const std::vector<uint8_t> px = Pixels(image, {0, 0, w, h});
        int64_t diff = 0;
        for (size_t i = 0, j = 0; j + 2 < rgb.size() && i + 3 < px.size(); i += 4, j += 3)
            diff += std::abs(int(px[i + 2]) - int(uint8_t(rgb[j]))) + std::abs(int(px[i]) - int(uint8_t(rgb[j + 2])));
        EXPECT_LT(double(diff) / (2.0 * double(w) * double(h)), 3.0) << file;
        image->DisposeMySelf();
        ++compared;
    }
    EXPECT_GT(compared, 0);
    const tOSXFileSpec missing(dir.file("none.jpg").c_str());
    EXPECT_EQ(QelEImageBasicFunctions::ReadJpegFile(&missing), nullptr);
    const std::string text = dir.file("text.jpg");
    std::ofstream(text) << "not a jpeg";
    const tOSXFileSpec bad(text.c_str());
    EXPECT_EQ(QelEImageBasicFunctions::ReadJpegFile(&bad), nullptr);
}

}  // namespace
