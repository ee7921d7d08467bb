// Colour blender tables and state: owning and borrowing byte tables (a borrower follows its
// lender and never reads freed bytes), Init and the individual ranges, alpha tables, refused
// lengths and kinds, the skin curves, copies and the stored record in both byte orders.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorBlend.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"
#include "support/TestSupport.h"

namespace {

uint32_t AlphaEntry(const QelZColorBlend& b, int i) {
    uint32_t w;
    std::memcpy(&w, b.GetLUT(3)->GetData() + 4 * i, 4);
    return w;
}

QelZLookUpTable Filled(uint32_t n, uint8_t v) {
    QelZLookUpTable t;
    EXPECT_TRUE(t.Init(n));
    std::memset(t.GetData(), v, n);
    return t;
}

// Every byte of the table equals v (each one read, so a freed buffer shows under ASan).
bool AllBytes(const QelZLookUpTable& t, uint8_t v) {
    for (uint32_t i = 0; i < t.GetLength(); ++i)
        if (t.GetData()[i] != v) return false;
    return true;
}

}  // namespace

TEST(QelZLookUpTableTest, OwningBorrowingAndEquality) {
    QelZLookUpTable a, b;
    EXPECT_FALSE(a.Equal(b));  // two empty tables are not equal
    EXPECT_FALSE(a.Init(0));
    EXPECT_FALSE(b.Handle(a));  // nothing to borrow
    EXPECT_FALSE(b.Handle(nullptr, 4));
    ASSERT_TRUE(a.Init(256));
    uint8_t* first = a.GetData();
    ASSERT_TRUE(a.Init(256));
    EXPECT_EQ(a.GetData(), first);  // same length owned: kept
    std::memset(first, 9, 256);
    ASSERT_TRUE(b.Handle(a));
    EXPECT_TRUE(b.IsBorrowing() && a.IsOwning() && b.SharesWith(a));
    EXPECT_TRUE(a == b);
    // A copy into a borrower gets bytes of its own; the lender is not written.
    const QelZLookUpTable other = Filled(256, 3);
    ASSERT_TRUE(b.Copy(other));
    EXPECT_TRUE(b.IsOwning() && !b.SharesWith(a));
    EXPECT_TRUE(AllBytes(a, 9) && AllBytes(b, 3));
    EXPECT_TRUE(a != b);
    // Copying an empty table empties.
    ASSERT_TRUE(b.Copy(QelZLookUpTable()));
    EXPECT_TRUE(b.IsEmpty());
    // Borrowed caller bytes.
    uint8_t mine[4] = {1, 2, 3, 4};
    ASSERT_TRUE(b.Handle(mine, 4));
    EXPECT_EQ(b.GetData(), mine);
    EXPECT_TRUE(b.IsBorrowing());
}

// A borrower follows its lender through a replacement of another length and keeps the last bytes
// when the lender lets them go or dies (read byte by byte: AddressSanitizer sees any freed read).
TEST(QelZLookUpTableTest, BorrowerFollowsLenderAndOutlivesIt) {
    QelZLookUpTable borrower, second;
    {
        QelZLookUpTable lender = Filled(65536, 1);
        ASSERT_TRUE(borrower.Handle(lender));
        ASSERT_TRUE(second.Handle(borrower));  // borrowing a borrower reaches the lender
        ASSERT_TRUE(lender.Copy(Filled(1024, 7)));
        EXPECT_EQ(borrower.GetLength(), 1024u);
        EXPECT_TRUE(AllBytes(borrower, 7) && AllBytes(second, 7));
        ASSERT_TRUE(lender.Init(300));
        std::memset(lender.GetData(), 5, 300);
        EXPECT_EQ(second.GetLength(), 300u);
        EXPECT_TRUE(AllBytes(second, 5));
    }
    EXPECT_TRUE(AllBytes(borrower, 5) && AllBytes(second, 5));
    QelZLookUpTable lender = Filled(64, 2);
    ASSERT_TRUE(borrower.Handle(lender));
    lender.DeleteTable();
    EXPECT_TRUE(lender.IsEmpty());
    EXPECT_EQ(borrower.GetLength(), 64u);
    EXPECT_TRUE(AllBytes(borrower, 2));
}

