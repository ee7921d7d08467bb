#include "qelz/runtime/QelZMatrix3.h"

#include <cmath>
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZFormatC.h"
#include "qelz/runtime/QelZMath.h"

namespace {

constexpr int16_t kSingular = -10101;
constexpr const char* kDefaultFormat =
    "| %8.3f %8.3f %8.3f |\n| %8.3f %8.3f %8.3f |\n| %8.3f %8.3f %8.3f |\n";

// Both constants are constant-initialised, so they are valid during any static initialisation.
constexpr _QELZMATRIX3 kUnit{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

}  // namespace

const QelZMatrix3 QelZMatrix3::m_zero{};
const QelZMatrix3 QelZMatrix3::m_unit{kUnit};

void QelZMatrix3::SetUnit() noexcept { static_cast<_QELZMATRIX3&>(*this) = kUnit; }

double QelZMatrix3::Det() const noexcept {
    const auto& m = *this;
    return m.At(0, 0) * (m.At(1, 1) * m.At(2, 2) - m.At(1, 2) * m.At(2, 1)) -
           m.At(0, 1) * (m.At(1, 0) * m.At(2, 2) - m.At(1, 2) * m.At(2, 0)) +
           m.At(0, 2) * (m.At(1, 0) * m.At(2, 1) - m.At(1, 1) * m.At(2, 0));
}

namespace {

// The inverse by cofactors: inverse(i, j) = cofactor(j, i) / det.
void Invert(const _QELZMATRIX3& m, double det, _QELZMATRIX3* out) noexcept {
    _QELZMATRIX3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Cofactor (j, i): the minor without row j and column i, with sign (-1)^(i+j).
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3;
            const int c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            // Cyclic index order gives the sign of the cofactor by itself.
            r.At(i, j) = (m.At(r0, c0) * m.At(r1, c1) - m.At(r0, c1) * m.At(r1, c0)) / det;
        }
    }
    *out = r;
}

}  // namespace

int16_t QelZMatrix3::Rev(_QELZMATRIX3* out) const noexcept {
    const double det = Det();
    if (det == 0) return kSingular;
    if (out) Invert(*this, det, out);
    return 0;
}

int16_t QelZMatrix3::RevAllowance(_QELZMATRIX3* out) const noexcept {
    const double det = Det();
    if (std::fabs(det) <= QelZMath::m_allowance || std::isnan(det)) return kSingular;
    if (out) Invert(*this, det, out);
    return 0;
}

int16_t QelZMatrix3::Solve(_QELZVECTOR3* x, const _QELZVECTOR3& b) const noexcept {
    const double det = Det();
    if (det == 0) return kSingular;
    double r[3];
    for (int c = 0; c < 3; ++c) {
        QelZMatrix3 mc(*this);
        mc.v[c] = b;  // column c replaced by b
        r[c] = mc.Det() / det;
    }
    if (x) *x = _QELZVECTOR3{r[0], r[1], r[2]};
    return 0;
}

QelZVector3 QelZMatrix3::Mul(const _QELZVECTOR3& a) const noexcept {
    return QelZVector3(v[0].x * a.x + v[1].x * a.y + v[2].x * a.z,
                       v[0].y * a.x + v[1].y * a.y + v[2].y * a.z,
                       v[0].z * a.x + v[1].z * a.y + v[2].z * a.z);
}

QelZMatrix3 QelZMatrix3::Mul(const _QELZMATRIX3& other) const noexcept {
    QelZMatrix3 r;
    for (int j = 0; j < 3; ++j) r.v[j] = Mul(other.v[j]);
    return r;
}

bool QelZMatrix3::IsSameAllowance(const _QELZMATRIX3& other) const noexcept {
    for (int j = 0; j < 3; ++j)
        if (!QelZVector3(v[j]).IsSameAllowance(other.v[j])) return false;
    return true;
}

int16_t QelZMatrix3::MakeUpSaturation(double s) noexcept {
    const double a = s >= 0 ? (1.0 - s) / 3.0 : 1.0 / 3.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) At(i, j) = (i == j) ? 1.0 - 2.0 * a : a;
    return 0;
}

void QelZMatrix3::MakeUpRotationMatrix(_QELZMATRIX3* out, double angleX, double angleY,
                                       double angleZ) noexcept {
    if (!out) return;
    const auto skip = [](double a) { return a >= -QelZMath::m_allowance && a <= QelZMath::m_allowance; };
    QelZMatrix3 rx(kUnit), ry(kUnit), rz(kUnit);
    if (!skip(angleX)) {
        const double c = std::cos(angleX), s = std::sin(angleX);
        rx.At(1, 1) = c, rx.At(1, 2) = -s, rx.At(2, 1) = s, rx.At(2, 2) = c;
    }
    if (!skip(angleY)) {
        const double c = std::cos(angleY), s = std::sin(angleY);
        ry.At(0, 0) = c, ry.At(0, 2) = s, ry.At(2, 0) = -s, ry.At(2, 2) = c;
    }
    if (!skip(angleZ)) {
        const double c = std::cos(angleZ), s = std::sin(angleZ);
        rz.At(0, 0) = c, rz.At(0, 1) = -s, rz.At(1, 0) = s, rz.At(1, 1) = c;
    }
    *out = rz.Mul(ry.Mul(rx));
}

int16_t QelZMatrix3::MakeUpColorMatchingMatrix(const _QELZVECTOR2& target, const _QELZMATRIX3* matrices,
                                               const _QELZVECTOR2* points, int32_t count) noexcept {
    if (count < 1 || !matrices || (count > 1 && !points)) return -1;
    if (count == 1) {
        static_cast<_QELZMATRIX3&>(*this) = matrices[0];
        return 0;
    }
    QelZBuffer<double> weights(count);
    double* w = weights.GetData();
    if (!w) return -1;
    for (int32_t i = 0; i < count; ++i) {
        const double dx = points[i].x - target.x, dy = points[i].y - target.y;
        const double d = dx * dx + dy * dy;
        if (d >= -QelZMath::m_allowance && d <= QelZMath::m_allowance) {
            static_cast<_QELZMATRIX3&>(*this) = matrices[i];
            return 0;
        }
        w[i] = 1.0 / d;
    }
    QelZMatrix3 sum;
    double total = 0;
    for (int32_t i = 0; i < count; ++i) {
        total += w[i];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) sum.At(r, c) += w[i] * matrices[i].At(r, c);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) At(r, c) = sum.At(r, c) / total;
    return 0;
}

int32_t QelZMatrix3::FormatStr(char* buffer, const char* format) const {
    const char* f = format ? format : kDefaultFormat;
    const auto& m = *this;
    return QelZFormatCInto(buffer, f, m.At(0, 0), m.At(0, 1), m.At(0, 2), m.At(1, 0), m.At(1, 1),
                           m.At(1, 2), m.At(2, 0), m.At(2, 1), m.At(2, 2));
}

QelZString QelZMatrix3::FormatString(const char* format) const {
    const char* f = format ? format : kDefaultFormat;
    const auto& m = *this;
    return QelZFormatCString(f, m.At(0, 0), m.At(0, 1), m.At(0, 2), m.At(1, 0), m.At(1, 1), m.At(1, 2),
                             m.At(2, 0), m.At(2, 1), m.At(2, 2));
}
