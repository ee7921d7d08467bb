// QelERawInfo: what a camera raw input tells the rest of the engine beyond the pixels: white
// balance and white-balance presets, colour matrices and colour spaces, black levels, tone,
// picture settings, lens, shading and noise data, and a few texts. Every raw input fills one while
// it opens a file and attaches it to its node's image info (QelEImageInfo::SetRawInfo stores a
// copy); readers never change an attached record.
//
// A plain value type with deep copy: every member owns its data. Most items are a validity flag
// followed by the value; a value counts only when its flag is set, and the constructor leaves
// every flag cleared.
#pragma once

#include <cstdint>

#include "qelz/colour/QelZColorNonlinear.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/rawcodec/QelZPixelDefects.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMatrixN.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

// A white balance: red and blue multipliers relative to green, and the colour temperature and
// deviation from the locus it stands for (0 K and -10.0 when not given). Both gains zero with a
// nonzero temperature: the balance is given by temperature.
struct QelERawInfoWB {
    bool m_bValid = false;
    double m_dGainR = 1.0;
    double m_dGainB = 1.0;
    double m_dKelvin = 0.0;
    double m_dDeltaUV = -10.0;
};

// A camera white-balance preset with the green level of that preset.
struct QelERawInfoWBPreset {
    QelERawInfoWB m_WB;
    bool m_bValidBrightnessGain = false;
    double m_dBrightnessGain = 1.0;
};

// A colour space: 0 sRGB, 1 Adobe RGB, 100 another space named by m_strName.
struct QelERawInfoCS {
    bool m_bValid = false;
    int32_t m_nColorSpace = -1;
    QelZString m_strName;
};

// A 3 x 3 camera colour matrix, row-major.
struct QelERawInfoCM {
    QelERawInfoCM() noexcept {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m_Matrix[r][c] = r == c ? 1.0 : 0.0;
    }
    bool m_bValid = false;
    double m_Matrix[3][3];
};

struct QelERawInfoToneRGB {
    bool m_bValid = false;
    QelZColorNonlinear m_Nonlinear;
};

// Relative illumination by radius: red, green, blue (only the first when m_bSingleCurve).
struct QelERawInfoShad {
    bool m_bValid = false;
    bool m_bSingleCurve = false;
    QelZCnvPolyLine m_Curve[3];
};

// Red and blue magnification by radius.
struct QelERawInfoRB {
    bool m_bValid = false;
    QelZCnvPolyLine m_CurveR;
    QelZCnvPolyLine m_CurveB;
};

// Distortion curves (radius, relative radial displacement), one per coefficient set.
struct QelERawInfoDistortion {
    bool m_bValid = false;
    QelZBuffer<_QELZVECTOR2> m_Points1;
    QelZBuffer<_QELZVECTOR2> m_Points2;
};

// Four groups of gain maps (one matrix per channel), each applying at the white balance
// (red gain, blue gain) of its reference point.
struct QelERawInfoSpatialGain {
    bool m_bValid = false;
    QelZMatrixN m_Gain[4][3];
    double m_dRefPoint[4][2] = {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
};

class QelERawInfo : public QelZObjContents {
public:
    // Number of slots of the preset, colour-space, colour-matrix, tone and extended-matrix tables.
    static constexpr int32_t kWBPresetSlots = 12;
    static constexpr int32_t kCSSlots = 4;
    static constexpr int32_t kCMSlots = 11;
    static constexpr int32_t kToneRGBSlots = 3;
    static constexpr int32_t kCMExtSlots = 3;

    // White-balance preset slots by meaning.
    enum WBPresetSlot : int32_t {
        WB_SLOT_FINE = 0,
        WB_SLOT_CLOUDY = 1,
        WB_SLOT_SHADY = 2,
        WB_SLOT_FLUORESCENT_DAYLIGHT = 3,
        WB_SLOT_FLUORESCENT_DAYTIMEWHITE = 4,
        WB_SLOT_FLUORESCENT_WHITE = 5,
        WB_SLOT_TUNGSTEN = 6,
        WB_SLOT_FLASH = 7,
        WB_SLOT_AUTO = 8,
        WB_SLOT_GRAY = 9,
        WB_SLOT_ABSOLUTE = 10,
        WB_SLOT_SECONDARY_PIXELS = 11,
    };
    // Colour-space slots.
    enum CSSlot : int32_t { CS_SLOT_EXIF = 0, CS_SLOT_DEVELOPED = 1, CS_SLOT_INPUT_PROFILE = 2, CS_SLOT_OTHER_PROFILE = 3 };
    // The colour-matrix slot of the first DNG calibration illuminant.
    static constexpr int32_t kCMSlotDNGCalib1 = 10;

