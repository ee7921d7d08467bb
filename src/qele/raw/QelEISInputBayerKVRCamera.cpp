// The camera data of the Korvan notes that the KVR input, the DNG input and the camera JPEG and
// TIFF files share: white-balance presets, lens and shading data into a raw-info record, the key
// tone curves and contrast factors, and the camera's own matrices and tone curve.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "qele/raw/QelEISInputBayerKVR.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/runtime/QelZMatrix3.h"

namespace {

// The note's preset kinds (fine weather, shade, cloudy, tungsten, daylight, daytime-white and
// white fluorescent, flash) to the record's slots of the same meaning.
const int32_t kSlotOfKind[8] = {
    QelERawInfo::WB_SLOT_FINE,
    QelERawInfo::WB_SLOT_SHADY,
    QelERawInfo::WB_SLOT_CLOUDY,
    QelERawInfo::WB_SLOT_TUNGSTEN,
    QelERawInfo::WB_SLOT_FLUORESCENT_DAYLIGHT,
    QelERawInfo::WB_SLOT_FLUORESCENT_DAYTIMEWHITE,
    QelERawInfo::WB_SLOT_FLUORESCENT_WHITE,
    QelERawInfo::WB_SLOT_FLASH,
};

void PutPreset(QelERawInfo* raw, int32_t slot, double r, double b) {
    QelERawInfoWB& wb = raw->m_WBPreset[slot].m_WB;
    wb.m_bValid = true;
    wb.m_dGainR = r;
    wb.m_dGainB = b;
}

void PutTarget(QelERawInfo* raw, int32_t slot, double kelvin, double deviation) {
    QelERawInfoWB& wb = raw->m_WBPreset[slot].m_WB;
    wb.m_dKelvin = kelvin;
    wb.m_dDeltaUV = deviation;
}

QelZCnvPolyLine g_KeyTblMCnvPolyLine;
QelZCnvPolyLine g_KeyTblPCnvPolyLine;
std::once_flag g_KeyTblOnce;
std::atomic<bool> g_bValidKeyTbl{false};

// Curve points (i / (n - 1), table[i] / (n - 1)) of the first n table entries.
int16_t KeyPoints(QelZCnvPolyLine* curve, const uint16_t* table, int32_t n) {
    QelZBuffer<_QELZVECTOR2> points(n);
    if (!points.GetData()) return -1;
    for (int32_t i = 0; i < n; ++i) points.GetData()[i] = _QELZVECTOR2{double(i) / (n - 1), double(table[i]) / (n - 1)};
    return curve->SetPoint(points.GetData(), n, 0);
}

// Curve points (i / (n - 1), table[i] / 255) of an 8-bit table.
void TonePoints(QelZCnvPolyLine* curve, const uint8_t* table, int32_t n) {
    QelZBuffer<_QELZVECTOR2> points(n);
    if (!points.GetData()) return;
    for (int32_t i = 0; i < n; ++i) points.GetData()[i] = _QELZVECTOR2{double(i) / (n - 1), table[i] / 255.0};
    curve->SetPoint(points.GetData(), n, 0);
}

// The built-in finishing-mode matrices x 256, row by row, for the modes and body groups the
// camera's own rendering uses. Every column sums to 256.
const QelEISInputBayerKVR::ModeMatrixRow kModeMatrices[] = {
    {1, 1, 6, {363, -82, -2, -85, 380, -166, -22, -42, 424}},
    {1, 7, 7, {340, -104, -39, -79, 398, -140, -5, -38, 435}},
    {1, 8, 8, {436, -73, -39, -181, 394, -126, 1, -65, 421}},
    {1, 9, 10, {359, -110, -38, -93, 407, -134, -10, -41, 428}},
    {16, 1, 6, {352, -82, -2, -65, 397, -175, -31, -59, 433}},
    {16, 7, 7, {361, -92, -30, -83, 398, -148, -22, -50, 434}},
    {16, 8, 8, {427, -71, -40, -160, 396, -134, -11, -69, 430}},
    {16, 9, 10, {347, -110, -38, -72, 424, -143, -19, -58, 437}},
    {17, 1, 6, {398, -88, 0, -97, 400, -179, -45, -56, 435}},
    {17, 7, 7, {410, -98, -28, -118, 401, -151, -36, -47, 435}},
    {17, 8, 8, {482, -78, -38, -204, 400, -138, -22, -66, 432}},
    {17, 9, 10, {397, -116, -36, -108, 427, -147, -33, -55, 439}},
    {18, 1, 6, {318, -133, -3, -45, 432, -208, -17, -43, 467}},
    {18, 7, 7, {324, -146, -33, -60, 437, -179, -8, -35, 468}},
    {18, 8, 8, {385, -131, -45, -130, 444, -163, 1, -57, 464}},
    {18, 9, 10, {322, -158, -15, -65, 457, -174, -1, -43, 445}},
    {20, 1, 6, {252, -5, 26, 16, 288, -24, -12, -27, 254}},
    {20, 7, 7, {256, -13, 7, 4, 288, -9, -4, -19, 258}},
    {20, 8, 8, {310, 15, 14, -55, 274, -11, 1, -33, 253}},
    {20, 9, 10, {242, -29, -4, 17, 310, 2, -3, -25, 258}},
    {23, 1, 6, {426, -84, 30, -152, 386, -200, -18, -46, 426}},
    {23, 7, 7, {438, -94, 4, -173, 388, -174, -9, -38, 426}},
    {23, 8, 8, {511, -74, -2, -262, 386, -167, 7, -56, 425}},
    {23, 9, 10, {425, -112, -4, -165, 413, -170, -4, -45, 430}},
    {23, 11, 11, {454, -63, -13, -208, 355, -130, 10, -36, 399}},
    {23, 12, 12, {463, -110, -3, -212, 410, -169, 5, -44, 428}},
    {24, 1, 6, {189, 27, 2, 20, 235, 44, 47, -6, 210}},
    {24, 7, 7, {186, 19, -16, 15, 236, 58, 55, 1, 214}},
    {24, 8, 8, {229, 48, -7, -29, 217, 57, 56, -9, 206}},
    {24, 9, 10, {173, 3, -28, 28, 256, 71, 55, -3, 213}},
    {24, 11, 11, {202, 44, -11, -6, 208, 66, 60, 4, 201}},
    {24, 12, 12, {192, 12, -25, 4, 244, 68, 60, 0, 213}},
    {24, 13, 13, {255, 49, 1, -59, 214, 46, 60, -7, 209}},
};

// The built-in matrix of mode for body, among bodies first to last only. False when the table
// has none.
bool ModeMatrix(int32_t mode, int32_t body, int32_t first, int32_t last, QelZMatrix3* out) {
    if (body < first || body > last) return false;
    for (const auto& row : kModeMatrices) {
        if (row.mode != mode || body < row.firstBody || body > row.lastBody) continue;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out->At(r, c) = row.m[3 * r + c] / 256.0;
        return true;
    }
    return false;
}

QelZMatrix3 Product(const QelZMatrix3& a, const QelZMatrix3& f) {
    QelZMatrix3 b;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b.At(i, j) = a.At(i, 0) * f.At(0, j) + a.At(i, 1) * f.At(1, j) + a.At(i, 2) * f.At(2, j);
    return b;
}

// The built-in sRGB-to-Adobe factor.
QelZMatrix3 AdobeFactor() {
    static const double kF0[9] = {0.958984, 0, 0, 0.0408936, 1, 0.284912, 0, 0, 0.714966};
    QelZMatrix3 f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) f.At(r, c) = kF0[3 * r + c];
    return f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// White balance, lens and shading

int16_t QelEISInputBayerKVR::SetWBPresetKVR2RawInfo(QelERawInfo* raw, const QelZTiffExifKorvan* note) {
    if (!raw || !note) return -1;
    _KVR_KB_MODEL_NUMBER body = KVR_BODY_NONE;
    if (note->GetKBModelNumber(&body) != 0 || body == KVR_BODY_NONE) return -1;
    {
        double r = 1, b = 1, g = 1;
        if (note->GetWhiteBalance(&r, &b, &g) == 0) {
            raw->m_WBCamera.m_bValid = true;
            raw->m_WBCamera.m_dGainR = r;
            raw->m_WBCamera.m_dGainB = b;
        }
    }
    const BodyTables& tables = GetBodyTables();
    if (tables.newestGroupFrom > 0 && body >= tables.newestGroupFrom) {
        QelZBuffer<QelZTiffExifKorvan::_KVR_WBPRESET_TARGET> targets;
        QelZBuffer<QelZTiffExifKorvan::_KVR_WBPRESET_GAIN> gains;
        if (note->GetWBPresetTargetList(&targets) == 0 && note->GetWBPresetGainList(&gains) == 0) {
            for (int32_t t = 0; t < targets.GetCount(); ++t) {
                const auto& target = targets.GetData()[t];
                if (target.m_iPresetNo < 0 || target.m_iPresetNo > 7) continue;
                for (int32_t g = 0; g < gains.GetCount(); ++g) {
                    const auto& gain = gains.GetData()[g];
                    if (gain.m_iPresetNo != target.m_iPresetNo) continue;
                    const int32_t slot = kSlotOfKind[target.m_iPresetNo];
                    PutPreset(raw, slot, gain.m_dGainR, gain.m_dGainB);
                    PutTarget(raw, slot, target.m_dKelvin, target.m_dTint);
                    break;
                }
            }
        }
        return 0;
    }
    typedef int16_t (QelZTiffExifKorvan::*Multipliers)(double*, double*, double*) const;
    typedef int16_t (QelZTiffExifKorvan::*Preset)(double*, double*, double*, double*, double*) const;
    struct Light {
        int32_t slot;
        Multipliers multipliers;
        Preset preset;
    };
    static const Light kLights[8] = {
        {QelERawInfo::WB_SLOT_FINE, &QelZTiffExifKorvan::GetWhiteBalanceFine, &QelZTiffExifKorvan::GetWBPresetFine},
        {QelERawInfo::WB_SLOT_CLOUDY, &QelZTiffExifKorvan::GetWhiteBalanceCloudy, &QelZTiffExifKorvan::GetWBPresetCloudy},
        {QelERawInfo::WB_SLOT_SHADY, &QelZTiffExifKorvan::GetWhiteBalanceShady, &QelZTiffExifKorvan::GetWBPresetShady},
        {QelERawInfo::WB_SLOT_FLUORESCENT_DAYLIGHT, &QelZTiffExifKorvan::GetWhiteBalanceFLDaylight,
         &QelZTiffExifKorvan::GetWBPresetFLDaylight},
        {QelERawInfo::WB_SLOT_FLUORESCENT_DAYTIMEWHITE, &QelZTiffExifKorvan::GetWhiteBalanceFLDaytimeWhite,
         &QelZTiffExifKorvan::GetWBPresetFLDaytimeWhite},
        {QelERawInfo::WB_SLOT_FLUORESCENT_WHITE, &QelZTiffExifKorvan::GetWhiteBalanceFLWhite,
         &QelZTiffExifKorvan::GetWBPresetFLWhite},
        {QelERawInfo::WB_SLOT_TUNGSTEN, &QelZTiffExifKorvan::GetWhiteBalanceTungsten,
         &QelZTiffExifKorvan::GetWBPresetTungsten},
        {QelERawInfo::WB_SLOT_FLASH, &QelZTiffExifKorvan::GetWhiteBalanceFlash, &QelZTiffExifKorvan::GetWBPresetFlash},
    };
    if (body == KVR_BODY_01) {
        for (const Light& l : kLights) {
            double r = 1, b = 1, g = 1;
            if ((note->*l.multipliers)(&r, &b, &g) == 0) PutPreset(raw, l.slot, r, b);
        }
        PutTarget(raw, QelERawInfo::WB_SLOT_FINE, 5295, -0.0023);
        PutTarget(raw, QelERawInfo::WB_SLOT_CLOUDY, 6188, -0.0034);
        PutTarget(raw, QelERawInfo::WB_SLOT_SHADY, 7593, -0.004);
        PutTarget(raw, QelERawInfo::WB_SLOT_TUNGSTEN, 2785, 0.0047);
        return 0;
    }
    const char* firmware = tables.earlyFirmwareText;
    if (firmware && *firmware && note->GetSoftware(0) == QelZString(firmware)) {
        double r = 1.0, b = 1.0, g = 1.0;
        note->GetWBAnalog(&r, &b, &g);
        // Analog gains of zero (or not numbers) cannot divide the constants.
        if (!(r > 0) || !(b > 0)) return 0;
        struct Fixed {
            int32_t slot;
            double red, blue, kelvin, deviation;
        };
        static const Fixed kFixed[4] = {
            {QelERawInfo::WB_SLOT_FINE, 2.481617188, 1.619254818, 5705, 0.0043},
            {QelERawInfo::WB_SLOT_CLOUDY, 2.618106927, 1.501531484, 6500, 0.0037},
            {QelERawInfo::WB_SLOT_SHADY, 2.878675938, 1.245098706, 8000, 0.0026},
            {QelERawInfo::WB_SLOT_TUNGSTEN, 1.4820316, 3.238511224, 3357, 0.005},
        };
        for (const Fixed& f : kFixed) {
            PutPreset(raw, f.slot, f.red / r, f.blue / b);
            PutTarget(raw, f.slot, f.kelvin, f.deviation);
        }
        return 0;
    }
    for (const Light& l : kLights) {
        double r = 1, b = 1, g = 1, kelvin = 0, tint = -10.0;
        if ((note->*l.preset)(&r, &b, &g, &kelvin, &tint) == 0) {
            PutPreset(raw, l.slot, r, b);
            PutTarget(raw, l.slot, kelvin, tint);
        }
    }
    return 0;
}

int16_t QelEISInputBayerKVR::SetLensInfoRawInfo(QelERawInfo* raw, const QelZTiffExifKorvan* note,
                                                const _QELZRECT& rect) {
    if (!raw || !note) return -1;
    QelZCnvPolyLine distortion, ca1, ca2;
    double cx = 0.5, cy = 0.5;
    if (note->GetCameraLensInfo(QelZRect(rect), &distortion, &ca1, &ca2, &cx, &cy) != 0) return 0;
    if (distortion.GetPointNum() > 1) {
        const double w = double(rect.right) - rect.left, h = double(rect.bottom) - rect.top;
        const double length = 2.0 * std::sqrt((w * 0.5) * (w * 0.5) + (h * 0.5) * (h * 0.5));
        if (length > 0) {
            raw->m_LensDistortionCurve = distortion;
            raw->m_dLensDistortionLength = length;
            raw->m_bValidLensDistortion = true;
            raw->m_bLensDistortionFlag1 = true;
            raw->m_bLensDistortionFlag2 = true;
        } else {
            raw->m_LensDistortionCurve.SetPoint(nullptr, 0, 0);
            raw->m_dLensDistortionLength = 0;
            raw->m_bLensDistortionFlag1 = false;
            raw->m_bLensDistortionFlag2 = false;
            raw->m_bValidLensDistortion = false;
        }
    }
    if (ca1.GetPointNum() > 1 || ca2.GetPointNum() > 1) {
        raw->m_RBLens.m_CurveR = ca1;
        raw->m_RBLens.m_CurveB = ca2;
        raw->m_RBLens.m_bValid = true;
    }
    if (cx >= 0 && cx <= 1 && cy >= 0 && cy <= 1) {
        raw->m_bValidOpticalCenter = true;
        raw->m_dOpticalCenterX = cx;
        raw->m_dOpticalCenterY = cy;
    }
    return 0;
}

int16_t QelEISInputBayerKVR::SetShadowCorrect2RawInfo(QelERawInfo* raw, const QelZTiffExifKorvan* note) {
    if (!raw || !note) return -1;
    int32_t size = 0;
    QelZBuffer<QelZBuffer<uint8_t>> tables;
    if (note->GetShadowCorrectFactTbl(&size, tables) != 0 || tables.GetCount() < 1) return 0;
    for (int32_t i = 0; i < tables.GetCount(); ++i)
        if (tables.GetData()[i].GetCount() != kToneEntries) return 0;
    QelZBuffer<QelZBuffer<uint8_t>> copy(tables.GetCount());
    if (!copy.GetData()) return 0;
    for (int32_t i = 0; i < tables.GetCount(); ++i) {
        copy.GetData()[i] = tables.GetData()[i];
        if (copy.GetData()[i].GetCount() != kToneEntries) return 0;
    }
    raw->m_ShadowCorrectTbl = copy;
    raw->m_bValidShadowCorrectTbl = true;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Key tables and contrast

int16_t QelEISInputBayerKVR::InitKeyTbl(int32_t count) {
    if (count < 2 || count > kKeyCurvePoints) return -1;
    std::call_once(g_KeyTblOnce, [count]() {
        if (KeyPoints(&g_KeyTblMCnvPolyLine, m_KeyTblM, count) == 0 &&
            KeyPoints(&g_KeyTblPCnvPolyLine, m_KeyTblP, count) == 0)
            g_bValidKeyTbl.store(true, std::memory_order_release);
    });
    return 0;
}

const QelZCnvPolyLine& QelEISInputBayerKVR::GetKeyTblMCnvPolyLine() { return g_KeyTblMCnvPolyLine; }
const QelZCnvPolyLine& QelEISInputBayerKVR::GetKeyTblPCnvPolyLine() { return g_KeyTblPCnvPolyLine; }
bool QelEISInputBayerKVR::IsValidKeyTbl() { return g_bValidKeyTbl.load(std::memory_order_acquire); }

int16_t QelEISInputBayerKVR::GetKeyTblMP(QelZCnvPolyLine* lowKey, QelZCnvPolyLine* highKey) {
    if (!lowKey || !highKey) return -1;
    QelZCnvPolyLine m, p;
    if (KeyPoints(&m, m_KeyTblM, kKeyCurvePoints) != 0 || KeyPoints(&p, m_KeyTblP, kKeyCurvePoints) != 0) return -1;
    *lowKey = std::move(m);
    *highKey = std::move(p);
    return 0;
}

double QelEISInputBayerKVR::GetContrastFact(int32_t level) {
    switch (level) {
    case -4: return 0.3;
    case -3: return 0.4;
    case -2: return 0.5;
    case -1: return 0.6;
    case 0: return 0.7;
    case 1: return 0.8;
    case 2: return 0.9;
    case 4: return 1.125;
    case 5: return 1.25;
    case 6: return 1.5;
    case 7: return 1.7;
    case 8: return 1.9;
    case 9: return 2.1;
    default: return 1.0;
    }
}

// ---------------------------------------------------------------------------------------------
// Camera JPEG and TIFF files

const QelEISInputBayerKVR::ModeMatrixRow* QelEISInputBayerKVR::GetModeMatrixTable(int32_t* count) {
    if (count) *count = int32_t(sizeof kModeMatrices / sizeof kModeMatrices[0]);
    return kModeMatrices;
}

int16_t QelEISInputBayerKVR::GetMatrixAndTone4JPEGTIFF(const QelZTiffExifKorvan* note, QelZMatrix3* sRGBMatrix,
                                                      QelZMatrix3* adobeMatrix, QelZCnvPolyLine* toneCurve) {
    if (!note || !sRGBMatrix || !adobeMatrix || !toneCurve) return -1;
    _KVR_KB_MODEL_NUMBER read = KVR_BODY_UNKNOWN;
    if (note->GetKBModelNumber(&read) != 0) read = KVR_BODY_UNKNOWN;
    if (!QelZTiffExifKorvan::IsTargetModel(read)) return -1;
    const int32_t body = read;
    int32_t working = body;

    const bool adobe = note->JudgeColorSpace() == 2;
    _QELZMATRIX3 a0{}, b0{};
    note->GetColorMatrix(&a0, &b0);
    QelZMatrix3 A(a0), B(b0);

    QelZBuffer<QelZMatrix3> matrices;
    uint32_t matrixCount = 0;
    QelZMatrix3 F;
    QelZBuffer<QelZBuffer<uint8_t>> vivid;
    uint32_t vividCount = 0;
    QelZBuffer<QelZTiffExifKorvan::_KVR_MODEPRM_SET> sets;
    if (body >= 2 && body <= 15) {
        const int16_t listStatus = note->GetColorMatrixList(&matrixCount, matrices);
        const int16_t factorStatus = note->GetS2AdobeFactor(&F);
        note->GetToneTblVivid(&vividCount, vivid);
        const int16_t setStatus = note->GetModeParam(&sets);
        if (setStatus != 0 || listStatus != 0 || factorStatus != 0) working = 1;
    }
    if (working == 1) F = AdobeFactor();
    const int32_t listed = std::min<int64_t>(matrixCount, matrices.GetCount());

    _KVR_COMPLETION_PORTRAIT portrait = 0;
    if (note->GetCompletionPortrait(&portrait, 0) != 0) return -1;
    _KVR_EXPOSURESET_MODE exposureMode = 0;
    _KVR_EXPOSURESET_PROG program = 0;
    _KVR_EXPOSURESET_STEP step = 0;
    if (note->GetExposureSetting(&exposureMode, &program, &step) != 0) return -1;
    int32_t mode;
    switch (portrait) {
    case 0: mode = 0; break;
    case 2: mode = 2; break;
    case 3: mode = 17; break;
    case 4: mode = 18; break;
    case 5: mode = 1; break;
    case 6: mode = 20; break;
    case 7: mode = 23; break;
    case 8: mode = 24; break;
    default: mode = program >= 5 && program <= 9 ? program - 3 : 1; break;
    }

    // The matching record and the zero record (the last of each wins).
    const QelZTiffExifKorvan::_KVR_MODEPRM_SET* match = nullptr;
    const QelZTiffExifKorvan::_KVR_MODEPRM_SET* zero = nullptr;
    for (int32_t i = 0; i < sets.GetCount(); ++i) {
        const auto& s = sets.GetData()[i];
        if (s.m_sModeNo == mode) match = &s;
        else if (s.m_sModeNo == 0) zero = &s;
    }
    const QelZTiffExifKorvan::_KVR_MODEPRM_SET* tone = nullptr;
    const QelZTiffExifKorvan::_KVR_MODEPRM_SET* first = sets.GetCount() > 0 ? sets.GetData() : nullptr;
    if (match) {
        const int32_t k = match->m_sMatrixNo;
        if (k >= 0 && k < listed) {
            A = matrices.GetData()[k];
            B = Product(A, F);
        }
        tone = match;
    } else if (mode == 17 || mode == 18) {
        const bool known = ModeMatrix(mode, body, 1, 7, &A);
        if (mode == 18 || known) B = Product(A, F);
        if (body >= 1 && body <= 6) tone = working != 1 ? first : nullptr;
        else if (body == 7) tone = first;
    } else if (mode == 20 || mode == 23 || mode == 24) {
        ModeMatrix(mode, body, 1, 15, &A);
        B = Product(A, F);
        tone = working != 1 ? first : nullptr;
    }
    *sRGBMatrix = A;
    *adobeMatrix = B;

    QelZCnvPolyLine curve;
    if (adobe) curve.MakeMORVELIN3Tone4adobeRGB(1.15, 1.5, 0.461);
    else curve.MakeMORVELIN3Tone4sRGB(1.15, 1.5, 0.461);
    auto reversal = [&]() {
        _KVR_DRANGE_EXPANSION expansion = -1;
        if (note->GetDRangeExpansion(&expansion) != 0) expansion = -1;
        TonePoints(&curve, expansion == 1 ? m_ToneTbl4Reversalfilm200 : m_ToneTbl4Reversalfilm100, kToneEntries);
    };
    auto vividCurve = [&](int32_t k) {
        if (k < 0 || k >= int64_t(vividCount) || k >= vivid.GetCount()) return;
        const QelZBuffer<uint8_t>& t = vivid.GetData()[k];
        if (t.GetCount() >= 2 && t.GetData()) TonePoints(&curve, t.GetData(), t.GetCount());
    };
    _KVR_MAKERNOTE_VER version{};
    const bool compressedVersion = note->GetMakerNoteVersion(&version) == 0 && version.v[0] >= 3 && version.v[0] <= 7;
    if (compressedVersion) {
        int32_t form = 0;
        QelZBuffer<QelZBuffer<uint8_t>> compressed;
        if (note->GetCompressToneTbl(&form, compressed) == 0) {
            int32_t index = zero ? zero->m_sPrm129 : 0;
            if (mode == 23) index = 1;
            if (mode == 23 && (body == 13 || version.v[0] <= 5)) {
                reversal();
            } else if (index >= 0 && index < compressed.GetCount() && compressed.GetData()[index].GetCount() >= 2) {
                const QelZBuffer<uint8_t>& t = compressed.GetData()[index];
                // A 512-entry table is spread evenly over the input range like a full one.
                TonePoints(&curve, t.GetData(), t.GetCount());
            } else {
                QelZBuffer<_QELZVECTOR2> points(kToneEntries);
                if (points.GetData()) {
                    for (int32_t i = 0; i < kToneEntries; ++i) points.GetData()[i] = _QELZVECTOR2{i / 4095.0, i / 4095.0};
                    curve.SetPoint(points.GetData(), kToneEntries, 0);
                }
            }
        }
    } else if (mode == 23) {
        reversal();
    } else if (zero) {
        vividCurve(zero->m_sPrm129);
    } else if (tone) {
        vividCurve(tone->m_sPrm129);
    }
    toneCurve->SetPoint(curve.GetPoints(), curve.GetPointNum(), 0);
    return 0;
}
