// Orientation algebra of the TIFF/Exif model: validity, composition, inverse and difference of
// Exif orientations, angles and mirror flags, points and rectangles between the stored and the
// oriented image, the orientation text of the settings files, and the Orientation tag (274) of
// the model, its directories and a written file.
#include <cstring>

#include "host/HostTextIdentity.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/io/QelZIniFileIOSection.h"

namespace {

using TD = QelZTiffExifTypeDefine;
using O = TD::_ORIENTATION;

constexpr uint16_t kOrientationTag = 274;

// Row a, column b: the orientation of a followed by b.
const int8_t kAdd[8][8] = {
    {1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 4, 3, 8, 7, 6, 5}, {3, 4, 1, 2, 7, 8, 5, 6},
    {4, 3, 2, 1, 6, 5, 8, 7}, {5, 6, 7, 8, 1, 2, 3, 4}, {6, 5, 8, 7, 4, 3, 2, 1},
    {7, 8, 5, 6, 3, 4, 1, 2}, {8, 7, 6, 5, 2, 1, 4, 3},
};

// Angle (clockwise degrees) and mirror flag of orientations 1 to 8.
const struct {
    int16_t angle;
    uint8_t mirror;
} kTurn[8] = {{0, 0}, {0, 1}, {180, 0}, {180, 1}, {-90, 1}, {90, 0}, {90, 1}, {-90, 0}};

// The settings texts in the order of the values, closed by an entry without text.
const struct {
    const char* text;
    O value;
} kTexts[] = {
    {"TOPLEFT_TO_TOPRIGHT", TD::ORIENTATION_NORMAL},
    {"TOPRIGHT_TO_TOPLEFT", TD::ORIENTATION_MIRROR},
    {"BOTTOMRIGHT_TO_BOTTOMLEFT", TD::ORIENTATION_ROTATE180},
    {"BOTTOMLEFT_TO_BOTTOMRIGHT", TD::ORIENTATION_MIRROR_ROTATE180},
    {"TOPLEFT_TO_BOTTOMLEFT", TD::ORIENTATION_MIRROR_ROTATE270},
    {"TOPRIGHT_TO_BOTTOMRIGHT", TD::ORIENTATION_ROTATE90},
    {"BOTTOMRIGHT_TO_TOPRIGHT", TD::ORIENTATION_MIRROR_ROTATE90},
    {"BOTTOMLEFT_TO_TOPLEFT", TD::ORIENTATION_ROTATE270},
    {nullptr, TD::ORIENTATION_INVALID},
};

bool Valid(int32_t o) { return o >= 1 && o <= 8; }

// Edges are computed in 64 bits and stored back as 32-bit values (callers pass image frames,
// whose edges and sums fit).
int32_t Edge(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

}  // namespace

bool QelZTiffExif::IsValidOrientation(O o) { return Valid(o); }

O QelZTiffExif::AddOrientation(O a, O b) {
    if (!Valid(a) || !Valid(b)) return TD::ORIENTATION_INVALID;
    return O(kAdd[a - 1][b - 1]);
}

O QelZTiffExif::ReverseOrientation(O o) {
    if (!Valid(o)) return TD::ORIENTATION_INVALID;
    if (o == TD::ORIENTATION_ROTATE90) return TD::ORIENTATION_ROTATE270;
    if (o == TD::ORIENTATION_ROTATE270) return TD::ORIENTATION_ROTATE90;
    return o;
}

O QelZTiffExif::DiffOrientation(O a, O b) {
    if (!Valid(a) || !Valid(b)) return TD::ORIENTATION_INVALID;
    return AddOrientation(ReverseOrientation(a), b);
}

O QelZTiffExif::ConvOrientation(int32_t value, uint8_t flag) {
    if (Valid(value)) return O(value);
    return flag ? TD::ORIENTATION_NORMAL : TD::ORIENTATION_INVALID;
}

int16_t QelZTiffExif::CalcOrientation(O o, int32_t* angle, uint8_t* mirror) {
    if (!Valid(o)) return -1;
    if (angle) *angle = kTurn[o - 1].angle;
    if (mirror) *mirror = kTurn[o - 1].mirror;
    return 0;
}

O QelZTiffExif::CalcOrientation(int32_t angle, uint8_t mirror) {
    switch (angle) {
        case 0: return mirror ? TD::ORIENTATION_MIRROR : TD::ORIENTATION_NORMAL;
        case 90: return mirror ? TD::ORIENTATION_MIRROR_ROTATE90 : TD::ORIENTATION_ROTATE90;
        case 180: return mirror ? TD::ORIENTATION_MIRROR_ROTATE180 : TD::ORIENTATION_ROTATE180;
        case 270:
        case -90: return mirror ? TD::ORIENTATION_MIRROR_ROTATE270 : TD::ORIENTATION_ROTATE270;
        default: return TD::ORIENTATION_INVALID;
    }
}

_QELZRECT QelZTiffExif::CalcRectOnOrientationConvert(const _QELZRECT& r, const _QELZRECT& f, O o) {
    const int64_t dL = int64_t(r.left) - f.left, dR = int64_t(r.right) - f.left;
    const int64_t dT = int64_t(r.top) - f.top, dB = int64_t(r.bottom) - f.top;
    const int64_t fL = f.left, fT = f.top, fR = f.right, fB = f.bottom;
    _QELZRECT out = r;
    switch (o) {
        case TD::ORIENTATION_MIRROR:
            out.left = Edge(fR - dR);
            out.right = Edge(fR - dL);
            break;
        case TD::ORIENTATION_ROTATE180:
            out = {Edge(fR - dR), Edge(fB - dB), Edge(fR - dL), Edge(fB - dT)};
            break;
        case TD::ORIENTATION_MIRROR_ROTATE180:
            out.top = Edge(fB - dB);
            out.bottom = Edge(fB - dT);
            break;
        case TD::ORIENTATION_MIRROR_ROTATE270:
            out = {Edge(fL + dT), Edge(fT + dL), Edge(fL + dB), Edge(fT + dR)};
            break;
        case TD::ORIENTATION_ROTATE90:
            out = {Edge(fB - dB), Edge(fT + dL), Edge(fB - dT), Edge(fT + dR)};
            break;
        case TD::ORIENTATION_MIRROR_ROTATE90:
            out = {Edge(fB - dB), Edge(fR - dR), Edge(fB - dT), Edge(fR - dL)};
            break;
        case TD::ORIENTATION_ROTATE270:
            out = {Edge(fL + dT), Edge(fR - dR), Edge(fL + dB), Edge(fR - dL)};
            break;
        default: break;  // 1 and every value outside 2 to 8: unchanged
    }
    return out;
}

_QELZPOINT QelZTiffExif::ConvPoint(const _QELZRECT& rect, const _QELZPOINT& p, O o,
                                   const _QELZPOINT& offset) {
    const int64_t x = p.x, y = p.y;
    const int64_t L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    int64_t cx, cy;
    switch (o) {
        case TD::ORIENTATION_MIRROR: cx = R - 1 - x; cy = y - T; break;
        case TD::ORIENTATION_ROTATE180: cx = R - 1 - x; cy = B - 1 - y; break;
        case TD::ORIENTATION_MIRROR_ROTATE180: cx = x - L; cy = B - 1 - y; break;
        case TD::ORIENTATION_MIRROR_ROTATE270: cx = y - T; cy = x - L; break;
        case TD::ORIENTATION_ROTATE90: cx = B - 1 - y; cy = x - L; break;
        case TD::ORIENTATION_MIRROR_ROTATE90: cx = B - 1 - y; cy = R - 1 - x; break;
        case TD::ORIENTATION_ROTATE270: cx = y - T; cy = R - 1 - x; break;
        default: cx = x - L; cy = y - T; break;
    }
    return _QELZPOINT{Edge(cx + offset.x), Edge(cy + offset.y)};
}

int16_t QelZTiffExif::WriteOrientation(QelZIniFileIOSection* section, const char* key, O o) {
    if (!section) return -1;
    for (const auto* e = kTexts; e->text; ++e)
        if (e->value == o) return section->SetItem(key, e->text, -1, 1);
    return -1;
}

O QelZTiffExif::ReadOrientation(const QelZIniFileIOSection* section, const char* key, O def) {
    if (!section || !key) return def;
    const char* text = section->FindValue(key);
    if (!text) return def;
    // The name runs up to the first blank, tab or comma; what follows is dropped.
    const size_t n = std::strcspn(text, " \t,");
    if (n == 0 && text[0] != '\0') return def;
    for (const auto* e = kTexts; e->text; ++e)
        if (HostIdenticalText(text, e->text, int32_t(n), int32_t(std::strlen(e->text))) == 0)
            return e->value;
    return def;
}

// ---------------------------------------------------------------------------------------------
// The Orientation tag

namespace {

int16_t MakeOrientationTag(QelZTiffExifTag* tag, O o) {
    return tag->SetSHORT(kOrientationTag, uint16_t(o));
}

}  // namespace

O QelZTiffExif::GetOrientation(int32_t ifd) const {
    int32_t v;
    return SearchSingleValue(&v, ifd, kOrientationTag) == 0 ? O(v) : TD::ORIENTATION_INVALID;
}

int16_t QelZTiffExif::GetOrientation(int32_t* angle, uint8_t* mirror, int32_t ifd) const {
    return CalcOrientation(GetOrientation(ifd), angle, mirror);
}

O QelZTiffExif::GetSubOrientation(int32_t ifd) const {
    int32_t v;
    return SearchSubSingleValue(&v, ifd, kOrientationTag) == 0 ? O(v) : TD::ORIENTATION_INVALID;
}

int16_t QelZTiffExif::ReplaceOrientation(O o, int32_t ifd) {
    int32_t index = -1;
    QelZTiffExifTag tag;
    if (SearchTag(&tag, ifd, kOrientationTag, &index) != 0) return 1;
    if (MakeOrientationTag(&tag, o) != 0) return -1;
    return SetTag(tag, ifd, index);
}

int16_t QelZTiffExif::InsertOrReplaceOrientation(O o, int32_t ifd) {
    QelZTiffExifTag tag;
    if (MakeOrientationTag(&tag, o) != 0) return -1;
    return InsertOrReplaceTag(tag, ifd);
}

int16_t QelZTiffExif::DirectWriteOrientation(QelZStorage* s, O o, uint8_t add, O* written) {
    QelZTiffExifTag tag;
    const int16_t st = SearchTag(&tag, 0, kOrientationTag);
    if (st != 0) return st;
    if (add) {
        int32_t stored;
        const int16_t sv = tag.GetSingleValue(&stored, 0);
        if (sv != 0) return sv;
        o = AddOrientation(O(stored), o);
    }
    // Only an orientation is written into a file: a stored or given value outside 1 to 8
    // has no composition, and writing one would leave the file without a usable orientation.
    if (!Valid(o)) return -1;
    // The tag keeps its place in the file (value position and entry index); only its type,
    // count and value change.
    if (MakeOrientationTag(&tag, o) != 0) return -1;
    const int16_t wt = DirectWriteTag(s, tag, 0);
    if (wt != 0) return wt;
    if (written) *written = o;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The Orientation tag of one directory

O QelZTiffExifIFD::GetOrientation() const noexcept {
    int32_t v;
    return SearchSingleValue(&v, kOrientationTag) == 0 ? O(v) : TD::ORIENTATION_INVALID;
}

int16_t QelZTiffExifIFD::ReplaceOrientation(O o) noexcept {
    int32_t pos = -1;
    if (!SearchConstTagPtr(kOrientationTag, &pos)) return 1;
    if (pos < 0 || pos >= int32_t(GetTagCount())) return -1;
    QelZTiffExifTag tag;
    if (MakeOrientationTag(&tag, o) != 0) return -1;
    return SetTag(tag, pos);
}
