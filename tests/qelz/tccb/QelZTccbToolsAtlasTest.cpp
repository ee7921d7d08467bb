// Layer atlas packing: the shelf layout of the packed images, render objects showing the same
// pixels at the same places through their windows and shifted mappings, images equal to the
// top-left part of another sharing its place, the window source, and what is left alone.
#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/layer/QelZLayer.h"
#include "qelz/layer/QelZLayerList.h"
#include "qelz/render/QelZBSBitmap.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbTools.h"
#include "TccbTestSupport.h"

namespace {

// One shown pixel: where it lands in layer coordinates and its value.
struct Dot {
    double x, y;
    uint32_t v;
    bool operator<(const Dot& o) const { return std::tie(y, x, v) < std::tie(o.y, o.x, o.v); }
    bool operator==(const Dot& o) const { return x == o.x && y == o.y && v == o.v; }
};

// Every pixel of a bitmap's image at its layer position (view = image x scale + offset).
std::vector<Dot> Render(const QelZBSBitmap* b) {
    std::vector<Dot> out;
    QelZTccb* im = b->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT);
    if (!im) return out;
    const QelZMapping2 m = b->GetMapping(nullptr);
    const QelZRect r = im->GetValidRect();
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            uint32_t v = 0;
            im->GetPixel(x, y, &v);
            out.push_back(Dot{x * m.GetFact() + m.GetOffset().x, y * m.GetFact() + m.GetOffset().y, v});
        }
    std::sort(out.begin(), out.end());
    return out;
}

class Atlas : public tccbtest::StoreFixture {
protected:
    // 16 KiB blocks: 4-byte images have 64 x 64 blocks, so rows align to 64.
    void SetUp() override { Start(256, 16384); }

    // An image of w x h pixels at (left, top) of the pattern of seed (by absolute position).
    QelZTccb* Image(int32_t left, int32_t top, int32_t w, int32_t h, uint32_t seed, int32_t pixelSize = 4) {
        QelZTccb* im = NewImage(pixelSize);
        EXPECT_NE(im, nullptr);
        const auto buf = tccbtest::Pattern(left, top, w, h, seed, pixelSize);
        EXPECT_EQ(im->SetPixel(QelZRect(left, top, left + w, top + h), QelZRect(0, 0, w, h), buf.data(), QelZPoint(w, h)),
                  0);
        return im;
    }
    // A bitmap over an image with a mapping, appended to a layer.
    QelZBSBitmap* Add(QelZLayer* layer, QelZTccb* image, double scale = 1.0, double ox = 0.0, double oy = 0.0) {
        auto* b = new QelZBSBitmap(image);
        QelZMapping2 m;
        EXPECT_EQ(m.SetMapping(scale, QelZVector2(ox, oy)), 0);
        b->SetMapping(m, nullptr);
        EXPECT_EQ(layer->InsertLayer(b, -2, nullptr, nullptr, 0, nullptr), 0);
        return b;
    }
    // A list of new layers.
    QelZLayer* NewLayer(QelZLayerList& list) {
        auto* layer = new QelZLayer;
        list.InsTop(layer, 0, nullptr);
        return layer;
    }
    static QelZRect Shown(const QelZBSBitmap* b) {
        return b->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT)->GetValidRect();
    }
};

struct Size {
    int32_t w, h;
};
struct LayoutCase {
    const char* what;
    std::vector<Size> sizes;       // in walk order
    std::vector<QelZPoint> want;   // the place of each
};

TEST_F(Atlas, ShelfLayoutTallestFirstInRowsAlignedToBlockRows) {
    const LayoutCase cases[] = {
        // Row width 128: neither 60 nor 50 fits beside 100; the 60 opens a second row at the
        // first row's height and the 50 follows it.
        {"heights 50 30 30", {{60, 30}, {100, 50}, {50, 30}}, {{0, 50}, {0, 0}, {60, 50}}},
        // A later image that fits the row goes before one that does not.
        {"later fitting image first", {{100, 30}, {100, 40}, {20, 20}}, {{0, 40}, {0, 0}, {100, 0}}},
        // Equal heights, widest first, all in one row of 128.
        {"equal heights by width", {{10, 30}, {70, 30}, {40, 30}}, {{110, 0}, {0, 0}, {70, 0}}},
        // A widest width on the alignment is the row width.
        {"width on the alignment", {{64, 10}, {128, 10}}, {{0, 10}, {0, 0}}},
        // The row width rounds up: 65 gives 128, room for 63 more.
        {"rounded row", {{65, 20}, {63, 20}, {1, 5}}, {{0, 0}, {65, 0}, {0, 20}}},
    };
    for (const LayoutCase& c : cases) {
        QelZLayerList list;
        QelZLayer* layer = NewLayer(list);
        std::vector<QelZBSBitmap*> bitmaps;
        for (size_t i = 0; i < c.sizes.size(); ++i)
            bitmaps.push_back(
                Add(layer, Image(int32_t(7 * i) - 20, int32_t(3 * i) + 5, c.sizes[i].w, c.sizes[i].h, uint32_t(i + 1))));
        QelZTccb* atlas = NewImage();
        ASSERT_EQ(atlas->GetBlockHeight(), 64);
        ASSERT_EQ(QelZTccbTools::OptimizeLayerList(&list, atlas, nullptr), 0) << c.what;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const QelZPoint p = c.want[i];
            EXPECT_EQ(Shown(bitmaps[i]), QelZRect(p.x, p.y, p.x + c.sizes[i].w, p.y + c.sizes[i].h))
                << c.what << " image " << i;
        }
    }
}

