#include "qele/raw/QelEISInputBayerRAF.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZBz2Decompress.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/QelZTiffExifFuji.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

namespace {

using TD = QelEImageTypeDefine;
using PB = _QELZTIFFEXIFFUJI_PLAYBACK_PARAM;

constexpr int32_t kMaxDimension = 0x10000;  // sides beyond 65536 are refused
constexpr uint32_t kFamilyMask = 0xFFFF00;

inline uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

inline int32_t Position(int64_t at) { return at < 0 || at > INT32_MAX ? -1 : int32_t(at); }

bool IsTwoPlaneCode(uint32_t c) {
    return c == 0xFF000102 || c == 0xFF000103 || c == 0xFF000305 || c == 0xFF000306;
}
bool IsOnePlaneDualCode(uint32_t c) { return c == 0xFF000101 || c == 0xFF000304; }

// rect clipped to bounds; an empty result is all zeros.
_QELZRECT Clip(int64_t l, int64_t t, int64_t r, int64_t b, const _QELZRECT& bounds) {
    l = std::max<int64_t>(l, bounds.left);
    t = std::max<int64_t>(t, bounds.top);
    r = std::min<int64_t>(r, bounds.right);
    b = std::min<int64_t>(b, bounds.bottom);
    if (l >= r || t >= b) return _QELZRECT{0, 0, 0, 0};
    return _QELZRECT{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
}

// The image rectangle moved inwards by the given margins (empty when nothing is left).
_QELZRECT Inset(const _QELZRECT& r, int32_t l, int32_t t, int32_t rr, int32_t b) {
    return Clip(int64_t(r.left) + l, int64_t(r.top) + t, int64_t(r.right) - rr, int64_t(r.bottom) - b, r);
}

// Unpacks a row of 12-bit pairs (p0 p1 p2) into width samples; a last single sample is the
// first of its pair. The bytes must extend two past the last whole pair.
void UnpackPairs(const uint8_t* p, bool littlePairs, uint16_t* out, int32_t width) {
    for (int32_t x = 0; x < width; x += 2, p += 3) {
        if (littlePairs) {
            out[x] = uint16_t((p[1] & 0x0F) << 8 | p[0]);
            if (x + 1 < width) out[x + 1] = uint16_t(p[2] << 4 | p[1] >> 4);
        } else {
            out[x] = uint16_t(p[0] << 4 | p[1] >> 4);
            if (x + 1 < width) out[x + 1] = uint16_t((p[1] & 0x0F) << 8 | p[2]);
        }
    }
}

void SetLevels(_QELZPIXEL64* max, uint16_t v) {
    if (max) *max = _QELZPIXEL64{v, v, v, v};
}

}  // namespace

QelEISInputBayerRAF::QelEISInputBayerRAF()
    : m_rectValid{0, 0, 0, 0},
      m_nRawOffset(-1),
      m_nRawLength(-1),
      m_bBigEndian(0),
      m_nRawOffset2(-1),
      m_nRawLength2(-1),
      m_nLayoutKind(-1),
      m_nCameraID(-1),
      m_nCompatibleCode(0),
      m_nCompressType(0),
      m_nMainBlack(0),
      m_nSecondBlack(0),
      m_bRotated(0),
      m_nColorAddress(0),
      m_nMaxStatus(2) {
    QelZTiffExifFuji reader;
    SetTiffExif(&reader);
}

QelEISInputBayerRAF::~QelEISInputBayerRAF() {
    Close();
    FreeBuffers();
    m_PackedRow.DeleteFunc();
    m_MainBlackList.DeleteFunc();
    m_SecondBlackList.DeleteFunc();
}

QelEImageServerInput* QelEISInputBayerRAF::NewMySelf() const { return new (std::nothrow) QelEISInputBayerRAF(); }

void QelEISInputBayerRAF::FreeBuffers() {
    m_MainLine.DeleteFunc();
    m_SecondLine.DeleteFunc();
    m_MainPacked.DeleteFunc();
    m_SecondPacked.DeleteFunc();
    m_MainCache.DeleteFunc();
    m_SecondCache.DeleteFunc();
}

int16_t QelEISInputBayerRAF::CloseInternal() {
    FreeBuffers();
    return 0;
}

int32_t QelEISInputBayerRAF::GetCFALayout() const {
    switch (m_nLayoutKind) {
        case 0: return 3;
        case 2: case 3: case 4: return 1;
        default: return 5;
    }
}

int32_t QelEISInputBayerRAF::GetAspectType() const { return m_nLayoutKind >= 2 ? 0 : 10; }

int16_t QelEISInputBayerRAF::GetPixelMaxValueStatus(double* factor) const {
    if (factor) *factor = 1.0;
    return int16_t(m_nMaxStatus);
}

int16_t QelEISInputBayerRAF::Open(QelZStorage* storage, _PIXEL_FORMAT format) {
    const int16_t st = QelEISInputBayerBase::Open(storage, format);
    if (st != 0) return st;
    if (m_bRotated) {
        if (QelEImageInfo* info = GetImageInfoPtr()) {
            info->SetOrientation(_ORIENTATION(6));
            info->SetRawOrientation(_ORIENTATION(6));
        }
    }
    return 0;
}

int16_t QelEISInputBayerRAF::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    m_nLayoutKind = -1;
    m_nMaxStatus = 2;
    m_rectValid = _QELZRECT{0, 0, 0, 0};
    FreeBuffers();
    m_PackedRow.DeleteFunc();
    m_MainBlackList.DeleteFunc();
    m_SecondBlackList.DeleteFunc();
    m_nMainBlack = m_nSecondBlack = 0;
    m_nColorAddress = 0;
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
    if (st != 0) return st;
    if (!info) return -1;
    const QelZTiffExif* model = info->GetConstTiffExif();
    if (!model || model->GetObjectType() != 70) return -1;
    const QelZTiffExifFuji* fuji = static_cast<const QelZTiffExifFuji*>(model);
    const PB* pb = fuji->GetPlaybackParam();
    const PB* xpb = fuji->GetExtPlaybackParam();
    if (!pb) return -1;

