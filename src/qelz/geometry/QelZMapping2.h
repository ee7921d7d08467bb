// The mapping between two integer pixel grids: destination = source x scale + offset, with the
// same scale on both axes. The exact scale and offset are kept as doubles; the integer offset and
// two 16.16 fixed-point factors (the scale and its inverse) are derived from them, so that points,
// rectangles and whole rows of coordinates convert with integer multiplications only. Integer
// conversions round toward minus infinity.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZGeomStatus.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZVector.h"

class QelZFileFormat;
template <class T>
class QelZBuffer;

class QelZMapping2 {
public:
    // The identity: scale 1, offset (0, 0).
    QelZMapping2() noexcept
        : m_fFact(1.0), m_Offset(), m_OffsetINT(), m_nFact0x10000(65536), m_nRFact0x10000(65536) {}

    // --- Setting: 0, or -10002 for a scale not greater than 0 (the mapping then stays) --------
    int16_t SetMapping(double fact, const _QELZVECTOR2& offset) noexcept;
    int16_t SetMapping(double fact, const _QELZPOINT& offset) noexcept;
    int16_t SetMapping(double fact, int32_t x, int32_t y) noexcept;
    int16_t SetOffset(const _QELZVECTOR2& offset) noexcept { return SetMapping(m_fFact, offset); }
    int16_t SetOffset(double x, double y) noexcept { return SetMapping(m_fFact, QelZVector2(x, y)); }
    // Changes the scale to fact. With an anchor (a destination point), the source point under
    // the anchor lands on target (on the anchor itself when target is null).
    int16_t SetFact(double fact, const _QELZPOINT* anchor = nullptr,
                    const _QELZPOINT* target = nullptr) noexcept;
    // Fits src centred into dst at the largest scale within [minFact, maxFact]; -10101 when
    // either rectangle is empty.
    int16_t Fitting(const QelZRect& src, const QelZRect& dst, double minFact, double maxFact) noexcept;
    // As Fitting, then rescales so that src converted covers whole destination pixels; -10101
    // also when the first fit converts src to an empty rectangle.
    int16_t FittingInSide(const QelZRect& src, const QelZRect& dst, double minFact,
                          double maxFact) noexcept;

    // --- Reading the fields ------------------------------------------------------------------
    double GetFact() const noexcept { return m_fFact; }
    const QelZVector2& GetOffset() const noexcept { return m_Offset; }
    const QelZPoint& GetOffsetINT() const noexcept { return m_OffsetINT; }
    // Scale and inverse scale in 16.16 fixed point.
    int32_t GetFact0x10000() const noexcept { return m_nFact0x10000; }
    int32_t GetRFact0x10000() const noexcept { return m_nRFact0x10000; }

    // --- Converting --------------------------------------------------------------------------
    // Source point to destination: (ox + M(x, F), oy + M(y, F)), M(v, k) = floor(v x k / 65536).
    QelZPoint Convert(const _QELZPOINT& p) const noexcept;
    // Source rectangle to destination. When reducing (or 1:1) the exclusive edges convert
    // through the last pixel inside, so a non-empty rectangle never converts to an empty one.
    QelZRect Convert(const _QELZRECT& r) const noexcept;
    // Destination rectangle back to source, mirroring Convert with the inverse factor.
    QelZRect Rconvert(const _QELZRECT& r) const noexcept;
    // Destination point back to source.
    QelZPoint Rconvert(const _QELZPOINT& p) const noexcept;
    // This mapping first, then next; the identity when the product scale is not greater than 0.
    QelZMapping2 operator*(const QelZMapping2& next) const noexcept;

    // Tables of converted coordinates for from to to inclusive (entry k for from + k); 0, -1 for
    // an empty range or no memory, -10001 for a null buffer.
    int16_t MakeLUTConvertX(QelZBuffer<int32_t>* lut, int32_t from, int32_t to) const noexcept;
    int16_t MakeLUTConvertY(QelZBuffer<int32_t>* lut, int32_t from, int32_t to) const noexcept;
    int16_t MakeLUTRconvertX(QelZBuffer<int32_t>* lut, int32_t from, int32_t to) const noexcept;
    int16_t MakeLUTRconvertY(QelZBuffer<int32_t>* lut, int32_t from, int32_t to) const noexcept;

    // --- The mapping record in a container session ------------------------------------------
    // A version (0) and size (32) header, then scale, offset x and offset y as doubles, all in
    // the writer's byte order. The file's status.
    int16_t WriteTo(QelZFileFormat* file) const;
    // Reads a mapping record and leaves the position after it (records of a later version are
    // skipped whole, the mapping unchanged). A stored scale not greater than 0 leaves the
    // mapping unchanged without an error. A size below the header or the fields of its version
    // gives -10708, a record reaching past the end of the file kQelZFileErrEndOfFile; both leave
    // the position at the record's start. Otherwise the file's status.
    int16_t ReadFrom(QelZFileFormat* file);

    // floor(v x k / 65536) of a 64-bit product, keeping the low 32 bits.
    static int32_t MulFix(int64_t v, int32_t k) noexcept {
        return int32_t(uint32_t(uint64_t((v * k) >> 16)));
    }

    // Recomputes the fixed scale and fixed inverse scale from the scale.
    void Calc0x10000Fact() noexcept;
    // Recomputes the integer offset from the offset.
    void CalcOffsetINT() noexcept;

private:
    static QelZRect ConvertWith(const _QELZRECT& r, int32_t f, int32_t ox, int32_t oy) noexcept;
    int16_t MakeLUT(QelZBuffer<int32_t>* lut, int32_t from, int32_t to, bool reverse,
                    int32_t origin) const noexcept;

    double m_fFact;           // destination pixels per source pixel, > 0
    QelZVector2 m_Offset;     // destination position of source (0, 0)
    QelZPoint m_OffsetINT;    // the offset rounded
    int32_t m_nFact0x10000;   // scale x 65536 rounded
    int32_t m_nRFact0x10000;  // 65536 / scale rounded
};
