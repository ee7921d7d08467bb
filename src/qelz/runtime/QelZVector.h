// Small value types: 2-D and 3-D double vectors and the integer point, each a plain record and
// a class adding operations only.
#pragma once

#include <cstdint>

struct _QELZVECTOR2 {
    double x, y;
};

struct _QELZVECTOR3 {
    double x, y, z;
};

struct _QELZPOINT {
    int32_t x, y;
};

class QelZFileFormat;
class QelZString;

class QelZVector2 : public _QELZVECTOR2 {
public:
    constexpr QelZVector2() noexcept : _QELZVECTOR2{0.0, 0.0} {}
    constexpr QelZVector2(double x_, double y_) noexcept : _QELZVECTOR2{x_, y_} {}
    constexpr QelZVector2(const _QELZVECTOR2& v) noexcept : _QELZVECTOR2(v) {}

    // (x * (1 / d), y * (1 / d)).
    QelZVector2 Div(double d) const noexcept;
    double Len() const noexcept;
    // |this - other| <= |this| * m_allowance: relative to this vector's length, so only an
    // exactly equal vector matches a zero vector.
    bool IsSameAllowance(const _QELZVECTOR2& other) const noexcept;
    bool operator!=(const _QELZVECTOR2& other) const noexcept { return !IsSameAllowance(other); }

    // (length, angle in radians from atan2); angle 0 for the zero vector.
    static QelZVector2 ConvRectangular2Polar(const _QELZVECTOR2& v) noexcept;
    // Signed angle in [-pi/2, pi/2] between the vector's line and the X axis (0 for the zero vector).
    double XangMin() const noexcept;
    // The same against the Y axis.
    double YangMin() const noexcept;
    // The one of the two with the smaller magnitude (the X angle on a tie).
    double XYangMin() const noexcept;
    // Whether point lies within m_allowance of the whole line through start and end.
    static bool IsExistOnLine(const _QELZVECTOR2& start, const _QELZVECTOR2& point,
                              const _QELZVECTOR2& end) noexcept;

    // Writes "(%8.3f, %8.3f)", or format applied to x and y, into buffer, which must hold the
    // whole text; returns the number of characters. A null buffer only measures.
    int32_t FormatStr(char* buffer, const char* format = nullptr) const;
    QelZString FormatString(const char* format = nullptr) const;

    // The 16-byte record of the vector inside a container session: x then y as doubles in the
    // machine's byte order, through the container's raw write and read. The container's status
    // (kErrWrite / kErrRead for a null container); a failed read leaves the vector unchanged.
    int16_t WriteTo(QelZFileFormat* file) const;
    int16_t ReadFrom(QelZFileFormat* file);
};

class QelZVector3 : public _QELZVECTOR3 {
public:
    constexpr QelZVector3() noexcept : _QELZVECTOR3{0.0, 0.0, 0.0} {}
    constexpr QelZVector3(double x_, double y_, double z_) noexcept : _QELZVECTOR3{x_, y_, z_} {}
    constexpr QelZVector3(const _QELZVECTOR3& v) noexcept : _QELZVECTOR3(v) {}

    double Len() const noexcept;
    // As QelZVector2::IsSameAllowance, in three dimensions.
    bool IsSameAllowance(const _QELZVECTOR3& other) const noexcept;
};

class QelZPoint : public _QELZPOINT {
public:
    constexpr QelZPoint() noexcept : _QELZPOINT{0, 0} {}
    constexpr QelZPoint(int32_t x_, int32_t y_) noexcept : _QELZPOINT{x_, y_} {}
    constexpr QelZPoint(const _QELZPOINT& p) noexcept : _QELZPOINT(p) {}
};