    m_nRawOffset = fuji->GetRawImageOffset();
    m_nRawLength = fuji->GetRawImageLength();
    m_nRawOffset2 = fuji->GetExtRawImageOffset();
    m_nRawLength2 = fuji->GetExtRawImageLength();
    m_nCompressType = fuji->GetCompressType();

    _PIXEL_FORMAT fmt;
    if (requested == TD::PF_DEFAULT)
        fmt = m_nRawOffset2 > 0 ? _PIXEL_FORMAT(47) : TD::PF_BAYER;
    else if (requested == TD::PF_GRAY16 || requested == TD::PF_BAYER)
        fmt = requested;
    else
        return -1;
    if (format) *format = fmt;

    m_nCameraID = fuji->GetCameraID();
    m_nCompatibleCode = uint32_t(fuji->GetCompatibleCodeID());
    const uint32_t code = m_nCompatibleCode;
    const uint32_t family = code & kFamilyMask;
    m_bRotated = 0;
    m_bBigEndian = 0;
    if (family == 0x383500) m_bBigEndian = m_bRotated = 1;

    int32_t w = pb->rawWidth, h = pb->rawHeight;
    const bool packedFamily = family == 0x535900 || family == 0x000200;
    const bool twoPlaneFamily = family == 0x000100 || family == 0x000300;
    if (packedFamily) {
        w = fuji->GetHS10HS11PixelsPerLine();
        h = fuji->GetHS10HS11LinesPerFrame();
        m_nRawOffset = fuji->GetHS10HS11RawDataOffset();
        m_nRawLength = fuji->GetHS10HS11RawDataBytes();
        QelZTiffExifTypeDefine::_TOPLEFTCOLOR colour;
        if (fuji->GetHS10HS11ColorID(&colour) == 0 && colour >= 0 && colour <= 3) m_nColorAddress = int32_t(colour);
        m_nCompressType = -1;
        m_bBigEndian = fuji->GetHS10HS11PackByteOrder() == 0;
    } else if (twoPlaneFamily) {
        m_nRawOffset = fuji->GetHS10HS11RawDataOffset();
        m_nRawLength = fuji->GetHS10HS11RawDataBytes();
        if (IsTwoPlaneCode(code)) {
            m_nRawOffset2 = fuji->GetHS10HS11ExtRawDataOffset();
            m_nRawLength2 = fuji->GetHS10HS11ExtRawDataBytes();
        }
        m_bBigEndian = fuji->GetHS10HS11PackByteOrder() == 0;
    }
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return -1;
    const _QELZRECT image{0, 0, w, h};
    if (imageRect) *imageRect = image;

