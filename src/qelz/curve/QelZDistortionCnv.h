// QelZDistortionCnv: the coordinate conversion behind lens geometry corrections, between the
// source (the image as the lens recorded it) and the destination (the corrected image). A
// destination point maps to the source through an optional affine/projective transform, a
// rotation about the centre, and a radial factor from a distortion curve (or the plain zoom when
// there is no curve).
//
// Calling order: construct; optionally build a curve with CreateDistortion; Set; optionally
// SetOffset; then any converters. SetRotateAng may be called again between conversions.
//
// The line converter writes source positions in 16.16 fixed point (value x 65536). Fixed-point
// limits: centres and offsets must lie within +-32767 pixels, and every destination pixel of a
// line within +-32767 pixels of the destination centre; larger values are refused with -1.
// Intermediate products are formed in 64 (or 128) bits and the positions saturate at the 16.16
// range, so no input overflows.
//
// Threads. In unshared mode one caller at a time uses a conversion. In shared mode exactly two
// threads call CnvDst2SrcINT for the same line with the same arguments: the first walks the line
// upward, the second (arriving while the first still walks) downward from the other end, and
// they stop where they meet. A claim carries its line (output, x0, y, count) and its own
// cursors, so calls for different lines are never paired, whatever the threads' timing; a first
// caller whose partner comes only after it has finished has converted the line alone, and the
// late partner converts it again (same values, written after the first caller released it). The floating-point operations (rectangles,
// points, the angle search) are for one thread at a time. Set, SetOffset and SetRotateAng must
// not run while any conversion is in progress.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/curve/QelZCnvPolyLineHSI.h"
#include "qelz/geometry/QelZAffin.h"
#include "qelz/geometry/QelZRectW.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZVector.h"

class QelZStringEx2;

class QelZDistortionCnv : public QelZObjContents {
public:
    // The largest offset in pixels that 16.16 positions and the 32-bit squared radius hold.
    static constexpr int32_t kMaxOffset = 32767;
    // The most points the rectangle outline yields (9 outline points, 4 per side and the last).
    static constexpr int32_t kMaxOutlinePoints = 33;

    QelZDistortionCnv();
    // A copy of the conversion; its line-sharing state starts idle.
    QelZDistortionCnv(const QelZDistortionCnv& other);
    QelZDistortionCnv& operator=(const QelZDistortionCnv&) = delete;
    ~QelZDistortionCnv() override;

    // Fills curve with the 50-point radial distortion curve of the lens coefficients k1 and k2,
    // the distorted radius growing by at least minGrowth x e per point. 0; -1 for a missing
    // curve or k1 below 0 or not a number; the curve's failure status (the curve cleared).
    static int16_t CreateDistortion(QelZCnvPolyLine* curve, double k1, double k2, double minGrowth);

    // refLen2: the squared reference length (the curve's x is a radius in units of half of it);
    // centre: the optical centre in source coordinates; curve (may be null) with its y scaled by
    // curveScale; zoom (a destination offset times the zoom is the source offset); rotation in
    // radians; affine transform (may be null). 0; -1 (nothing changed) for a centre beyond the
    // fixed-point range, a zoom that is not a finite positive value or, with a curve in use, a
    // reference length that is not; -1 when memory runs out building the curves (the curve not
    // in use, the rotation still set); or the failure status of copying the curve.
    int16_t Set(const double& refLen2, const _QELZVECTOR2& centre, const QelZCnvPolyLine* curve,
                double curveScale, double zoom, double rotation, const QelZAffin* affin);
    void SetRotateAng(double angle);
    // Moves the destination centre to the optical centre plus offset (the optical centre for a
    // null offset). 0; -1 (nothing changed) when the result lies beyond the fixed-point range.
    int16_t SetOffset(const _QELZVECTOR2* offset);

    // Writes the source positions of destination pixels (x0 + i, y), i = 0 ... count - 1, in
    // 16.16 into out[i]. share: two threads convert this line together (see above). 0, or -1
    // (nothing written) when a pixel lies beyond the fixed-point range from the centre or out is
    // null with a positive count.
    int16_t CnvDst2SrcINT(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, uint8_t share) const;

    // The enclosing rectangle (inside 0) or an inscribed one of the same shape (inside 1) of the
    // rectangle's image; the zero rectangle when none can be formed.
    _QELZRECTW CnvDst2Src(const _QELZRECTW& rect, uint8_t inside) const;
    _QELZRECTW CnvSrc2Dst(const _QELZRECTW& rect, uint8_t inside) const;
    // Single points, in floating point.
    _QELZVECTOR2 CnvDst2Src(const _QELZVECTOR2& p) const;
    _QELZVECTOR2 CnvSrc2Dst(const _QELZVECTOR2& p) const;
    // The mapped outline of a rectangle that the rectangle conversions bound: 17 to 33 points
    // into pts (room for kMaxOutlinePoints); returns the count.
    int32_t CalcOutline(const _QELZRECTW& rect, uint8_t dst2src, _QELZVECTOR2* pts) const;

