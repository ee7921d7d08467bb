// Feeds arbitrary bytes to the CIFF reader: the read, every getter and the dump of what it
// accepted, a copy, and the full check.
#include <cstddef>
#include <cstdint>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/QelZCRW.h"

namespace {

void Getters(const QelZCRW& crw) {
    _QELCIFF_CAMERA_INFO cam;
    _QELCIFF_IMAGE_SPEC spec;
    QelZSize size;
    uint32_t t;
    _QELCIFF_EXPOSURE_INFO ex;
    _QELCIFF_SHOT_INFO shot;
    _QELCIFF_FOCAL_INFO focal;
    uint16_t space;
    int16_t gain;
    QelZBuffer<_QELCIFF_WB_PARAM> wb;
    _QELCIFF_D30_WB_TABLE d30;
    _QELCIFF_CENSOR_INFO s1;
    _QELCIFF_CENSOR_INFO2 s2;
    QelZBuffer<uint8_t> table;
    (void)crw.GetMake();
    (void)crw.GetModel();
    crw.GetCameraInfo(&cam);
    crw.GetImageSpec(&spec);
    crw.GetImageSize(&size);
    crw.GetDateTime(&t);
    crw.GetExposureInfo(&ex);
    crw.GetShotInfo(&shot);
    crw.GetFocalInfo(&focal);
    crw.GetColorSpace(&space);
    crw.GetGainBase(&gain);
    crw.GetWBParam(&wb);
    crw.GetD30WBTable(&d30);
    crw.GetD30WBTable2(&wb);
    crw.GetCensorInfo(&s1);
    crw.GetCensorInfo2(&s2);
    crw.GetDecorderTable(&table);
    if (crw.GetRawImageOffset() > 0x7FFFFFFF || crw.GetThumbnailJpegOffset() < -1) __builtin_trap();
}

void Discard(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    {
        QelZStorageMemBrowse s(data, uint32_t(size));
        QelZCRW crw;
        if (crw.Read(&s) == 0) {
            Getters(crw);
            crw.Dump(Discard, nullptr);
            QelZCRW* copy = crw.Dup();
            if (!copy || copy->GetRecordCount() != crw.GetRecordCount()) __builtin_trap();
            Getters(*copy);
            delete copy;
        } else if (crw.GetRecordCount() != 0) {
            __builtin_trap();  // a failed read leaves the reader empty
        }
    }
    QelZStorageMemBrowse s(data, uint32_t(size));
    QelZCRW check;
    int32_t valid = -1;
    if (check.IsValidCRW(&s, &valid) == 0 && (valid < 0 || size_t(valid) > size)) __builtin_trap();
    return 0;
}
