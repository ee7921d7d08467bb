#include "qelz/curve/QelZColor3DMapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZSemaphore.h"

namespace {

constexpr int32_t N = QelZColor3DMapping::kDivisions;
constexpr int32_t kRow = QelZColor3DMapping::kNodes;
constexpr int32_t kPlane = kRow * kRow;
// Weight tables kept at most; every caller of the system uses one sigma.
constexpr size_t kMaxSigmaTables = 64;

// The process-wide weight tables and the lock over them and over every mapping's black offsets.
struct NormalTables {
    QelZBlockSemaphore lock;
    std::vector<std::unique_ptr<QelZColor3DMapping::NormalDistributionTable>> tables;
};

NormalTables& Tables() {
    static NormalTables* t = new NormalTables();  // lives to the end of the process
    return *t;
}

// The 32 nodes of the neighbourhood as per-axis offset codes 0..3 (offsets -1, 0, +1, +2): the
// eight cell corners, then per axis the eight nodes one step outside on that axis.
struct Neighbour {
    uint8_t k[3];
};
constexpr Neighbour MakeNeighbour(int n) {
    Neighbour r{};
    if (n < 8) {
        r.k[0] = uint8_t(1 + (n & 1));
        r.k[1] = uint8_t(1 + ((n >> 1) & 1));
        r.k[2] = uint8_t(1 + ((n >> 2) & 1));
        return r;
    }
    const int m = n - 8;
    const int axis = m / 8;
    const int outer = (m >> 2) & 1;  // 0: offset -1, 1: offset +2
    const int a = m & 1, b = (m >> 1) & 1;
    int inner = 0;
    for (int i = 0; i < 3; ++i) {
        if (i == axis) {
            r.k[i] = uint8_t(outer ? 3 : 0);
        } else {
            r.k[i] = uint8_t(1 + (inner == 0 ? a : b));
            ++inner;
        }
    }
    return r;
}
struct NeighbourList {
    Neighbour n[32];
    constexpr NeighbourList() : n() {
        for (int i = 0; i < 32; ++i) n[i] = MakeNeighbour(i);
    }
};
constexpr NeighbourList kNeighbours{};

inline int32_t ClampU16(int64_t v) noexcept { return v < 0 ? 0 : v > 65535 ? 65535 : int32_t(v); }

// Position of a channel value on the grid: cell and fraction.
inline void GridPos(uint32_t v, const QelZColor3DMapping::GridScale& g, int32_t* cell, int32_t* frac) noexcept {
    const uint32_t p = g.Position(v);
    *cell = int32_t(p >> 8);
    *frac = int32_t(p & 255u);
}

// Node of an axis for an offset code, per the neighbourhood's edge rules.
inline int32_t NodeOf(int32_t i, int code) noexcept {
    switch (code) {
        case 0: return i == 0 ? 0 : i - 1;
        case 1: return i;
        case 2: return i + 1;
        default: return i < N - 1 ? i + 2 : i + 1;
    }
}

_QELZVECTOR3 RowTimes(const _QELZVECTOR3& v, const _QELZMATRIX3& m) noexcept {
    _QELZVECTOR3 r;
    r.x = v.x * m.At(0, 0) + v.y * m.At(1, 0) + v.z * m.At(2, 0);
    r.y = v.x * m.At(0, 1) + v.y * m.At(1, 1) + v.z * m.At(2, 1);
    r.z = v.x * m.At(0, 2) + v.y * m.At(1, 2) + v.z * m.At(2, 2);
    return r;
}

QelZCacheManKey KeyOf(const QelZColor3DMapping& m) {
    QelZCacheManKey k = m.GetCacheManKey();
    if (k == QelZCacheManKey()) {
        const uint32_t id = m.GetLut() ? m.GetLut()->GetID() : 0;
        k.Append16(uint16_t(id & 0xFFFFu));
        k.Append16(uint16_t(id >> 16));
    }
    return k;
}

}  // namespace

