#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/ExifModelBuilder.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/io/QelZIniFileIOSection.h"

namespace {

using namespace exif_test;
using M = QelZTiffExif;
using O = TD::_ORIENTATION;

// A small image whose every pixel is distinct: the value is x + 10 y.
struct Grid {
    int w, h;
    std::vector<int> v;
    int At(int x, int y) const { return v[size_t(y * w + x)]; }
    bool operator==(const Grid& o) const { return w == o.w && h == o.h && v == o.v; }
};

Grid MakeGrid(int w, int h) {
    Grid g{w, h, std::vector<int>(size_t(w * h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g.v[size_t(y * w + x)] = x + 10 * y;
    return g;
}

// Where stored pixel (x, y) of a w x h image lands in the shown image of each orientation.
_QELZPOINT Lands(O o, int x, int y, int w, int h) {
    switch (o) {
        case 1: return {x, y};
        case 2: return {w - 1 - x, y};
        case 3: return {w - 1 - x, h - 1 - y};
        case 4: return {x, h - 1 - y};
        case 5: return {y, x};
        case 6: return {h - 1 - y, x};
        case 7: return {h - 1 - y, w - 1 - x};
        default: return {y, w - 1 - x};
    }
}

Grid Apply(const Grid& g, O o) {
    const bool swap = o >= 5;
    Grid out{swap ? g.h : g.w, swap ? g.w : g.h, std::vector<int>(g.v.size())};
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            const _QELZPOINT p = Lands(o, x, y, g.w, g.h);
            out.v[size_t(p.y * out.w + p.x)] = g.At(x, y);
        }
    return out;
}

// The transforms built from first principles: a left-right mirror and a clockwise quarter turn.
Grid Mirror(const Grid& g) {
    Grid out = g;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) out.v[size_t(y * g.w + x)] = g.At(g.w - 1 - x, y);
    return out;
}
Grid TurnClockwise(const Grid& g) {
    Grid out{g.h, g.w, std::vector<int>(g.v.size())};
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) out.v[size_t(x * out.w + (g.h - 1 - y))] = g.At(x, y);
    return out;
}

const O kAll[8] = {O(1), O(2), O(3), O(4), O(5), O(6), O(7), O(8)};

TEST(QelZTiffExifOrientation, EachValueIsAMirrorThenATurn) {
    const Grid g = MakeGrid(4, 3);
    for (O o : kAll) {
        int32_t angle = 1000;
        uint8_t mirror = 9;
        ASSERT_EQ(M::CalcOrientation(o, &angle, &mirror), 0);
        Grid expect = mirror ? Mirror(g) : g;
        for (int turns = ((angle % 360) + 360) % 360 / 90; turns > 0; --turns) expect = TurnClockwise(expect);
        EXPECT_EQ(Apply(g, o), expect) << o;
        EXPECT_EQ(M::CalcOrientation(angle, mirror), o);
    }
}

TEST(QelZTiffExifOrientation, CompositionMatchesThePixels) {
    const Grid g = MakeGrid(4, 3);
    for (O a : kAll)
        for (O b : kAll) {
            const O ab = M::AddOrientation(a, b);
            ASSERT_TRUE(M::IsValidOrientation(ab)) << a << "," << b;
            EXPECT_EQ(Apply(Apply(g, a), b), Apply(g, ab)) << a << " then " << b;
            EXPECT_EQ(M::DiffOrientation(a, ab), b) << a << "," << b;
        }
    for (O o : kAll) {
        const O r = M::ReverseOrientation(o);
        EXPECT_EQ(Apply(Apply(g, o), r), g) << o;
        EXPECT_EQ(M::ReverseOrientation(r), o);
        EXPECT_EQ(M::AddOrientation(o, r), 1);
        EXPECT_EQ(M::AddOrientation(o, O(1)), o);
        EXPECT_EQ(M::AddOrientation(O(1), o), o);
    }
    EXPECT_EQ(M::ReverseOrientation(O(6)), 8);
    EXPECT_EQ(M::ReverseOrientation(O(8)), 6);
    EXPECT_EQ(M::AddOrientation(O(6), O(6)), 3);
    EXPECT_EQ(M::AddOrientation(O(6), O(8)), 1);
    EXPECT_EQ(M::AddOrientation(O(2), O(6)), 7);  // not commutative
    EXPECT_EQ(M::AddOrientation(O(6), O(2)), 5);
}

TEST(QelZTiffExifOrientation, InvalidValues) {
    for (int32_t bad : {-1, 0, 9, 100, INT32_MIN}) {
        const O o = O(bad);
        EXPECT_FALSE(M::IsValidOrientation(o));
        EXPECT_EQ(M::AddOrientation(o, O(1)), -1);
        EXPECT_EQ(M::AddOrientation(O(1), o), -1);
        EXPECT_EQ(M::ReverseOrientation(o), -1);
        EXPECT_EQ(M::DiffOrientation(o, O(2)), -1);
        EXPECT_EQ(M::DiffOrientation(O(2), o), -1);
        int32_t angle = 77;
        uint8_t mirror = 77;
        EXPECT_EQ(M::CalcOrientation(o, &angle, &mirror), -1);
        EXPECT_EQ(angle, 77);
        EXPECT_EQ(mirror, 77);
    }
    EXPECT_EQ(M::CalcOrientation(O(3), nullptr, nullptr), 0);

    const struct {
        int32_t value;
        uint8_t flag;
        int32_t result;
    } conv[] = {{0, 1, 1}, {0, 0, -1}, {9, 1, 1}, {5, 0, 5}, {8, 1, 8}, {-3, 0, -1}, {1, 0, 1}};
    for (const auto& c : conv) EXPECT_EQ(M::ConvOrientation(c.value, c.flag), c.result) << c.value;

    const struct {
        int32_t angle;
        uint8_t mirror;
        int32_t result;
    } angles[] = {{0, 0, 1},  {0, 1, 2},    {90, 0, 6},  {90, 1, 7},  {180, 0, 3}, {180, 1, 4},
                  {270, 0, 8}, {270, 1, 5}, {-90, 0, 8}, {-90, 1, 5}, {-180, 0, -1}, {45, 0, -1},
                  {360, 0, -1}, {-270, 1, -1}};
    for (const auto& c : angles) EXPECT_EQ(M::CalcOrientation(c.angle, c.mirror), c.result) << c.angle;
    int32_t angle = 0;
    ASSERT_EQ(M::CalcOrientation(O(8), &angle, nullptr), 0);
    EXPECT_EQ(angle, -90);
}

TEST(QelZTiffExifOrientation, PointsAndRectanglesFollowThePixels) {
    const int w = 5, h = 3;
    const _QELZRECT frame{0, 0, w, h};
    for (O o : kAll) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const _QELZPOINT want = Lands(o, x, y, w, h);
                const _QELZPOINT got = M::ConvPoint(frame, _QELZPOINT{x, y}, o, _QELZPOINT{0, 0});
                EXPECT_EQ(got.x, want.x) << o << " " << x << "," << y;
                EXPECT_EQ(got.y, want.y) << o << " " << x << "," << y;
            }
        // A sub-rectangle lands on the box of its pixels' places.
        const _QELZRECT r{1, 1, 4, 3};
        int minX = 1000, minY = 1000, maxX = -1, maxY = -1;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const _QELZPOINT p = Lands(o, x, y, w, h);
                minX = std::min(minX, int(p.x));
                minY = std::min(minY, int(p.y));
                maxX = std::max(maxX, int(p.x));
                maxY = std::max(maxY, int(p.y));
            }
        const _QELZRECT c = M::CalcRectOnOrientationConvert(r, frame, o);
        EXPECT_EQ(c.left, minX) << o;
        EXPECT_EQ(c.top, minY) << o;
        EXPECT_EQ(c.right, maxX + 1) << o;
        EXPECT_EQ(c.bottom, maxY + 1) << o;
    }
    // A point of a rectangle away from the origin is taken relative to it, then offset.
    const _QELZRECT r{10, 20, 14, 23};
    _QELZPOINT p = M::ConvPoint(r, _QELZPOINT{10, 20}, O(6), _QELZPOINT{0, 0});
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 0);
    p = M::ConvPoint(r, _QELZPOINT{13, 22}, O(6), _QELZPOINT{100, 200});
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 203);
    p = M::ConvPoint(r, _QELZPOINT{13, 22}, O(0), _QELZPOINT{1, 1});
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 3);
    // The examples: the whole frame turned and mirrored, and values outside 2 to 8.
    const _QELZRECT f43{0, 0, 4, 3};
    _QELZRECT c = M::CalcRectOnOrientationConvert(f43, f43, O(6));
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.top, 0);
    EXPECT_EQ(c.right, 3);
    EXPECT_EQ(c.bottom, 4);
    c = M::CalcRectOnOrientationConvert(f43, f43, O(2));
    EXPECT_EQ(c.right, 4);
    EXPECT_EQ(c.bottom, 3);
    const _QELZRECT r2{1, 1, 2, 2};
    c = M::CalcRectOnOrientationConvert(r2, f43, O(9));
    EXPECT_EQ(c.left, 1);
    EXPECT_EQ(c.bottom, 2);
    // Extreme edges wrap instead of faulting.
    const _QELZRECT huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    M::CalcRectOnOrientationConvert(huge, f43, O(7));
    M::ConvPoint(huge, _QELZPOINT{INT32_MAX, INT32_MIN}, O(7), _QELZPOINT{INT32_MAX, INT32_MAX});
}

