// Feeds arbitrary bytes to the Fuji RAF reader: the quick and full checks, the container read
// (header, parameter blocks, raw directories, the preview's Exif data and note), one parameter
// block parsed on its own, every getter, the dumps and the note writer.
#include <cstddef>
#include <cstdint>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifFuji.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

namespace {

void Sink(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    QelZBuffer<uint8_t> head(int32_t(size > 16 ? 16 : size));
    for (int32_t i = 0; i < head.GetCount(); ++i) head[i] = data[i];
    QelZTiffExifFuji::PreCheckRAF(head);
    _QELZTIFFEXIFFUJI_PLAYBACK_PARAM record;
    QelZTiffExifFuji::ReadPlayBackParam(&record, data, int32_t(size));

    QelZStorageMemBrowse s(data, uint32_t(size));
    QelZTiffExifFuji r;
    int32_t length = 0;
    if (r.IsValidRAF(&s, &length) == 0 && length > int32_t(size)) __builtin_trap();
    QelZTiffExifFuji m;
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    m.Read(&s);
    QelZBuffer<uint32_t> black;
    QelZBuffer<_QELZVECTOR2> points;
    QelZCnvPolyLine a, b;
    double d[4];
    int32_t first = 0;
    QelZTiffExifTypeDefine::_TOPLEFTCOLOR colour;
    m.GetScreennailJpegOffset(), m.GetRawImageOffset(), m.GetRawImageLength(), m.GetCompressType();
    m.GetExtRawImageOffset(), m.GetExtRawImageLength(), m.GetCompatibleCodeID(), m.GetCameraID();
    m.GetDynamicRangeSetting(), m.GetDynamicRangeSettingValue(), m.GetColorSpace4Develop();
    m.GetHS10HS11PixelsPerLine(), m.GetHS10HS11RawDataOffset(), m.GetHS10HS11ExtRawDataOffset();
    m.GetHS10HS11RawDataBytes(), m.GetHS10HS11ExtRawDataBytes(), m.GetHS10HS11ColorID(&colour);
    m.GetHS10HS11OpticalBlack(&black), m.GetHS10HS11ExtOpticalBlack(&black);
    m.GetHS10HS11LensDistortionRatio(&points, &first), m.GetHS10HS11LensRelativeIllumination(&a);
    m.GetHS10HS11ChromaticAberrationRatio(&a, &b), m.GetHS10HS11IndividualColorGain(d, d + 1, d + 2, d + 3);
    m.GetHS10HS11AutoColorGain(d, d + 1), m.GetHS10HS11CustomColorGain(d, d + 1);
    QelZMapAnalize map;
    m.MakeDumpMapping(&map);
    m.Dump(Sink, nullptr);
    QelZTiffExifTag tag;
    m.MakeMakerNoteTag(&tag, int32_t(size % 64) - 32);
    return 0;
}
