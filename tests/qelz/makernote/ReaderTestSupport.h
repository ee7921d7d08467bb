// Helpers of the maker-note reader tests: byte buffers for the quick checks and streams over
// test files.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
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

}  // namespace mnote_test