    // Buffers (packed rows carry room for a cut-short last pair).
    const int32_t rowBytes = int32_t((12 * int64_t(w) + 7) / 8);
    if (packedFamily || twoPlaneFamily) {
        QelZBuffer<uint8_t>& packed = packedFamily ? m_PackedRow : m_MainPacked;
        if (!packed.NewFunc(rowBytes + 4, 1) || !m_MainLine.NewFunc(w, 1)) return -1;
        if (twoPlaneFamily && IsTwoPlaneCode(code) && (!m_SecondPacked.NewFunc(rowBytes + 4, 1) ||
                                                       !m_SecondLine.NewFunc(w, 1)))
            return -1;
    } else {
        if (m_nCompressType == 0 && m_nRawLength < int64_t(w) * h * 2) m_nCompressType = 1;
        if (fmt == 47 && (!m_MainLine.NewFunc(w, 1) || !m_SecondLine.NewFunc(w, 1))) return -1;
    }

    QelERawInfo raw;
    if (const QelERawInfo* had = GetRawInfo(info)) raw = *had;

    auto fujiWhiteBalance = [&]() {
        const uint16_t* as = pb->wb2FF0;
        if (as[0] && as[2]) {
            raw.m_WBCamera.m_bValid = true;
            raw.m_WBCamera.m_dGainR = double(as[1]) / as[0];
            raw.m_WBCamera.m_dGainB = double(as[3]) / as[2];
        }
        if (!QelZGlobalFlags::m_bRAFWBCorrection) return;
        struct Preset {
            const uint16_t* levels;
            int32_t slot;
            bool temperature;
            double kelvin, delta;
        } const presets[] = {
            {pb->wb2000, QelERawInfo::WB_SLOT_AUTO, false, 0, 0},
            {pb->wb2100, QelERawInfo::WB_SLOT_FINE, true, 5000, 0.003},
            // The cloudy levels serve the cloudy slot.
            {pb->wb2200, QelERawInfo::WB_SLOT_CLOUDY, true, 6000, -10.0},
            {pb->wb2400, QelERawInfo::WB_SLOT_TUNGSTEN, true, 3200, 0.0},
        };
        for (const Preset& p : presets) {
            const int32_t g = int32_t(p.levels[0]) + p.levels[2];
            if (g == 0) continue;
            QelERawInfoWB& wb = raw.m_WBPreset[p.slot].m_WB;
            wb.m_bValid = true;
            wb.m_dGainR = 2.0 * p.levels[1] / g;
            wb.m_dGainB = 2.0 * p.levels[3] / g;
            if (p.temperature) {
                wb.m_dKelvin = p.kelvin;
                wb.m_dDeltaUV = p.delta;
            }
        }
    };

