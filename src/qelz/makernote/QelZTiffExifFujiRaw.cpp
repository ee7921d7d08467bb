// The getters of the raw directories that later Fuji cameras put in front of their raw data:
// geometry, data positions, colour-filter phase, optical black, colour gains and lens curves.
#include <cstdint>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/makernote/QelZTiffExifFuji.h"
#include "qelz/runtime/QelZVector.h"

using TD = QelZTiffExifTypeDefine;

const QelZTiffExifTag* QelZTiffExifFuji::RawTag(bool ext, uint16_t tag) const {
    if (!m_bRawIFD) return nullptr;
    return (ext ? m_ExtRawIFD : m_RawIFD).SearchConstTagPtr(tag);
}

int32_t QelZTiffExifFuji::RawLong(bool ext, uint16_t tag) const {
    const QelZTiffExifTag* t = RawTag(ext, tag);
    QelZBuffer<uint32_t> v;
    if (!t || (t->m_FieldType != TD::TYPE_LONG && t->m_FieldType != TD::TYPE_IFD) || t->m_nCount < 1 ||
        t->GetLONG(&v) != 0 || v.GetCount() < 1)
        return 0;
    return int32_t(v[0]);
}

int32_t QelZTiffExifFuji::GetHS10HS11Long(uint16_t tag) const { return RawLong(false, tag); }
int32_t QelZTiffExifFuji::GetHS10HS11ExtLong(uint16_t tag) const { return RawLong(true, tag); }

int32_t QelZTiffExifFuji::GetHS10HS11PixelsPerLine() const { return GetHS10HS11Long(0xF001); }
int32_t QelZTiffExifFuji::GetHS10HS11LinesPerFrame() const { return GetHS10HS11Long(0xF002); }
int32_t QelZTiffExifFuji::GetHS10HS11BitsPerPixel() const { return GetHS10HS11Long(0xF003); }
int32_t QelZTiffExifFuji::GetHS10HS11BytesPerPack() const { return GetHS10HS11Long(0xF004); }
int32_t QelZTiffExifFuji::GetHS10HS11PacksPerLine() const { return GetHS10HS11Long(0xF005); }
int32_t QelZTiffExifFuji::GetHS10HS11PackByteOrder() const { return GetHS10HS11Long(0xF006); }
int32_t QelZTiffExifFuji::GetHS10HS11RawDataBytes() const { return GetHS10HS11Long(0xF008); }
int32_t QelZTiffExifFuji::GetHS10HS11ExtRawDataBytes() const { return GetHS10HS11ExtLong(0xF008); }

namespace {

// The data offset plus the raw image's position; -1 stays -1, and so does a sum that does not
// fit a signed 32-bit position.
int32_t Positioned(int32_t offset, int32_t rawStart) {
    if (offset == -1) return -1;
    const int64_t at = int64_t(uint32_t(offset)) + uint32_t(rawStart);
    return at > INT32_MAX ? -1 : int32_t(at);
}

}  // namespace

int32_t QelZTiffExifFuji::GetHS10HS11RawDataOffset() const {
    return Positioned(GetHS10HS11Long(0xF007), int32_t(HeaderWord(100)));
}

int32_t QelZTiffExifFuji::GetHS10HS11ExtRawDataOffset() const {
    return Positioned(GetHS10HS11ExtLong(0xF007), int32_t(HeaderWord(128)));
}

int16_t QelZTiffExifFuji::GetHS10HS11ColorID(TD::_TOPLEFTCOLOR* colour) const {
    if (!colour) return -1;
    const int32_t v = GetHS10HS11Long(0xF009);
    if (v < 0 || v > 3) return -1;
    *colour = TD::_TOPLEFTCOLOR(v);
    return 0;
}

namespace {

int16_t OpticalBlack(const QelZTiffExifTag* t, QelZBuffer<uint32_t>* levels) {
    if (!levels || !t || t->m_FieldType != TD::TYPE_LONG || t->m_nCount < 4) return -1;
    QelZBuffer<uint32_t> v;
    if (t->GetLONG(&v) != 0 || v.GetCount() < 4) return -1;
    *levels = v;
    return levels->GetCount() == v.GetCount() ? 0 : -1;
}

}  // namespace

int16_t QelZTiffExifFuji::GetHS10HS11OpticalBlack(QelZBuffer<uint32_t>* levels) const {
    return OpticalBlack(RawTag(false, 0xF00A), levels);
}

int16_t QelZTiffExifFuji::GetHS10HS11ExtOpticalBlack(QelZBuffer<uint32_t>* levels) const {
    return OpticalBlack(RawTag(true, 0xF00A), levels);
}

