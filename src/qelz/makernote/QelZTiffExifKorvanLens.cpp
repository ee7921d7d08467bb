// The Korvan reader's lens data: the lens identification and its name, the lens system of the
// body, the lens-data block, the corrections set in the camera, the optical axis and the
// aberration record; and the correction curves built from them (distortion, chromatic
// aberration, optical centre).
#include <atomic>
#include <cmath>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/makernote/QelZTiffExifKorvanTags.h"

using namespace korvan_tags;

namespace {

enum : uint16_t {
    kTag35mmLensInfo = 63,
    kTagLensCorrectSetting = 125,
    kTagLensData = 519,
    kTagOpticalAxisCenter = 555,
    kTagLensAberration = 566,
};

// The lens-name table; empty until one is installed. The count is published after the pointer.
std::atomic<const _KVR_LENS_NAME_ROW*> g_LensNames{nullptr};
std::atomic<int32_t> g_LensNameCount{0};

// The layout of the lens-data block for each lens system type (0, 1, 2).
struct LensLayout {
    int32_t length;
    int32_t feature;
    int32_t marker;
    int32_t code;
    int32_t packed;
    int32_t extra;
    int32_t flags;
    double imageRadius;
};
constexpr LensLayout kLayouts[3] = {
    {90, 2, 30, 15, 65, 78, 81, 27.226},
    {67, 1, 21, 7, 51, 63, 66, 14.131},
    {91, 2, 30, 15, 65, 78, 81, 14.131},
};

// Bodies 11 and 12: type 1; 13: type 0; 14 and 15: type 2; -1 for the others.
int32_t LensSystemOf(_KVR_KB_MODEL_NUMBER body) {
    if (body == KVR_BODY_11 || body == KVR_BODY_12) return 1;
    if (body == KVR_BODY_13) return 0;
    if (body == KVR_BODY_14 || body == KVR_BODY_15) return 2;
    return -1;
}

int32_t SignExtend(int32_t value, int bits) {
    return value & (1 << (bits - 1)) ? value - (1 << bits) : value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lens identification and names

void QelZTiffExifKorvan::SetLensNameTable(const _KVR_LENS_NAME_ROW* rows, int32_t count) {
    g_LensNameCount.store(0, std::memory_order_release);
    g_LensNames.store(rows && count > 0 ? rows : nullptr, std::memory_order_release);
    if (rows && count > 0) g_LensNameCount.store(count, std::memory_order_release);
}

int16_t QelZTiffExifKorvan::Get35mmLensInfo(_KVR_35MM_LENS_KIND* kind, uint16_t* id,
                                            _KVR_35MM_LENS_REAR_CONVERTER* rearConverter) const {
    QelZBuffer<uint8_t> v;
    int32_t k = 0, c = -1;
    uint16_t i = 0;
    if (korvan_tags::Bytes(m_MakerNoteIFD, kTag35mmLensInfo, TD::TYPE_BYTE, 2, &v)) {
        k = v[0];
        // Little-endian in three or more bytes, whatever the note's byte order.
        i = v.GetCount() >= 3 ? uint16_t(v[1] | v[2] << 8) : v[1];
        if (v.GetCount() >= 4) c = v[3];
    }
    if (kind) *kind = k;
    if (id) *id = i;
    if (rearConverter) *rearConverter = c;
    return 0;
}

int16_t QelZTiffExifKorvan::GetLensName(QelZString* name, const _KVR_35MM_LENS_KIND& kind, const uint16_t& id) {
    // Kinds 0 and 2 have no names; the kinds the table covers are 1, 3 to 8 and 10 to 13. Any
    // other kind has no name either (it is no lens the firm lists).
    if (!name || kind == 0 || kind == 2 || kind == 9 || kind < 1 || kind > 13) return -2;
    const int32_t count = g_LensNameCount.load(std::memory_order_acquire);
    const _KVR_LENS_NAME_ROW* rows = g_LensNames.load(std::memory_order_acquire);
    for (int32_t i = 0; rows && i < count; ++i) {
        if (rows[i].kind == kind && rows[i].id == id && rows[i].name) {
            *name = rows[i].name;
            return 0;
        }
    }
    return -2;
}

int16_t QelZTiffExifKorvan::GetLensName(QelZString* name, uint8_t numeric) const {
    if (!name) return -1;
    _KVR_35MM_LENS_KIND kind = 0;
    uint16_t id = 0;
    Get35mmLensInfo(&kind, &id, nullptr);
    if (numeric) {
        name->Format("<KORVAN>LensID=%d, %d", int(kind), int(id));
        return 0;
    }
    return GetLensName(name, kind, id);
}

int16_t QelZTiffExifKorvan::GetLensSystemType(int32_t* type) const {
    if (!type) return -1;
    _KVR_KB_MODEL_NUMBER body = KVR_BODY_NONE;
    GetKBModelNumber(&body);
    *type = LensSystemOf(body);
    return *type >= 0 ? 0 : -1;
}

int16_t QelZTiffExifKorvan::GetLensData(QelZBuffer<uint8_t>* data) const {
    QelZBuffer<uint8_t> v;
    if (!data || !Undefined(m_MakerNoteIFD, kTagLensData, 1, &v)) return -1;
    if (v.GetCount() != 67 && v.GetCount() != 90 && v.GetCount() != 91) return -1;
    *data = v;
    return data->GetCount() == v.GetCount() ? 0 : -1;
}

int16_t QelZTiffExifKorvan::GetLensCorrectSetting(_KVR_LENS_CS_DISTORTION* distortion, _KVR_LENS_CS_RB* ca,
                                                  _KVR_LENS_CS_SHADING* shading) const {
    if (!distortion || !ca || !shading) return -1;
    QelZBuffer<uint8_t> v;
    if (!korvan_tags::Bytes(m_MakerNoteIFD, kTagLensCorrectSetting, TD::TYPE_BYTE, 3, &v)) {
        *distortion = *ca = *shading = -1;
        return -1;
    }
    *distortion = v[0];
    *ca = v[1];
    *shading = v[2];
    return 0;
}

int16_t QelZTiffExifKorvan::GetLensCorrectSetting4UI(uint8_t* distortionAvailable, _KVR_LENS_CS_DISTORTION* distortion,
                                                     uint8_t* caAvailable, _KVR_LENS_CS_RB* ca) const {
    if (!distortionAvailable || !distortion || !caAvailable || !ca) return -1;
    *distortionAvailable = 0;
    *caAvailable = 0;
    int32_t type = -1;
    if (GetLensSystemType(&type) != 0) return -1;
    QelZBuffer<uint8_t> data;
    if (GetLensData(&data) != 0 || data.GetCount() != kLayouts[type].length) return -1;
    if (!(data[kLayouts[type].feature] & 0x20)) return -1;
    _KVR_LENS_CS_SHADING shading = -1;
    if (GetLensCorrectSetting(distortion, ca, &shading) == 0) {
        *distortionAvailable = 1;
        *caAvailable = 1;
        return 0;
    }
    if (type == 1) {
        *distortion = 0;
        *ca = 0;
    }
    return -1;
}

int16_t QelZTiffExifKorvan::GetOpticalAxisCenterPos(QelZBuffer<uint8_t>* data) const {
    QelZBuffer<uint8_t> v;
    if (!data || !Undefined(m_MakerNoteIFD, kTagOpticalAxisCenter, 8, &v) || v.GetCount() != 8) return -1;
    *data = v;
    return data->GetCount() == 8 ? 0 : -1;
}

int16_t QelZTiffExifKorvan::GetLensAberrationInfo(_KVR_LENS_ABERRATION_INFO* info) const {
    QelZBuffer<uint8_t> v;
    if (!info || !Undefined(m_MakerNoteIFD, kTagLensAberration, 52, &v)) return -1;
    const uint8_t* b = v.GetData();
    const bool big = IsMakerNoteIndeanBig() != 0;
    auto u16 = [&](int at) { return double(qelz_makernote::Word16(b + at, big)); };
    auto s16 = [&](int at) { return double(int16_t(qelz_makernote::Word16(b + at, big))); };
    info->m_iDistType = b[0] >> 4;
    info->m_iCAType = b[0] & 15;
    info->m_dRadius1 = u16(1) / 1000;
    info->m_dRadius2 = u16(3) / 1000;
    info->m_dRadius3 = u16(5) / 1000;
    info->m_dCenterX = s16(7) / 256;
    info->m_dCenterY = s16(9) / 256;
    info->m_dCenterAngle = s16(11) / 256;
    for (int i = 0; i < 3; ++i) {
        info->m_dDist[i] = s16(13 + 2 * i) / 16384;
        info->m_dCA1[i] = s16(20 + 2 * i) / 65536;
        info->m_dCA2[i] = s16(27 + 2 * i) / 65536;
    }
    info->m_dDistFactor = b[19] / 10.0;
    info->m_dCA1Factor = b[26] / 10.0;
    info->m_dCA2Factor = b[33] / 10.0;
    for (int i = 0; i < 9; ++i) info->m_dCAMatrix[i] = s16(34 + 2 * i) / 8192;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Correction curves

namespace {
constexpr int32_t kCurvePoints = 11;

bool AllFinite(const _QELZVECTOR2* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(p[i].y)) return false;
    return true;
}
}  // namespace

int16_t QelZTiffExifKorvan::GetDistFromCoeff(QelZCnvPolyLine* curve, double a, double b, double c, double scale) {
    if (!curve) return -1;
    _QELZVECTOR2 p[kCurvePoints];
    for (int32_t i = 0; i < kCurvePoints; ++i) {
        const double x = i / 10.0, r = scale * x;
        const double r3 = r * r * r, r5 = r3 * r * r, r7 = r5 * r * r;
        p[i] = _QELZVECTOR2{x, a * r7 + b * r5 + c * r3};
    }
    if (!AllFinite(p, kCurvePoints)) return -1;
    return curve->SetPoint(p, kCurvePoints, 1);
}

int16_t QelZTiffExifKorvan::GetCAFromCoeff(QelZCnvPolyLine* curve1, QelZCnvPolyLine* curve2, double d1, double d2,
                                           double d3, double d4, double d5, double d6, double scale,
                                           const QelZMatrix3& matrix) {
    if (!curve1 || !curve2) return -1;
    _QELZVECTOR2 p1[kCurvePoints], p2[kCurvePoints];
    for (int32_t i = 0; i < kCurvePoints; ++i) {
        const double x = i / 10.0, r = scale * x;
        const double f = 1 + d3 * r + d2 * r * r + d1 * r * r * r;
        const double g = 1 + d6 * r + d5 * r * r + d4 * r * r * r;
        double v[3];
        for (int c = 0; c < 3; ++c) v[c] = f * matrix.At(0, c) + matrix.At(1, c) + g * matrix.At(2, c);
        p1[i] = _QELZVECTOR2{x, v[0] / v[1] - 1};
        p2[i] = _QELZVECTOR2{x, v[2] / v[1] - 1};
    }
    // A zero middle channel has no relative magnification.
    if (!AllFinite(p1, kCurvePoints) || !AllFinite(p2, kCurvePoints)) return -1;
    const int16_t st = curve1->SetPoint(p1, kCurvePoints, 1);
    return st != 0 ? st : curve2->SetPoint(p2, kCurvePoints, 1);
}

int16_t QelZTiffExifKorvan::CalcLensCenterFact(double* centerX, double* centerY, double x, double y, double angle,
                                               double radius, const QelZRect& rect) {
    if (!centerX || !centerY) return -1;
    const double w = double(rect.Width()), h = double(int64_t(rect.bottom) - rect.top);
    if (!(w > 0) || !(h > 0) || radius == 0 || !std::isfinite(radius)) return -1;
    const double rho = std::sqrt(x * x + y * y);
    const double phi = rho == 0 ? 0.0 : std::atan2(y, x);
    const double theta = angle * 0.017453292519943295 + phi;
    const double l = std::sqrt((w / 2) * (w / 2) + (h / 2) * (h / 2));
    const double cx = (w / 2 - rho * std::cos(theta) * l / radius) / w;
    const double cy = (h / 2 - rho * std::sin(theta) * l / radius) / h;
    if (!std::isfinite(cx) || !std::isfinite(cy)) return -1;
    *centerX = cx;
    *centerY = cy;
    return 0;
}

int16_t QelZTiffExifKorvan::GetCameraLensInfo(const QelZRect& rect, QelZCnvPolyLine* distortion, QelZCnvPolyLine* ca1,
                                              QelZCnvPolyLine* ca2, double* centerX, double* centerY) const {
    if (!distortion || !ca1 || !ca2 || !centerX || !centerY) return -1;

    _KVR_LENS_ABERRATION_INFO info;
    if (GetLensAberrationInfo(&info) == 0) {
        const double s = info.m_dRadius2 / info.m_dRadius1;
        if (info.m_iDistType == 2 || info.m_iDistType == 3)
            GetDistFromCoeff(distortion, info.m_dDistFactor * info.m_dDist[0], info.m_dDistFactor * info.m_dDist[1],
                             info.m_dDistFactor * info.m_dDist[2], s);
        if (info.m_iCAType == 2 || info.m_iCAType == 3) {
            QelZMatrix3 m;
            for (int k = 0; k < 9; ++k) m.At(k % 3, k / 3) = info.m_dCAMatrix[k];
            GetCAFromCoeff(ca1, ca2, info.m_dCA1Factor * info.m_dCA1[0], info.m_dCA1Factor * info.m_dCA1[1],
                           info.m_dCA1Factor * info.m_dCA1[2], info.m_dCA2Factor * info.m_dCA2[0],
                           info.m_dCA2Factor * info.m_dCA2[1], info.m_dCA2Factor * info.m_dCA2[2], s, m);
        }
        // A record whose radius is 0 leaves the centre where the caller put it.
        CalcLensCenterFact(centerX, centerY, info.m_dCenterX, info.m_dCenterY, info.m_dCenterAngle, info.m_dRadius2,
                           rect);
        return 0;
    }

    // The packed lens-data block of bodies 11 to 15.
    int32_t type = -1;
    if (GetLensSystemType(&type) != 0) return -1;
    const LensLayout& lay = kLayouts[type];
    QelZBuffer<uint8_t> data;
    if (GetLensData(&data) != 0 || data.GetCount() != lay.length) return -1;
    const uint8_t* d = data.GetData();
    const uint8_t feature = d[lay.feature];
    if (!(feature & 0x20)) return -1;

    // The chromatic-aberration matrix: the inverse of the sRGB matrix turned half a turn.
    QelZMatrix3 srgb, inverse, caMatrix;
    GetColorMatrix(&srgb, nullptr);
    const int16_t inv = srgb.Rev(&inverse);
    if (inv != 0) return inv;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) caMatrix.At(r, c) = inverse.At(2 - r, 2 - c);

    double magnification = 1.0;
    if ((d[lay.marker] >> 3) == 4) {
        const uint8_t next = d[lay.marker + 1];
        const int32_t bits = type == 0 ? (next >> 1) & 0x1F : next & 0x1F;
        magnification = std::pow(2.0, bits / 16.0);
    }
    static const int32_t kPermutation[8] = {5, 4, 6, 7, 2, 3, 1, 0};
    static const double kT1[8] = {1.0, 0.4961, 0.4609, 0.3203, 0.211, 0.1289, 0.0586, 0.0};
    static const double kT2[8] = {0.0, 0.5391, 0.8125, 0.9375, 0.9922, 1.0, 1.0, 1.0};
    const int32_t n = kPermutation[d[lay.code] & 7];

    const uint8_t* B = d + lay.packed;
    const int32_t a1 = SignExtend(B[0] * 16 + (B[1] >> 4), 12);
    const int32_t a2 = SignExtend((B[1] & 15) * 256 + B[2], 12);
    const int32_t a3 = SignExtend(B[3] * 16 + (B[4] >> 4), 12);
    const int32_t c1 = SignExtend((B[4] & 15) * 32 + (B[5] >> 3), 9);
    const int32_t c2 = SignExtend((B[5] & 7) * 64 + (B[6] >> 2), 9);
    const int32_t c3 = SignExtend((B[6] & 3) * 128 + (B[7] >> 1), 9);
    const int32_t c4 = SignExtend((B[7] & 1) * 256 + B[8], 9);
    const int32_t c5 = SignExtend(B[9] * 2 + (B[10] >> 7), 9);
    const int32_t c6 = SignExtend((B[10] & 127) * 4 + (B[11] >> 6), 9);
    const int32_t e1 = (B[11] >> 4) & 3, e2 = (B[11] >> 2) & 3, e3 = B[11] & 3;
    const int8_t x1 = int8_t(d[lay.extra]), x2 = int8_t(d[lay.extra + 1]), x3 = int8_t(d[lay.extra + 2]);
    const uint8_t f = d[lay.flags];

    const double s1 = std::ldexp(1.0, -14 + e1), s2 = std::ldexp(1.0, -16 + e2), s3 = std::ldexp(1.0, -16 + e3);
    double pd = a1 * s1, qd = a2 * s1, rd = a3 * s1 + x1 * std::ldexp(1.0, -14 + ((f >> 7) & 1)) * kT1[n];
    double su = c1 * s2, u = c2 * s2, lc = c3 * s2 + x2 * std::ldexp(1.0, -16 + ((f >> 6) & 1)) * kT1[n];
    double v = c4 * s3, wc = c5 * s3, nn = c6 * s3 + x3 * std::ldexp(1.0, -16 + ((f >> 5) & 1)) * kT1[n];
    if (f & 0x10) {
        pd *= kT2[n];
        qd *= kT2[n];
        rd *= kT2[n];
    }
    if (f & 0x08) {
        su *= kT2[n];
        u *= kT2[n];
        lc *= kT2[n];
    }
    if (f & 0x04) {
        v *= kT2[n];
        wc *= kT2[n];
        nn *= kT2[n];
    }
    const double lensRadius = type == 0 ? 34.85 : (feature & 0x10 ? 14.24 : 21.64);
    const double scale = lay.imageRadius / (lensRadius * magnification);

    GetDistFromCoeff(distortion, pd, qd, rd, scale);
    GetCAFromCoeff(ca1, ca2, su, u, lc, v, wc, nn, scale, caMatrix);

    double cx = 0.5, cy = 0.5;
    QelZBuffer<uint8_t> axis;
    if (GetOpticalAxisCenterPos(&axis) == 0)
        CalcLensCenterFact(&cx, &cy, axis[5] / 16.0, axis[6] / 16.0, axis[7] / 16.0, lay.imageRadius, rect);
    *centerX = cx;
    *centerY = cy;
    return 0;
}
