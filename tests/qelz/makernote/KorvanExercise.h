// Every getter of the Korvan reader on whatever a read left: used by the truncation test, the
// fuzz target and the benchmark.
#pragma once

#include "qelz/colour/QelZWBCalc.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/rawcodec/QelZPixelDefects.h"

namespace korvan_test {

inline void KorvanSink(const char*, void*) {}

// Every develop getter once (white balance, calculator, matrices, mode parameters, tone tables,
// lens records and curves); returns a sum of what they gave. The calculator needs
// QelZColorCIE::Init to have run.
inline int64_t ExerciseKorvanDevelop(const QelZTiffExifKorvan& r) {
    int64_t sum = 0;
    double a = 0, b = 0, c = 0, k = 0, t = 0;
    typedef int16_t (QelZTiffExifKorvan::*Multipliers)(double*, double*, double*) const;
    static const Multipliers kMultipliers[] = {
        &QelZTiffExifKorvan::GetWhiteBalance,          &QelZTiffExifKorvan::GetWhiteBalanceFine,
        &QelZTiffExifKorvan::GetWhiteBalanceShady,     &QelZTiffExifKorvan::GetWhiteBalanceCloudy,
        &QelZTiffExifKorvan::GetWhiteBalanceTungsten,  &QelZTiffExifKorvan::GetWhiteBalanceFLDaylight,
        &QelZTiffExifKorvan::GetWhiteBalanceFLDaytimeWhite, &QelZTiffExifKorvan::GetWhiteBalanceFLWhite,
        &QelZTiffExifKorvan::GetWhiteBalanceFlash,     &QelZTiffExifKorvan::GetWBAnalog,
    };
    for (Multipliers m : kMultipliers) sum += (r.*m)(&a, &b, &c) + int64_t(a * 1000 + b * 100 + c * 10);
    typedef int16_t (QelZTiffExifKorvan::*Preset)(double*, double*, double*, double*, double*) const;
    static const Preset kPresets[] = {
        &QelZTiffExifKorvan::GetWBPresetFine,        &QelZTiffExifKorvan::GetWBPresetShady,
        &QelZTiffExifKorvan::GetWBPresetCloudy,      &QelZTiffExifKorvan::GetWBPresetTungsten,
        &QelZTiffExifKorvan::GetWBPresetFLDaylight,  &QelZTiffExifKorvan::GetWBPresetFLDaytimeWhite,
        &QelZTiffExifKorvan::GetWBPresetFLWhite,     &QelZTiffExifKorvan::GetWBPresetFlash,
    };
    for (Preset p : kPresets) sum += (r.*p)(&a, &b, &c, &k, &t) + int64_t(k);
    for (uint16_t tag = 83; tag <= 90; ++tag) sum += r.GetWBTargetPreset(tag, &k, &t);
    int32_t kelvin = 0;
    sum += r.GetSettingColorTemp(&kelvin) + kelvin;
    QelZBuffer<QelZTiffExifKorvan::_KVR_WBPRESET_TARGET> targets;
    sum += r.GetWBPresetTargetList(&targets) + targets.GetCount();
    QelZBuffer<QelZTiffExifKorvan::_KVR_WBPRESET_GAIN> gains;
    sum += r.GetWBPresetGainList(&gains) + gains.GetCount();
    _KVR_COLORTEMP_GAINTABLE table;
    sum += r.GetColortempGainTable(&table) + table.m_sNum;
    _KVR_WB_ADJUSTMENT adjustment;
    QelZBuffer<uint8_t> raw;
    sum += r.GetWBAdjustment(&adjustment, &raw) + raw.GetCount();
    QelZWBCalc calc;
    sum += r.GetWBCalc(&calc);

    QelZMatrix3 m1, m2;
    uint32_t count = 0;
    sum += r.GetColorMatrix(&m1, &m2) + r.GetColorMatrixUserSelect(&m1);
    QelZBuffer<QelZMatrix3> matrices;
    sum += r.GetColorMatrixList(&count, matrices) + matrices.GetCount();
    sum += r.GetS2AdobeFactor(&m1) + r.GetCCD2SFactor(&m2);
    _KVR_FILTER_EFFECT effect = -1;
    r.GetFilterEffect(&effect);
    sum += QelZTiffExifKorvan::GetFilterEffectMat(KVR_BODY_NONE, effect, &m1);

    QelZBuffer<QelZTiffExifKorvan::_KVR_MODEPRM_SET> sets;
    sum += r.GetModeParam(&sets) + sets.GetCount();
    int32_t index = -1;
    for (int mode = 0; mode < 4; ++mode)
        sum += QelZTiffExifKorvan::GetMatOfModePrmNo(sets, mode, matrices, &m1, &index);
    QelZBuffer<_QELZVECTOR3> source, destination;
    for (int32_t i = -1; i < 3; ++i) sum += r.GetFineColorControl(i, &source, &destination) + source.GetCount();

    static uint8_t tone[QelZTiffExifKorvan::kToneEntries];
    sum += r.GetToneTbl(tone) + tone[4095];
    QelZBuffer<QelZBuffer<uint8_t> > tables;
    sum += r.GetToneTblVivid(&count, tables) + tables.GetCount();
    int32_t form = 0;
    sum += r.GetCompressToneTbl(&form, tables) + form;
    sum += r.GetShadowCorrectFactTbl(&form, tables) + form;

    _KVR_35MM_LENS_KIND kind = 0;
    uint16_t id = 0;
    int32_t rear = 0, type = 0, d = 0, e = 0, f = 0;
    sum += r.Get35mmLensInfo(&kind, &id, &rear) + kind + id + rear;
    QelZString name;
    sum += r.GetLensName(&name, 0) + r.GetLensName(&name, 1) + name.GetLength();
    sum += r.GetLensSystemType(&type);
    sum += r.GetLensData(&raw) + r.GetOpticalAxisCenterPos(&raw) + r.GetLensCorrectSetting(&d, &e, &f);
    uint8_t dAvailable = 0, caAvailable = 0;
    sum += r.GetLensCorrectSetting4UI(&dAvailable, &d, &caAvailable, &e) + dAvailable;
    _KVR_LENS_ABERRATION_INFO info;
    sum += r.GetLensAberrationInfo(&info);
    QelZCnvPolyLine distortion, ca1, ca2;
    double cx = 0.5, cy = 0.5;
    sum += r.GetCameraLensInfo(QelZRect(0, 0, 4000, 3000), &distortion, &ca1, &ca2, &cx, &cy);
    sum += distortion.GetPointNum() + ca1.GetPointNum() + ca2.GetPointNum();
    return sum;
}

// Calls each getter once; returns a sum of what they gave, so that nothing is optimised away.
inline int64_t ExerciseKorvan(const QelZTiffExifKorvan& r, bool dump) {
    int64_t sum = 0;
    int32_t a = 0, b = 0, c = 0, d = 0;
    int16_t s = 0;
    double x = 0;
    uint16_t four[4] = {};
    QelZBuffer<uint8_t> bytes;
    _KVR_KB_MODEL_NUMBER model = KVR_BODY_NONE;
    sum += r.GetKBModelNumberReal(&a) + a;
    sum += r.GetKBModelNumber(&model) + model;
    sum += r.GetColorSpaceUserSelect() + r.JudgeColorSpace() + r.GetColorSpace4Develop();
    sum += int64_t(r.GetDevelopGain() * 8192);
    sum += r.GetNoiseLevel(four) + r.GetImageQuality(&a) + a + r.GetImageResolution(&a, &b) + b;
    sum += r.GetStrobeSetting(&a) + r.GetAutoFocusSetting(&a) + r.GetAutoFocusArea(&a) + r.GetFNumber(&a);
    sum += r.GetISOSpeedRatingsValue(&a) + r.GetISOSpeedRatings(&a) + r.GetExposureBiasValue(&s) + s;
    sum += r.GetMeteringMode(&a) + r.GetBracket(&a, &b, &c, &d) + r.GetUserSetLight(&a) + r.GetSaturation(&a);
    sum += r.GetContrast(&a) + r.GetSharpness(&a) + r.GetExposureSetting(&a, &b, &c);
    sum += r.GetDriveSetting(&a, &b, &c, &d) + r.GetSensorSize(&a, &b) + r.GetRawValidImageTopLeft(&a, &b);
    sum += r.GetRawValidImageXYSize(&a, &b) + r.GetCompletionPortrait(&a, 0) + r.GetCompletionPortrait(&a, 1);
    sum += r.GetSettingColorTemp(&a) + r.GetWBShift(&x) + r.GetCCShift(&x) + r.GetSoftwareImageQuality(&a);
    sum += r.GetVibrationInfo(&bytes) + r.GetCameraHue(&a) + r.GetDRangeExpansion(&a);
    sum += r.GetWorldTimeInfo(&a, &b, &c) + r.GetKey(&a, &b) + r.GetContHilight(&a, &b) + r.GetContShadow(&a, &b);
    sum += r.GetContEnhance(&a) + r.GetSuperSharpness(&a, &b) + r.GetHighSensNR(&a, &b) + r.GetFilterEffect(&a);
    sum += r.GetTuneColor(&a) + r.GetShadowCorrect(&a, &b) + r.GetCrossProcess(&a);
    sum += r.GetTuneColorSilverLeaving(&a, &b) + r.GetOBCorrect(four) + four[0];
    _KVR_DIGITALFILTER_HIST hist;
    sum += r.GetDigitalFilterHist(&hist);
    _KVR_MAKERNOTE_VER ver;
    sum += r.GetMakerNoteVersion(&ver);
    sum += r.GetArtist().GetLength() + r.GetCopyright().GetLength() + r.GetArtistMovie().GetLength();
    sum += r.GetCopyrightMovie().GetLength() + r.GetSoftwareMovie().GetLength();
    sum += r.GetScreennailJPEGOffset() + r.GetScreennailJPEGCodeSize() + r.GetEmbeddingImagePadding(&bytes);
    sum += r.GetWhiteLevel(&a);
    QelZPixelDefects defects;
    sum += r.Get_PixelDefects(&defects) + defects.GetCount();
    _KVR_RAW_COMPTABLE table;
    sum += r.GetRAWCompTable(&table);
    QelZTiffExifTag zandrel;
    if (r.SearchMakerNoteTag(&zandrel, QelZTiffExifKorvan::kTagZandrelPrivateData) == 0) {
        _ZANDREL_MAKERNOTE z;
        sum += QelZTiffExifKorvan::GetZandrelMakerNote(zandrel, &z);
    }
    sum += ExerciseKorvanDevelop(r);
    if (dump) sum += r.Dump(KorvanSink, nullptr);
    return sum;
}

}  // namespace korvan_test
