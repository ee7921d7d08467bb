// Keyed block transfer: MCU permutations and block turns in the DCT domain, grid tables, the
// byte shifts, and scrambling and restoring 8x8 pixel blocks of a tiled image.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DctTestSupport.h"
#include "qelbh/jpeg/QelBHXferTable.h"
#include "qelz/tccb/TccbTestSupport.h"

namespace {

using Table = std::unique_ptr<int32_t[]>;
const unsigned char* Key(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

bool IsPermutation(const int32_t* t, int32_t n) {
    std::vector<bool> seen(size_t(n), false);
    for (int32_t i = 0; i < n; ++i) {
        if (t[i] < 0 || t[i] >= n || seen[size_t(t[i])]) return false;
        seen[size_t(t[i])] = true;
    }
    return true;
}

TEST(QelBHXferTable, PatternsAreTheEntriesInOrderAndWrap) {
    QelBHXferTable table;
    ASSERT_EQ(table.Initialize("harbour lights", 37), 1);
    ASSERT_EQ(table.m_nSize, 37);
    ASSERT_TRUE(IsPermutation(table.m_pItems, 37));
    QelBHXferTable inverse;
    ASSERT_EQ(inverse.Initialize("harbour lights", 37), 1);
    const int32_t undo[4] = {0, 3, 2, 1};
    for (int round = 0; round < 2; ++round)
        for (int32_t i = 0; i < 37; ++i) {
            const int32_t p = table.GetRandBlockPattern();
            EXPECT_EQ(p, table.m_pItems[i] & 3) << "entry " << i << " round " << round;
            EXPECT_EQ(inverse.GetRandBlockPatternR(), undo[p]) << "entry " << i;
        }
    // The same key makes the same table as the pixel grid builder.
    Table grid(QelBHXferPixels::MakeXferTable(Key("harbour lights"), 0, 37, 1));
    ASSERT_TRUE(grid);
    EXPECT_EQ(std::memcmp(grid.get(), table.m_pItems, 37 * sizeof(int32_t)), 0);
}

TEST(QelBHXferTable, InitializeRefusesAndStartsAgain) {
    struct Case {
        const char* what;
        const char* key;
        int32_t count;
    } const refusals[] = {
        {"no key", nullptr, 10},
        {"no entries", "k", 0},
        {"negative count", "k", -4},
    };
    for (const Case& c : refusals) {
        QelBHXferTable table;
        ASSERT_EQ(table.Initialize("first", 8), 1);
        table.GetRandBlockPattern();
        EXPECT_EQ(table.Initialize(c.key, c.count), 0) << c.what;
        EXPECT_EQ(table.m_nSize, 0) << c.what;
        EXPECT_EQ(table.m_pItems, nullptr) << c.what;
        EXPECT_EQ(table.GetRandBlockPattern(), QelBHXferTable::kKeep) << c.what << ": an empty table turns nothing";
        EXPECT_EQ(table.GetRandBlockPatternR(), QelBHXferTable::kKeep) << c.what;
    }
    QelBHXferTable one;
    ASSERT_EQ(one.Initialize("anything", 1), 1);
    EXPECT_EQ(one.m_pItems[0], 0) << "a one-entry table is the identity";
    EXPECT_EQ(one.GetRandBlockPattern(), 0);
    EXPECT_EQ(one.m_nCursor, 0);

    QelBHXferTable again;
    ASSERT_EQ(again.Initialize("k1", 16), 1);
    for (int i = 0; i < 5; ++i) again.GetRandBlockPattern();
    ASSERT_EQ(again.Initialize("k1", 16), 1);
    EXPECT_EQ(again.m_nCursor, 0) << "a new table starts at its first entry";
    EXPECT_EQ(again.GetRandBlockPattern(), again.m_pItems[0] & 3);
}

TEST(QelBHXferTable, BlockTurnsOfSingleCoefficients) {
    QELBHJCOEFBLOCK dc{};
    dc.coef[0] = -321;
    for (int32_t p = -1; p <= 5; ++p) {
        QELBHJCOEFBLOCK b = dc;
        QelBHXferTable::XferBlockData(&b, p);
        EXPECT_EQ(std::memcmp(&b, &dc, sizeof b), 0) << "pattern " << p << " keeps a flat block";
    }
    // F[0][1] alone: a left-to-right ramp.
    struct Case {
        int32_t pattern;
        int index;  // where the coefficient lands
        int16_t value;
    } const cases[] = {
        {1, 8, 77}, {3, 8, -77}, {2, 1, -77}, {0, 1, 77}, {4, 1, 77}, {-3, 1, 77},
    };
    for (const Case& c : cases) {
        QELBHJCOEFBLOCK b{};
        b.coef[1] = 77;
        QelBHXferTable::XferBlockData(&b, c.pattern);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(b.coef[i], i == c.index ? c.value : 0) << "pattern " << c.pattern << " index " << i;
    }
}

TEST(QelBHXferTable, TurnsUndoEachOtherExactly) {
    std::mt19937 rng(99);
    const int32_t sequences[][4] = {{1, 3, -1, -1}, {3, 1, -1, -1}, {2, 2, -1, -1}, {1, 1, 1, 1}, {3, 3, 3, 3}, {1, 2, 1, -1}};
    for (int n = 0; n < 50; ++n) {
        QELBHJCOEFBLOCK original;
        for (int16_t& c : original.coef) c = int16_t(rng());
        original.coef[n % 64] = INT16_MIN;
        original.coef[(n + 9) % 64] = INT16_MAX;
        for (const auto& seq : sequences) {
            QELBHJCOEFBLOCK b = original;
            for (int32_t p : seq)
                if (p >= 0) QelBHXferTable::XferBlockData(&b, p);
            EXPECT_EQ(std::memcmp(&b, &original, sizeof b), 0) << "sequence starting " << seq[0] << " block " << n;
        }
    }
}

TEST(QelBHXferTable, TurnsInTheDctDomainTurnThePicture) {
    std::mt19937 rng(7);
    for (int n = 0; n < 40; ++n) {
        double pixels[64];
        for (double& v : pixels) v = double(rng() % 256) - 128.0;
        for (int32_t pattern = 1; pattern <= 3; ++pattern) {
            // The picture turned: 1 clockwise, 2 half a turn, 3 counter-clockwise.
            double turned[64];
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) {
                    const int from = pattern == 1 ? 8 * (7 - c) + r : pattern == 2 ? 8 * (7 - r) + (7 - c) : 8 * c + (7 - r);
                    turned[8 * r + c] = pixels[from];
                }
            double f[64], g[64];
            dcttest::ForwardDct(pixels, f);
            dcttest::ForwardDct(turned, g);
            QELBHJCOEFBLOCK block;
            for (int i = 0; i < 64; ++i) block.coef[i] = int16_t(std::lround(f[i] * 8));
            QelBHXferTable::XferBlockData(&block, pattern);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(block.coef[i], std::lround(g[i] * 8)) << "pattern " << pattern << " index " << i;
        }
    }
}

TEST(QelBHXferPixels, PermutationsDependOnlyOnTheKeyText) {
    Table a(QelBHXferPixels::MakeXferTable(Key("lighthouse"), 10, 9, 7));
    Table b(QelBHXferPixels::MakeXferTable(Key("lighthouse"), 999, 9, 7));
    Table other(QelBHXferPixels::MakeXferTable(Key("lighthousf"), 10, 9, 7));
    Table inverse(QelBHXferPixels::MakeXferTableR(Key("lighthouse"), 10, 9, 7));
    ASSERT_TRUE(a && b && other && inverse);
    ASSERT_TRUE(IsPermutation(a.get(), 63));
    EXPECT_EQ(std::memcmp(a.get(), b.get(), 63 * sizeof(int32_t)), 0) << "the length argument is not used";
    EXPECT_NE(std::memcmp(a.get(), other.get(), 63 * sizeof(int32_t)), 0);
    for (int32_t i = 0; i < 63; ++i) {
        EXPECT_EQ(inverse[size_t(a[size_t(i)])], i);
        EXPECT_EQ(a[size_t(inverse[size_t(i)])], i);
    }
    EXPECT_EQ(QelBHXferPixels::MakeXferTable(nullptr, 0, 3, 3), nullptr);
    EXPECT_EQ(QelBHXferPixels::MakeXferTableR(nullptr, 0, 3, 3), nullptr);
}

TEST(QelBHXferPixels, GridTablesAndTheirRefusals) {
    Table r90(QelBHXferPixels::Rotate90(3, 2));
    Table r180(QelBHXferPixels::Rotate180(3, 2));
    ASSERT_TRUE(r90 && r180);
    const int32_t e90[6] = {3, 0, 4, 1, 5, 2}, e180[6] = {5, 4, 3, 2, 1, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r90[size_t(i)], e90[i]) << i;
        EXPECT_EQ(r180[size_t(i)], e180[i]) << i;
    }
    // Two quarter turns are a half turn: block k of the twice-turned grid.
    Table once(QelBHXferPixels::Rotate90(5, 3)), twice(QelBHXferPixels::Rotate90(3, 5)),
        half(QelBHXferPixels::Rotate180(5, 3));
    for (int k = 0; k < 15; ++k) EXPECT_EQ(once[size_t(twice[size_t(k)])], half[size_t(k)]) << k;