TEST(QelZTiffExifOrientation, SettingsTexts) {
    const char* texts[8] = {"TOPLEFT_TO_TOPRIGHT",     "TOPRIGHT_TO_TOPLEFT",       "BOTTOMRIGHT_TO_BOTTOMLEFT",
                            "BOTTOMLEFT_TO_BOTTOMRIGHT", "TOPLEFT_TO_BOTTOMLEFT",   "TOPRIGHT_TO_BOTTOMRIGHT",
                            "BOTTOMRIGHT_TO_TOPRIGHT", "BOTTOMLEFT_TO_TOPLEFT"};
    QelZIniFileIOSection section;
    section.SetItem("OTHER", "1");
    for (O o : kAll) {
        ASSERT_EQ(M::WriteOrientation(&section, "USER_ORIENTATION", o), 0);
        EXPECT_EQ(Str(section.FindValue("USER_ORIENTATION")), texts[o - 1]);
        EXPECT_EQ(M::ReadOrientation(&section, "USER_ORIENTATION", O(-1)), o);
    }
    EXPECT_EQ(section.GetItemNum(), 2);  // replaced in place, never appended twice
    for (int32_t bad : {0, 9, -1}) {
        EXPECT_EQ(M::WriteOrientation(&section, "USER_ORIENTATION", O(bad)), -1);
        EXPECT_EQ(Str(section.FindValue("USER_ORIENTATION")), texts[7]);
    }
    EXPECT_EQ(M::WriteOrientation(nullptr, "USER_ORIENTATION", O(1)), -1);

    const struct {
        const char* value;
        int32_t result;
    } reads[] = {
        {"BOTTOMLEFT_TO_TOPLEFT, and more words", 8},
        {"TOPRIGHT_TO_BOTTOMRIGHT\tcomment", 6},
        {"TOPLEFT_TO_BOTTOMLEFT more", 5},
        {"bottomright_to_topright", 7},
        {" TOPLEFT_TO_TOPRIGHT", -5},
        {",TOPLEFT_TO_TOPRIGHT", -5},
        {"TOPLEFT_TO", -5},
        {"TOPLEFT_TO_TOPRIGHTX", -5},
        {"", -5},
    };
    for (const auto& c : reads) {
        QelZIniFileIOSection s;
        ASSERT_EQ(s.SetItem("USER_ORIENTATION", c.value), 0) << c.value;
        EXPECT_EQ(M::ReadOrientation(&s, "USER_ORIENTATION", O(-5)), c.result) << c.value;
    }
    EXPECT_EQ(M::ReadOrientation(&section, "MISSING", O(3)), 3);
    EXPECT_EQ(M::ReadOrientation(nullptr, "USER_ORIENTATION", O(4)), 4);
}

