// Layer atlas packing: the images of the bitmap render objects of layers are packed side by
// side into one image (the atlas), and every such render object is re-pointed at a window of
// the atlas with its mapping shifted so that it shows the same pixels at the same place.
#include <algorithm>
#include <climits>
#include <vector>

#include "qelz/layer/QelZLayer.h"
#include "qelz/layer/QelZLayerList.h"
#include "qelz/render/QelZBSBitmap.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbGetPixel.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbStatus.h"
#include "qelz/tccb/QelZTccbTools.h"

namespace {

// The width and height of an image's valid rectangle; 0 by 0 when it is inverted.
void ImageSize(const QelZTccb* image, int32_t* w, int32_t* h) noexcept {
    const QelZRect& v = image->GetValidRect();
    const int64_t ww = int64_t(v.right) - v.left, hh = int64_t(v.bottom) - v.top;
    if (ww < 0 || hh < 0) {
        *w = *h = 0;
        return;
    }
    *w = int32_t(std::min<int64_t>(ww, INT32_MAX));
    *h = int32_t(std::min<int64_t>(hh, INT32_MAX));
}

// One image of the layout: where its place goes, the image and its size.
struct RectBoxTmp {
    _QELZPOINT* place;
    QelZTccb* image;
    int32_t width;
    int32_t height;
};

// Whether d can share c's place: d's valid rectangle lies inside c's, both hold 4-byte pixels,
// and d's pixels equal the top-left part of c's of d's size.
bool EqualsTopLeft(const RectBoxTmp& c, const RectBoxTmp& d) {
    if (d.width <= 0 || d.height <= 0) return false;
    if (c.image->GetPixelSize() != 4 || d.image->GetPixelSize() != 4) return false;
    const QelZRect& cr = c.image->GetValidRect();
    const QelZRect& dr = d.image->GetValidRect();
    const int64_t dRight = int64_t(dr.right) - 1, dBottom = int64_t(dr.bottom) - 1;
    const int64_t cRight = int64_t(cr.right) - 1, cBottom = int64_t(cr.bottom) - 1;
    if (dr.left < cr.left || dr.left > cRight || dRight < cr.left || dRight > cRight) return false;
    if (dr.top < cr.top || dr.top > cBottom || dBottom < cr.top || dBottom > cBottom) return false;
    QelZTccbGetPixel cp(c.image), dp(d.image);
    for (int32_t j = 0; j < d.height; ++j) {
        for (int32_t i = 0; i < d.width; ++i) {
            uint32_t a = 0, b = 0;
            if (dp.GetPixel(dr.left + i, dr.top + j, &b) != 0) return false;
            if (cp.GetPixel(cr.left + i, cr.top + j, &a) != 0) return false;
            if (a != b) return false;
        }
    }
    return true;
}

// Shelf packing, tallest first: rows of the width of the widest image rounded up to the row
// alignment, each image at the first place of the current row it fits, an image equal to the
// top-left part of one just placed sharing its place. 0 when every image was placed; -1 when
// not, or when a place would leave the 32-bit plane.
int16_t CalcRectLayout4OptimizeLayer(_QELZPOINT* places, QelZTccb** images, int32_t count, int32_t rowAlign) {
    if (count <= 0) return 0;
    std::vector<RectBoxTmp> list;
    list.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        RectBoxTmp box{&places[i], images[i], 0, 0};
        if (!images[i]) return -1;
        ImageSize(images[i], &box.width, &box.height);
        list.push_back(box);
    }

    // Selection by exchange: taller first, then wider.
    int32_t widest = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        for (size_t j = i + 1; j < list.size(); ++j) {
            if (list[j].height > list[i].height || (list[j].height == list[i].height && list[j].width > list[i].width))
                std::swap(list[i], list[j]);
        }
        widest = std::max(widest, list[i].width);
    }
    const uint32_t align = rowAlign > 0 ? uint32_t(rowAlign) : 1u;
    const uint32_t w = uint32_t(widest);
    const int64_t rowWidth = int64_t(w % align == 0 ? w : (w / align + 1) * uint64_t(align));

    int64_t x = 0, rowTop = 0, nextRowTop = 0;
    int32_t placed = 0;
    while (!list.empty()) {
        size_t ci = 0;
        if (nextRowTop > 0 && x + list[0].width > rowWidth) {
            size_t j = 1;
            while (j < list.size() && x + list[j].width > rowWidth) ++j;
            if (j < list.size()) {
                ci = j;
            } else {
                x = 0;
                rowTop = nextRowTop;
            }
        }
        const RectBoxTmp c = list[ci];
        if (x + c.width > INT32_MAX || rowTop + c.height > INT32_MAX) return -1;
        *c.place = _QELZPOINT{int32_t(x), int32_t(rowTop)};
        ++placed;
        list.erase(list.begin() + std::ptrdiff_t(ci));
        for (size_t j = 0; j < list.size();) {
            if (EqualsTopLeft(c, list[j])) {
                *list[j].place = *c.place;
                ++placed;
                list.erase(list.begin() + std::ptrdiff_t(j));
            } else {
                ++j;
            }
        }
        x += c.width;
        nextRowTop = std::max(nextRowTop, rowTop + c.height);
    }
    return placed == count ? 0 : -1;
}

