// The platform layer's static helpers, the 32-bit geometry they work on and the profiler.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "qely/CGeometry.h"
#include "qely/QelYBase.h"
#include "qely/QelYPerformanceProfiler.h"
#include "qelz/runtime/QelZStringEx.h"

namespace {

void ExpectRect(const CRect& r, int l, int t, int rr, int b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}

TEST(QelYBaseParse, NumbersAndFields) {
    EXPECT_EQ(QelYBase::xchg('f'), 15);
    EXPECT_EQ(QelYBase::xchg('F'), 15);
    EXPECT_EQ(QelYBase::xchg('0'), 0);
    EXPECT_EQ(QelYBase::xchg('G'), -1);
    EXPECT_EQ(QelYBase::Str2Bin("0b101"), 5u);
    EXPECT_EQ(QelYBase::Str2Bin("101"), 0u);
    EXPECT_EQ(QelYBase::Str2Bin("0B102"), 0u);
    EXPECT_EQ(QelYBase::Str2Bin(""), 0u);
    EXPECT_EQ(QelYBase::Str2Hex("0x1f"), 31u);
    EXPECT_EQ(QelYBase::Str2Hex("0X1G"), 0u);
    EXPECT_EQ(QelYBase::Str2Hex("0"), 0u);
    EXPECT_EQ(QelYBase::Str2Hex("0xFFFFFFFF"), 0xFFFFFFFFu);

    int v[3] = {-1, -1, -1};
    QelYBase::Str2IntArray("7", v, 3);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[1], 7);
    EXPECT_EQ(v[2], 7);
    int w[2] = {0, 0};
    QelYBase::Str2IntArray("1,2,3", w, 2);
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(w[1], 2);
    QelYBase::Str2IntArray("1,2", nullptr, 2);  // no target: nothing happens
    EXPECT_EQ(QelYBase::Str2Point("3, -4").y, -4);
    EXPECT_EQ(QelYBase::Str2Size("5,6").cx, 5);
    ExpectRect(QelYBase::Str2Rect("1,2,3,4"), 1, 2, 3, 4);
    ExpectRect(QelYBase::Str2Rect("9"), 9, 9, 9, 9);
}

TEST(QelYBaseFit, InsideOutsideAndCentre) {
    ExpectRect(QelYBase::GetMaxInsideRect(CRect(0, 0, 400, 300), CRect(0, 0, 100, 100)), 0, 12,
               100, 87);
    ExpectRect(QelYBase::GetMinOutsideRect(CRect(0, 0, 400, 300), CRect(0, 0, 100, 100)), -16,
               0, 117, 100);
    // Tall source: the width changes.
    ExpectRect(QelYBase::GetMaxInsideRect(CSize(300, 400), CSize(100, 100)), 12, 0, 87, 100);
    ExpectRect(QelYBase::GetMinOutsideRect(300, 400, CSize(100, 100)), 0, -16, 100, 117);
    // Equal ratios keep the destination; an empty source gives the empty rectangle.
    ExpectRect(QelYBase::GetMaxInsideRect(2, 1, CRect(10, 10, 30, 20)), 10, 10, 30, 20);
    ExpectRect(QelYBase::GetMinOutsideRect(0, 5, CRect(10, 10, 30, 20)), 0, 0, 0, 0);
    ExpectRect(QelYBase::GetMaxInsideRect(5, 5, CRect(0, 0, 10, 0)), 0, 0, 10, 0);
    ExpectRect(QelYBase::GetCenteringRect(CSize(10, 10), CSize(25, 25)), 7, 7, 17, 17);
    ExpectRect(QelYBase::GetCenteringRect(CSize(30, 10), CSize(25, 25)), -2, 7, 28, 17);
}

