// The raw-info record: defaults, deep copy and assignment of every part, the preset slot table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qele/raw/QelERawInfo.h"

namespace {

const _QELZVECTOR2 kCurve[3] = {{0.0, 0.0}, {0.5, 0.7}, {1.0, 1.0}};

bool SameCurve(const QelZCnvPolyLine& a, const QelZCnvPolyLine& b) {
    if (a.GetPointNum() != b.GetPointNum()) return false;
    for (int32_t i = 0; i < a.GetPointNum(); ++i)
        if (a.GetPoints()[i].x != b.GetPoints()[i].x || a.GetPoints()[i].y != b.GetPoints()[i].y) return false;
    return true;
}

bool SameWB(const QelERawInfoWB& a, const QelERawInfoWB& b) {
    return a.m_bValid == b.m_bValid && a.m_dGainR == b.m_dGainR && a.m_dGainB == b.m_dGainB &&
           a.m_dKelvin == b.m_dKelvin && a.m_dDeltaUV == b.m_dDeltaUV;
}

bool SameCM(const QelERawInfoCM& a, const QelERawInfoCM& b) {
    if (a.m_bValid != b.m_bValid) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.m_Matrix[r][c] != b.m_Matrix[r][c]) return false;
    return true;
}

struct Part {
    const char* name;
    std::function<void(QelERawInfo&)> set;
    std::function<bool(const QelERawInfo&, const QelERawInfo&)> same;
};