// Numerators are below 2^30 (65535 * 12800); with l = ceil(log2 s) the multiplier
// ceil(2^(30 + l) / s) < 2^31 gives the exact quotient for all of them.
QelZColor3DMapping::GridScale::GridScale(uint32_t s) noexcept : m_nScale(s ? s : 1) {
    uint32_t l = 0;
    while ((uint64_t(1) << l) < m_nScale) ++l;
    m_nShift = 30 + l;
    m_nMagic = ((uint64_t(1) << m_nShift) + m_nScale - 1) / m_nScale;
}

QelZColor3DMapping::QelZColor3DMapping(uint16_t pixelMax)
    : m_Table(new QelZColor3DLut()), m_nPixelMax(pixelMax), m_lBlack{0, 0, 0}, m_pBlackTable(nullptr) {}

QelZColor3DMapping::QelZColor3DMapping(const QelZColor3DMapping& other)
    : QelZObjContents(),
      m_Table(other.m_Table),
      m_nPixelMax(other.m_nPixelMax),
      m_lBlack{0, 0, 0},
      m_pBlackTable(nullptr) {}

QelZColor3DMapping::QelZColor3DMapping(const QelZColor3DMapping& first, const QelZColor3DMapping& second, MulTag)
    : m_Table(new QelZColor3DLut()), m_nPixelMax(first.m_nPixelMax), m_lBlack{0, 0, 0}, m_pBlackTable(nullptr) {
    Mul(first, second);
}

QelZColor3DMapping::~QelZColor3DMapping() = default;

QelZColor3DMapping QelZColor3DMapping::operator*(const QelZColor3DMapping& second) const {
    return QelZColor3DMapping(*this, second, MulTag{});
}

uint16_t QelZColor3DMapping::ConvTable(double v) noexcept {
    const double t = v * 20000.0 / 255.0;
    if (!(t > 0.0)) return 0;  // negative, zero or NaN
    if (t >= 32767.0) return 32767;
    return uint16_t(int32_t(t));
}

QelZColor3DLut* QelZColor3DMapping::GetLutForModify() {
    QelZColor3DLut* cur = m_Table.Get();
    if (cur && cur->GetRefCount() <= 1) {
        InvalidateBlack();
        return cur;
    }
    QelZColor3DLut* own = new (std::nothrow) QelZColor3DLut();
    if (!own || own->GetLutSize() != QelZColor3DLut::kEntries) {
        delete own;
        return nullptr;
    }
    if (cur) own->CopyFrom(*cur);
    m_Table = own;
    InvalidateBlack();
    return own;
}

// --- Transforms ------------------------------------------------------------------------------

void QelZColor3DMapping::TrilinearRun(const QelZColor3DLut& lut, const _QELZPIXEL48* in, _QELZPIXEL48* out,
                                      int32_t count, int32_t s) {
    const _QELZPIXEL48* T = lut.GetData();
    const GridScale grid{uint32_t(s)};
    for (int32_t i = 0; i < count; ++i) {
        const _QELZPIXEL48 px = in[i];
        int32_t c0, c1, c2, f0, f1, f2;
        GridPos(px.b, grid, &c0, &f0);
        GridPos(px.g, grid, &c1, &f1);
        GridPos(px.r, grid, &c2, &f2);
        const _QELZPIXEL48* base = T + c0 + kRow * (c1 + kRow * c2);
        const uint32_t g0 = 256u - uint32_t(f0), h0 = uint32_t(f0);
        const uint32_t g1 = 256u - uint32_t(f1), h1 = uint32_t(f1);
        const uint32_t g2 = 256u - uint32_t(f2), h2 = uint32_t(f2);
        auto blend = [&](uint16_t _QELZPIXEL48::*ch) -> int32_t {
            const _QELZPIXEL48* p0 = base;
            const _QELZPIXEL48* p1 = base + kPlane;
            const uint32_t e0 = ((uint32_t(p0[0].*ch) * g0 + uint32_t(p0[1].*ch) * h0) * g1 +
                                 (uint32_t(p0[kRow].*ch) * g0 + uint32_t(p0[kRow + 1].*ch) * h0) * h1) >> 16;
            const uint32_t e1 = ((uint32_t(p1[0].*ch) * g0 + uint32_t(p1[1].*ch) * h0) * g1 +
                                 (uint32_t(p1[kRow].*ch) * g0 + uint32_t(p1[kRow + 1].*ch) * h0) * h1) >> 16;
            const uint32_t r = (e0 * g2 + e1 * h2) >> 8;
            return ClampU16(int64_t(r) * s / kTableScale);
        };
        const int32_t ob = blend(&_QELZPIXEL48::b);
        const int32_t og = blend(&_QELZPIXEL48::g);
        const int32_t orr = blend(&_QELZPIXEL48::r);
        out[i].b = uint16_t(ob);
        out[i].g = uint16_t(og);
        out[i].r = uint16_t(orr);
    }
}

