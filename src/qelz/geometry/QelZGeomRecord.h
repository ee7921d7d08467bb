// Helpers of the geometry records in container sessions: the fields are written in the machine's
// byte order and read back as they are; a record's stored size is checked against the file.
#pragma once

#include <cstdint>
#include <cstring>

#include "qelz/geometry/QelZGeomStatus.h"
#include "qelz/io/QelZFile.h"
#include "qelz/io/QelZFileFormat.h"

namespace qelz_geom_record {

// The 8-byte record header: version and size (bytes from the header's start to the record's
// end), both unsigned 32-bit.
inline int16_t WriteHeader(QelZFileFormat* file, uint32_t version, uint32_t size) {
    uint32_t h[2] = {version, size};
    return file->Write(h, sizeof h);
}

// Reads a record header at the current position and checks the size: it must hold at least
// minSize bytes (header included) and end within the file. On failure the position returns to
// the record's start.
inline int16_t ReadHeader(QelZFileFormat* file, uint32_t* start, uint32_t* version, uint32_t* size,
                          uint32_t minSize) {
    int16_t st = file->GetFilePointer(start);
    if (st != 0) return st;
    uint32_t h[2];
    st = file->Read(h, sizeof h);
    if (st != 0) return st;
    *version = h[0];
    *size = h[1];
    st = 0;
    if (*size < 8 || *size < minSize) {
        st = kQelZGeomErrRecord;
    } else {
        const int64_t length = file->GetFileSize();
        if (length < 0) st = QelZFileFormat::kErrRead;
        else if (uint64_t(*start) + *size > uint64_t(length)) st = kQelZFileErrEndOfFile;
    }
    if (st != 0) file->SetFilePointer(*start);
    return st;
}

// Checks that count items of itemBytes each can still be read from the file.
inline int16_t CheckRemaining(QelZFileFormat* file, uint64_t count, uint64_t itemBytes) {
    uint32_t pos = 0;
    const int16_t st = file->GetFilePointer(&pos);
    if (st != 0) return st;
    const int64_t length = file->GetFileSize();
    if (length < 0) return QelZFileFormat::kErrRead;
    if (uint64_t(length) < pos || count > (uint64_t(length) - pos) / itemBytes) return kQelZFileErrEndOfFile;
    return 0;
}

// Rewrites the header at start with the size up to the current position, then returns there.
inline int16_t PatchHeader(QelZFileFormat* file, uint32_t start, uint32_t version) {
    uint32_t end = 0;
    int16_t st = file->GetFilePointer(&end);
    if (st == 0) st = file->SetFilePointer(start);
    if (st == 0) st = WriteHeader(file, version, end - start);
    if (st == 0) st = file->SetFilePointer(end);
    return st;
}

}  // namespace qelz_geom_record