std::vector<Part> Parts() {
    return {
        {"pixel defects",
         [](QelERawInfo& r) {
             r.m_bValidPixelDefects = true;
             r.m_PixelDefects.BeginRegistration(100, 100, 4);
             r.m_PixelDefects.SetDefectPoint(3, 7);
             r.m_PixelDefects.SetDefectPoint(9, 7);
             r.m_PixelDefects.SetDefectPoint(1, 2);
             r.m_PixelDefects.EndRegistration();
         },
         [](const QelERawInfo& a, const QelERawInfo& b) {
             return a.m_bValidPixelDefects == b.m_bValidPixelDefects &&
                    b.m_PixelDefects.GetLineDefectsNum(7) == 2 && b.m_PixelDefects.IsDefectPixel(9, 7) &&
                    b.m_PixelDefects.IsDefectPixel(1, 2) && !b.m_PixelDefects.IsDefectPixel(2, 2) &&
                    a.m_PixelDefects.GetLineDefectsNum(7) == 2;
         }},
        {"gains and presets",
         [](QelERawInfo& r) {
             r.m_bValidBrightnessGain = true;
             r.m_dBrightnessGain = 1.7;
             r.m_WBCamera = QelERawInfoWB{true, 2.0, 1.5, 5000, 0.001};
             for (int i = 0; i < QelERawInfo::kWBPresetSlots; ++i) {
                 r.m_WBPreset[i].m_WB = QelERawInfoWB{true, 1.0 + i, 2.0 + i, 3000.0 + i, 0.0};
                 r.m_WBPreset[i].m_bValidBrightnessGain = true;
                 r.m_WBPreset[i].m_dBrightnessGain = 0.5 + i;
             }
             r.m_WBAsShotNeutral = QelERawInfoWB{true, 3.0, 4.0, 0, -10};
             r.m_nSRLevel = _QELZPIXEL64{1, 2, 3, 4};
             r.m_bValidOBLevel = true;
             for (int i = 0; i < 4; ++i) r.m_nOBLevel[i] = uint16_t(100 + i);
         },
         [](const QelERawInfo& a, const QelERawInfo& b) {
             for (int i = 0; i < QelERawInfo::kWBPresetSlots; ++i)
                 if (!SameWB(a.m_WBPreset[i].m_WB, b.m_WBPreset[i].m_WB) ||
                     a.m_WBPreset[i].m_dBrightnessGain != b.m_WBPreset[i].m_dBrightnessGain)
                     return false;
             return a.m_dBrightnessGain == b.m_dBrightnessGain && SameWB(a.m_WBCamera, b.m_WBCamera) &&
                    SameWB(a.m_WBAsShotNeutral, b.m_WBAsShotNeutral) && a.m_nSRLevel.a == b.m_nSRLevel.a &&
                    a.m_nOBLevel[3] == b.m_nOBLevel[3];
         }},
        {"colour spaces and matrices",
         [](QelERawInfo& r) {
             for (int i = 0; i < QelERawInfo::kCSSlots; ++i) {
                 r.m_CS[i].m_bValid = true;
                 r.m_CS[i].m_nColorSpace = 100;
                 r.m_CS[i].m_strName = QelZString(("profile " + std::to_string(i)).c_str());
             }
             for (int i = 0; i < QelERawInfo::kCMSlots; ++i) {
                 r.m_CM[i].m_bValid = true;
                 r.m_CM[i].m_Matrix[1][2] = i;
             }
             r.m_CMCalib2.m_Matrix[0][1] = 9;
             r.m_CMReference.m_Matrix[2][0] = 8;
             r.m_CMExt[2].m_Matrix[2][2] = 7;
             r.m_WBCalib1.m_dKelvin = 2850;
             r.m_WBReference.m_dKelvin = 6500;
         },
         [](const QelERawInfo& a, const QelERawInfo& b) {
             for (int i = 0; i < QelERawInfo::kCSSlots; ++i)
                 if (!(a.m_CS[i].m_strName == b.m_CS[i].m_strName) || a.m_CS[i].m_nColorSpace != b.m_CS[i].m_nColorSpace)
                     return false;
             for (int i = 0; i < QelERawInfo::kCMSlots; ++i)
                 if (!SameCM(a.m_CM[i], b.m_CM[i])) return false;
             return SameCM(a.m_CMCalib2, b.m_CMCalib2) && SameCM(a.m_CMReference, b.m_CMReference) &&
                    SameCM(a.m_CMExt[2], b.m_CMExt[2]) && SameWB(a.m_WBCalib1, b.m_WBCalib1) &&
                    SameWB(a.m_WBReference, b.m_WBReference);
         }},
        {"tone, shading, lens curves",
         [](QelERawInfo& r) {
             r.m_bValidToneCurve = true;
             r.m_ToneCurve.SetPoint(kCurve, 3, 0);
             r.m_ToneRGB[1].m_bValid = true;
             r.m_ToneRGB[1].m_Nonlinear.m_dLevel = 42;
             r.m_ShadCamera.m_Curve[2].SetPoint(kCurve, 3, 0);
             r.m_ShadSensor.m_bSingleCurve = true;
             r.m_ShadSensor.m_Curve[0].SetPoint(kCurve, 3, 0);
             r.m_RBCamera.m_CurveR.SetPoint(kCurve, 3, 0);
             r.m_RBLens.m_CurveB.SetPoint(kCurve, 3, 0);
             r.m_LensDistortionCurve.SetPoint(kCurve, 3, 0);
             r.m_Distortion.m_bValid = true;
             r.m_Distortion.m_Points2.NewFunc(2, 1);
             r.m_Distortion.m_Points2.GetData()[1] = _QELZVECTOR2{0.25, 0.5};
         },
         [](const QelERawInfo& a, const QelERawInfo& b) {
             return SameCurve(a.m_ToneCurve, b.m_ToneCurve) && b.m_ToneCurve.GetPointNum() == 3 &&
                    b.m_ToneRGB[1].m_Nonlinear.m_dLevel == 42 && SameCurve(a.m_ShadCamera.m_Curve[2], b.m_ShadCamera.m_Curve[2]) &&
                    b.m_ShadSensor.m_bSingleCurve && SameCurve(a.m_ShadSensor.m_Curve[0], b.m_ShadSensor.m_Curve[0]) &&
                    SameCurve(a.m_RBCamera.m_CurveR, b.m_RBCamera.m_CurveR) &&
                    SameCurve(a.m_RBLens.m_CurveB, b.m_RBLens.m_CurveB) &&
                    SameCurve(a.m_LensDistortionCurve, b.m_LensDistortionCurve) &&
                    b.m_Distortion.m_Points2.GetCount() == 2 && b.m_Distortion.m_Points2.GetData() != a.m_Distortion.m_Points2.GetData() &&
                    b.m_Distortion.m_Points2.GetData()[1].y == 0.5;
         }},
        {"texts, tables and spatial gain",
         [](QelERawInfo& r) {
             r.m_nUserCommentState = 1;
             r.m_strUserComment = QelZString("comment");
             r.m_strCameraModel = QelZString("GXR_A12");
             r.m_bValidShadowCorrectTbl = true;
             r.m_ShadowCorrectTbl.NewFunc(2, 1);
             r.m_ShadowCorrectTbl.GetData()[1].NewFunc(4096, 1);
             r.m_ShadowCorrectTbl.GetData()[1].GetData()[4095] = 77;
             r.m_SpatialGain.m_bValid = true;
             r.m_SpatialGain.m_Gain[3][2].SetDimension(2, 3);
             r.m_SpatialGain.m_Gain[3][2].At(1, 2) = 1.25;
             r.m_SpatialGain.m_dRefPoint[3][1] = 0.75;
             r.m_dColorLimitCalib[3] = 4;
             r.m_dLevelScale[6] = 0.5;
             r.m_bValidDevelopOffset = true;
             r.m_nDevelopOffset = -5;
         },
         [](const QelERawInfo& a, const QelERawInfo& b) {
             return b.m_strUserComment == "comment" && b.m_strCameraModel == "GXR_A12" &&
                    b.m_ShadowCorrectTbl.GetCount() == 2 && b.m_ShadowCorrectTbl.GetData()[1].GetCount() == 4096 &&
                    b.m_ShadowCorrectTbl.GetData()[1].GetData()[4095] == 77 &&
                    b.m_ShadowCorrectTbl.GetData()[1].GetData() != a.m_ShadowCorrectTbl.GetData()[1].GetData() &&
                    b.m_SpatialGain.m_bValid && b.m_SpatialGain.m_Gain[3][2].GetRowCount() == 2 &&
                    b.m_SpatialGain.m_Gain[3][2].At(1, 2) == 1.25 && b.m_SpatialGain.m_dRefPoint[3][1] == 0.75 &&
                    b.m_dColorLimitCalib[3] == 4 && b.m_dLevelScale[6] == 0.5 && b.m_nDevelopOffset == -5 &&
                    a.m_nUserCommentState == b.m_nUserCommentState;
         }},
    };
}

}  // namespace

