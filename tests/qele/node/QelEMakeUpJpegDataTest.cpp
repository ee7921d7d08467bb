// JPEG thumbnail data: without a budget one encoding at the given quality; with a budget the
// data stays within it, falling back to qualities 1 to 59 when 61 does not fit; djpeg decodes
// every result.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qele/node/QelEImageBasicFunctions.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/tccb/QelZTccbTools.h"
#include "qelz/tccb/TccbTestSupport.h"

namespace {

std::vector<uint8_t> Bytes(const QelZBuffer<uint8_t>& b) {
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetCount());
}

class MakeUpJpegDataTest : public tccbtest::StoreFixture {
protected:
    // A textured 200 x 150 image whose data size grows with the quality.
    QelZTccb* Scene() {
        QelZTccb* image = NewImage();
        for (int32_t y = 0; y < 150; y += 5)
            for (int32_t x = 0; x < 200; x += 5) {
                const _QELZPIXEL32 p{uint8_t(128 + 100 * std::sin(x * 0.21) * std::cos(y * 0.13)),
                                     uint8_t((x * 37 + y * 11) % 256), uint8_t(((x / 10 + y / 10) % 2) ? 200 : 40),
                                     255};
                EXPECT_EQ(QelZTccbTools::FillArea(image, QelZRect(x, y, x + 5, y + 5), &p), 0);
            }
        return image;
    }
    // The picture's size as djpeg decodes the data; (-1, -1) when it does not.
    QelZSize Djpeg(const std::vector<uint8_t>& jpeg) {
        const std::string in = dir.file("t.jpg"), out = dir.file("t.pnm");
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        if (std::system(("djpeg -pnm '" + in + "' > '" + out + "' 2>/dev/null").c_str()) != 0) return QelZSize(-1, -1);
        std::FILE* f = std::fopen(out.c_str(), "rb");
        if (!f) return QelZSize(-1, -1);
        char magic[3] = {};
        int w = -1, h = -1;
        const int n = std::fscanf(f, "%2s %d %d", magic, &w, &h);
        std::fclose(f);
        return n == 3 ? QelZSize(w, h) : QelZSize(-1, -1);
    }
};

TEST_F(MakeUpJpegDataTest, NoBudgetEncodesOnceAtTheGivenQuality) {
    QelZTccb* image = Scene();
    for (int32_t quality : {75, 30, 95}) {
        QelZSize box(200, 150);
        QelZBuffer<uint8_t> out, direct;
        ASSERT_EQ(QelEImageBasicFunctions::MakeUpJpegData(image, &out, &box, 0, quality), 0);
        QelZSize box2(200, 150);
        ASSERT_EQ(QelBHJpegTools::MakeThumbJpegData(image, &direct, 0, &box2, 0, 61, 90, false, true, 72, 72, quality),
                  0);
        EXPECT_EQ(Bytes(out), Bytes(direct)) << quality;
        EXPECT_EQ(Djpeg(Bytes(out)), QelZSize(200, 150));
    }
}

TEST_F(MakeUpJpegDataTest, BudgetIsKeptAndLowQualitiesAreTriedWhenSixtyOneDoesNotFit) {
    QelZTccb* image = Scene();
    auto sizeAt = [&](int32_t q) {
        QelZStorageMemoryWrite s;
        EXPECT_EQ(QelBHJpegTools::WriteJpegData2Storage(image, s, q, false, true, 72, 72), 0);
        return int32_t(s.GetLength());
    };
    const int32_t at61 = sizeAt(61), at30 = sizeAt(30), at89 = sizeAt(89);
    ASSERT_LT(at30, at61);
    struct Case {
        int32_t budget;
        int16_t status;
    } cases[] = {{at89 + 100, 0}, {at61, 0}, {at61 - 1, 0}, {at30, 0}, {200, -2}};
    for (const Case& c : cases) {
        QelZSize box(200, 150);
        QelZBuffer<uint8_t> out;
        const int16_t status = QelEImageBasicFunctions::MakeUpJpegData(image, &out, &box, c.budget, 75);
        EXPECT_EQ(status, c.status) << c.budget;
        if (status != 0) continue;
        const std::vector<uint8_t> data = Bytes(out);
        EXPECT_LE(int32_t(data.size()), c.budget);
        EXPECT_EQ(Djpeg(data), QelZSize(200, 150)) << c.budget;
        // Below the size at 61 the lower range was used: the data is smaller than at 61.
        if (c.budget < at61) {
            EXPECT_LT(int32_t(data.size()), at61);
        }
        if (c.budget > at89) {
            EXPECT_EQ(int32_t(data.size()), at89);
        }
    }
}

}  // namespace