TEST_F(Atlas, EveryObjectShowsTheSamePixelsAtTheSamePlaces) {
    QelZLayerList list;
    QelZLayer* first = NewLayer(list);   // ends up second: InsTop puts each new layer first
    QelZLayer* second = NewLayer(list);
    std::vector<QelZBSBitmap*> bitmaps = {
        Add(second, Image(-20, 7, 70, 45, 1), 1.0, 3, 4),
        Add(second, Image(100, 200, 33, 65, 2), 2.0, 5.5, -3),
        Add(first, Image(0, 0, 130, 10, 3), 0.5, -8, 0.25),
        Add(first, Image(1000, -1000, 64, 64, 4), 4.0, 0, 0),
    };
    std::vector<std::vector<Dot>> before;
    std::vector<QelZTccb*> old;
    for (QelZBSBitmap* b : bitmaps) {
        before.push_back(Render(b));
        old.push_back(b->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT));
    }
    QelZTccb* atlas = NewImage();
    ASSERT_EQ(QelZTccbTools::OptimizeLayerList(&list, atlas, nullptr), 0);
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        QelZTccb* now = bitmaps[i]->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT);
        EXPECT_NE(now, old[i]) << i;
        EXPECT_EQ(now->GetSection(), atlas->GetSection());
        // Windows of the atlas: inside its valid rectangle.
        const QelZRect r = now->GetValidRect();
        const QelZRect a = atlas->GetValidRect();
        EXPECT_TRUE(r.left >= a.left && r.top >= a.top && r.right <= a.right && r.bottom <= a.bottom) << i;
        EXPECT_TRUE(Render(bitmaps[i]) == before[i]) << "render object " << i;
        // The mapping keeps its scale and its fixed-point forms follow the new offset.
        const QelZMapping2 m = bitmaps[i]->GetMapping(nullptr);
        EXPECT_EQ(m.GetOffsetINT().x, int32_t(std::floor(m.GetOffset().x + 0.5))) << i;
        EXPECT_EQ(m.GetOffsetINT().y, int32_t(std::floor(m.GetOffset().y + 0.5))) << i;
    }
    // The old images went back to their section: the atlas and the windows are left.
    EXPECT_EQ(section->GetTccbNum(), 1 + int32_t(bitmaps.size()));
}

TEST_F(Atlas, ImagesEqualToTheTopLeftOfAnotherShareItsPlace) {
    QelZLayerList list;
    QelZLayer* layer = NewLayer(list);
    QelZBSBitmap* a = Add(layer, Image(10, 10, 40, 30, 1));
    QelZBSBitmap* same = Add(layer, Image(10, 10, 40, 30, 1), 2.0, 1, 1);
    QelZBSBitmap* part = Add(layer, Image(10, 10, 20, 10, 1));
    // Inside a's rectangle but not a's top-left pixels.
    QelZBSBitmap* inner = Add(layer, Image(15, 12, 20, 10, 1));
    // a's top-left pixels but another seed in one pixel.
    QelZTccb* almost = Image(10, 10, 20, 10, 1);
    const uint32_t odd = 0x12345678;
    almost->SetPixel(29, 19, &odd);
    QelZBSBitmap* nearly = Add(layer, almost);
    std::vector<QelZBSBitmap*> all = {a, same, part, inner, nearly};
    std::vector<std::vector<Dot>> before;
    for (QelZBSBitmap* b : all) before.push_back(Render(b));

    QelZTccb* atlas = NewImage();
    ASSERT_EQ(QelZTccbTools::OptimizeLayerList(&list, atlas, nullptr), 0);
    EXPECT_EQ(Shown(a), QelZRect(0, 0, 40, 30));
    EXPECT_EQ(Shown(same), QelZRect(0, 0, 40, 30));
    EXPECT_EQ(Shown(part), QelZRect(0, 0, 20, 10));
    // Rows of 64 (the widest, 40, rounded up): inner fits beside a, nearly starts a new row.
    EXPECT_EQ(Shown(inner), QelZRect(40, 0, 60, 10));
    EXPECT_EQ(Shown(nearly), QelZRect(0, 30, 20, 40));
    for (size_t i = 0; i < all.size(); ++i) EXPECT_TRUE(Render(all[i]) == before[i]) << i;
    EXPECT_EQ(atlas->GetValidRect(), QelZRect(0, 0, 60, 40));
}