    // The white-balance method name of a preset slot, or null for a slot without one (11, or
    // outside the table).
    static const char* GetWBPresetMethodName(int32_t slot) noexcept;
    // The slot serving a white-balance method name, or -1.
    static int32_t GetWBPresetSlot(const char* methodName) noexcept;

    QelERawInfo();
    // Deep copies of every own field; the shared-object part starts fresh (copy) or keeps its
    // own state (assignment).
    QelERawInfo(const QelERawInfo& src);
    QelERawInfo& operator=(const QelERawInfo& src);
    ~QelERawInfo() override;

    bool m_bValidPixelDefects;
    QelZPixelDefects m_PixelDefects;
    bool m_bValidVirticalTMC;
    int32_t m_nVirticalTMC1;
    int32_t m_nVirticalTMC2;
    // A flagged 64-bit value kept ahead of the brightness gain; only developed-image inputs set it.
    bool m_bValidDevelopOffset;
    int64_t m_nDevelopOffset;
    bool m_bValidBrightnessGain;
    double m_dBrightnessGain;
    QelERawInfoWB m_WBCamera;
    QelERawInfoWBPreset m_WBPreset[kWBPresetSlots];
    bool m_bValidDRangeFactor;
    double m_dDRangeFactor;
    _QELZPIXEL64 m_nSRLevel;
    QelERawInfoWB m_WBAsShotNeutral;
    bool m_bValidOBLevel;
    uint16_t m_nOBLevel[4];
    QelERawInfoCS m_CS[kCSSlots];
    QelERawInfoCM m_CM[kCMSlots];
    QelERawInfoWB m_WBCalib1;
    QelERawInfoCM m_CMCalib2;
    QelERawInfoWB m_WBCalib2;
    QelERawInfoCM m_CMReference;
    QelERawInfoWB m_WBReference;
    bool m_bValidToneCurve;
    QelZCnvPolyLine m_ToneCurve;
    QelERawInfoToneRGB m_ToneRGB[kToneRGBSlots];
    bool m_bValidCameraSaturation;
    int32_t m_nCameraSaturation;
    QelERawInfoCM m_CMExt[kCMExtSlots];
    bool m_bValidCameraSharpness;
    int32_t m_nCameraSharpness;
    bool m_bValidCameraContrast;
    int32_t m_nCameraContrast;
    QelERawInfoShad m_ShadCamera;  // the lens's shading
    QelERawInfoShad m_ShadSensor;  // the sensor's shading
    QelERawInfoRB m_RBCamera;      // the camera lens's lateral chromatic aberration
    QelERawInfoRB m_RBLens;        // magnification curves from a maker note's lens data
    QelERawInfoDistortion m_Distortion;
    bool m_bValidLensDistortion;
    QelZCnvPolyLine m_LensDistortionCurve;
    double m_dLensDistortionLength;
    bool m_bLensDistortionFlag1;
    bool m_bLensDistortionFlag2;
    bool m_bValidOpticalCenter;
    double m_dOpticalCenterX;
    double m_dOpticalCenterY;
    bool m_bValidCameraCNRLevel;
    int32_t m_nCameraCNRLevel;
    bool m_bValidLongExposureNR;
    int32_t m_nLongExposureNRMode;
    double m_dLongExposureNR1;
    double m_dLongExposureNR2;
    double m_dLongExposureNR3;
    // The develop factors: 1.5, 1.2 and the ISO speed / 100 as the raw base fills them.
    bool m_bValidNoiseModel;
    double m_dNoiseModel1;
    double m_dNoiseModel2;
    double m_dISOFactor;
    int32_t m_nUserCommentState;
    QelZString m_strUserComment;
    QelZString m_strCameraModel;
    bool m_bNoCameraName;
    bool m_bValidSensorSize;
    double m_dSensorWidth;
    double m_dSensorHeight;
    bool m_bValidHighISONR1;
    int32_t m_nHighISONR1;
    bool m_bValidHighISONR2;
    int32_t m_nHighISONR2;
    bool m_bValidShadowCorrectTbl;
    QelZBuffer<QelZBuffer<uint8_t>> m_ShadowCorrectTbl;
    int32_t m_nOrientation;
    bool m_bDynamicNRDefault;
    bool m_bDualPixelSensor;
    bool m_bDualPixelBinned;
    double m_dDualPixelScale;
    QelERawInfoSpatialGain m_SpatialGain;
    bool m_bValidColorLimitCalib;
    double m_dColorLimitCalib[4];
    double m_dColorLimitVector[3];
    // The level-scale record: seven factors, 1.0 each.
    double m_dLevelScale[7];
};