TEST(QelZTiffExifOrientation, ModelAndDirectoryTags) {
    TestModel m;
    EXPECT_EQ(m.GetOrientation(0), -1);
    int32_t angle = 5;
    uint8_t mirror = 5;
    EXPECT_EQ(m.GetOrientation(&angle, &mirror, 0), -1);
    EXPECT_EQ(angle, 5);
    EXPECT_EQ(m.ReplaceOrientation(O(6), 0), 1);  // no directory, no tag
    Put(m, M::IFD_TYPE_IFD, Short(271, {0}));
    Put(m, M::IFD_TYPE_IFD, Short(305, {0}));
    EXPECT_EQ(m.ReplaceOrientation(O(6), 0), 1);
    EXPECT_EQ(m.GetTagCount(0), 2);

    // Inserted in tag-number order, then replaced in its place as a SHORT of count 1.
    ASSERT_EQ(m.InsertOrReplaceOrientation(O(3), 0), 0);
    QelZTiffExifTag t;
    ASSERT_EQ(m.GetTag(&t, 0, 1), 0);
    EXPECT_EQ(t.m_nTagID, 274);
    EXPECT_EQ(m.GetOrientation(0), 3);
    QelZTiffExifTag wide = Long(274, {8, 8});
    ASSERT_EQ(m.SetTag(wide, 0, 1), 0);
    EXPECT_EQ(m.GetOrientation(0), 8);
    ASSERT_EQ(m.GetOrientation(&angle, &mirror, 0), 0);
    EXPECT_EQ(angle, -90);
    EXPECT_EQ(mirror, 0);
    ASSERT_EQ(m.ReplaceOrientation(O(7), 0), 0);
    ASSERT_EQ(m.GetTag(&t, 0, 1), 0);
    EXPECT_EQ(t.m_nTagID, 274);
    EXPECT_EQ(t.m_FieldType, TD::TYPE_SHORT);
    EXPECT_EQ(t.m_nCount, 1u);
    EXPECT_EQ(m.GetTagCount(0), 3);
    EXPECT_EQ(m.GetOrientation(0), 7);
    ASSERT_EQ(m.GetOrientation(&angle, &mirror, 0), 0);
    EXPECT_EQ(angle, 90);
    EXPECT_EQ(mirror, 1);
    // A stored value that is no orientation is reported as stored, but has no angle.
    m.InsertOrReplaceOrientation(O(9), 0);
    EXPECT_EQ(m.GetOrientation(0), 9);
    EXPECT_EQ(m.GetOrientation(&angle, &mirror, 0), -1);
    EXPECT_EQ(m.GetOrientation(1), -1);

    Put(m, M::IFD_TYPE_SUB, Short(274, {5}));
    EXPECT_EQ(m.GetSubOrientation(0), 5);
    EXPECT_EQ(m.GetSubOrientation(1), -1);

    QelZTiffExifIFD d;
    EXPECT_EQ(d.GetOrientation(), -1);
    EXPECT_EQ(d.ReplaceOrientation(O(2)), 1);
    EXPECT_EQ(d.GetTagCount(), 0);
    d.InsertTag(Short(256, {10}), QelZTiffExifIFD::kSortedPosition, -1);
    d.InsertTag(Long(274, {4}), QelZTiffExifIFD::kSortedPosition, -1);
    d.InsertTag(Short(300, {1}), QelZTiffExifIFD::kSortedPosition, -1);
    EXPECT_EQ(d.GetOrientation(), 4);
    ASSERT_EQ(d.ReplaceOrientation(O(2)), 0);
    EXPECT_EQ(d.GetOrientation(), 2);
    ASSERT_EQ(d.GetTag(&t, 1), 0);
    EXPECT_EQ(t.m_nTagID, 274);
    EXPECT_EQ(t.m_FieldType, TD::TYPE_SHORT);
    EXPECT_EQ(d.GetTagCount(), 3);
}