void QelZColor3DMapping::NormalRun(const QelZColor3DLut& lut, const NormalDistributionTable& t,
                                   const int32_t black[3], const _QELZPIXEL48* in, _QELZPIXEL48* out,
                                   int32_t count, int32_t s) {
    const _QELZPIXEL48* T = lut.GetData();
    const GridScale grid{uint32_t(s)};
    for (int32_t i = 0; i < count; ++i) {
        const _QELZPIXEL48 px = in[i];
        int32_t c[3], f[3];
        GridPos(px.b, grid, &c[0], &f[0]);
        GridPos(px.g, grid, &c[1], &f[1]);
        GridPos(px.r, grid, &c[2], &f[2]);
        // Entry offsets of the four nodes per axis.
        int32_t off[3][4];
        for (int k = 0; k < 4; ++k) {
            off[0][k] = NodeOf(c[0], k);
            off[1][k] = NodeOf(c[1], k) * kRow;
            off[2][k] = NodeOf(c[2], k) * kPlane;
        }
        const int32_t* D0 = t.distance[f[0]];
        const int32_t* D1 = t.distance[f[1]];
        const int32_t* D2 = t.distance[f[2]];
        // 64-bit sums: the same values as 32-bit ones wherever those fit.
        int64_t W = 0, S0 = 0, S1 = 0, S2 = 0;
        for (const Neighbour& nb : kNeighbours.n) {
            const int32_t d2 = D0[nb.k[0]] + D1[nb.k[1]] + D2[nb.k[2]];
            const int32_t idx = d2 >> 8;
            if (idx >= kWeightEntries) continue;
            const int64_t w = t.weight[idx];
            const _QELZPIXEL48& e = T[off[0][nb.k[0]] + off[1][nb.k[1]] + off[2][nb.k[2]]];
            W += w;
            S0 += w * e.b;
            S1 += w * e.g;
            S2 += w * e.r;
        }
        if (W <= 0) W = 1;  // not reached: refused sigmas never get here
        const int64_t half = (W + 1) / 2;
        out[i].b = uint16_t(ClampU16(((S0 + half) / W * s + 10000) / kTableScale - black[0]));
        out[i].g = uint16_t(ClampU16(((S1 + half) / W * s + 10000) / kTableScale - black[1]));
        out[i].r = uint16_t(ClampU16(((S2 + half) / W * s + 10000) / kTableScale - black[2]));
    }
}