TEST(QelYBaseText, PrefixBaseNameExtensions) {
    CString s("A&B");
    QelYBase::ExpandPrefix(&s);
    EXPECT_STREQ(s, "A&&B");
    CString two("&&");
    QelYBase::ExpandPrefix(&two);
    EXPECT_STREQ(two, "&&&&");
    QelYBase::ExpandPrefix(nullptr);

    EXPECT_STREQ(QelYBase::BaseName("dir/sub/file.txt"), "file.txt");
    EXPECT_STREQ(QelYBase::BaseName("dir\\file.txt"), "file.txt");
    EXPECT_STREQ(QelYBase::BaseName("file"), "file");
    EXPECT_EQ(QelYBase::BaseName(static_cast<const char*>(nullptr)), nullptr);
    // UTF-8: a byte that would be a Shift-JIS lead byte does not swallow the separator.
    EXPECT_STREQ(QelYBase::BaseName("\xe3\x81\x82/\xd0\x9f/x.jpg"), "x.jpg");
    // Shift-JIS: a backslash that is the second byte of a character is no separator.
    EXPECT_STREQ(QelYBase::BaseName("a\\\x83\x5c"), "\x83\x5c");
    char buf[] = "a/b";
    EXPECT_EQ(QelYBase::BaseName(buf), buf + 2);

    EXPECT_TRUE(QelYBase::CmpExt("a.JPG", ".jpg", ".tif", nullptr));
    EXPECT_TRUE(QelYBase::CmpExt("a.b.tif", ".jpg", ".tif", nullptr));
    EXPECT_FALSE(QelYBase::CmpExt("noext", ".jpg", nullptr));
    EXPECT_FALSE(QelYBase::CmpExt("a.jpeg", ".jpg", nullptr));
    EXPECT_FALSE(QelYBase::IsWindowsNT());
}

TEST(QelYBaseBitmap, KeyColourRowsPaddedToFourBytes) {
    // 2 by 2 pixels, rows of 6 bytes padded to 8; the padding must never be touched.
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 2;
    h.biHeight = 2;
    h.biBitCount = 24;
    unsigned char bits[16];
    const unsigned char key[3] = {0x11, 0x22, 0x33};  // the key 0x332211 as bytes, lowest first
    for (int row = 0; row < 2; ++row) {
        unsigned char* p = bits + row * 8;
        std::memcpy(p, key, 3);
        p[3] = 1;
        p[4] = 2;
        p[5] = 3;
        p[6] = p[7] = 0x11;  // padding that looks like the key's first byte
    }
    ASSERT_TRUE(QelYBase::XchgDIBwSysColor(&h, bits, 0x332211, 0x00CCBBAA));
    for (int row = 0; row < 2; ++row) {
        const unsigned char* p = bits + row * 8;
        EXPECT_EQ(p[0], 0xCC);  // blue
        EXPECT_EQ(p[1], 0xBB);  // green
        EXPECT_EQ(p[2], 0xAA);  // red
        EXPECT_EQ(p[3], 1);
        EXPECT_EQ(p[6], 0x11);
        EXPECT_EQ(p[7], 0x11);
    }
    // 0x80000000 is the button-face colour, pure green on this platform.
    unsigned char packed[40 + 8];
    std::memcpy(packed, &h, 40);
    h.biHeight = 1;
    std::memcpy(packed, &h, 40);
    std::memcpy(packed + 40, key, 3);
    ASSERT_TRUE(QelYBase::XchgDIBwSysColor(packed, 0x332211, 0x80000000u));
    EXPECT_EQ(packed[40], 0x00);
    EXPECT_EQ(packed[41], 0xFF);
    EXPECT_EQ(packed[42], 0x00);
    EXPECT_FALSE(QelYBase::XchgDIBwSysColor(nullptr, bits, 0, 0));
    EXPECT_FALSE(QelYBase::XchgDIBwSysColor(&h, nullptr, 0, 0));
    h.biBitCount = 32;  // not a 3-byte pixel layout
    EXPECT_FALSE(QelYBase::XchgDIBwSysColor(&h, bits, 0, 0));
}

