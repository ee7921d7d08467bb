// Everything the Canon and Nikon readers offer, called on whatever a read left: the truncation
// test and the fuzz targets use it to reach every getter with hostile data.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/makernote/QelZTiffExifCanon.h"
#include "qelz/makernote/QelZTiffExifNikon.h"

namespace canon_nikon_test {

inline void Sink(const char*, void*) {}

inline void ExerciseCanon(const QelZTiffExifCanon& r, bool dumps = true) {
    _QELCIFF_CAMERA_INFO info;
    r.GetCameraInfo(&info);
    r.GetCameraID();
    r.GetThumbnailJpegOffset(), r.GetScreennailJpegOffset(), r.GetRawImageOffset();
    r.GetRawImageWidth(), r.GetRawImageHeight(), r.GetRawLosslessJpegOffset();
    QelZSize size;
    r.GetImageSize(size);
    QelZBuffer<uint8_t> table;
    r.GetDecorderTable(&table);
    _QELCIFF_SHOT_INFO shot;
    _QELCIFF_EXPOSURE_INFO exposure;
    _QELCIFF_FOCAL_INFO focal;
    _QELCIFF_CENSOR_INFO censor;
    _QELCIFF_CENSOR_INFO2 censor2;
    r.GetShotInfo(&shot), r.GetExposureInfo(&exposure), r.GetFocalInfo(&focal);
    r.GetCensorInfo(&censor), r.GetCensorInfo2(&censor2);
    QelZBuffer<uint16_t> split;
    r.GetCR2SplitInfo(&split);
    QelZBuffer<_QELCIFF_WB_PARAM> ciffWB, d30;
    QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM> wb;
    QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM_CR2> wbCR2;
    QelZBuffer<_QELTIFFEXIFCANON_COLOR_MATRIX_PARAM> matrix;
    _QELCIFF_D30_WB_TABLE d30Table;
    _QELTIFFEXICCANON_DEV_PARAM dev;
    int16_t gain = 0;
    uint16_t space = 0;
    r.GetWBParam(&ciffWB), r.GetWBParam(&wb), r.GetWBParam(&wbCR2), r.GetColorMatrix(&matrix);
    r.GetD30WBTable(&d30Table), r.GetD30WBTable2(&d30), r.GetGainBase(&gain), r.GetDevelopParam(&dev);
    r.GetColorSpace(&space), r.GetColorSpace4Develop();
    QelZRect trim;
    r.GetTrimmingRect(&trim);
    QelZBuffer<uint32_t> cf;
    r.GetCunstomFunctionInfo(&cf);
    r.IssRAW(), r.GetsRAWTypeString(), r.IsHighlightPriority();
    r.GetFirmwareVersion(), r.GetMakerNoteModel();
    QelZString lens;
    r.GetLensName(&lens, 1);
    if (!dumps) return;
    QelZMapAnalize map;
    r.MakeDumpMapping(&map);
    r.Dump(Sink, nullptr);
}

inline void ExerciseNikon(const QelZTiffExifNikon& r, bool dumps = true) {
    int32_t origin = 0, v = 0;
    r.GetConstSubImageIFDPtr(&origin, 0);
    r.SearchSubImageSingleValue(&v, 0, 256);
    r.GetMakerNoteVersion(), r.GetSerialNumber(), r.GetShotCount(), r.GetCameraID();
    double red, blue, green;
    r.GetWhiteBalance(&red, &blue, &green);
    r.GetWBAdjust(), r.GetExISOSpeedRatings(), r.GetExifISOSpeedRatings(), r.GetColorSpace4Develop();
    r.GetRawImageSubIFDNo(), r.GetRawFormatType();
    for (int32_t bits : {12, 14, 16, 0, 40}) {
        QelZTiffExifNikonDecodeData d;
        r.GetDecodeData(&d, bits);
        if (d.curve.GetCount() > QelZTiffExifNikon::kMaxCurveEntries) __builtin_trap();
    }
    QelZTiffExifNikonDecodeData d;
    r.GetRawFormat(&d);
    QelZString lens;
    r.GetLensName(&lens, 1);
    if (!dumps) return;
    QelZMapAnalize map;
    r.MakeDumpMapping(&map);
    r.Dump(Sink, nullptr);
}

}  // namespace canon_nikon_test
