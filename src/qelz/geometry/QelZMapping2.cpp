#include "qelz/geometry/QelZMapping2.h"

#include <algorithm>

#include "qelz/geometry/QelZGeomRecord.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMath.h"

namespace {

// 32-bit sum that wraps instead of overflowing (the conversions keep the low 32 bits).
inline int32_t Add32(int32_t a, int32_t b) noexcept { return int32_t(uint32_t(a) + uint32_t(b)); }

}  // namespace

void QelZMapping2::Calc0x10000Fact() noexcept {
    m_nFact0x10000 = QelZMath::CnvINT32S(m_fFact * 65536.0);
    m_nRFact0x10000 = QelZMath::CnvINT32S(65536.0 / m_fFact);
}

void QelZMapping2::CalcOffsetINT() noexcept {
    m_OffsetINT = QelZPoint(QelZMath::CnvINT32S(m_Offset.x), QelZMath::CnvINT32S(m_Offset.y));
}

int16_t QelZMapping2::SetMapping(double fact, const _QELZVECTOR2& offset) noexcept {
    if (!(fact > 0.0)) return kQelZGeomErrRange;
    m_fFact = fact;
    m_Offset = offset;
    Calc0x10000Fact();
    CalcOffsetINT();
    return 0;
}

int16_t QelZMapping2::SetMapping(double fact, const _QELZPOINT& offset) noexcept {
    return SetMapping(fact, QelZVector2(offset.x, offset.y));
}

int16_t QelZMapping2::SetMapping(double fact, int32_t x, int32_t y) noexcept {
    return SetMapping(fact, QelZVector2(x, y));
}

int16_t QelZMapping2::SetFact(double fact, const _QELZPOINT* anchor,
                              const _QELZPOINT* target) noexcept {
    if (!anchor) return SetMapping(fact, m_Offset);
    if (!target) target = anchor;
    const double k = fact / m_fFact;
    const QelZVector2 off(target->x - k * (anchor->x - m_Offset.x),
                          target->y - k * (anchor->y - m_Offset.y));
    return SetMapping(fact, off);
}

namespace {

// The centred fit of src into dst: scale and offset, not stored. Returns the status.
int16_t FitScale(const QelZRect& src, const QelZRect& dst, double minFact, double maxFact,
                 double* fact, QelZVector2* offset) noexcept {
    if (src.Width() <= 0 || src.Height() <= 0 || dst.Width() <= 0 || dst.Height() <= 0)
        return kQelZGeomErrSingular;
    double s = std::min(double(dst.Width()) / double(src.Width()),
                        double(dst.Height()) / double(src.Height()));
    s = (s < minFact) ? minFact : std::min(s, maxFact);
    if (!(s > 0.0)) return kQelZGeomErrRange;
    *fact = s;
    *offset = QelZVector2(
        (double(dst.left) + double(dst.right)) * 0.5 - s * 0.5 * (double(src.left) + double(src.right)),
        0.5 * (double(dst.top) + double(dst.bottom)) - (double(src.top) + double(src.bottom)) * (s * 0.5));
    return 0;
}

}  // namespace

int16_t QelZMapping2::Fitting(const QelZRect& src, const QelZRect& dst, double minFact,
                              double maxFact) noexcept {
    double s = 0.0;
    QelZVector2 off;
    const int16_t st = FitScale(src, dst, minFact, maxFact, &s, &off);
    if (st != 0) return st;
    return SetMapping(s, off);
}

int16_t QelZMapping2::FittingInSide(const QelZRect& src, const QelZRect& dst, double minFact,
                                    double maxFact) noexcept {
    double s1 = 0.0;
    QelZVector2 off1;
    const int16_t st = FitScale(src, dst, minFact, maxFact, &s1, &off1);
    if (st != 0) return st;
    const QelZRect c = ConvertWith(src, QelZMath::CnvINT32S(s1 * 65536.0),
                                   QelZMath::CnvINT32S(off1.x), QelZMath::CnvINT32S(off1.y));
    if (c.Width() <= 0 || c.Height() <= 0) return kQelZGeomErrSingular;
    double s2 = std::max(double(c.Width()) / double(src.Width()),
                         double(c.Height()) / double(src.Height()));
    s2 = (s2 < minFact) ? minFact : std::min(s2, maxFact);
    if (!(s2 > 0.0)) return kQelZGeomErrRange;
    const QelZVector2 off(
        (double(c.left) + double(c.right)) * 0.5 - 0.5 * s2 * (double(src.left) + double(src.right)),
        (double(c.top) + double(c.bottom)) * 0.5 - (double(src.top) + double(src.bottom)) * (0.5 * s2));
    return SetMapping(s2, off);
}

QelZRect QelZMapping2::ConvertWith(const _QELZRECT& r, int32_t f, int32_t ox, int32_t oy) noexcept {
    if (f > 65536) {
        return QelZRect(Add32(ox, MulFix(r.left, f)), Add32(oy, MulFix(r.top, f)),
                        Add32(ox, MulFix(r.right, f)), Add32(oy, MulFix(r.bottom, f)));
    }
    return QelZRect(Add32(ox, MulFix(r.left, f)), Add32(oy, MulFix(r.top, f)),
                    Add32(Add32(ox, MulFix(int64_t(r.right) - 1, f)), 1),
                    Add32(Add32(oy, MulFix(int64_t(r.bottom) - 1, f)), 1));
}

