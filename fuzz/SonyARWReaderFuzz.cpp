// Feeds arbitrary bytes to the Sony ARW reader: the TIFF model, the note, the private
// directories, the enciphered directory (through a stand-in keystream, so that its bytes reach
// the directory reader) and the MRI block walk, then every getter and both dumps.
#include <cstddef>
#include <cstdint>

#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"
#include "qelz/runtime/QelZString.h"

namespace {

int16_t Keystream(uint32_t key, uint32_t* words, int32_t count) {
    for (int32_t i = 0; i < count; ++i) words[i] = key * uint32_t(i + 1);
    return 0;
}

void Sink(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    QelZTiffExifSonyARW::SetCipherKeystreamProvider(size > 0 && (data[0] & 1) ? &Keystream : nullptr);
    QelZStorageMemBrowse s(data, uint32_t(size));
    QelZTiffExifSonyARW r;
    int32_t length = 0;
    if (r.IsValidARW(&s, &length) == 0 && length > int32_t(size)) __builtin_trap();
    QelZTiffExifSonyARW again;
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    if (again.Read(&s) != 0) return 0;
    double red, blue;
    int32_t v;
    QelZBuffer<uint16_t> tone;
    QelZString text;
    again.GetRawImageWidth(), again.GetRawImageHeight(), again.GetWhiteBalance(&red, &blue);
    again.GetToneTable(&tone), again.GetRawOffset(), again.GetRawLength(), again.GetCameraID();
    again.GetRawType(), again.GetColorAddress(&v), again.GetQualityMode(&v), again.GetLensName(&text, 0);
    QelZMapAnalize map;
    again.MakeDumpMapping(&map);
    again.Dump(Sink, nullptr);
    QelZTiffExifTag tag;
    again.MakeMakerNoteTag(&tag, 0);
    return 0;
}
