#include "qelz/curve/QelZCnvPolarPolyLine.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Polar {
    double r, theta, z;
};

Polar ToPolar(double x, double y, double z, const QelZVector2& centre) {
    const double dx = x - centre.x;
    const double dy = y - centre.y;
    const double r = std::sqrt(dx * dx + dy * dy);
    return {r, r != 0.0 ? std::atan2(dy, dx) : 0.0, z};
}

// The curves of a warp from n correspondences (n >= 1, no source at the centre): sources sorted
// by angle, then one wrap-around entry at each end. third may be null (plane form).
int16_t BuildCurves(std::vector<Polar>& src, std::vector<Polar>& dst, int32_t n, QelZCnvPolyLine* radius,
                    QelZCnvPolyLine* angle, QelZCnvPolyLine* third) {
    for (int32_t j = 1; j <= n - 1; ++j)
        for (int32_t k = j + 1; k <= n; ++k)
            if (src[size_t(j)].theta > src[size_t(k)].theta) {
                std::swap(src[size_t(j)], src[size_t(k)]);
                std::swap(dst[size_t(j)], dst[size_t(k)]);
            }
    src[0] = src[size_t(n)];
    src[0].theta -= 2.0 * kPi;
    dst[0] = dst[size_t(n)];
    src[size_t(n) + 1] = src[1];
    src[size_t(n) + 1].theta += 2.0 * kPi;
    dst[size_t(n) + 1] = dst[1];

    const size_t count = size_t(n) + 2;
    std::vector<_QELZVECTOR2> r(count), a(count), z(third ? count : 0);
    for (size_t i = 0; i < count; ++i) {
        const Polar& s = src[i];
        const Polar& t = dst[i];
        r[i] = {s.theta, t.r / s.r};
        double turn = t.theta - s.theta;
        if (turn <= -kPi)
            turn += 2.0 * kPi;
        else if (turn > kPi)
            turn -= 2.0 * kPi;
        a[i] = {s.theta, turn};
        if (third) z[i] = {s.theta, (t.z / s.z - 1.0) / s.r + 1.0};
    }
    int16_t st = radius->SetPoint(r.data(), int32_t(count), 1);
    if (st == 0) st = angle->SetPoint(a.data(), int32_t(count), 1);
    if (st == 0 && third) st = third->SetPoint(z.data(), int32_t(count), 1);
    return st;
}

}  // namespace

QelZCnvPolarPolyLine::~QelZCnvPolarPolyLine() = default;

int16_t QelZCnvPolarPolyLine::Set(const QelZVector2& centre, const QelZVector2* source,
                                  const QelZVector2* target, int32_t n) {
    if (n == 0) {
        m_Radius.SetPoint(nullptr, 0, 0);
        m_Angle.SetPoint(nullptr, 0, 0);
        return 0;
    }
    if (n < 0 || !source || !target || n > INT32_MAX - 2) return -1;
    std::vector<Polar> src(size_t(n) + 2), dst(size_t(n) + 2);
    for (int32_t i = 0; i < n; ++i) {
        src[size_t(i) + 1] = ToPolar(source[i].x, source[i].y, 1.0, centre);
        dst[size_t(i) + 1] = ToPolar(target[i].x, target[i].y, 1.0, centre);
        if (src[size_t(i) + 1].r == 0.0) return -1;
    }
    // The curves are built aside and replace the current ones only together.
    QelZCnvPolyLine radius, angle;
    const int16_t st = BuildCurves(src, dst, n, &radius, &angle, nullptr);
    if (st != 0) return st;
    m_Radius = std::move(radius);
    m_Angle = std::move(angle);
    m_Center = centre;
    return 0;
}

bool QelZCnvPolarPolyLine::Warp(double x, double y, double* outX, double* outY, double* r,
                                double* theta) const {
    const Polar p = ToPolar(x, y, 1.0, m_Center);
    *r = p.r;
    *theta = p.theta;
    if (m_Radius.GetPointNum() < 2) {
        *outX = x;
        *outY = y;
        return false;
    }
    const double turned = p.theta + m_Angle.Convert(p.theta, 0);
    const double radius = m_Radius.Convert(p.theta, 0) * p.r;
    const double c = std::cos(turned);
    double s;
    if (turned >= -kPi && turned <= kPi) {
        s = std::sqrt(1.0 - c * c);
        if (turned < 0.0) s = -s;
    } else {
        s = std::sin(turned);
    }
    *outX = radius * c + m_Center.x;
    *outY = radius * s + m_Center.y;
    return true;
}

int16_t QelZCnvPolarPolyLine::Convert(const QelZVector2& in, QelZVector2* out) const {
    if (!out) return 0;
    double x, y, r, theta;
    Warp(in.x, in.y, &x, &y, &r, &theta);
    *out = QelZVector2(x, y);
    return 0;
}

QelZCnvPolarPolyLine25D::~QelZCnvPolarPolyLine25D() = default;

int16_t QelZCnvPolarPolyLine25D::Set(const QelZVector2& centre, const QelZVector3* source,
                                     const QelZVector3* target, int32_t n) {
    if (n == 0) {
        m_Radius.SetPoint(nullptr, 0, 0);
        m_Angle.SetPoint(nullptr, 0, 0);
        m_Third.SetPoint(nullptr, 0, 0);
        return 0;
    }
    if (n < 0 || !source || !target || n > INT32_MAX - 2) return -1;
    std::vector<Polar> src(size_t(n) + 2), dst(size_t(n) + 2);
    for (int32_t i = 0; i < n; ++i) {
        src[size_t(i) + 1] = ToPolar(source[i].x, source[i].y, source[i].z, centre);
        dst[size_t(i) + 1] = ToPolar(target[i].x, target[i].y, target[i].z, centre);
        if (src[size_t(i) + 1].r == 0.0 || source[i].z == 0.0) return -1;
    }
    QelZCnvPolyLine radius, angle, third;
    const int16_t st = BuildCurves(src, dst, n, &radius, &angle, &third);
    if (st != 0) return st;
    m_Radius = std::move(radius);
    m_Angle = std::move(angle);
    m_Third = std::move(third);
    m_Center = centre;
    return 0;
}

int16_t QelZCnvPolarPolyLine25D::Convert(const QelZVector3& in, QelZVector3* out) const {
    if (!out) return 0;
    double x, y, r, theta;
    if (!Warp(in.x, in.y, &x, &y, &r, &theta)) {
        *out = QelZVector3(in.x, in.y, in.z * 1.0);
        return 0;
    }
    const double m = m_Third.Convert(theta, 0);
    *out = QelZVector3(x, y, ((m - 1.0) * r + 1.0) * in.z);
    return 0;
}