TEST(QelZColorBlendTablesTest, InitBuildsSharedTables) {
    QelZColorBlend b;
    ASSERT_TRUE(b.Init(0x1000));  // plain copying builds nothing
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(b.GetLUT(k)->IsEmpty()) << k;
    EXPECT_EQ(b.GetSkinWhiteness(), 0);

    ASSERT_TRUE(b.Init(0x1002));
    const QelZLookUpTable* t0 = b.GetLUT(0);
    ASSERT_EQ(t0->GetLength(), 65536u);
    EXPECT_TRUE(b.GetLUT(1)->SharesWith(*t0) && b.GetLUT(2)->SharesWith(*t0));
    for (int d = 0; d < 256; d += 17)
        for (int s = 0; s < 256; ++s) ASSERT_EQ(t0->GetData()[d * 256 + s], s);
    ASSERT_EQ(b.GetLUT(3)->GetLength(), 1024u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(AlphaEntry(b, i), uint32_t(i) * 32897u);
    EXPECT_TRUE(b.GetSrcRange(1)->SharesWith(*b.GetSrcRange(0)) && b.GetDstRange(2)->SharesWith(*b.GetSrcRange(0)));
    EXPECT_EQ(b.GetLUT(4), nullptr);
    EXPECT_EQ(b.GetLUT(-1), nullptr);
    EXPECT_EQ(b.GetSrcRange(3), nullptr);
    EXPECT_EQ(b.GetDstRange(-1), nullptr);
}

TEST(QelZColorBlendTablesTest, IndividualRanges) {
    // A destination range of 128 everywhere with multiply: (128 x 0 + 127 x 200) / 255 = 99.
    std::vector<uint8_t> half(256, 128), all(256, 255);
    QelZColorBlend b;
    ASSERT_TRUE(b.InitIndividualRange(0x1003, nullptr, nullptr, nullptr, half.data(), nullptr, half.data()));
    EXPECT_EQ(b.GetLUT(0)->GetData()[200 * 256 + 0], 99);
    EXPECT_EQ(b.GetLUT(1)->GetData()[200 * 256 + 0], 0);
    EXPECT_TRUE(b.GetLUT(2)->SharesWith(*b.GetLUT(0)));  // equal ranges: one table
    EXPECT_FALSE(b.GetLUT(1)->SharesWith(*b.GetLUT(0)));
    EXPECT_TRUE(b.GetDstRange(2)->SharesWith(*b.GetDstRange(0)));
    EXPECT_TRUE(b.GetDstRange(1)->IsEmpty());

    // All six null (or all 255) gives Init's tables, shared.
    QelZColorBlend plain, ranged;
    ASSERT_TRUE(plain.Init(0x1005));
    ASSERT_TRUE(ranged.InitIndividualRange(0x1005, all.data(), nullptr, nullptr, nullptr, all.data(), nullptr));
    EXPECT_TRUE(ranged.GetLUT(0)->Equal(*plain.GetLUT(0)));
    EXPECT_TRUE(ranged.GetLUT(1)->SharesWith(*ranged.GetLUT(0)) && ranged.GetLUT(2)->SharesWith(*ranged.GetLUT(0)));
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(ranged.GetSrcRange(k)->IsEmpty() && ranged.GetDstRange(k)->IsEmpty());

    // The blender's own range bytes given back to it.
    ASSERT_TRUE(b.InitIndividualRange(0x1003, nullptr, nullptr, nullptr, nullptr, b.GetDstRange(0)->GetData(),
                                      nullptr));
    EXPECT_TRUE(AllBytes(*b.GetDstRange(1), 128));
    EXPECT_EQ(b.GetLUT(1)->GetData()[200 * 256 + 0], 99);

    // The skin bit is refused; the mode is stored all the same.
    EXPECT_FALSE(b.InitIndividualRange(0x1801, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(b.GetMode(), 0x1801u);
}

TEST(QelZColorBlendTablesTest, AlphaTablesAndReplacedTables) {
    QelZColorBlend b;
    ASSERT_TRUE(b.InitAlphaLUT(1u, 100, 200));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(AlphaEntry(b, i), i <= 100 ? 0u : 200u * 32897u) << i;
    ASSERT_TRUE(b.InitAlphaLUT(uint8_t(128)));
    EXPECT_EQ(AlphaEntry(b, 255), 128u * 32897u);
    EXPECT_EQ(AlphaEntry(b, 100), 50u * 32897u);  // floor(100 x 128 / 255) = 50
    // Other kinds and lengths are refused and change nothing.
    EXPECT_FALSE(b.InitAlphaLUT(2u, 0, 255));
    EXPECT_FALSE(b.InitAlphaLUT(nullptr));
    const QelZLookUpTable shortAlpha = Filled(256, 0);
    EXPECT_FALSE(b.InitAlphaLUT(&shortAlpha));
    EXPECT_EQ(AlphaEntry(b, 255), 128u * 32897u);
    const QelZLookUpTable alpha = Filled(1024, 0);
    EXPECT_TRUE(b.InitAlphaLUT(&alpha));
    EXPECT_EQ(AlphaEntry(b, 255), 0u);

    ASSERT_TRUE(b.Init(0x1003));
    const QelZLookUpTable wrong = Filled(1024, 4), table = Filled(65536, 4);
    EXPECT_FALSE(b.SetLUT(&wrong, 0));
    EXPECT_FALSE(b.SetLUT(&table, 3));
    EXPECT_FALSE(b.SetLUT(&table, 4));
    EXPECT_FALSE(b.SetLUT(nullptr, 0));
    EXPECT_EQ(b.GetLUT(0)->GetData()[128 * 256 + 128], 64);
    // Into table 1 (which borrowed table 0): a table of its own, table 0 untouched.
    ASSERT_TRUE(b.SetLUT(&table, 1));
    EXPECT_TRUE(AllBytes(*b.GetLUT(1), 4));
    EXPECT_EQ(b.GetLUT(0)->GetData()[128 * 256 + 128], 64);
    EXPECT_TRUE(b.GetLUT(2)->SharesWith(*b.GetLUT(0)));
    // The same bytes into table 2: shared with table 1 again.
    ASSERT_TRUE(b.SetLUT(&table, 2));
    EXPECT_TRUE(b.GetLUT(2)->SharesWith(*b.GetLUT(1)));
    EXPECT_FALSE(b.SetTrimmingLUT(wrong));
    EXPECT_TRUE(b.SetTrimmingLUT(Filled(256, 1)));
    ASSERT_TRUE(b.End());
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(b.GetLUT(k)->IsEmpty());
    EXPECT_FALSE(b.GetTrimmingLUT().IsEmpty());
}

// Another blender borrows this one's tables; replacing the lender's table 0 (and destroying the
// lender) leaves the borrower blending through live bytes.
TEST(QelZColorBlendTablesTest, BlenderBorrowingAnotherBlendersTables) {
    QelZColorBlend borrower;
    borrower.SetMode(0x1003);
    {
        QelZColorBlend lender;
        ASSERT_TRUE(lender.Init(0x1003));
        for (int k = 0; k < 4; ++k) ASSERT_TRUE(borrower.GetLUTForModify(k)->Handle(*lender.GetLUT(k)));
        _QELZPIXEL32 s = {128, 128, 128, 255}, d = {128, 128, 128, 0};
        ASSERT_TRUE(borrower.Blend(&s, &d, 1, 0, 0));
        EXPECT_EQ(d.b, 64);
        const QelZLookUpTable replaced = Filled(65536, 33);
        ASSERT_TRUE(lender.SetLUT(&replaced, 0));
    }
    _QELZPIXEL32 s = {128, 128, 128, 255}, d = {128, 128, 128, 0};
    ASSERT_TRUE(borrower.Blend(&s, &d, 1, 0, 0));
    EXPECT_TRUE(d.b == 33 && d.g == 33 && d.r == 33);  // the lender's replaced table
}

TEST(QelZColorBlendTablesTest, SkinCurves) {
    int32_t t[256];
    MakeUpTblS(t, 82, 0);
    EXPECT_EQ(t[47], 46);
    EXPECT_EQ(t[140], 141);
    EXPECT_EQ(t[82], 82);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    MakeUpTblV(t, 160, 0, 0);
    EXPECT_EQ(t[192], 193);
    MakeUpTblV(t, 160, 0, 20);
    EXPECT_EQ(t[13], 32);
    EXPECT_EQ(t[14], 34);
    MakeUpTblS(t, 82, 20);
    EXPECT_EQ(std::vector<int32_t>(t, t + 5), (std::vector<int32_t>{20, 20, 20, 20, 21}));
    EXPECT_EQ(t[255], 255);
    // Shapes below -50 act as -50 (exponent 0): every entry finite and within 0..255.
    int32_t u[256];
    MakeUpTblV(t, 160, -400, 0);
    MakeUpTblV(u, 160, -50, 0);
    EXPECT_EQ(std::vector<int32_t>(t, t + 256), std::vector<int32_t>(u, u + 256));
    for (int32_t v : u) ASSERT_TRUE(v >= 0 && v <= 255);

    QelZColorBlend b;
    EXPECT_EQ(b.GetSkinWhiteness(), 0);  // unset reads as 0
    ASSERT_EQ(b.SetSkinWhiteness(0), 0);  // builds the curves: the stored value was unset
    EXPECT_EQ(b.GetSaturationCurve()[47], 46);
    ASSERT_EQ(b.SetSkinWhiteness(20), 0);
    MakeUpTblS(t, 82, 20);
    MakeUpTblV(u, 160, 0, -20);
    EXPECT_EQ(std::vector<int32_t>(b.GetSaturationCurve(), b.GetSaturationCurve() + 256),
              std::vector<int32_t>(t, t + 256));
    EXPECT_EQ(std::vector<int32_t>(b.GetValueCurve(), b.GetValueCurve() + 256), std::vector<int32_t>(u, u + 256));
    EXPECT_EQ(b.GetSkinWhiteness(), 20);
    ASSERT_EQ(b.SetSkinWhiteness(INT32_MAX), 0);  // extreme whiteness: curves saturate, no overflow
    EXPECT_EQ(b.GetValueCurve()[255], 0);
    ASSERT_TRUE(b.Init(0x1002));  // Init resets the whiteness
    EXPECT_EQ(b.GetSkinWhiteness(), 0);
}

TEST(QelZColorBlendTablesTest, CopyKeepsSharingAndSettings) {
    std::vector<uint8_t> range(256);
    for (int i = 0; i < 256; ++i) range[size_t(i)] = uint8_t(i / 2);
    QelZColorBlend a;
    ASSERT_TRUE(a.InitIndividualRange(0x2004, nullptr, nullptr, nullptr, nullptr, range.data(), nullptr));
    ASSERT_TRUE(a.InitAlphaLUT(uint8_t(77)));
    a.SetSkinWhiteness(-12);
    a.m_OverThreshold[1] = 9;
    a.m_UnderColor = {1, 2, 3, 4};
    a.m_TrimmingRect[2] = 40;
    a.SetDissolveSeed(99);
    ASSERT_TRUE(a.SetTrimmingLUT(Filled(256, 6)));

    const QelZColorBlend b(a);
    EXPECT_EQ(b.GetMode(), 0x2004u);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(b.GetLUT(k)->Equal(*a.GetLUT(k))) << k;
    EXPECT_TRUE(b.GetLUT(2)->SharesWith(*b.GetLUT(0)));  // as in a
    EXPECT_FALSE(b.GetLUT(1)->SharesWith(*b.GetLUT(0)));
    EXPECT_FALSE(b.GetLUT(0)->SharesWith(*a.GetLUT(0)));  // a copy owns its tables
    EXPECT_EQ(b.GetSkinWhiteness(), -12);
    EXPECT_EQ(b.GetValueCurve()[100], a.GetValueCurve()[100]);
    EXPECT_EQ(b.m_OverThreshold[1], 9);
    EXPECT_EQ(b.m_UnderColor.a, 4);
    EXPECT_EQ(b.m_TrimmingRect[2], 40);
    EXPECT_EQ(b.GetDissolveSeed(), 99u);
    EXPECT_TRUE(b.GetTrimmingLUT().Equal(a.GetTrimmingLUT()));
}

// ---------------------------------------------------------------------------------------------
// Stored record

class QelZColorBlendRecord : public ::testing::Test {
protected:
    void SetUp() override { spec = QelZFileSpecify(dir.file("blend.qel").c_str()); }
    std::string Write(const QelZColorBlend& b) {
        std::remove(dir.file("blend.qel").c_str());
        QelZFileFormat out;
        EXPECT_EQ(out.Create(&spec), 0);
        EXPECT_EQ(out.BeginSession(3, 0), 0);
        EXPECT_EQ(b.WriteTo(&out), 0);
        EXPECT_EQ(out.EndSession(), 0);
        EXPECT_EQ(out.Close(), 0);
        return morvelin_test::ReadWholeFile(dir.file("blend.qel"));
    }
    void Put(const std::string& bytes) {
        std::ofstream(dir.file("blend.qel"), std::ios::binary | std::ios::trunc) << bytes;
    }
    int16_t Read(QelZColorBlend& b) {
        QelZFileFormat in;
        EXPECT_EQ(in.OpenForRead(&spec), 0);
        EXPECT_EQ(in.ReadSessionHeader(nullptr, nullptr, nullptr), 0);
        return b.ReadFrom(&in);
    }
    static std::string Be(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

    morvelin_test::TempDir dir;
    QelZFileSpecify spec;
};

TEST_F(QelZColorBlendRecord, RoundTripInBothByteOrders) {
    std::vector<uint8_t> src1(256, 255), dst2(256);
    for (int i = 0; i < 256; ++i) dst2[size_t(i)] = uint8_t(255 - i);
    src1[7] = 3;
    QelZColorBlend a;
    ASSERT_TRUE(a.InitIndividualRange(0x100b, nullptr, src1.data(), nullptr, nullptr, nullptr, dst2.data()));
    const std::string file = Write(a);
    const size_t payload = QelZFileFormat::kFileHeaderBytes + QelZFileFormat::kSessionHeaderBytes;
    ASSERT_EQ(file.size(), payload + 1540);
    const std::string record = file.substr(payload);
    const uint32_t mode = 0x100b;
    EXPECT_EQ(record.substr(0, 4), std::string(reinterpret_cast<const char*>(&mode), 4));
    EXPECT_EQ(record.substr(4, 512), std::string(512, '\xFF'));  // source 0, destination 0: none
    EXPECT_EQ(record.substr(516, 256), std::string(src1.begin(), src1.end()));
    EXPECT_EQ(record.substr(1284, 256), std::string(dst2.begin(), dst2.end()));

    QelZColorBlend back;
    ASSERT_EQ(Read(back), 0);
    EXPECT_EQ(back.GetMode(), 0x100bu);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(back.GetLUT(k)->Equal(*a.GetLUT(k))) << k;
    EXPECT_EQ(Write(back), file);

    // The same record from a big-endian writer.
    std::string big(76, '\0');
    std::memcpy(&big[0], "QEL Multi purpose file format.\x1A", 31);
    big.replace(64, 12, Be(1) + Be(1) + Be(76));
    big += Be(20 + 1540) + Be(1) + Be(3) + Be(0) + Be(20) + Be(mode) + record.substr(4);
    Put(big);
    QelZColorBlend fromBig;
    ASSERT_EQ(Read(fromBig), 0);
    EXPECT_EQ(fromBig.GetMode(), 0x100bu);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(fromBig.GetLUT(k)->Equal(*a.GetLUT(k))) << k;
    EXPECT_EQ(Write(fromBig), file);
}

// Short records and the skin bit are refused and leave the blender as it was.
TEST_F(QelZColorBlendRecord, RefusedRecordsChangeNothing) {
    QelZColorBlend good;
    std::vector<uint8_t> dst0(256, 100);
    ASSERT_TRUE(good.InitIndividualRange(0x100c, nullptr, nullptr, nullptr, dst0.data(), nullptr, nullptr));
    const std::string file = Write(good);
    const std::string record = file.substr(96);
    std::string skin = record;
    const uint32_t skinMode = 0x1801;
    std::memcpy(&skin[0], &skinMode, 4);
    struct Case {
        const char* what;
        std::string payload;
    };
    const Case cases[] = {
        {"one byte short", record.substr(0, record.size() - 1)},
        {"mode only", record.substr(0, 4)},
        {"empty session", ""},
        {"skin bit", skin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The session's size field tells the payload's true length.
        std::string bytes = file.substr(0, 96) + c.payload;
        const uint32_t size = uint32_t(20 + c.payload.size());
        std::memcpy(&bytes[76], &size, 4);
        Put(bytes);
        QelZColorBlend b;
        ASSERT_TRUE(b.Init(0x1003));
        EXPECT_EQ(Read(b), -1);
        EXPECT_EQ(b.GetMode(), 0x1003u);
        EXPECT_EQ(b.GetLUT(0)->GetData()[128 * 256 + 128], 64);
        EXPECT_TRUE(b.GetDstRange(0)->IsEmpty());
    }
    QelZColorBlend b;
    EXPECT_EQ(b.ReadFrom(nullptr), -1);
    EXPECT_NE(b.WriteTo(nullptr), 0);
}