    // The rotation angle (radians) that makes the destination line p1-p2 horizontal or vertical
    // once the conversion is applied (whichever needs the smaller turn); tolerance: the angle
    // tolerance of the search. Always 0.
    int16_t CalcRotateAng(double* angle, const _QELZVECTOR2& p1, const _QELZVECTOR2& p2, double tolerance) const;
    int16_t CalcRotateAngH(double* angle, const _QELZVECTOR2& p1, const _QELZVECTOR2& p2, double tolerance) const;
    int16_t CalcRotateAngV(double* angle, const _QELZVECTOR2& p1, const _QELZVECTOR2& p2, double tolerance) const;

    int16_t WriteToTextFile4DebugInternal(QelZStringEx2* out, const char* separator) const;

    // State, read by callers and tests.
    uint8_t IsValidConvert() const noexcept { return m_bValidConvert; }
    uint8_t IsValidRotate() const noexcept { return m_bValidRotate; }
    uint8_t IsValidAffin() const noexcept { return m_bValidAffin; }
    double GetZoomFact() const noexcept { return m_ZoomFact; }
    double GetRotateAng() const noexcept { return m_RotateAng; }
    int32_t GetSinI() const noexcept { return m_sinI; }
    int32_t GetCosI() const noexcept { return m_cosI; }
    const _QELZVECTOR2& GetCenter() const noexcept { return m_o; }
    const _QELZVECTOR2& GetDstCenter() const noexcept { return m_od; }
    const QelZCnvPolyLine& GetDistortion() const noexcept { return m_Distortion; }
    const QelZCnvPolyLine& GetCnvDst2Src() const noexcept { return m_CnvDst2Src; }
    const QelZCnvPolyLine& GetCnvSrc2Dst() const noexcept { return m_CnvSrc2Dst; }
    const QelZCnvPolyLineHSI& GetCnvDst2SrcINT() const noexcept { return m_CnvDst2SrcINTU; }

    // The line cursors of one conversion: the next index of the upward walk (low half) and of
    // the downward walk (high half) in one atomic word, so each side claims its next run of
    // pixels against the other's cursor without a lock.
    struct LineCursors {
        std::atomic<uint64_t> m_Packed;
    };

private:
    struct LineClaim;
    enum Kind : int {
        kNoConv,
        kRotate,
        kDistortion,
        kDistortionRotate,
        kAffin,
        kAffinRotate,
        kAffinDistortion,
        kAffinDistortionRotate
    };

    Kind ChooseKind() const noexcept;
    void Walk(Kind kind, bool up, _QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* cursors) const;
    template <class K>
    void WalkKind(bool up, _QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* cursors) const;

    // The sixteen walks: one per kind and direction, over the cursors (null: the whole line).
    void CnvDst2SrcINT_NoConvU(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_NoConvD(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_RotateU(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_RotateD(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_DistortionU(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_DistortionD(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_DistortionRotateU(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_DistortionRotateD(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_AffinU(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_AffinD(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_AffinRotateU(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_AffinRotateD(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_AffinDistortionU(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_AffinDistortionD(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count, LineCursors* c) const;
    void CnvDst2SrcINT_AffinDistortionRotateU(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count,
                                              LineCursors* c) const;
    void CnvDst2SrcINT_AffinDistortionRotateD(_QELZPOINT* out, int32_t x0, int32_t y, int32_t count,
                                              LineCursors* c) const;

    _QELZRECTW CnvRect(const _QELZRECTW& rect, uint8_t inside, bool dst2src) const;
    int16_t CalcRotateAngHV(double* angle, const _QELZVECTOR2& p1, const _QELZVECTOR2& p2, double tolerance,
                            bool horizontal) const;

    QelZCnvPolyLineHSI m_CnvDst2SrcINTD;  // read by the downward walks only
    QelZCnvPolyLine m_Distortion;
    _QELZVECTOR2 m_o;
    double m_ZoomFact;
    double m_RotateAng;
    uint8_t m_bValidConvert;
    QelZCnvPolyLine m_CnvDst2Src;
    QelZCnvPolyLine m_CnvSrc2Dst;
    _QELZVECTOR2 m_od;
    _QELZPOINT m_oI;
    _QELZPOINT m_odI;
    QelZCnvPolyLineHSI m_CnvDst2SrcINTU;  // read by the upward walks only
    uint8_t m_bValidRotate;
    int32_t m_sinI;
    int32_t m_cosI;
    int32_t m_nZoomI;  // round(65536 x zoom): the translation-only walk's step
    uint8_t m_bValidAffin;
    QelZAffin m_Affin;
    // Line sharing: the open claims of first callers (a list, one per line), guarded by
    // m_LineLock; m_bLineClaimed is set while any is open.
    mutable uint8_t m_bLineClaimed;
    mutable LineClaim* m_pLineClaim;
    mutable QelZSemaphore m_LineLock;
};