TEST(QelERawInfo, Defaults) {
    const QelERawInfo d;
    QelERawInfo copied(d), assigned;
    assigned = d;
    for (const QelERawInfo* r : {&d, static_cast<const QelERawInfo*>(&copied), static_cast<const QelERawInfo*>(&assigned)}) {
        EXPECT_EQ(r->m_nSRLevel.a, 65535);
        EXPECT_EQ(r->m_nSRLevel.b, 0);
        EXPECT_EQ(r->m_nCameraSaturation, -1);
        EXPECT_EQ(r->m_nCameraSharpness, -1);
        EXPECT_EQ(r->m_nCameraContrast, -1);
        EXPECT_TRUE(r->m_bDualPixelBinned);
        EXPECT_EQ(r->m_nOrientation, 1);
        EXPECT_EQ(r->m_nUserCommentState, -1);
        EXPECT_FALSE(r->m_WBCamera.m_bValid);
        EXPECT_EQ(r->m_WBCamera.m_dDeltaUV, -10.0);
        EXPECT_EQ(r->m_CM[10].m_Matrix[1][1], 1.0);
        EXPECT_EQ(r->m_CM[10].m_Matrix[0][1], 0.0);
        EXPECT_EQ(r->m_CS[0].m_nColorSpace, -1);
        EXPECT_EQ(r->m_dOpticalCenterX, 0.5);
        EXPECT_EQ(r->m_dLongExposureNR1, 1.0);
        EXPECT_EQ(r->m_ToneRGB[0].m_Nonlinear.m_dPointxMax, 65535.0);
        EXPECT_FALSE(r->m_SpatialGain.m_bValid);
        EXPECT_EQ(r->GetRefCount(), 0);
    }
}

TEST(QelERawInfo, CopyAndAssignmentCopyEveryPart) {
    for (const Part& p : Parts()) {
        SCOPED_TRACE(p.name);
        QelERawInfo src;
        p.set(src);
        QelERawInfo copied(src);
        EXPECT_TRUE(p.same(src, copied));
        QelERawInfo assigned;
        assigned = src;
        EXPECT_TRUE(p.same(src, assigned));
        // The copies own their data: the source may go.
        std::unique_ptr<QelERawInfo> gone(new QelERawInfo(src));
        QelERawInfo survivor(*gone);
        gone.reset();
        EXPECT_TRUE(p.same(src, survivor));
    }
}

TEST(QelERawInfo, PresetSlotsByMethodName) {
    const char* const names[] = {"WB_C_FINE",     "WB_C_CLOUDY",  "WB_C_SHADY", "WB_C_FLUORESCENT_DAYLIGHT",
                                 "WB_C_FLUORESCENT_DAYTIMEWHITE", "WB_C_FLUORESCENT_WHITE", "WB_C_TUNGSTEN",
                                 "WB_C_FLASH",    "WB_C_AUTO",    "WB_C_GRAY",  "WB_C_ABSOLUTE"};
    for (int32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(QelERawInfo::GetWBPresetSlot(names[i]), i);
        EXPECT_STREQ(QelERawInfo::GetWBPresetMethodName(i), names[i]);
    }
    EXPECT_EQ(QelERawInfo::GetWBPresetSlot("WB_C_FLUORESCENT_DAYTIMEWHITE"), QelERawInfo::WB_SLOT_FLUORESCENT_DAYTIMEWHITE);
    EXPECT_EQ(QelERawInfo::GetWBPresetSlot("WB_C_FLUORESCENT_WHITE"), 5);
    EXPECT_EQ(QelERawInfo::GetWBPresetMethodName(11), nullptr);
    EXPECT_EQ(QelERawInfo::GetWBPresetSlot("WB_CAMERA"), -1);
    EXPECT_EQ(QelERawInfo::GetWBPresetSlot(nullptr), -1);
}
