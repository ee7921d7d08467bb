#include "qele/raw/QelERawInfo.h"

#include <cstring>

namespace {

// The white-balance method of each preset slot, by slot (slot 11 has none).
const char* const kWBPresetMethod[QelERawInfo::kWBPresetSlots] = {
    "WB_C_FINE",
    "WB_C_CLOUDY",
    "WB_C_SHADY",
    "WB_C_FLUORESCENT_DAYLIGHT",
    "WB_C_FLUORESCENT_DAYTIMEWHITE",
    "WB_C_FLUORESCENT_WHITE",
    "WB_C_TUNGSTEN",
    "WB_C_FLASH",
    "WB_C_AUTO",
    "WB_C_GRAY",
    "WB_C_ABSOLUTE",
    nullptr,
};

}  // namespace

const char* QelERawInfo::GetWBPresetMethodName(int32_t slot) noexcept {
    if (slot < 0 || slot >= kWBPresetSlots) return nullptr;
    return kWBPresetMethod[slot];
}

int32_t QelERawInfo::GetWBPresetSlot(const char* methodName) noexcept {
    if (!methodName) return -1;
    for (int32_t i = 0; i < kWBPresetSlots; ++i)
        if (kWBPresetMethod[i] && std::strcmp(kWBPresetMethod[i], methodName) == 0) return i;
    return -1;
}

QelERawInfo::QelERawInfo()
    : m_bValidPixelDefects(false),
      m_bValidVirticalTMC(false),
      m_nVirticalTMC1(0),
      m_nVirticalTMC2(0),
      m_bValidDevelopOffset(false),
      m_nDevelopOffset(0),
      m_bValidBrightnessGain(false),
      m_dBrightnessGain(1.0),
      m_bValidDRangeFactor(false),
      m_dDRangeFactor(1.0),
      m_nSRLevel{0, 0, 0, 65535},
      m_bValidOBLevel(false),
      m_nOBLevel{0, 0, 0, 0},
      m_bValidToneCurve(false),
      m_bValidCameraSaturation(false),
      m_nCameraSaturation(-1),
      m_bValidCameraSharpness(false),
      m_nCameraSharpness(-1),
      m_bValidCameraContrast(false),
      m_nCameraContrast(-1),
      m_bValidLensDistortion(false),
      m_dLensDistortionLength(0.0),
      m_bLensDistortionFlag1(false),
      m_bLensDistortionFlag2(false),
      m_bValidOpticalCenter(false),
      m_dOpticalCenterX(0.5),
      m_dOpticalCenterY(0.5),
      m_bValidCameraCNRLevel(false),
      m_nCameraCNRLevel(0),
      m_bValidLongExposureNR(false),
      m_nLongExposureNRMode(0),
      m_dLongExposureNR1(1.0),
      m_dLongExposureNR2(0.0),
      m_dLongExposureNR3(0.0),
      m_bValidNoiseModel(false),
      m_dNoiseModel1(1.0),
      m_dNoiseModel2(1.0),
      m_dISOFactor(1.0),
      m_nUserCommentState(-1),
      m_bNoCameraName(false),
      m_bValidSensorSize(false),
      m_dSensorWidth(0.0),
      m_dSensorHeight(0.0),
      m_bValidHighISONR1(false),
      m_nHighISONR1(0),
      m_bValidHighISONR2(false),
      m_nHighISONR2(0),
      m_bValidShadowCorrectTbl(false),
      m_nOrientation(1),
      m_bDynamicNRDefault(false),
      m_bDualPixelSensor(false),
      m_bDualPixelBinned(true),
      m_dDualPixelScale(1.0),
      m_bValidColorLimitCalib(false),
      m_dColorLimitCalib{0.0, 0.0, 0.0, 0.0},
      m_dColorLimitVector{0.0, 0.0, 0.0},
      m_dLevelScale{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0} {}

// Every member copies deeply by its own copy operation (strings, curves, buffers element by
// element, the defect map with a rebuilt line table, matrices); the shared-object base starts
// fresh on copy and keeps its own state on assignment.
QelERawInfo::QelERawInfo(const QelERawInfo& src) = default;
QelERawInfo& QelERawInfo::operator=(const QelERawInfo& src) = default;
QelERawInfo::~QelERawInfo() = default;