    struct Grid {
        int32_t columns, rows;
    } const refused[] = {{0, 4}, {4, 0}, {-2, -3}, {-2, 3}, {65536, 65536}, {INT32_MAX, 2}};
    for (const Grid& g : refused) {
        EXPECT_EQ(QelBHXferPixels::Rotate90(g.columns, g.rows), nullptr) << g.columns << " x " << g.rows;
        EXPECT_EQ(QelBHXferPixels::Rotate180(g.columns, g.rows), nullptr) << g.columns << " x " << g.rows;
        EXPECT_EQ(QelBHXferPixels::MakeXferTable(Key("k"), 1, g.columns, g.rows), nullptr);
        EXPECT_EQ(QelBHXferPixels::MakeXferTableR(Key("k"), 1, g.columns, g.rows), nullptr);
        EXPECT_EQ(QelBHXferPixels::MakeShiftTable(Key("k"), 1, g.columns, g.rows), nullptr);
    }
}

TEST(QelBHXferPixels, NormalizeRoundsAwayFromZero) {
    struct Case {
        int32_t in, out;
    } const cases[] = {
        {-9, -16}, {-8, -8}, {-1, -8}, {0, 0}, {1, 8}, {8, 8}, {9, 16}, {-17, -24},
        {INT32_MIN, INT32_MIN}, {INT32_MIN + 1, INT32_MIN}, {INT32_MAX, INT32_MAX & ~7}, {INT32_MAX - 7, INT32_MAX & ~7},
    };
    for (const Case& c : cases) EXPECT_EQ(QelBHXferPixels::Normalize(c.in), c.out) << c.in;
}

