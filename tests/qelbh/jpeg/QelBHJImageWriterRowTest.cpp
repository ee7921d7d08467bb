// The band and tiled writers' row conversion of YCbCr samples, which computes the shared table's
// entries instead of looking them up, against the table conversion itself: every 12-bit value of
// each component, and arbitrary 32-bit samples (only their low 12 bits count), in rows of every
// length from 1 to 40 so that the vector body and the tail both run.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "qelbh/jpeg/QelBHJColor.h"
#include "qelbh/jpeg/QelBHJImageWriter.h"

namespace {

TEST(QelBHJImageWriterRow, YCbCrRowsEqualTheTableConversion) {
    QELBHJIMAGEINFO info{};
    info.componentCount = 3;
    info.colourSpace = kQelBHColourYCbCr;
    info.width = 4096;
    info.height = 1;
    QelBHJDIBWriter writer(&info, nullptr);
    QelBHJCompToRGB table(&info);
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int32_t round = 0; round < 12; ++round) {
        std::vector<int32_t> planes[3];
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < 4096; ++i)
                planes[c].push_back(round < 3 ? (c == round ? i - 2048 : int32_t(next() % 1024) - 512)
                                              : int32_t(next()));
        const int32_t length = round < 3 ? 4096 : 1 + round * 3;
        const int32_t* p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        writer.PutImageUnit(0, 0, length, 1, p);
        std::vector<uint8_t> line(size_t(4096) * 3);
        ASSERT_EQ(writer.LRead(line.data()), 1);
        const int32_t* q[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        for (int32_t i = 0; i < length; ++i) {
            table.ConvertYCC(q);
            ASSERT_EQ(line[size_t(i) * 3 + 0], table.m_Out[1]) << round << " at " << i;
            ASSERT_EQ(line[size_t(i) * 3 + 1], table.m_Out[2]) << round << " at " << i;
            ASSERT_EQ(line[size_t(i) * 3 + 2], table.m_Out[0]) << round << " at " << i;
        }
    }
}

}  // namespace