const QelZColor3DMapping::NormalDistributionTable* QelZColor3DMapping::GetNormalDistributionTable(double sigma) {
    if (!std::isfinite(sigma) || !(sigma > 0.0)) return nullptr;
    NormalTables& all = Tables();
    QelZStBlock<QelZBlockSemaphore> hold(&all.lock);
    for (const auto& t : all.tables)
        if (std::fabs(sigma - t->sigma) <= std::fabs(t->sigma * QelZMath::m_allowance)) return t.get();
    if (all.tables.size() >= kMaxSigmaTables) return nullptr;
    std::unique_ptr<NormalDistributionTable> t(new (std::nothrow) NormalDistributionTable());
    if (!t) return nullptr;
    const double g = 1.0 / ((sigma + sigma) * sigma);
    if (!std::isfinite(g)) return nullptr;
    for (int32_t i = 0; i < kWeightEntries; ++i) {
        const double v = std::floor(1024.0 * std::exp(-(double(i) / 256.0) * g) + 0.5);
        t->weight[i] = v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
    }
    // The eight corners always take part, and the nearest lies at most (3 * 128^2) >> 8 = 192
    // away: a zero weight there would leave a cell centre with a zero weight sum.
    if (t->weight[192] <= 0) return nullptr;
    for (int32_t f = 0; f < 256; ++f) {
        t->distance[f][0] = (256 + f) * (256 + f);
        t->distance[f][1] = f * f;
        t->distance[f][2] = (256 - f) * (256 - f);
        t->distance[f][3] = (512 - f) * (512 - f);
    }
    t->sigma = sigma;
    all.tables.push_back(std::move(t));
    return all.tables.back().get();
}

int16_t QelZColor3DMapping::TransForm(const _QELZPIXEL48* in, _QELZPIXEL48* out, int32_t count,
                                      uint8_t inTableUnits) const {
    if (!inTableUnits && QelZGlobalFlags::m_b3DMappingNormalDistribution.load(std::memory_order_relaxed))
        return TransFormByNormalDistribution(in, out, count, kSystemSigma);
    const QelZColor3DLut* lut = m_Table.Get();
    if (!lut || lut->GetLutSize() != QelZColor3DLut::kEntries) return -1;
    const int32_t s = inTableUnits ? kTableScale : int32_t(m_nPixelMax);
    if (s <= 0) return -1;
    if (!in || !out || count <= 0) return 0;
    TrilinearRun(*lut, in, out, count, s);
    return 0;
}

int16_t QelZColor3DMapping::TransFormByNormalDistribution(const _QELZPIXEL48* in, _QELZPIXEL48* out,
                                                          int32_t count, double sigma) const {
    const QelZColor3DLut* lut = m_Table.Get();
    if (!lut || lut->GetLutSize() != QelZColor3DLut::kEntries || m_nPixelMax == 0) return -1;
    const NormalDistributionTable* t = nullptr;
    int32_t black[3];
    {
        QelZStBlock<QelZBlockSemaphore> hold(&Tables().lock);
        t = GetNormalDistributionTable(sigma);
        if (!t) return -1;
        if (m_pBlackTable.load(std::memory_order_acquire) != t) {
            const int32_t zero[3] = {0, 0, 0};
            const _QELZPIXEL48 k{0, 0, 0};
            _QELZPIXEL48 o;
            NormalRun(*lut, *t, zero, &k, &o, 1, m_nPixelMax);
            m_lBlack[0].store(o.b, std::memory_order_relaxed);
            m_lBlack[1].store(o.g, std::memory_order_relaxed);
            m_lBlack[2].store(o.r, std::memory_order_relaxed);
            m_pBlackTable.store(t, std::memory_order_release);
        }
        for (int c = 0; c < 3; ++c) black[c] = m_lBlack[c].load(std::memory_order_relaxed);
    }
    if (!in || !out || count <= 0) return 0;
    NormalRun(*lut, *t, black, in, out, count, m_nPixelMax);
    return 0;
}

// --- Filling ---------------------------------------------------------------------------------

int16_t QelZColor3DMapping::Mul(const QelZColor3DMapping& first, const QelZColor3DMapping& second) {
    // Snapshots of both operands' tables (either may be this mapping's).
    const QelZObjContainer<QelZColor3DLut> a(first.m_Table);
    const QelZObjContainer<QelZColor3DLut> b(second.m_Table);
    const QelZColor3DLut* cur = m_Table.Get();
    if (!a.Get() || !b.Get() || !cur || a->GetLutSize() != cur->GetLutSize() ||
        b->GetLutSize() != cur->GetLutSize() || cur->GetLutSize() != QelZColor3DLut::kEntries)
        return -1;
    QelZColor3DLut* own = new (std::nothrow) QelZColor3DLut();
    if (!own || own->GetLutSize() != QelZColor3DLut::kEntries) {
        delete own;
        return -1;
    }
    own->SetID(cur->GetID());
    TrilinearRun(*b, a->GetData(), own->GetData(), QelZColor3DLut::kEntries, kTableScale);
    const QelZCacheManKey k1 = KeyOf(first);
    const QelZCacheManKey k2 = KeyOf(second);
    m_Table = own;
    InvalidateBlack();
    m_CacheManKey = k1;
    m_CacheManKey += k2;
    return 0;
}

