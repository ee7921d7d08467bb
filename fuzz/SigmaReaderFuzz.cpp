// Feeds arbitrary bytes to the Sigma X3F reader: the quick check, the directory scan and full
// check, the container read, the calibration block chain (the input is also parsed as a decoded
// calibration block on its own, and the reader descrambles with a stand-in key stream), every
// calibration getter, the block look-ups, the dump and the byte map.
#include <cstddef>
#include <cstdint>

#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifSigma.h"

namespace {

void Sink(const char*, void*) {}

int16_t XorKey(uint32_t seed, uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) bytes[i] ^= uint8_t(seed + uint32_t(i));
    return 0;
}

void Exercise(const QelZTiffExifSigma& r) {
    double d = 0;
    int32_t a = 0, b = 0, c = 0;
    uint16_t u = 0;
    QelZMatrixN planes[3];
    QelZPixelDefects defects;
    r.GetCalTemp(&d), r.GetSensorTemp(&d), r.GetSensorBoardTemp(&d);
    r.GetSpatialGain(planes), r.GetSpatialGain_Sunlight(planes), r.GetSpatialGain_Incandescent(planes);
    r.GetSaturationLevel(&a, &b, &c), r.GetRawSaturationLevel(&a, &b, &c);
    r.GetBadPixels(&defects);
    r.GetInitialValue(&u, &u, &u), r.GetRGBOffset(&a, &b, &c), r.GetRGBDataLength(&a, &b, &c);
    r.Dump(Sink, nullptr);
    QelZMapAnalize map;
    r.MakeDumpMapping(&map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    QelZTiffExifSigma::SetCamfileDescrambler(&XorKey);
    QelZBuffer<uint8_t> head(int32_t(size > 256 ? 256 : size));
    for (int32_t i = 0; i < head.GetCount(); ++i) head[i] = data[i];
    QelZTiffExifSigma::PreCheckX3F(head);

    // The input as a decoded calibration block.
    QelZTiffExifSigma::CamFileData cal;
    cal.Init(data, int32_t(size));
    QelZBuffer<uint8_t> bytes{int32_t(size)};
    for (int32_t i = 0; i < bytes.GetCount(); ++i) bytes[i] = data[i];
    QelZListTemplate<uint32_t> values;
    QelZListTemplate<int32_t> dims;
    QelZTiffExifSigma::GetCamfileMatrix(bytes, "SpatialGain", &values, &dims);
    QelZTiffExifSigma::GetCamfileParam(bytes, "Params", "ISO");

    QelZStorageMemBrowse s(data, uint32_t(size));
    QelZTiffExifSigma check;
    int32_t length = 0;
    if (check.IsValidX3F(&s, &length) == 0 && length > int32_t(size)) __builtin_trap();
    Exercise(check);
    QelZTiffExifSigma r;
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    r.Read(&s);
    Exercise(r);
    return 0;
}
