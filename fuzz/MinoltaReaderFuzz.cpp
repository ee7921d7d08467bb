// Feeds arbitrary bytes to the Minolta reader: the MRW block walk with the TIFF block inside
// (or a plain TIFF or JPEG file), the quick and full checks, every getter, the screennail read
// from the stream, the note writer with a screennail, and the dumps.
#include <cstddef>
#include <cstdint>

#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifMinolta.h"
#include "qelz/runtime/QelZString.h"

namespace {

void Sink(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    QelZBuffer<uint8_t> head(int32_t(size > 256 ? 256 : size));
    for (int32_t i = 0; i < head.GetCount(); ++i) head[i] = data[i];
    QelZTiffExifMinolta::PreCheckMRW(head);
    QelZStorageMemBrowse s(data, uint32_t(size));
    QelZTiffExifMinolta r;
    int32_t length = 0;
    if (r.IsValidMRW(&s, &length) == 0 && length > int32_t(size)) __builtin_trap();
    QelZTiffExifMinolta m;
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    m.Read(&s);
    _QELZTIFFEXIFMINOLTA_CAMERA_SETTING cs;
    QelZBuffer<uint8_t> jpeg;
    QelZBuffer<int16_t> gains;
    QelZBuffer<uint16_t> words;
    QelZString text;
    m.GetRawImageWidth(), m.GetRawImageHeight(), m.GetRawImageOffset(), m.GetRawImageBytes(nullptr);
    m.GetCameraSetting(&cs), m.GetCameraID(), m.GetWBGValueGain(&gains), m.GetRIFWBData(&words);
    m.GetLensName(&text, 0), m.GetColorSpace4Develop();
    m.ReadScreennailJpegImage(&jpeg, &s);
    QelZMapAnalize map;
    m.MakeDumpMapping(&map);
    m.Dump(Sink, nullptr);
    if (jpeg.GetCount() == 0 && jpeg.New(4)) jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF, jpeg[3] = 0xD9;
    m.SetScreennailJPEGImage(&jpeg, 8, 8, nullptr, size & 1);
    QelZTiffExifTag tag;
    m.MakeMakerNoteTag(&tag, int32_t(size % 64) - 32);
    return 0;
}