    if (family == 0x383500) {
        const int64_t left = 2 * int64_t(pb->areaTop) - 3, top = pb->areaLeft / 2 + 6;
        m_rectValid = Clip(left, top, left + 2 * int64_t(pb->areaHeight), top + pb->areaWidth / 2, image);
        const _QELZRECT active = Inset(image, 36, 28, 34, 25);
        SetImageActiveRect(&active);
        raw.m_bValidBrightnessGain = true;
        raw.m_dBrightnessGain = 1.0;
        SetLevels(max, 3723);
        raw.m_bValidOBLevel = true;
        for (uint16_t& v : raw.m_nOBLevel) v = 127;
        const uint16_t* as = pb->wb2FF0;
        if (as[0] && as[2]) {
            raw.m_WBCamera.m_bValid = true;
            raw.m_WBCamera.m_dGainR = 0.91 * as[1] / as[0];
            raw.m_WBCamera.m_dGainB = 0.92 * as[3] / as[2];
        }
    } else if (family == 0x392000 || family == 0x392200) {
        const int64_t left = int64_t(pb->areaLeft) + 1, top = int64_t(pb->areaTop) + 1;
        m_rectValid = Clip(left, top, left + pb->areaWidth, top + pb->areaHeight, image);
        const _QELZRECT active = Inset(image, 36, 4, 36, 4);
        SetImageActiveRect(&active);
        SetLevels(max, 15553);
        raw.m_bValidOBLevel = true;
        for (uint16_t& v : raw.m_nOBLevel) v = 0;
        fujiWhiteBalance();
    } else if (family == 0x392600) {
        const int64_t left = pb->areaLeft, top = pb->areaTop;
        m_rectValid = Clip(left, top, left + pb->areaWidth, top + pb->areaHeight, image);
        const _QELZRECT active = Inset(image, 68, 0, 68, 0);
        SetImageActiveRect(&active);
        SetLevels(max, 16054);
        raw.m_bValidOBLevel = true;
        for (uint16_t& v : raw.m_nOBLevel) v = 512;
        const int32_t iso = model->GetExifISOSpeedRatings();
        if (iso > 399) {
            raw.m_bValidHighISONR1 = true;
            raw.m_nHighISONR1 = std::max<int32_t>(0, std::min<int64_t>(256, int64_t(256) * iso / 2000));
        }
        if (iso > 800) {
            raw.m_bValidHighISONR2 = true;
            raw.m_nHighISONR2 = std::max<int32_t>(0, std::min<int64_t>(256, int64_t(256) * iso / 2666));
        }
        fujiWhiteBalance();
    } else if (packedFamily || twoPlaneFamily) {
        m_rectValid = image;
        auto opticalBlack = [&](uint16_t fallback) {
            QelZBuffer<uint32_t> ob;
            raw.m_bValidOBLevel = true;
            const bool ok = fuji->GetHS10HS11OpticalBlack(&ob) == 0 && ob.GetCount() >= 4;
            for (int i = 0; i < 4; ++i) raw.m_nOBLevel[i] = ok ? uint16_t(std::min<uint32_t>(ob.GetData()[i], 65535)) : fallback;
        };
        const int64_t left = pb->areaLeft, top = pb->areaTop;
        if (family == 0x535900) {
            m_rectValid = Clip(8, 3, 3656, 2739, image);
            SetImageActiveRect(&image);
            SetLevels(max, 4095);
            opticalBlack(0);
        } else if (family == 0x000200) {
            m_rectValid = Clip(left, top, left + pb->areaWidth, top + pb->areaHeight, image);
            SetImageActiveRect(&image);
            SetLevels(max, 4095);
            opticalBlack(256);
        } else if (IsOnePlaneDualCode(code)) {
            m_rectValid = Clip(left, top + 1, left + pb->areaWidth, top + 1 + pb->areaHeight, image);
            const _QELZRECT active = Inset(image, 35, 0, 33, 0);
            SetImageActiveRect(&active);
            SetLevels(max, 4095);
            opticalBlack(256);
        } else if (IsTwoPlaneCode(code)) {
            m_rectValid = Clip(left, top, left + pb->areaWidth, top + pb->areaHeight, image);
            const _QELZRECT active = Inset(image, 35, 0, 33, 0);
            SetImageActiveRect(&active);
            SetLevels(max, 4095);
            auto blacks = [](int16_t status, QelZBuffer<uint32_t>* list, int32_t* first) {
                if (status != 0 || list->GetCount() < 1) {
                    if (!list->NewFunc(1, 1)) return false;
                    list->GetData()[0] = 256;
                }
                *first = int32_t(std::min<uint32_t>(list->GetData()[0], 65535));
                return true;
            };
            if (!blacks(fuji->GetHS10HS11OpticalBlack(&m_MainBlackList), &m_MainBlackList, &m_nMainBlack) ||
                !blacks(fuji->GetHS10HS11ExtOpticalBlack(&m_SecondBlackList), &m_SecondBlackList, &m_nSecondBlack))
                return -1;
        }
        raw.m_bValidBrightnessGain = true;
        raw.m_dBrightnessGain = 1.0;
        if (family != 0x535900) {
            double g1 = 1.0, g2 = 1.0;
            if (fuji->GetHS10HS11CustomColorGain(&g1, &g2) != 0) {
                g1 = g2 = 1.0;
                fuji->GetHS10HS11AutoColorGain(&g1, &g2);
            }
            raw.m_WBCamera.m_bValid = true;
            raw.m_WBCamera.m_dGainR = g1;
            raw.m_WBCamera.m_dGainB = g2;
            double a = 0, b = 0, c = 0, d = 0;
            if (fuji->GetHS10HS11IndividualColorGain(&a, &b, &c, &d) == 0) {
                QelERawInfoWB& wb = raw.m_WBPreset[QelERawInfo::WB_SLOT_FINE].m_WB;
                wb.m_bValid = true;
                wb.m_dGainR = c;
                wb.m_dGainB = d;
                wb.m_dKelvin = 6500;
                wb.m_dDeltaUV = 0.0;
            }
        }
        // Lens data.
        QelZBuffer<_QELZVECTOR2> points;
        int32_t n = 0;
        if (fuji->GetHS10HS11LensDistortionRatio(&points, &n) == 0) {
            bool ok = true;
            for (int32_t i = 0; i < points.GetCount(); ++i) {
                _QELZVECTOR2& p = points.GetData()[i];
                // A point whose divisor is zero makes no curve.
                if (!(p.y + 1.0 != 0.0)) ok = false;
                else p.x = p.x / (p.y + 1.0);
            }
            QelZCnvPolyLine curve;
            if (ok && curve.SetPoint(points.GetData(), points.GetCount(), 1) == 0 && curve.GetPointNum() > 1 &&
                2 * int64_t(n) > 0) {
                raw.m_LensDistortionCurve = curve;
                raw.m_dLensDistortionLength = 2.0 * n;
                raw.m_bLensDistortionFlag1 = raw.m_bLensDistortionFlag2 = raw.m_bValidLensDistortion = true;
            } else {
                raw.m_LensDistortionCurve.SetPoint(nullptr, 0, 0);
                raw.m_dLensDistortionLength = 0;
                raw.m_bLensDistortionFlag1 = raw.m_bLensDistortionFlag2 = raw.m_bValidLensDistortion = false;
            }
        }
        QelZCnvPolyLine cr, cb;
        if (fuji->GetHS10HS11ChromaticAberrationRatio(&cr, &cb) == 0) {
            raw.m_RBLens.m_CurveR = cr;
            raw.m_RBLens.m_CurveB = cb;
            raw.m_RBLens.m_bValid = true;
        }
        QelZCnvPolyLine ill;
        if (fuji->GetHS10HS11LensRelativeIllumination(&ill) == 0) {
            raw.m_ShadSensor.m_Curve[0] = ill;
            raw.m_ShadSensor.m_bSingleCurve = true;
            raw.m_ShadSensor.m_bValid = true;
        }
    }

