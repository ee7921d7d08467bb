// Channel, colour and comparison operations of QelZTccbTools: whole rectangles of tiled images
// rewritten or compared pixel by pixel, through oriented row access or sequential line access.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qelz/colour/QelZColorConvert.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMem.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"
#include "qelz/tccb/QelZTccbSequential.h"
#include "qelz/tccb/QelZTccbStatus.h"
#include "qelz/tccb/QelZTccbTools.h"

namespace {

constexpr QelZTiffExifTypeDefine::_ORIENTATION kRows = QelZTiffExifTypeDefine::ORIENTATION_NORMAL;

// What one output channel of XchgChannelData takes.
struct ChannelRule {
    enum : uint8_t { kOwn, kSecond, kConstant } from;
    uint8_t channel;  // byte of the pixel read
    uint8_t mask;     // 0xFF for the complement
    uint8_t value;    // the constant
};

ChannelRule RuleOf(int32_t sel, uint8_t k) noexcept {
    if (sel == QelZTccbTools::kChannelKeep) return {ChannelRule::kOwn, k, 0, 0};
    if (sel >= -99 && sel <= -96) return {ChannelRule::kOwn, uint8_t(sel + 99), 0, 0};
    if (sel >= -95 && sel <= -92) return {ChannelRule::kOwn, uint8_t(sel + 95), 0xFF, 0};
    if (sel >= -91 && sel <= -88) return {ChannelRule::kSecond, uint8_t(sel + 91), 0, 0};
    if (sel >= -87 && sel <= -84) return {ChannelRule::kSecond, uint8_t(sel + 87), 0xFF, 0};
    // Any other value: the constant v mod 256, which is the low byte of v.
    return {ChannelRule::kConstant, 0, 0, uint8_t(uint32_t(sel) & 0xFFu)};
}

int64_t FloorDiv(int64_t a, int64_t b) noexcept {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int32_t Clamp32(int64_t v) noexcept { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v)); }

// Disposes of a temporary duplicate through its section when the scope ends.
struct DisposeOnExit {
    QelZTccb* image = nullptr;
    ~DisposeOnExit() {
        if (image) image->DisposeMySelf();
    }
};

}  // namespace

int16_t QelZTccbTools::XchgChannelData(QelZTccb* image, QelZRect rect, int32_t sel0, int32_t sel1, int32_t sel2,
                                       int32_t sel3, QelZTccb* second, QelZRect* secondRect) {
    if (!image || image->GetPixelSize() != 4) return kQelZTccbErrRefused;
    const ChannelRule rules[4] = {RuleOf(sel0, 0), RuleOf(sel1, 1), RuleOf(sel2, 2), RuleOf(sel3, 3)};
    bool useSecond = false;
    for (const ChannelRule& r : rules) useSecond |= r.from == ChannelRule::kSecond;
    // The second image is read only when a selector names it; it must then be there and hold
    // pixels of the same layout.
    if (useSecond && (!second || second->GetPixelSize() != 4)) return kQelZTccbErrRefused;
    const QelZRect srect = (useSecond && secondRect && secondRect->Width() == rect.Width() &&
                            secondRect->Height() == rect.Height())
                               ? *secondRect
                               : rect;
    const int64_t rowBytes = rect.Width() * 4;
    if (rect.IsEmpty() || rowBytes > INT32_MAX) return kQelZTccbErrRefused;

    // Reading the image itself at another place while it is rewritten would read rows already
    // changed: it is read from a duplicate instead.
    DisposeOnExit dup;
    QelZTccb* source2 = useSecond ? second : nullptr;
    if (source2 == image && srect != rect) {
        dup.image = image->DupTccb(-1, 0, nullptr);
        if (!dup.image) return kQelZTccbErrRefused;
        source2 = dup.image;
    }

    QelZTccbPixelsIO reader, reader2, writer;
    int16_t st = reader.BeginAccess(image, kRows, 0, &rect, 1);
    if (st == 0 && source2) st = reader2.BeginAccess(source2, kRows, 0, &srect, 1);
    QelZBuffer<unsigned char> row, row2;
    if (st == 0 && (!row.New(int32_t(rowBytes)) || (source2 && !row2.New(int32_t(rowBytes)))))
        st = kQelZTccbErrRefused;
    if (st == 0) st = writer.BeginAccess(image, kRows, 1, &rect, 1);

    const int32_t width = int32_t(rect.Width());
    for (int64_t y = 0; st == 0 && y < rect.Height(); ++y) {
        st = reader.GetPixels(row.GetData());
        if (st == 0 && source2) st = reader2.GetPixels(row2.GetData());
        if (st != 0) break;
        unsigned char* p = row.GetData();
        const unsigned char* q = source2 ? row2.GetData() : nullptr;
        for (int32_t x = 0; x < width; ++x, p += 4) {
            uint8_t out[4];
            for (int k = 0; k < 4; ++k) {
                const ChannelRule& r = rules[k];
                out[k] = r.from == ChannelRule::kConstant ? r.value
                         : r.from == ChannelRule::kOwn    ? uint8_t(p[r.channel] ^ r.mask)
                                                          : uint8_t(q[r.channel] ^ r.mask);
            }
            std::memcpy(p, out, 4);
            if (q) q += 4;
        }
        st = writer.SetPixels(row.GetData());
    }
    reader.EndAccess(nullptr);
    reader2.EndAccess(nullptr);
    writer.EndAccess(nullptr);
    return st;
}

