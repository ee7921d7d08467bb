// Helpers of the maker-note reader tests: byte buffers for the quick checks, streams over test
// files, the lengths a truncation test cuts a file at, and the pieces of exiftool's verbose
// listing the sample tests compare against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/runtime/QelZBuffer.h"

namespace mnote_test {

inline QelZBuffer<uint8_t> Buf(const std::vector<uint8_t>& b) {
    QelZBuffer<uint8_t> out(int32_t(b.size()));
    if (!b.empty()) std::memcpy(out.GetData(), b.data(), b.size());
    return out;
}

// The first n bytes (or all) of a file, as a format checker copies them.
inline QelZBuffer<uint8_t> HeadOf(const std::vector<uint8_t>& file, size_t n = 512) {
    return Buf(std::vector<uint8_t>(file.begin(), file.begin() + std::min(n, file.size())));
}

// A full check on a fresh reader, the stream at the file's start, the length preset to -1.
template <typename Reader, typename Check>
int16_t FullCheck(std::vector<uint8_t> file, Check check, int32_t* length) {
    Reader r;
    exif_test::MemoryStream s(file);
    *length = -1;
    return (r.*check)(&s, length);
}

// Attaches r, constructed from plain, to the maker note plain read from s (the note's bytes go to
// *note and its value's offset to *at): 1 when plain holds no note, else the pre-read's status.
inline int16_t AttachToPlainNote(QelZTiffExifWithMakerNote* r, const QelZTiffExif& plain, QelZStorage* s,
                                 QelZBuffer<uint8_t>* note, int32_t* at) {
    *at = 0;
    if (plain.GetExifMakerNote(note, at) != 0) return 1;
    return QelZTiffExifWithMakerNote::PrepareMakerNoteReader(r, s, note->GetData(), note->GetCount(),
                                                             plain.GetTiffHeaderOffset(), *at);
}

// Every length up to 64 KiB in steps of `step` (every length of the first 4 KiB, where headers
// and directories lie), then every 4 KiB up to the file's size.
inline std::vector<size_t> CutLengths(size_t fileSize, size_t step = 1) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= std::min<size_t>(fileSize, 65536); n += (n < 4096 ? 1 : step)) lengths.push_back(n);
    for (size_t n = 65536 + 4096; n < fileSize; n += 4096) lengths.push_back(n);
    return lengths;
}

// One entry of a directory in exiftool's verbose listing (-v3): field type, count, byte size and
// the first value bytes it shows (in file order).
struct VerboseEntry {
    uint16_t id = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t bytes = 0;
    std::vector<uint8_t> shown;
};

// The field type of exiftool's format name ("int16u", "undef", "ifd"...); 0 for an unknown one.
inline uint16_t VerboseTypeOf(const std::string& name) {
    static const char* kNames[] = {"",      "int8u",  "string", "int16u",      "int32u", "rational64u", "int8s",
                                   "undef", "int16s", "int32s", "rational64s", "float",  "double",      "ifd"};
    for (uint16_t i = 1; i < 14; ++i)
        if (name == kNames[i]) return i;
    return 0;
}

// A tag's value bytes (written in the given byte order, cut to exiftool's byte size) begin with
// the bytes exiftool shows.
inline void ExpectValueBytesLikeVerbose(const QelZTiffExifTag& t, const VerboseEntry& e, bool big) {
    int32_t size = 0;
    ASSERT_EQ(t.MakeWriteImageMemory(nullptr, &size, big), 0);
    std::vector<uint8_t> mine(size_t(size) + 1, 0);
    ASSERT_EQ(t.MakeWriteImageMemory(mine.data(), &size, big), 0);
    mine.resize(std::min<size_t>(e.bytes, mine.size()));
    ASSERT_LE(e.shown.size(), mine.size());
    EXPECT_EQ(std::vector<uint8_t>(mine.begin(), mine.begin() + e.shown.size()), e.shown);
}

// The numbers of an exiftool JSON value: a number, or a text of numbers parted by spaces; none
// when the value is absent.
inline std::vector<double> JsonNumbers(const morvelin_peer::JsonValue* v) {
    std::vector<double> out;
    if (!v) return out;
    if (v->kind == morvelin_peer::JsonValue::kNumber) return {v->number};
    std::istringstream in(v->text);
    double d;
    while (in >> d) out.push_back(d);
    return out;
}

}  // namespace mnote_test
