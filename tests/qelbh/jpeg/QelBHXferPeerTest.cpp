// Block turns in the DCT domain against jpegtran's lossless rotations of the sample JPEGs: every
// block of a file turned by 90, 180 or 270 degrees equals the codec's turn of the source block
// that lands there.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DctTestSupport.h"
#include "JpegCoefficients.h"
#include "qelbh/jpeg/QelBHXferTable.h"

namespace {

using morvelin_jpeg_test::JpegCoefficients;
using morvelin_jpeg_test::JpegComponent;

TEST(QelBHXferPeer, BlockTurnsEqualJpegtranRotations) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("jpegtran");
    struct Turn {
        int degrees;
        int32_t pattern;
    } const turns[] = {{90, QelBHXferTable::kTurn90}, {180, QelBHXferTable::kTurn180}, {270, QelBHXferTable::kTurn270}};
    int compared = 0;
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        JpegCoefficients source;
        std::string why;
        if (!morvelin_jpeg_test::ReadJpegCoefficients(morvelin_jpeg_test::ReadBytes(file), 65536, source, &why)) continue;
        for (const Turn& turn : turns) {
            std::string bytes;
            ASSERT_EQ(morvelin_jpeg_test::RunCommand("jpegtran -rotate " + std::to_string(turn.degrees) + " -trim " +
                                                         dcttest::Quote(file) + " 2>/dev/null", &bytes), 0) << file;
            JpegCoefficients turned;
            ASSERT_TRUE(morvelin_jpeg_test::ReadJpegCoefficients(std::vector<uint8_t>(bytes.begin(), bytes.end()), 65536,
                                                                 turned, &why))
                << file << " " << turn.degrees << ": " << why;
            ASSERT_EQ(turned.components.size(), source.components.size()) << file;
            for (size_t c = 0; c < source.components.size(); ++c) {
                const JpegComponent& from = source.components[c];
                const JpegComponent& to = turned.components[c];
                // The turned component's blocks, and the source block that lands on each.
                for (int32_t ty = 0; ty < to.realHigh; ++ty)
                    for (int32_t tx = 0; tx < to.realWide; ++tx) {
                        int32_t sx, sy;
                        if (turn.degrees == 90) {
                            sx = ty;
                            sy = to.realWide - 1 - tx;
                        } else if (turn.degrees == 180) {
                            sx = to.realWide - 1 - tx;
                            sy = to.realHigh - 1 - ty;
                        } else {
                            sx = to.realHigh - 1 - ty;
                            sy = tx;
                        }
                        ASSERT_LT(sx, from.realWide) << file;
                        ASSERT_LT(sy, from.realHigh) << file;
                        QELBHJCOEFBLOCK block = from.blocks[size_t(sy * from.blocksWide + sx)];
                        QelBHXferTable::XferBlockData(&block, turn.pattern);
                        const QELBHJCOEFBLOCK& theirs = to.blocks[size_t(ty * to.blocksWide + tx)];
                        ASSERT_EQ(std::memcmp(&block, &theirs, sizeof block), 0)
                            << file << " turned " << turn.degrees << " component " << c << " block " << tx << ", " << ty;
                    }
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 0) << "no sample JPEG could be read";
}

}  // namespace