int16_t QelZTccbTools::PermuteColor(QelZTccb* image, const QelZPixel32& from, const QelZPixel32& to,
                                    const QelZRect* rect) {
    if (!image) return kQelZTccbErrRefused;
    if (image->GetPixelSize() != 4) return kQelZTccbErrPixelSize;
    QelZRect area = rect ? *rect : image->GetValidRect();
    if (area.IsEmpty()) return kQelZTccbErrSequential;

    DisposeOnExit dup;
    dup.image = image->DupTccb(-1, 0, nullptr);
    if (!dup.image) return kQelZTccbErrSequential;
    QelZTccbSequential* reader =
        dup.image->BeginSequentialAccess(area, 0, 0, 0, QelZTccbSequential::kModeCopy, nullptr, nullptr);
    QelZTccbSequential* writer =
        reader ? image->BeginSequentialAccess(area, 1, 0, 0, QelZTccbSequential::kModeCopy, nullptr, nullptr)
               : nullptr;
    int16_t st = writer ? 0 : kQelZTccbErrSequential;

    uint32_t f, t;
    std::memcpy(&f, static_cast<const _QELZPIXEL32*>(&from), 4);
    std::memcpy(&t, static_cast<const _QELZPIXEL32*>(&to), 4);
    const int32_t width = int32_t(area.Width());
    for (int64_t y = 0; st == 0 && y < area.Height(); ++y) {
        // The reader's line stays its own until the next call: it is changed in place.
        unsigned char* line = static_cast<unsigned char*>(reader->GetLine());
        if (!line) {
            st = kQelZTccbErrSequential;
            break;
        }
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, line + size_t(x) * 4, 4);
            if (v == f) std::memcpy(line + size_t(x) * 4, &t, 4);
        }
        st = writer->SetLine(line);
    }
    int16_t endStatus = 0;
    QelZTccb::EndSequentialAccess(writer, &endStatus);
    QelZTccb::EndSequentialAccess(reader);
    return st != 0 ? st : endStatus;
}

int16_t QelZTccbTools::Convert64to32(QelZTccb* dst, QelZTccb* src, const QelZRect& rect, QelZColorConvert* convert,
                                     QelZRect* converted) {
    if (!dst || !src || !convert || dst->GetPixelSize() != 4 || src->GetPixelSize() != 8)
        return kQelZTccbErrRefused;
    if (rect.Width() <= 0 && rect.Height() <= 0) return kQelZTccbErrRefused;

    QelZRect area = rect;
    if (converted) {
        // Widened to the block grids of both images, so that whole blocks are converted.
        const int64_t bwS = src->GetBlockWidth(), bhS = src->GetBlockHeight();
        const int64_t bwD = dst->GetBlockWidth(), bhD = dst->GetBlockHeight();
        const int64_t l = std::min(FloorDiv(rect.left, bwS) * bwS, FloorDiv(rect.left, bwD) * bwD);
        const int64_t t = std::min(FloorDiv(rect.top, bhS) * bhS, FloorDiv(rect.top, bhD) * bhD);
        const int64_t r = std::max((FloorDiv(int64_t(rect.right) - 1, bwS) + 1) * bwS,
                                   (FloorDiv(int64_t(rect.right) - 1, bwD) + 1) * bwD);
        const int64_t b = std::max((FloorDiv(int64_t(rect.bottom) - 1, bhS) + 1) * bhS,
                                   (FloorDiv(int64_t(rect.bottom) - 1, bhD) + 1) * bhD);
        // Edges beyond the plane stop at its last coordinate.
        area = QelZRect(Clamp32(l), Clamp32(t), Clamp32(r), Clamp32(b));
        if (area.IsEmpty()) area = QelZRect();
    }
    const int64_t width = area.Width();
    if (width > INT32_MAX / 4) return kQelZTccbErrSequential;

    QelZTccbSequential* reader =
        area.IsEmpty() ? nullptr
                       : src->BeginSequentialAccess(area, 0, 0, 0, QelZTccbSequential::kModeCopy, nullptr, nullptr);
    QelZTccbSequential* writer =
        reader ? dst->BeginSequentialAccess(area, 1, 1, 1, QelZTccbSequential::kModeCopy, nullptr, nullptr)
               : nullptr;
    if (!writer) {
        QelZTccb::EndSequentialAccess(reader);
        return kQelZTccbErrSequential;
    }
    auto* line = static_cast<_QELZPIXEL32*>(QelZMem::AllocTemp(int32_t(width * 4)));
    int16_t st = line ? 0 : kQelZTccbErrNoMemory;
    for (int64_t y = 0; st == 0 && y < area.Height(); ++y) {
        const auto* in = static_cast<const _QELZPIXEL64*>(reader->GetLine());
        if (!in) {
            st = kQelZTccbErrSequential;
            break;
        }
        st = convert->ConvertTo32(line, in, int32_t(width));
        if (st == 0) st = writer->SetLine(line);
    }
    QelZMem::FreeTemp(line);
    int16_t endStatus = 0;
    QelZTccb::EndSequentialAccess(writer, &endStatus);
    QelZTccb::EndSequentialAccess(reader);
    if (st == 0) st = endStatus;
    if (st == 0 && converted) *converted = area;
    return st;
}