int16_t QelZColor3DMapping::SetMapping(const QelZListTemplate<QelZVector3>& sources,
                                       const QelZListTemplate<QelZVector3>& destinations, uint8_t transformOption,
                                       uint8_t calc) {
    int16_t st = m_TransForm.SetTransForm(sources, destinations);
    if (st != 0) return st;
    st = m_TransForm.CalcTransForm(transformOption);
    if (st != 0) return st;
    return calc ? CalcMapping() : 0;
}

int16_t QelZColor3DMapping::CalcMapping() {
    QelZColor3DLut* lut = GetLutForModify();
    if (!lut) return -1;
    const double q = 255.0 / 50.0;
    _QELZPIXEL48* T = lut->GetData();
    for (int32_t i = 0; i < kRow; ++i)
        for (int32_t j = 0; j < kRow; ++j)
            for (int32_t k = 0; k < kRow; ++k) {
                QelZVector3 o;
                const int16_t st = m_TransForm.TransForm(QelZVector3(i * q, j * q, k * q), &o);
                if (st == QelZColor3DTransForm::kErrNotMapped) return st;
                _QELZPIXEL48& e = T[k + kRow * (j + kRow * i)];
                e.b = ConvTable(o.z);
                e.g = ConvTable(o.y);
                e.r = ConvTable(o.x);
            }
    return 0;
}

int16_t QelZColor3DMapping::Read3DTransFormData(const char* path, uint8_t calc) {
    const int16_t st = m_TransForm.Read3DTransFormData(path);
    if (st == 0 && calc) return CalcMapping();
    return st;
}

int16_t QelZColor3DMapping::Save3DTransFormData(const char* path) const {
    return m_TransForm.Save3DTransFormData(path);
}