TEST_F(Atlas, NothingToTakeLeavesEverythingAlone) {
    QelZLayerList list;
    QelZLayer* layer = NewLayer(list);
    ASSERT_EQ(layer->InsertLayer(new QelZBSBase, -2, nullptr, nullptr, 0, nullptr), 0);
    QelZTccb* wide = Image(0, 0, 10, 10, 1, 8);
    QelZBSBitmap* other = Add(layer, wide);
    QelZBSBitmap* empty = Add(layer, nullptr);
    QelZTccb* atlas = NewImage();
    EXPECT_EQ(QelZTccbTools::OptimizeLayerList(&list, atlas, nullptr), 0);
    EXPECT_EQ(other->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT), wide);
    EXPECT_EQ(empty->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT), nullptr);
    EXPECT_EQ(atlas->GetValidRect(), QelZTccb::kEmptyValidRect);
    QelZLayerList none;
    EXPECT_EQ(QelZTccbTools::OptimizeLayerList(&none, atlas, nullptr), 0);
    EXPECT_EQ(QelZTccbTools::OptimizeLayerList(nullptr, atlas, nullptr), -1);
    EXPECT_EQ(QelZTccbTools::OptimizeLayerList(&list, nullptr, nullptr), -1);
}

TEST_F(Atlas, WindowSourceIsUsedOnlyWhenItMatchesTheAtlas) {
    struct Case {
        const char* what;
        int32_t sourceWidth;  // of the window source's valid rectangle; 0: none given
        bool fromSource;
    };
    // One 30 x 20 image: the atlas becomes (0, 0, 30, 20).
    const Case cases[] = {{"none", 0, false}, {"matching", 30, true}, {"one column wider", 31, false}};
    for (const Case& c : cases) {
        QelZLayerList list;
        QelZLayer* layer = NewLayer(list);
        QelZBSBitmap* b = Add(layer, Image(5, 5, 30, 20, 1), 1.0, 2, 2);
        const std::vector<Dot> before = Render(b);
        QelZTccb* source = nullptr;
        if (c.sourceWidth > 0) source = Image(0, 0, c.sourceWidth, 20, 99);
        QelZTccb* atlas = NewImage();
        ASSERT_EQ(QelZTccbTools::OptimizeLayerList(&list, atlas, source), 0) << c.what;
        EXPECT_EQ(Shown(b), QelZRect(0, 0, 30, 20)) << c.what;
        uint32_t v = 0, want = 0;
        b->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT)->GetPixel(3, 4, &v);
        (c.fromSource ? source : atlas)->GetPixel(3, 4, &want);
        EXPECT_EQ(v, want) << c.what;
        if (!c.fromSource) {
            EXPECT_TRUE(Render(b) == before) << c.what;
        }
    }
    // A window source of another pixel size is refused before anything changes.
    QelZLayerList list;
    QelZLayer* layer = NewLayer(list);
    QelZTccb* im = Image(0, 0, 8, 8, 1);
    QelZBSBitmap* b = Add(layer, im);
    QelZTccb* atlas = NewImage();
    EXPECT_EQ(QelZTccbTools::OptimizeLayerList(&list, atlas, NewImage(8)), -1);
    EXPECT_EQ(b->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT), im);
    EXPECT_EQ(atlas->GetValidRect(), QelZTccb::kEmptyValidRect);
}

TEST_F(Atlas, OptimizeLayerLeavesTheLayerWithItsOwner) {
    QelZTccb* atlas = NewImage();
    auto* loose = new QelZLayer;
    std::unique_ptr<QelZLayer> holder(loose);
    EXPECT_EQ(QelZTccbTools::OptimizeLayer(nullptr, atlas), -1);
    EXPECT_EQ(QelZTccbTools::OptimizeLayer(loose, nullptr), -1);

    // A layer of a list stays in that list, with its neighbour.
    QelZLayerList list;
    QelZLayer* other = NewLayer(list);
    QelZLayer* layer = NewLayer(list);
    QelZBSBitmap* moved = Add(layer, Image(3, 3, 10, 10, 1));
    QelZBSBitmap* untouched = Add(other, Image(3, 3, 10, 10, 2));
    QelZTccb* untouchedImage = untouched->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT);
    const std::vector<Dot> before = Render(moved);
    ASSERT_EQ(QelZTccbTools::OptimizeLayer(layer, atlas), 0);
    EXPECT_EQ(list.GetNum(), 2);
    EXPECT_EQ(list.GetLayerAt(0), layer);
    EXPECT_EQ(list.GetLayerAt(1), other);
    EXPECT_EQ(Shown(moved), QelZRect(0, 0, 10, 10));
    EXPECT_TRUE(Render(moved) == before);
    EXPECT_EQ(untouched->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT), untouchedImage);

    // A loose layer stays loose; an object showing the atlas itself is not taken.
    QelZBSBitmap* showsAtlas = Add(loose, atlas);
    QelZBSBitmap* b = Add(loose, Image(0, 0, 5, 5, 3));
    ASSERT_EQ(QelZTccbTools::OptimizeLayer(loose, atlas), 0);
    EXPECT_TRUE(loose->IsDetached());
    EXPECT_EQ(showsAtlas->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT), atlas);
    EXPECT_EQ(Shown(b), QelZRect(0, 0, 5, 5));
}

}  // namespace