// A lens curve of the raw directory: an SRATIONAL tag whose value 0 holds a number (numerator)
// and the point count n (denominator), followed by n x values and `curves` runs of n y values.
// The count must fit the tag (1 + (curves + 1) n values, in 64 bits); a point with a zero
// denominator fails rather than giving an infinity.
int16_t QelZTiffExifFuji::RawCurve(uint16_t tag, int32_t curves, QelZBuffer<double>* x, QelZBuffer<double>* y,
                                   int32_t* first) const {
    const QelZTiffExifTag* t = RawTag(false, tag);
    QelZBuffer<QelZTiffExifSrational> v;
    if (!t || t->m_FieldType != TD::TYPE_SRATIONAL || t->m_nCount < 1 || t->GetSRATIONAL(&v) != 0 ||
        v.GetCount() < 1)
        return -1;
    if (first) *first = v[0].m_nNumerator;
    const int64_t n = v[0].m_nDenominator;
    if (n < 1 || 1 + (int64_t(curves) + 1) * n > int64_t(v.GetCount())) return -1;
    for (int64_t i = 1; i < 1 + (int64_t(curves) + 1) * n; ++i)
        if (v[int32_t(i)].m_nDenominator == 0) return -1;
    if (!x->New(int32_t(n)) || !y->New(int32_t(n * curves))) return -1;
    auto value = [&](int64_t i) { return double(v[int32_t(i)].m_nNumerator) / v[int32_t(i)].m_nDenominator; };
    for (int64_t i = 0; i < n; ++i) {
        (*x)[int32_t(i)] = value(1 + i);
        for (int32_t c = 0; c < curves; ++c) (*y)[int32_t(c * n + i)] = value(1 + (c + 1) * n + i);
    }
    return 0;
}

int16_t QelZTiffExifFuji::GetHS10HS11LensDistortionRatio(QelZBuffer<_QELZVECTOR2>* points, int32_t* first) const {
    if (!points || !first || !m_bRawIFD) return -1;
    QelZBuffer<double> x, y;
    int16_t st = RawCurve(0xF00B, 1, &x, &y, first);
    if (st != 0) return st;
    QelZBuffer<_QELZVECTOR2> p;
    if (!p.New(x.GetCount())) return -1;
    for (int32_t i = 0; i < x.GetCount(); ++i) p[i] = {x[i], y[i] / 100};
    *points = p;
    return points->GetCount() == p.GetCount() ? 0 : -1;
}

int16_t QelZTiffExifFuji::GetHS10HS11LensRelativeIllumination(QelZCnvPolyLine* curve) const {
    if (!curve || !m_bRawIFD) return -1;
    QelZBuffer<double> x, y;
    int16_t st = RawCurve(0xF010, 1, &x, &y, nullptr);
    if (st != 0) return st;
    QelZBuffer<_QELZVECTOR2> p;
    if (!p.New(x.GetCount())) return -1;
    for (int32_t i = 0; i < x.GetCount(); ++i) p[i] = {x[i], y[i] / 100};
    return curve->SetPoint(p.GetData(), p.GetCount(), 1);
}

int16_t QelZTiffExifFuji::GetHS10HS11ChromaticAberrationRatio(QelZCnvPolyLine* first,
                                                             QelZCnvPolyLine* second) const {
    if (!first || !second || !m_bRawIFD) return -1;
    QelZBuffer<double> x, y;
    int16_t st = RawCurve(0xF00F, 2, &x, &y, nullptr);
    if (st != 0) return st;
    const int32_t n = x.GetCount();
    QelZBuffer<_QELZVECTOR2> a, b;
    if (!a.New(n) || !b.New(n)) return -1;
    for (int32_t i = 0; i < n; ++i) a[i] = {x[i], y[i]}, b[i] = {x[i], y[n + i]};
    st = first->SetPoint(a.GetData(), n, 1);
    if (st != 0) return st;
    return second->SetPoint(b.GetData(), n, 1);
}

int16_t QelZTiffExifFuji::GetHS10HS11IndividualColorGain(double* a1, double* a2, double* b1, double* b2) const {
    if (!a1 || !a2 || !b1 || !b2 || !m_bRawIFD) return -1;
    const QelZTiffExifTag* t = RawTag(false, 0xF00C);
    QelZBuffer<uint32_t> v;
    if (!t || t->m_FieldType != TD::TYPE_LONG || t->m_nCount < 8 || t->GetLONG(&v) != 0 || v.GetCount() < 8)
        return -1;
    for (int32_t r = 0; r < 2; ++r) {
        const uint32_t* rec = v.GetData() + 4 * r;
        double* one = rec[3] == 0x11 ? a1 : rec[3] == 0x15 ? b1 : nullptr;
        double* two = rec[3] == 0x11 ? a2 : rec[3] == 0x15 ? b2 : nullptr;
        if (!one || rec[0] == 0) continue;  // no gains over a zero level
        *one = double(rec[1]) / double(rec[0]);
        *two = double(rec[2]) / double(rec[0]);
    }
    return 0;
}

int16_t QelZTiffExifFuji::RawGainPair(uint16_t tag, double* g1, double* g2) const {
    if (!g1 || !g2 || !m_bRawIFD) return -1;
    const QelZTiffExifTag* t = RawTag(false, tag);
    QelZBuffer<uint32_t> v;
    if (!t || t->m_FieldType != TD::TYPE_LONG || t->GetLONG(&v) != 0) return -1;
    if (v.GetCount() >= 3) {
        if (v[0] == 0) return -1;  // no gains over a zero level
        *g1 = double(v[1]) / double(v[0]);
        *g2 = double(v[2]) / double(v[0]);
        return 0;
    }
    return v.GetCount() == 2 ? 0 : -1;
}

int16_t QelZTiffExifFuji::GetHS10HS11AutoColorGain(double* g1, double* g2) const {
    return RawGainPair(0xF00D, g1, g2);
}

int16_t QelZTiffExifFuji::GetHS10HS11CustomColorGain(double* g1, double* g2) const {
    return RawGainPair(0xF00E, g1, g2);
}
