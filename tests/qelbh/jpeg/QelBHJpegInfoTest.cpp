// The codec's records and its exception type.
#include <gtest/gtest.h>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJpegInfo.h"

namespace {

TEST(QelBHJpegInfo, ZigzagTablesAreInverseWalksOfTheAntiDiagonals) {
    // Walk the anti-diagonals of the 8x8 block, alternating direction, as the standard draws it.
    int32_t expected[64];
    int k = 0;
    for (int s = 0; s < 15; ++s) {
        for (int i = 0; i < 8; ++i) {
            const int r = (s % 2 == 0) ? (s < 8 ? s - i : 7 - i) : (s < 8 ? i : s - 7 + i);
            const int c = s - r;
            if (r < 0 || r > 7 || c < 0 || c > 7) continue;
            expected[k++] = r * 8 + c;
        }
    }
    ASSERT_EQ(k, 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(QELBHJPEGINFO::zigzagtable[i], expected[i]) << "position " << i;
        EXPECT_EQ(QELBHJPEGINFO::zigzagtableR[QELBHJPEGINFO::zigzagtable[i]], i);
    }
    for (int i = 64; i < 80; ++i) EXPECT_EQ(QELBHJPEGINFO::zigzagtable[i], 63);
}

TEST(QelBHError, ThrowGivesTheBaseTypeWithCodeAndKind) {
    struct Case {
        QelBHError error;
        int32_t kind;
        int32_t marker;
    } cases[] = {
        {QelBHJXERR(4098), 0, -1},
        {QelBHJXPROBLEM(8197), 1, -1},
        {QelBHJXMARKER(0xD9), 2, 0xD9},
    };
    for (const Case& c : cases) {
        try {
            QelBHError::Throw(c.error);
            FAIL() << "no throw";
        } catch (const QelBHError& e) {
            EXPECT_EQ(e.m_Code, c.error.m_Code);
            EXPECT_EQ(e.m_Kind, c.kind);
            EXPECT_EQ(e.GetMarker(), c.marker);
            EXPECT_EQ(typeid(e), typeid(QelBHError));
        }
    }
}

}  // namespace