TEST(QelBHXferPixels, ShiftsAddTheKeyBytesAndItsZeroToTheFixedSource) {
    // 2100 entries run past the end of the 1001-byte source twice.
    Table shifts(QelBHXferPixels::MakeShiftTable(Key("ab"), 2, 100, 21));
    ASSERT_TRUE(shifts);
    const unsigned char key[3] = {'a', 'b', 0};
    for (int k = 0; k < 2100; ++k) {
        EXPECT_GE(shifts[size_t(k)], 0);
        EXPECT_LT(shifts[size_t(k)], 192);
        EXPECT_EQ(shifts[size_t(k)], (QelBHXferPixels::randTable[size_t(k % 1001)] + key[k % 3]) % 192) << k;
    }
    Table empty(QelBHXferPixels::MakeShiftTable(Key(""), 0, 5, 5));
    ASSERT_TRUE(empty);
    for (int k = 0; k < 25; ++k) EXPECT_EQ(empty[size_t(k)], QelBHXferPixels::randTable[size_t(k)] % 192);
    EXPECT_EQ(QelBHXferPixels::MakeShiftTable(nullptr, 0, 2, 2), nullptr);
    EXPECT_EQ(QelBHXferPixels::MakeShiftTable(Key("ab"), -1, 2, 2), nullptr);

    // Scrambled pictures depend on the source's bytes: they must never change.
    uint32_t hash = 2166136261u;
    for (uint8_t v : QelBHXferPixels::randTable) hash = (hash ^ v) * 16777619u;
    EXPECT_EQ(hash, 2421627743u);
}

class QelBHXferPixelsImage : public tccbtest::StoreFixture {
protected:
    // A 4-byte image with every pixel its own over rect (alpha bytes included).
    QelZTccb* Picture(const QelZRect& rect) {
        QelZTccb* image = NewImage();
        EXPECT_NE(image, nullptr);
        if (image) tccbtest::Fill(image, rect, 17);
        return image;
    }
    static const unsigned char* K(const char* s) { return Key(s); }
};

TEST_F(QelBHXferPixelsImage, ScramblingThenRestoringGivesThePictureBack) {
    const QelZRect written(0, 0, 100, 60);
    const QelZRect around(-16, -16, 128, 80);  // the normalised area (0, 0, 104, 64) and more
    QelZTccb* source = Picture(written);
    ASSERT_NE(source, nullptr);
    const std::vector<unsigned char> original = tccbtest::Read(source, around);

    // An empty area takes the valid rectangle.
    QelZTccb* scrambled = QelBHXferPixels::Xfer(1, K("orchid"), 6, source, QelZRect());
    ASSERT_NE(scrambled, nullptr);
    EXPECT_EQ(tccbtest::Read(source, around), original) << "the source is left alone";
    const std::vector<unsigned char> mixed = tccbtest::Read(scrambled, QelZRect(0, 0, 104, 64));
    const std::vector<unsigned char> plain = tccbtest::Read(source, QelZRect(0, 0, 104, 64));
    size_t same = 0;
    for (size_t i = 0; i < mixed.size(); i += 4) same += std::memcmp(&mixed[i], &plain[i], 3) == 0;
    EXPECT_LT(same, mixed.size() / 4 / 20) << "scrambled pixels mostly differ from the source";

    QelZTccb* restored = QelBHXferPixels::Xfer(0, K("orchid"), 6, scrambled, QelZRect(0, 0, 100, 60));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(tccbtest::Read(restored, around), original);

    QelZTccb* wrong = QelBHXferPixels::Xfer(0, K("orchie"), 6, scrambled, QelZRect(0, 0, 100, 60));
    ASSERT_NE(wrong, nullptr);
    EXPECT_NE(tccbtest::Read(wrong, around), original) << "another key does not restore";
}

