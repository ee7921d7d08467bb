// Helpers over any stream: exact reads and writes, text with a settable end of line, copies,
// and the creation of a file stream.
#pragma once

#include <cstdint>

#include "qelz/io/QelZStorage.h"

class QelZStorageTools {
public:
    QelZStorageTools() = delete;

    // Reads exactly n bytes: the read's failing status, or -1 when fewer than n arrived (or the
    // stream is null, or n is negative); 0.
    static int16_t ReadStorage(QelZStorage* s, void* data, int32_t n);
    // Writes exactly n bytes; the write's failing status, or -1 when fewer were written.
    static int16_t WriteStorage(QelZStorage* s, const void* data, int32_t n);
    // SetMarker and its status (-1 for a null stream).
    static int16_t SeekStorage(QelZStorage* s, int32_t offset, QelZStorage::EStorageFrom from);
    // GetMarker (-1 for a null stream).
    static int32_t TellStorage(QelZStorage* s);

    // Sets the process-wide end-of-line text (at most 2 characters; a single LF at start). Null
    // empties it; a longer text is refused with -1 and changes nothing; else 0.
    static int16_t SetEOL(const char* eol);
    // Writes the text without terminator; null or empty writes nothing; -1 on a short write.
    static int16_t WriteString(QelZStorage* s, const char* text);
    // Writes the text (unless null or empty), then the end-of-line text (unless empty).
    static int16_t WriteStringWithEOL(QelZStorage* s, const char* text);

    // Copies n bytes from the position of from to the position of to in blocks of
    // min(n, chunk) bytes. -1 for null streams, n < 1, chunk < 1, no memory or a short transfer;
    // a failing status as it is; 0 when all n bytes were copied.
    static int16_t CopyStorage(QelZStorage* from, QelZStorage* to, int32_t n, int32_t chunk);

    // A new, not yet opened file stream (QelZStorageFile) on the file named by the platform file
    // reference (a tOSXFileSpec); the caller owns it. Null for a null reference.
    static QelZStorage* CreateStorageFile(const void* fileReference);
};