int16_t QelZTccbTools::CompareTccb(QelZTccb* first, QelZTccb* second, int32_t* total, int32_t* equal, double* rms,
                                   _QELZPIXEL128* maxDiff, _QELZRECT* diffRect, const _QELZRECT* rect,
                                   const _QELZPOINT* secondPos) {
    if (!first || !second || first->GetPixelSize() != second->GetPixelSize()) return kQelZTccbErrRefused;
    const int32_t ps = first->GetPixelSize();
    QelZRect area1 = rect ? QelZRect(*rect) : first->GetValidRect();
    if (!rect && area1.IsEmpty()) area1 = QelZRect();
    if (area1.IsEmpty()) return kQelZTccbErrRefused;
    const int64_t w = area1.Width(), h = area1.Height();
    const int64_t x2 = secondPos ? secondPos->x : area1.left;
    const int64_t y2 = secondPos ? secondPos->y : area1.top;
    // The counts are 32-bit and the second area must lie in the plane.
    if (w * h > INT32_MAX || x2 + w > INT32_MAX || y2 + h > INT32_MAX) return kQelZTccbErrRefused;
    if (ps != 4 && ps != 8) return kQelZTccbErrRefused;
    const QelZRect area2(int32_t(x2), int32_t(y2), int32_t(x2 + w), int32_t(y2 + h));

    QelZTccbPixelsIO reader1, reader2;
    int16_t st = reader1.BeginAccess(first, kRows, 0, &area1, 1);
    if (st == 0) st = reader2.BeginAccess(second, kRows, 0, &area2, 1);
    QelZBuffer<unsigned char> row1, row2;
    if (st == 0 && (w * ps > INT32_MAX || !row1.New(int32_t(w * ps)) || !row2.New(int32_t(w * ps))))
        st = kQelZTccbErrRefused;
    if (st != 0) {
        reader1.EndAccess(nullptr);
        reader2.EndAccess(nullptr);
        return st;
    }

    if (rms) *rms = 0.0;
    if (maxDiff) *maxDiff = _QELZPIXEL128{0, 0, 0, 0};
    int64_t count = 0, same = 0;
    double sum = 0.0;
    int32_t md[4] = {0, 0, 0, 0};
    QelZRect box = QelZTccb::kEmptyValidRect;
    for (int64_t y = 0; y < h; ++y) {
        st = reader1.GetPixels(row1.GetData());
        if (st == 0) st = reader2.GetPixels(row2.GetData());
        if (st != 0) break;
        const unsigned char* a = row1.GetData();
        const unsigned char* b = row2.GetData();
        for (int64_t x = 0; x < w; ++x) {
            int32_t d[4];
            if (ps == 4) {
                for (int k = 0; k < 4; ++k) d[k] = int32_t(a[x * 4 + k]) - int32_t(b[x * 4 + k]);
            } else {
                uint16_t va[4], vb[4];
                std::memcpy(va, a + x * 8, 8);
                std::memcpy(vb, b + x * 8, 8);
                for (int k = 0; k < 4; ++k) d[k] = int32_t(va[k]) - int32_t(vb[k]);
            }
            ++count;
            if ((d[0] | d[1] | d[2] | d[3]) == 0) {
                ++same;
                continue;
            }
            for (int k = 0; k < 4; ++k) {
                sum += double(d[k]) * double(d[k]);
                const int32_t m = d[k] < 0 ? -d[k] : d[k];
                if (m > md[k]) md[k] = m;
            }
            const int32_t px = int32_t(area1.left + x), py = int32_t(area1.top + y);
            if (px < box.left) box.left = px;
            if (py < box.top) box.top = py;
            if (px > box.right) box.right = px;
            if (py > box.bottom) box.bottom = py;
        }
    }
    reader1.EndAccess(nullptr);
    reader2.EndAccess(nullptr);

    if (total) *total = int32_t(count);
    if (equal) *equal = int32_t(same);
    if (maxDiff) *maxDiff = _QELZPIXEL128{md[0], md[1], md[2], md[3]};
    if (count > same) {
        if (rms) *rms = std::sqrt(sum / double(count - same));
        // The box held the last differing column and row; its right and bottom become exclusive.
        box.right += 1;
        box.bottom += 1;
        if (diffRect) *diffRect = box;
    } else if (diffRect) {
        *diffRect = QelZRect();
    }
    return st;
}
