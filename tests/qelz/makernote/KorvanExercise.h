// Every getter of the Korvan reader on whatever a read left: used by the truncation test, the
// fuzz target and the benchmark.
#pragma once

#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/rawcodec/QelZPixelDefects.h"

namespace korvan_test {

inline void KorvanSink(const char*, void*) {}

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
    if (dump) sum += r.Dump(KorvanSink, nullptr);
    return sum;
}

}  // namespace korvan_test