    // Common steps.
    raw.m_bValidVirticalTMC = true;
    raw.m_nVirticalTMC1 = raw.m_nVirticalTMC2 = 0;
    if (xpb && !twoPlaneFamily) {
        const double pg = (double(pb->wb2100[0]) + pb->wb2100[2]) / 2, xg = (double(xpb->wb2100[0]) + xpb->wb2100[2]) / 2;
        const double pr = pb->wb2100[1], pbl = pb->wb2100[3], xr = xpb->wb2100[1], xb = xpb->wb2100[3];
        // Levels of zero give no ratio.
        if (pg > 0 && xg > 0 && pr > 0 && pbl > 0) {
            QelERawInfoWB& wb = raw.m_WBPreset[QelERawInfo::WB_SLOT_SECONDARY_PIXELS].m_WB;
            wb.m_bValid = true;
            wb.m_dGainR = (xr / xg) / (pr / pg);
            wb.m_dGainB = (xb / xg) / (pbl / pg);
        }
    }
    if (family == 0x392600) {
        double gain = 1.0;
        if (fuji->GetDynamicRangeSetting() == 4) {
            const int32_t v = fuji->GetDynamicRangeSettingValue();
            gain = v == 200 ? 2.0 : v == 400 ? 4.0 : 1.0;
        }
        raw.m_bValidBrightnessGain = true;
        raw.m_dBrightnessGain = gain;
    } else {
        bool wide = false;
        auto factor = [&](double f) {
            raw.m_dDRangeFactor = f;
            raw.m_bValidDRangeFactor = true;
        };
        switch (fuji->GetDynamicRangeSetting()) {
            case 1: factor(2.3), wide = true; break;
            case 2: factor(4.0), wide = true; break;
            case 0: wide = true; break;
            case 4: {
                const int32_t v = fuji->GetDynamicRangeSettingValue();
                if (v <= 0) wide = true;
                else if (v == 100) factor(1.0);
                else factor(v / 100.0), wide = true;
                break;
            }
            default: break;
        }
        const double eg = pb->exposureGain;
        const double xeg = xpb ? xpb->exposureGain : 0.0;
        if (code == 0xFF000102 || code == 0xFF000305) {
            raw.m_dBrightnessGain = eg;
            raw.m_nSRLevel = max ? *max : _QELZPIXEL64{4095, 4095, 4095, 4095};
            if (0.78 * xeg > eg) {
                auto scale = [](uint16_t v) {
                    const double s = std::floor(0.78 * v + 1e-10);
                    return uint16_t(s < 0 ? 0 : s > 65535 ? 65535 : s);
                };
                raw.m_nSRLevel.b = scale(raw.m_nSRLevel.b);
                raw.m_nSRLevel.g = scale(raw.m_nSRLevel.g);
                raw.m_nSRLevel.r = scale(raw.m_nSRLevel.r);
            }
            QelERawInfoWBPreset& p = raw.m_WBPreset[QelERawInfo::WB_SLOT_SECONDARY_PIXELS];
            // A main gain of zero gives no ratio.
            if (eg != 0) {
                p.m_dBrightnessGain = xeg / eg;
                p.m_bValidBrightnessGain = true;
            }
            raw.m_bDualPixelSensor = true;
            raw.m_bDualPixelBinned = false;
            if (0.8 * xeg > 1) factor(0.8 * xeg);
        } else if (code == 0xFF000103 || code == 0xFF000306) {
            raw.m_dBrightnessGain = eg;
            raw.m_nSRLevel = max ? *max : _QELZPIXEL64{4095, 4095, 4095, 4095};
            raw.m_WBPreset[QelERawInfo::WB_SLOT_SECONDARY_PIXELS].m_dBrightnessGain = 1.0;
            raw.m_WBPreset[QelERawInfo::WB_SLOT_SECONDARY_PIXELS].m_bValidBrightnessGain = true;
            raw.m_bDualPixelSensor = true;
            raw.m_dDualPixelScale = 0.70915;
        } else if (IsOnePlaneDualCode(code)) {
            double g = eg;
            raw.m_bDualPixelSensor = true;
            raw.m_bDualPixelBinned = false;
            if (g > 1) factor(g);
            if (g <= 1.2) {
                m_nMaxStatus = 1;
                SetLevels(max, 3200);
                g = g * 3200 / 4095;
            }
            raw.m_dBrightnessGain = g;
        } else if (family == 0x000200) {
            raw.m_dBrightnessGain = eg;
            raw.m_bDualPixelBinned = false;
            if (0.8 * eg > 1) factor(0.8 * eg);
        } else {
            const bool noSecond = !xpb || m_nRawOffset2 == 0 || m_nRawLength2 == 0;
            raw.m_dBrightnessGain = wide && noSecond ? 4.0 : 1.0;
        }
        raw.m_bValidBrightnessGain = true;
    }