// Records the tag handed to the file writer instead of writing a file.
class DirectWriteModel : public TestModel {
public:
    int calls = 0;
    int16_t status = 0;
    QelZTiffExifTag written;
    int32_t ifd = -1;
    int16_t DirectWriteTag(QelZStorage*, const QelZTiffExifTag& tag, int32_t i) override {
        ++calls;
        written = tag;
        ifd = i;
        return status;
    }
};

TEST(QelZTiffExifOrientation, DirectWriteOrientation) {
    DirectWriteModel m;
    O out = O(-7);
    Put(m, M::IFD_TYPE_IFD, Short(271, {0}));
    EXPECT_EQ(m.DirectWriteOrientation(nullptr, O(6), 0, &out), -1);  // no tag: the search's status
    EXPECT_EQ(m.calls, 0);
    EXPECT_EQ(out, -7);

    // As a reader leaves it: the entry's index and value position recorded.
    QelZTiffExifTag stored = Short(274, {6});
    stored.m_nValueOffset = 0x1234;
    QelZTiffExifIFD* ifd0 = m.GetIFDPtr(nullptr, 0);
    ASSERT_EQ(ifd0->InsertTag(stored, QelZTiffExifIFD::kSortedPosition, 3), 0);

    ASSERT_EQ(m.DirectWriteOrientation(nullptr, O(8), 0, &out), 0);
    EXPECT_EQ(out, 8);
    EXPECT_EQ(m.calls, 1);
    EXPECT_EQ(m.ifd, 0);
    int32_t v = 0;
    ASSERT_EQ(m.written.GetSingleValue(&v, 0), 0);
    EXPECT_EQ(v, 8);
    EXPECT_EQ(m.written.m_nTagID, 274);
    EXPECT_EQ(m.written.m_FieldType, TD::TYPE_SHORT);
    EXPECT_EQ(m.written.m_nCount, 1u);
    EXPECT_EQ(m.written.m_nValueOffset, 0x1234);  // the tag keeps its place in the file
    EXPECT_EQ(m.written.m_nEntryIndex, 3);
    EXPECT_EQ(m.GetOrientation(0), 6);  // the model itself is not changed

    // Applied on top of the stored value: 6 then 6 is 3; 6 then 2 is 5.
    ASSERT_EQ(m.DirectWriteOrientation(nullptr, O(6), 1, &out), 0);
    EXPECT_EQ(out, 3);
    ASSERT_EQ(m.DirectWriteOrientation(nullptr, O(2), 1, nullptr), 0);
    ASSERT_EQ(m.written.GetSingleValue(&v, 0), 0);
    EXPECT_EQ(v, 5);

    // Nothing that is not an orientation reaches the file.
    const int before = m.calls;
    out = O(-7);
    EXPECT_EQ(m.DirectWriteOrientation(nullptr, O(0), 1, &out), -1);
    EXPECT_EQ(m.DirectWriteOrientation(nullptr, O(9), 0, &out), -1);
    Put(m, M::IFD_TYPE_IFD, Short(274, {0}));
    EXPECT_EQ(m.DirectWriteOrientation(nullptr, O(1), 1, &out), -1);
    EXPECT_EQ(m.calls, before);
    EXPECT_EQ(out, -7);

    // A failing write passes its status on and reports nothing written.
    Put(m, M::IFD_TYPE_IFD, Short(274, {1}));
    m.status = -36;
    EXPECT_EQ(m.DirectWriteOrientation(nullptr, O(6), 0, &out), -36);
    EXPECT_EQ(out, -7);
    // Without add even an unreadable stored value is simply overwritten.
    m.status = 0;
    QelZTiffExifTag broken = Short(274, {1});
    broken.m_Value.DeleteFunc();
    Put(m, M::IFD_TYPE_IFD, broken);
    EXPECT_EQ(m.DirectWriteOrientation(nullptr, O(6), 1, &out), -1);
    ASSERT_EQ(m.DirectWriteOrientation(nullptr, O(6), 0, &out), 0);
    EXPECT_EQ(out, 6);
}

}  // namespace