TEST(QelYBaseTimer, MeasuresAndFormats) {
    QelYBase::StartTimer(16);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    char out[64] = {};
    const int64_t us = QelYBase::EndTimer(out);
    EXPECT_GE(us, 20000);
    EXPECT_LT(us, 5000000);
    EXPECT_EQ(std::strncmp(out, "time:", 5), 0);
    EXPECT_STREQ(out + std::strlen(out) - 2, "us");
    QelYBase::StartTimer(2);
    const int64_t us2 = QelYBase::EndTimer(out, "%d");
    EXPECT_GE(us2, 0);
    EXPECT_EQ(std::atoi(out), int(us2));
    EXPECT_GE(QelYBase::EndTimer(nullptr), us2);
}

TEST(CompatGeometry, RectanglesAndPoints) {
    EXPECT_FALSE(CRect(0, 0, 0, 5).IsRectEmpty());
    EXPECT_TRUE(CRect(4, 7, 4, 7).IsRectEmpty());
    EXPECT_TRUE(CRect(0, 0, 10, 10).PtInRect(CPoint(10, 10)));
    EXPECT_FALSE(CRect(0, 0, 10, 10).PtInRect(CPoint(11, 5)));
    CRect r;
    const CRect a(0, 0, 10, 10), b(10, 0, 20, 10), c(5, 5, 20, 20);
    EXPECT_FALSE(r.IntersectRect(&a, &b));
    ExpectRect(r, 0, 0, 0, 0);
    EXPECT_TRUE(r.IntersectRect(&a, &c));
    ExpectRect(r, 5, 5, 10, 10);
    ExpectRect(a | c, 0, 0, 20, 20);
    EXPECT_TRUE(CRect(-5, -5, 0, 0).CenterPoint() == CPoint(-3, -3));
    EXPECT_TRUE(CRect(0, 0, 5, 5).CenterPoint() == CPoint(2, 2));
    CRect m(10, 10, 20, 20);
    m += CPoint(2, 3);
    ExpectRect(m, 12, 13, 22, 23);
    CRect keep(1, 2, 3, 4);
    EXPECT_FALSE(keep.UnionRect(nullptr, &a));
    ExpectRect(keep, 1, 2, 3, 4);
    EXPECT_TRUE(CPoint(uint32_t(0x0005FFFE)) == CPoint(5, -2));
    CRect n(10, 20, 0, 5);
    n.NormalizeRect();
    ExpectRect(n, 0, 5, 10, 20);
    CRect inf(10, 10, 20, 20);
    inf.InflateRect(1, 2, 3, 4);
    ExpectRect(inf, 9, 8, 23, 24);
}

TEST(QelYPerformanceProfiler, OffByDefaultThenReports) {
    static QelYPerformanceProfiler idle("idle");
    { QelYPerformanceProfilerSession s(idle); }
    EXPECT_EQ(idle.m_nCount, 0);
    QelZStringEx out;
    const int32_t before = QelYPerformanceProfiler::AllReport(&out);
    EXPECT_EQ(QelYPerformanceProfiler::AllReport(nullptr), -1);

    QelYPerformanceProfiler::SetProfile(1);
    static QelYPerformanceProfiler busy("busy");
    static QelYPerformanceProfiler loops(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                QelYPerformanceProfilerSession s(busy);
            }
        });
    for (auto& t : threads) t.join();
    {
        QelYPerformanceProfilerSession s(loops);
        s.SetLoops(1000);
    }
    QelYPerformanceProfiler::SetProfile(0);
    EXPECT_EQ(busy.m_nCount, 200);
    EXPECT_LE(busy.m_llMin, busy.m_llMax);
    EXPECT_EQ(QelYPerformanceProfiler::AllReport(&out), before + 2);
    const std::string text = static_cast<const char*>(out);
    EXPECT_NE(text.find("busy\t"), std::string::npos);
    EXPECT_NE(text.find("(NULL)\t"), std::string::npos);
    EXPECT_NE(text.find("\t1000\t"), std::string::npos);
    EXPECT_EQ(text.find("idle"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

}  // namespace