QelZPoint QelZMapping2::Convert(const _QELZPOINT& p) const noexcept {
    return QelZPoint(Add32(m_OffsetINT.x, MulFix(p.x, m_nFact0x10000)),
                     Add32(m_OffsetINT.y, MulFix(p.y, m_nFact0x10000)));
}

QelZRect QelZMapping2::Convert(const _QELZRECT& r) const noexcept {
    return ConvertWith(r, m_nFact0x10000, m_OffsetINT.x, m_OffsetINT.y);
}

QelZRect QelZMapping2::Rconvert(const _QELZRECT& r) const noexcept {
    const int32_t k = m_nRFact0x10000;
    const int64_t ox = m_OffsetINT.x, oy = m_OffsetINT.y;
    if (k > 65536) {
        return QelZRect(MulFix(r.left - ox, k), MulFix(r.top - oy, k), MulFix(r.right - ox, k),
                        MulFix(r.bottom - oy, k));
    }
    return QelZRect(MulFix(r.left - ox, k), MulFix(r.top - oy, k),
                    Add32(MulFix(r.right - ox - 1, k), 1), Add32(MulFix(r.bottom - oy - 1, k), 1));
}

QelZPoint QelZMapping2::Rconvert(const _QELZPOINT& p) const noexcept {
    return QelZPoint(MulFix(int64_t(p.x) - m_OffsetINT.x, m_nRFact0x10000),
                     MulFix(int64_t(p.y) - m_OffsetINT.y, m_nRFact0x10000));
}

QelZMapping2 QelZMapping2::operator*(const QelZMapping2& next) const noexcept {
    QelZMapping2 m;
    const QelZVector2 off(next.m_fFact * m_Offset.x + next.m_Offset.x,
                          next.m_fFact * m_Offset.y + next.m_Offset.y);
    if (m.SetMapping(m_fFact * next.m_fFact, off) != 0) return QelZMapping2();
    return m;
}

int16_t QelZMapping2::MakeLUT(QelZBuffer<int32_t>* lut, int32_t from, int32_t to, bool reverse,
                              int32_t origin) const noexcept {
    if (!lut) return kQelZGeomErrNullOutput;
    const int64_t n = int64_t(to) - int64_t(from) + 1;
    if (n <= 0 || n > INT32_MAX) return -1;
    int32_t* p = lut->NewFunc(int32_t(n), 1);
    if (!p) return -1;
    if (reverse) {
        const int32_t k = m_nRFact0x10000;
        for (int64_t i = 0; i < n; ++i) p[i] = MulFix(from + i - origin, k);
    } else {
        const int32_t k = m_nFact0x10000;
        for (int64_t i = 0; i < n; ++i) p[i] = Add32(origin, MulFix(from + i, k));
    }
    return 0;
}

int16_t QelZMapping2::MakeLUTConvertX(QelZBuffer<int32_t>* lut, int32_t from, int32_t to) const noexcept {
    return MakeLUT(lut, from, to, false, m_OffsetINT.x);
}
int16_t QelZMapping2::MakeLUTConvertY(QelZBuffer<int32_t>* lut, int32_t from, int32_t to) const noexcept {
    return MakeLUT(lut, from, to, false, m_OffsetINT.y);
}
int16_t QelZMapping2::MakeLUTRconvertX(QelZBuffer<int32_t>* lut, int32_t from, int32_t to) const noexcept {
    return MakeLUT(lut, from, to, true, m_OffsetINT.x);
}
int16_t QelZMapping2::MakeLUTRconvertY(QelZBuffer<int32_t>* lut, int32_t from, int32_t to) const noexcept {
    return MakeLUT(lut, from, to, true, m_OffsetINT.y);
}

int16_t QelZMapping2::WriteTo(QelZFileFormat* file) const {
    if (!file) return QelZFileFormat::kErrWrite;
    uint32_t start = 0;
    int16_t st = file->GetFilePointer(&start);
    if (st == 0) st = qelz_geom_record::WriteHeader(file, 0, 8);
    const double body[3] = {m_fFact, m_Offset.x, m_Offset.y};
    if (st == 0) st = file->Write(body, sizeof body);
    if (st == 0) st = qelz_geom_record::PatchHeader(file, start, 0);
    return st;
}

int16_t QelZMapping2::ReadFrom(QelZFileFormat* file) {
    if (!file) return QelZFileFormat::kErrRead;
    uint32_t start = 0, version = 0, size = 0;
    // Peek at the version first: only a version-0 record must hold the three doubles.
    int16_t st = qelz_geom_record::ReadHeader(file, &start, &version, &size, 8);
    if (st != 0) return st;
    if (version == 0 && size < 32) {
        file->SetFilePointer(start);
        return kQelZGeomErrRecord;
    }
    int16_t bodyStatus = 0;
    if (version == 0) {
        double body[3];
        bodyStatus = file->Read(body, sizeof body);
        if (bodyStatus == 0 && body[0] > 0.0) SetMapping(body[0], QelZVector2(body[1], body[2]));
    }
    st = file->SetFilePointer(start + size);
    return bodyStatus != 0 ? bodyStatus : st;
}