TEST_F(QelBHXferPixelsImage, BlocksMoveByThePermutationShiftedByTheKeysShifts) {
    // An unaligned area reaching left of and above the origin: (-16, -8) to (24, 16).
    QelZTccb* source = Picture(QelZRect(-20, -10, 30, 20));
    ASSERT_NE(source, nullptr);
    const QelZRect area(-13, -5, 17, 9);
    QelZTccb* scrambled = QelBHXferPixels::Xfer(1, K("kite"), 4, source, area);
    ASSERT_NE(scrambled, nullptr);
    const int32_t columns = 5, rows = 3;
    Table positions(QelBHXferPixels::MakeXferTable(K("kite"), 4, columns, rows));
    Table shifts(QelBHXferPixels::MakeShiftTable(K("kite"), 4, columns, rows));
    auto block = [](QelZTccb* image, int32_t index) {
        const int32_t x = -16 + 8 * (index % 5), y = -8 + 8 * (index / 5);
        return tccbtest::Read(image, QelZRect(x, y, x + 8, y + 8));
    };
    for (int32_t k = 0; k < columns * rows; ++k) {
        const std::vector<unsigned char> from = block(source, positions[size_t(k)]);
        const std::vector<unsigned char> to = block(scrambled, k);
        for (int b = 0; b < 192; ++b) {
            const int s = (b + shifts[size_t(k)]) % 192;
            ASSERT_EQ(to[size_t(4 * (b / 3) + b % 3)], from[size_t(4 * (s / 3) + s % 3)]) << "block " << k << " byte " << b;
        }
        for (int p = 0; p < 64; ++p) ASSERT_EQ(to[size_t(4 * p + 3)], from[size_t(4 * p + 3)]) << "alpha of block " << k;
    }
    // Outside the area nothing moved.
    EXPECT_EQ(tccbtest::Read(scrambled, QelZRect(24, -10, 30, 20)), tccbtest::Read(source, QelZRect(24, -10, 30, 20)));
    EXPECT_EQ(tccbtest::Read(scrambled, QelZRect(-20, 16, 30, 20)), tccbtest::Read(source, QelZRect(-20, 16, 30, 20)));

    QelZTccb* restored = QelBHXferPixels::Xfer(0, K("kite"), 4, scrambled, area);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(tccbtest::Read(restored, QelZRect(-24, -16, 32, 24)), tccbtest::Read(source, QelZRect(-24, -16, 32, 24)));
}

TEST_F(QelBHXferPixelsImage, KeyLengthBeyondTheTextReadsOnlyTheText) {
    QelZTccb* source = Picture(QelZRect(0, 0, 32, 32));
    ASSERT_NE(source, nullptr);
    QelZTccb* exact = QelBHXferPixels::Xfer(1, K("abc"), 3, source, QelZRect());
    QelZTccb* longer = QelBHXferPixels::Xfer(1, K("abc"), 100000, source, QelZRect());
    ASSERT_TRUE(exact && longer);
    EXPECT_EQ(tccbtest::Read(exact, QelZRect(0, 0, 32, 32)), tccbtest::Read(longer, QelZRect(0, 0, 32, 32)));
}

TEST_F(QelBHXferPixelsImage, NothingToScrambleGivesNoImage) {
    QelZTccb* written = Picture(QelZRect(0, 0, 16, 16));
    QelZTccb* blank = NewImage();
    QelZTccb* wide = NewImage(8);
    ASSERT_TRUE(written && blank && wide);
    ASSERT_EQ(wide->SetPixel(0, 0, "12345678"), 0);
    const int32_t images = section->GetTccbNum();
    struct Case {
        const char* what;
        QelZTccb* image;
        const char* key;
    } const cases[] = {
        {"no key", written, nullptr},
        {"no image", nullptr, "k"},
        {"nothing written and no area", blank, "k"},
        {"8-byte pixels", wide, "k"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QelBHXferPixels::Xfer(1, K(c.key), c.key ? 1 : 0, c.image, QelZRect()), nullptr) << c.what;
        EXPECT_EQ(section->GetTccbNum(), images) << c.what << ": no image left behind";
    }
    // An area too large for a 32-bit grid.
    EXPECT_EQ(QelBHXferPixels::Xfer(1, K("k"), 1, written, QelZRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)), nullptr);
    EXPECT_EQ(section->GetTccbNum(), images);
}

}  // namespace