int16_t QelZColor3DMapping::SetMapping2(const QelZVector3& origin, const QelZListTemplate<QelZVector3>& sources,
                                        const QelZListTemplate<QelZVector3>& destinations, const QelZMatrix3& matrix,
                                        const QelZVector3& white, uint8_t useLab,
                                        QelZObjContainer<QelZMeshTransform3D>* meshOut, uint8_t augment) {
    const int32_t n = std::min(sources.GetNum(), destinations.GetNum());
    if (n < 2) return -1;
    _QELZMATRIX3 inv;
    if (matrix.RevAllowance(&inv) != 0) return -1;
    const double L = 255.0 / (white.x * matrix.At(0, 1) + white.y * matrix.At(1, 1) + white.z * matrix.At(2, 1));
    if (!std::isfinite(L)) return -1;

    auto toWork = [&](const QelZVector3& p, QelZVector3* o) -> bool {
        if (useLab) return QelZColorCIE::XYZ2LAB(o, p, white) == 0;
        const _QELZVECTOR3 r = RowTimes(p, matrix);
        *o = QelZVector3(L * r.x, L * r.y, L * r.z);
        return true;
    };
    std::vector<QelZVector3> src, dst;
    src.reserve(size_t(augment ? 4 * n : n));
    dst.reserve(size_t(augment ? 4 * n : n));
    for (int32_t i = 0; i < n; ++i) {
        QelZVector3 s, d;
        if (!toWork(*sources.Get(i), &s) || !toWork(*destinations.Get(i), &d)) return -1;
        src.push_back(s);
        dst.push_back(d);
    }
    QelZVector3 o = origin;
    if (useLab && QelZColorCIE::XYZ2LAB(&o, origin, white) != 0) return -1;
    if (useLab && augment) {
        const double tol = QelZMath::m_allowance;
        for (int32_t i = 0; i < n; ++i) {
            const QelZVector3 s = src[size_t(i)], d = dst[size_t(i)];
            if (!(std::fabs(s.x) > tol) || (std::fabs(s.y) <= tol && std::fabs(s.z) <= tol)) continue;
            src.push_back(QelZVector3(s.x * 0.5, s.y, s.z));
            dst.push_back(QelZVector3(d.x * 0.5, d.y, d.z));
            src.push_back(QelZVector3(s.x * 1.5, s.y, s.z));
            dst.push_back(QelZVector3(d.x * 1.5, d.y, d.z));
            src.push_back(QelZVector3(s.x, s.y * 0.5, s.z * 0.5));
            dst.push_back(QelZVector3(d.x, d.y * 0.5, d.z * 0.5));
        }
    }
    const int32_t m = int32_t(src.size());
    if (m <= 2) return -1;
    QelZObjContainer<QelZMeshTransform3D> mesh(new QelZMeshTransform3D());
    if (!mesh->m_Source.New(m) || !mesh->m_Destination.New(m)) return -1;
    mesh->m_Origin = o;
    for (int32_t i = 0; i < m; ++i) {
        mesh->m_Source[i] = QelZVector3(src[size_t(i)].x - o.x, src[size_t(i)].y - o.y, src[size_t(i)].z - o.z);
        mesh->m_Destination[i] = QelZVector3(dst[size_t(i)].x - o.x, dst[size_t(i)].y - o.y, dst[size_t(i)].z - o.z);
    }

    QelZColor3DLut* lut = GetLutForModify();
    if (!lut) return -1;
    _QELZPIXEL48* T = lut->GetData();
    const double q = 255.0 / 50.0;
    for (int32_t i = 0; i < kRow; ++i)
        for (int32_t j = 0; j < kRow; ++j)
            for (int32_t k = 0; k < kRow; ++k) {
                const QelZVector3 g(i * q, j * q, k * q);
                QelZVector3 out;
                int16_t st = 0;
                if (!useLab) {
                    st = mesh->Convert(g, &out);
                } else {
                    const _QELZVECTOR3 r = RowTimes(g, inv);
                    const QelZVector3 xyz(r.x / L, r.y / L, r.z / L);
                    QelZVector3 lab, mapped, back;
                    if (QelZColorCIE::XYZ2LAB(&lab, xyz, white) != 0) return -1;
                    st = mesh->Convert(lab, &mapped);
                    if (st == 0) {
                        if (QelZColorCIE::LAB2XYZ(&back, mapped, white) != 0) return -1;
                        const _QELZVECTOR3 w = RowTimes(back, matrix);
                        out = QelZVector3(L * w.x, L * w.y, L * w.z);
                    }
                }
                if (st != 0) return st;
                _QELZPIXEL48& e = T[k + kRow * (j + kRow * i)];
                e.b = ConvTable(out.z);
                e.g = ConvTable(out.y);
                e.r = ConvTable(out.x);
            }
    if (meshOut) *meshOut = mesh;
    return 0;
}

int16_t QelZColor3DMapping::ReadMappingData(QelZStorage* storage) {
    QelZColor3DLut* own = new (std::nothrow) QelZColor3DLut();
    if (!own || own->GetLutSize() != QelZColor3DLut::kEntries) {
        delete own;
        return -1;
    }
    QelZObjContainer<QelZColor3DLut> hold(own);
    const int16_t st = own->ReadMappingData(storage);
    if (st != 0) return st;
    m_Table = hold;
    InvalidateBlack();
    return 0;
}

int16_t QelZColor3DMapping::SaveMappingData(QelZStorage* storage) const {
    const QelZColor3DLut* lut = m_Table.Get();
    if (!lut) return -1;
    return lut->SaveMappingData(storage);
}