    // The layout kind.
    const uint8_t* lb = pb->layoutCode;
    if (m_nCameraID == 3 || m_nCameraID == 12 || (lb[0] == 0 && lb[1] == 1 && lb[2] == 2 && lb[3] == 1))
        m_nLayoutKind = 0;
    else if (lb[0] == 0x80 && lb[1] == 0x81 && lb[2] == 0x82 && lb[3] == 0x83)
        m_nLayoutKind = 1;
    else if (packedFamily || IsOnePlaneDualCode(code))
        m_nLayoutKind = 2;
    else if (code == 0xFF000102 || code == 0xFF000305)
        m_nLayoutKind = 4;
    else if (code == 0xFF000103 || code == 0xFF000306)
        m_nLayoutKind = 3;
    else
        return -1;

    st = SetRawInfo(info, raw);
    if (st != 0) {
        m_nLayoutKind = -1;
        return st;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Rows

int16_t QelEISInputBayerRAF::ReadLine(QelZStorage* storage, int32_t offset, uint16_t* dst, int32_t count) {
    if (!storage || !dst || count < 0) return -1;
    int16_t st = QelZStorageTools::SeekStorage(storage, offset, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    if (int64_t(count) * 2 > INT32_MAX) return -1;
    st = QelZStorageTools::ReadStorage(storage, dst, count * 2);
    if (st != 0) return st;
    if (m_bBigEndian)
        for (int32_t i = 0; i < count; ++i) dst[i] = Swap16(dst[i]);
    return 0;
}

int16_t QelEISInputBayerRAF::ReadLine(uint16_t* dst, const uint16_t* src, int32_t count) const {
    if (m_bBigEndian)
        for (int32_t i = 0; i < count; ++i) dst[i] = Swap16(src[i]);
    else
        std::memcpy(dst, src, size_t(count) * 2);
    return 0;
}

int16_t QelEISInputBayerRAF::ReadLine_Bytes(QelZStorage* storage, int32_t offset, uint8_t* buf, int32_t bytes,
                                            int32_t groups) {
    if (!storage || !buf || bytes < 0 || groups < 0 || int64_t(groups) * 4 > bytes) return -1;
    int16_t st = QelZStorageTools::SeekStorage(storage, offset, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    st = QelZStorageTools::ReadStorage(storage, buf, bytes);
    if (st != 0) return st;
    if (!m_bBigEndian)
        for (int32_t g = 0; g < groups; ++g) std::reverse(buf + 4 * g, buf + 4 * g + 4);
    return 0;
}

int16_t QelEISInputBayerRAF::ReadPackedRow(QelZStorage* storage, int32_t offset, bool littlePairs,
                                           QelZBuffer<uint8_t>& packed, uint16_t* unpacked, int32_t width,
                                           int32_t y) {
    const int32_t b = int32_t((12 * int64_t(width) + 7) / 8);
    if (!packed.GetData() || packed.GetCount() < b + 4 || !unpacked) return -1;
    const int32_t at = Position(int64_t(offset) + int64_t(y) * b);
    if (at < 0) return -1;
    std::memset(packed.GetData() + b, 0, 4);
    const int16_t st = ReadLine_Bytes(storage, at, packed.GetData(), b, b / 4);
    if (st != 0) return st;
    UnpackPairs(packed.GetData(), littlePairs, unpacked, width);
    return 0;
}

int16_t QelEISInputBayerRAF::DecompressPlane(QelZStorage* storage, int32_t offset, int32_t length, int32_t width,
                                             int32_t height, QelZBuffer<uint16_t>* cache) {
    const int64_t samples = int64_t(width) * height;
    const int64_t coded = int64_t(length) - 4;
    // The coded bytes lie in the file, and the plane they claim is bounded by them before
    // anything is allocated.
    if (coded <= 0 || samples <= 0 || samples * 2 > INT32_MAX) return -1;
    if (int64_t(offset) + length > storage->GetLength()) return -1;
    if (samples * 2 > coded * kMaxBz2Expansion) return -1;
    const int32_t at = Position(int64_t(offset) + 4);
    if (at < 0) return -1;
    if (QelZStorageTools::SeekStorage(storage, at, QelZStorage::FROM_BEGIN) != 0) return -1;
    if (!cache->NewFunc(int32_t(samples), 1)) return -1;
    QelZBz2Decompress bz;
    if (bz.Decompress(*storage, int32_t(coded), cache->GetData(), int32_t(samples * 2)) != 0) {
        cache->DeleteFunc();
        return -1;
    }
    return 0;
}

int16_t QelEISInputBayerRAF::FillBz2Caches(QelZStorage* storage, int32_t width, int32_t height) {
    if (m_MainCache.GetData()) return 0;
    int16_t st = DecompressPlane(storage, m_nRawOffset, m_nRawLength, width, height, &m_MainCache);
    if (st == 0 && m_nRawLength2 >= 1)
        st = DecompressPlane(storage, m_nRawOffset2, m_nRawLength2, width, height, &m_SecondCache);
    if (st != 0) {
        m_MainCache.DeleteFunc();
        m_SecondCache.DeleteFunc();
        return -1;
    }
    return 0;
}

int16_t QelEISInputBayerRAF::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format,
                                             const QelZRect& imageRect, const QelZRect& readRect,
                                             const _QELZPIXEL64&, const _QELZPIXEL64&, int32_t y) {
    if (m_nRawOffset < 1 || m_nRawLength < 1 || m_nLayoutKind == -1) return -1;
    const int32_t n = readRect.right - readRect.left;
    const int32_t x0 = readRect.left - imageRect.left;
    const int32_t width = imageRect.right - imageRect.left;
    const int32_t height = imageRect.bottom - imageRect.top;
    if (!storage || n <= 0 || x0 < 0 || int64_t(x0) + n > width || y < 0 || y >= height) return -1;
    const uint32_t code = m_nCompatibleCode;
    const uint32_t family = code & kFamilyMask;
    const bool plain = family != 0x535900 && family != 0x000200 && family != 0x000100 && family != 0x000300;
    const bool two = format == 47;
    uint16_t* dst = static_cast<uint16_t*>(out);

    if (!dst) {
        if (plain && m_nCompressType == 1) {
            if (FillBz2Caches(storage, width, height) != 0) return -1;
            if (two && (!m_MainLine.GetData() || !m_SecondLine.GetData() || m_nRawOffset2 < 1 || m_nRawLength2 < 1))
                return -3;
        }
        return 0;
    }

    if (family == 0x535900 || family == 0x000200) {
        if (family == 0x535900 && code != 0xFF535901) return -1;
        if (!m_PackedRow.GetData() || !m_MainLine.GetData()) return -1;
        const int16_t st = ReadPackedRow(storage, m_nRawOffset, family == 0x000200, m_PackedRow, m_MainLine.GetData(),
                                         width, y);
        if (st != 0) return st;
        std::memcpy(dst, m_MainLine.GetData() + x0, size_t(n) * 2);
        return 0;
    }
    if (family == 0x000100 || family == 0x000300) {
        if (!m_MainPacked.GetData() || !m_MainLine.GetData()) return -1;
        if (two) {
            storage->SetFileReadPattern(0, kReadHintBytes, 0);
            if (!m_SecondPacked.GetData() || !m_SecondLine.GetData() || m_nRawOffset2 < 1 || m_nRawLength2 < 1 ||
                !IsTwoPlaneCode(code))
                return -1;
            int16_t st = ReadPackedRow(storage, m_nRawOffset, true, m_MainPacked, m_MainLine.GetData(), width, y);
            if (st != 0) return st;
            st = ReadPackedRow(storage, m_nRawOffset2, true, m_SecondPacked, m_SecondLine.GetData(), width, y);
            if (st != 0) return st;
            const uint16_t* a = m_MainLine.GetData() + x0;
            const uint16_t* b = m_SecondLine.GetData() + x0;
            for (int32_t i = 0; i < n; ++i) {
                dst[3 * i] = uint16_t(std::max<int32_t>(0, int32_t(a[i]) - m_nMainBlack));
                dst[3 * i + 1] = uint16_t(std::max<int32_t>(0, int32_t(b[i]) - m_nSecondBlack));
            }
            return 0;
        }
        if (!IsOnePlaneDualCode(code)) return -1;
        const int16_t st = ReadPackedRow(storage, m_nRawOffset, true, m_MainPacked, m_MainLine.GetData(), width, y);
        if (st != 0) return st;
        std::memcpy(dst, m_MainLine.GetData() + x0, size_t(n) * 2);
        return 0;
    }

    const int64_t first = int64_t(y) * width + x0;
    if (m_nCompressType == 0) {
        const int32_t at = Position(int64_t(m_nRawOffset) + 2 * first);
        if (at < 0) return -1;
        if (!two) return ReadLine(storage, at, dst, n);
        storage->SetFileReadPattern(0, kReadHintBytes, 0);
        if (!m_MainLine.GetData() || !m_SecondLine.GetData() || m_nRawOffset2 < 1 || m_nRawLength2 < 1) return -1;
        const int32_t at2 = Position(int64_t(m_nRawOffset2) + 2 * first);
        if (at2 < 0) return -1;
        int16_t st = ReadLine(storage, at, m_MainLine.GetData(), n);
        if (st != 0) return st;
        st = ReadLine(storage, at2, m_SecondLine.GetData(), n);
        if (st != 0) return st;
        for (int32_t i = 0; i < n; ++i) {
            dst[3 * i] = m_MainLine.GetData()[i];
            dst[3 * i + 1] = m_SecondLine.GetData()[i];
        }
        return 0;
    }
    if (m_nCompressType == 1) {
        if (FillBz2Caches(storage, width, height) != 0) return -1;
        if (!two) return ReadLine(dst, m_MainCache.GetData() + first, n);
        if (!m_MainLine.GetData() || !m_SecondLine.GetData() || m_nRawOffset2 < 1 || m_nRawLength2 < 1) return -3;
        if (!m_SecondCache.GetData()) return -2;
        ReadLine(m_MainLine.GetData(), m_MainCache.GetData() + first, n);
        ReadLine(m_SecondLine.GetData(), m_SecondCache.GetData() + first, n);
        for (int32_t i = 0; i < n; ++i) {
            dst[3 * i] = m_MainLine.GetData()[i];
            dst[3 * i + 1] = m_SecondLine.GetData()[i];
        }
        return 0;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Sub-images and recognition

QelZObjContainer<QelEImageServer> QelEISInputBayerRAF::CreateSubImageISInternal(QelZStorage* storage,
                                                                                const QelZTiffExif* model,
                                                                                _SUBIMAGE_KIND kind, int32_t pyramid) {
    QelZObjContainer<QelEImageServer> result =
        QelEISInputBayerBase::CreateSubImageISInternal(storage, model, kind, pyramid);
    if (result.Get() || !(kind & 0xF00700) || !model || model->GetObjectType() != 70) return result;
    const int32_t offset = static_cast<const QelZTiffExifFuji*>(model)->GetScreennailJpegOffset();
    if (offset < 0) return result;
    QelEImageServer* node =
        CreateSubImageISFromJPEG(storage, QelZTiffExif::ConvOrientation(model->GetOrientation(0), 1), offset, pyramid);
    if (node) result = QelZObjContainer<QelEImageServer>(node);
    return result;
}

QelZFileFormatChecker* QelEISInputBayerRAF::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerRAF();
}

QelZString QelEISInputBayerRAF::ZizuvoroGetFileExtSelf() const { return QelZString("RAF"); }

bool QelEISInputBayerRAF::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(16);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 16);
    return QelZTiffExifFuji::PreCheckRAF(head) == 0;
}

bool QelEISInputBayerRAF::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifFuji reader;
    int32_t n = -1;
    if (reader.IsValidRAF(&storage, &n) != 0) return false;
    value = uint64_t(int64_t(n));
    return true;
}
