#include "qelz/runtime/QelZVector.h"

#include <cmath>
#include "qelz/runtime/QelZFormatC.h"
#include "qelz/runtime/QelZMath.h"

QelZVector2 QelZVector2::Div(double d) const noexcept {
    const double r = 1.0 / d;
    return QelZVector2(x * r, y * r);
}

double QelZVector2::Len() const noexcept { return std::sqrt(x * x + y * y); }

bool QelZVector2::IsSameAllowance(const _QELZVECTOR2& other) const noexcept {
    const QelZVector2 d(x - other.x, y - other.y);
    return d.Len() <= Len() * QelZMath::m_allowance;
}

QelZVector2 QelZVector2::ConvRectangular2Polar(const _QELZVECTOR2& v) noexcept {
    if (v.x == 0 && v.y == 0) return QelZVector2(0.0, 0.0);
    return QelZVector2(std::sqrt(v.x * v.x + v.y * v.y), std::atan2(v.y, v.x));
}

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

// Folds an angle of (-pi, pi] onto the line's angle in [-pi/2, pi/2].
double FoldToLine(double t) noexcept {
    if (t > kHalfPi) return t - 2 * kHalfPi;
    if (t < -kHalfPi) return t + 2 * kHalfPi;
    return t;
}

}  // namespace

double QelZVector2::XangMin() const noexcept {
    if (x == 0 && y == 0) return 0.0;
    return FoldToLine(std::atan2(y, x));
}

double QelZVector2::YangMin() const noexcept {
    if (x == 0 && y == 0) return 0.0;
    return FoldToLine(std::atan2(-x, y));
}

double QelZVector2::XYangMin() const noexcept {
    if (x == 0 && y == 0) return 0.0;
    const double ax = XangMin(), ay = YangMin();
    return std::fabs(ay) < std::fabs(ax) ? ay : ax;
}

bool QelZVector2::IsExistOnLine(const _QELZVECTOR2& start, const _QELZVECTOR2& point,
                                const _QELZVECTOR2& end) noexcept {
    QelZVector2 u(end.x - start.x, end.y - start.y);
    const double len = u.Len();
    if (len != 0) u = QelZVector2(u.x / len, u.y / len);
    const double dx = point.x - start.x, dy = point.y - start.y;
    const double along = dx * u.x + dy * u.y;
    return QelZVector2(dx - along * u.x, dy - along * u.y).Len() <= QelZMath::m_allowance;
}

namespace {
constexpr const char* kVector2Format = "(%8.3f, %8.3f)";
}

int32_t QelZVector2::FormatStr(char* buffer, const char* format) const {
    return QelZFormatCInto(buffer, format ? format : kVector2Format, x, y);
}

QelZString QelZVector2::FormatString(const char* format) const {
    return QelZFormatCString(format ? format : kVector2Format, x, y);
}

double QelZVector3::Len() const noexcept { return std::sqrt(x * x + y * y + z * z); }

bool QelZVector3::IsSameAllowance(const _QELZVECTOR3& other) const noexcept {
    const QelZVector3 d(x - other.x, y - other.y, z - other.z);
    return d.Len() <= Len() * QelZMath::m_allowance;
}