// Calls f(bitmap, image) for every bitmap render object of the layers, in layer order and from
// index 0 up, whose current image has the atlas's pixel size. The atlas and the window source
// are never taken: re-pointing an object that shows one of them would release it while it is
// being read.
template <class F>
bool ForEachTaken(const std::vector<QelZLayer*>& layers, const QelZTccb* atlas, const QelZTccb* windowSource, F f) {
    for (QelZLayer* layer : layers) {
        const int32_t n = layer->GetLayerCount();
        for (int32_t i = 0; i < n; ++i) {
            QelZBSBitmap* bitmap = QelZBSBitmap::Cast(layer->GetLayer(i));
            if (!bitmap) continue;
            QelZTccb* image = bitmap->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT);
            if (!image || image == atlas || image == windowSource) continue;
            if (image->GetPixelSize() != atlas->GetPixelSize()) continue;
            if (!f(bitmap, image)) return false;
        }
    }
    return true;
}

int16_t OptimizeLayers(const std::vector<QelZLayer*>& layers, QelZTccb* atlas, QelZTccb* windowSource) {
    // 1-2. The images taken, in walk order.
    int32_t count = 0;
    ForEachTaken(layers, atlas, windowSource, [&](QelZBSBitmap*, QelZTccb*) {
        ++count;
        return true;
    });
    if (count == 0) return 0;
    std::vector<QelZTccb*> images;
    images.reserve(size_t(count));
    ForEachTaken(layers, atlas, windowSource, [&](QelZBSBitmap*, QelZTccb* image) {
        images.push_back(image);
        return true;
    });
    if (int32_t(images.size()) != count) return -1;

    // 3. The places, rows aligned to the atlas's block rows.
    std::vector<_QELZPOINT> places(size_t(count), _QELZPOINT{0, 0});
    if (int16_t st = CalcRectLayout4OptimizeLayer(places.data(), images.data(), count, atlas->GetBlockHeight()))
        return st;

    // 4. The images into the atlas.
    for (int32_t i = 0; i < count; ++i) {
        int32_t w, h;
        ImageSize(images[size_t(i)], &w, &h);
        if (w <= 0 || h <= 0) continue;  // nothing to copy
        if (int16_t st = QelZTccbTools::BlockTransfer(images[size_t(i)], images[size_t(i)]->GetValidRect(), atlas,
                                                      QelZPoint(places[size_t(i)]), nullptr))
            return st;
    }

    // 5. The windows come from the second image when it matches the atlas.
    QelZTccb* source = (windowSource && windowSource->GetValidRect() == atlas->GetValidRect()) ? windowSource : atlas;
    QelZTccbSection* section = source->GetSection();
    if (!section) return -1;

    // 6. Every taken object shows its window, its mapping shifted by where the image moved.
    int32_t index = 0;
    const bool ok = ForEachTaken(layers, atlas, windowSource, [&](QelZBSBitmap* bitmap, QelZTccb* image) {
        if (index >= count || image != images[size_t(index)]) return false;
        int32_t w, h;
        ImageSize(image, &w, &h);
        const _QELZPOINT at = places[size_t(index)];
        // An empty image has no corner: its window is empty and its mapping stays.
        const bool empty = w <= 0 || h <= 0;
        const double dx = empty ? 0.0 : double(image->GetValidRect().left) - at.x;
        const double dy = empty ? 0.0 : double(image->GetValidRect().top) - at.y;
        QelZTccb* window;
        {
            QelZStBlock<QelZBlockSemaphore> lock(&source->GetTccbLock());
            window = section->DupTccb(QelZRect(at.x, at.y, at.x + w, at.y + h), source, 0, -1, 0, nullptr);
        }
        if (!window) return false;
        if (bitmap->SetTccb(window, QelZBSBitmap::TCCB_ACCESS_CURRENT) != 0) {
            window->DisposeMySelf();
            return false;
        }
        // view = image x scale + offset: a pixel moved by (-dx, -dy) keeps its view position
        // when the offset grows by (dx, dy) x scale.
        QelZMapping2 m = bitmap->GetMapping(nullptr);
        const double s = m.GetFact();
        if (m.SetOffset(m.GetOffset().x + dx * s, m.GetOffset().y + dy * s) != 0) return false;
        if (bitmap->SetMapping(m, nullptr) != 0) return false;
        ++index;
        return true;
    });
    if (!ok) return -1;

    // 7. Every image counted was re-pointed.
    return index < count ? -1 : 0;
}

}  // namespace

int16_t QelZTccbTools::OptimizeLayerList(QelZLayerList* list, QelZTccb* atlas, QelZTccb* windowSource) {
    if (!list || !atlas) return -1;
    if (windowSource && windowSource->GetPixelSize() != atlas->GetPixelSize()) return -1;
    std::vector<QelZLayer*> layers;
    const int32_t n = list->GetNum();
    layers.reserve(size_t(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) {
        QelZLayer* layer = list->GetLayerAt(i);
        if (!layer) return -1;
        layers.push_back(layer);
    }
    return OptimizeLayers(layers, atlas, windowSource);
}

int16_t QelZTccbTools::OptimizeLayer(QelZLayer* layer, QelZTccb* atlas) {
    if (!layer || !atlas) return -1;
    // The layer is walked where it is: linking it into a temporary list would break the list
    // that may hold it already.
    return OptimizeLayers(std::vector<QelZLayer*>{layer}, atlas, nullptr);
}
