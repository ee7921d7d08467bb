#include "qelz/io/QelZStorageTools.h"

#include <cstring>

#include "host/tOSXFileSpec.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZSemaphore.h"

namespace {

// The end-of-line text written by WriteStringWithEOL, guarded by its own lock so that a writer
// on another thread never sees half of a change.
QelZSemaphore g_EolLock;
char ms_EndOfLine[3] = {'\n', 0, 0};

}  // namespace

int16_t QelZStorageTools::ReadStorage(QelZStorage* s, void* data, int32_t n) {
    if (!s || n < 0) return -1;
    if (n == 0) return 0;
    int32_t count = n;
    const int16_t st = s->Read(data, count);
    if (st != 0) return st;
    return count == n ? 0 : -1;
}

int16_t QelZStorageTools::WriteStorage(QelZStorage* s, const void* data, int32_t n) {
    if (!s || n < 0) return -1;
    if (n == 0) return 0;
    int32_t count = n;
    const int16_t st = s->Write(data, count);
    if (st != 0) return st;
    return count == n ? 0 : -1;
}

int16_t QelZStorageTools::SeekStorage(QelZStorage* s, int32_t offset,
                                      QelZStorage::EStorageFrom from) {
    if (!s) return -1;
    return s->SetMarker(offset, from);
}

int32_t QelZStorageTools::TellStorage(QelZStorage* s) { return s ? s->GetMarker() : -1; }

int16_t QelZStorageTools::SetEOL(const char* eol) {
    const size_t len = eol ? std::strlen(eol) : 0;
    if (len > 2) return -1;
    g_EolLock.LockFast();
    std::memset(ms_EndOfLine, 0, sizeof ms_EndOfLine);
    if (len) std::memcpy(ms_EndOfLine, eol, len);
    g_EolLock.Unlock();
    return 0;
}

int16_t QelZStorageTools::WriteString(QelZStorage* s, const char* text) {
    if (!text || !*text) return 0;
    const size_t len = std::strlen(text);
    if (len > size_t(INT32_MAX)) return -1;
    return WriteStorage(s, text, int32_t(len));
}

int16_t QelZStorageTools::WriteStringWithEOL(QelZStorage* s, const char* text) {
    int16_t st = WriteString(s, text);
    if (st != 0) return st;
    char eol[3];
    g_EolLock.LockFast();
    std::memcpy(eol, ms_EndOfLine, sizeof eol);
    g_EolLock.Unlock();
    if (!eol[0]) return 0;
    return WriteStorage(s, eol, int32_t(std::strlen(eol)));
}

int16_t QelZStorageTools::CopyStorage(QelZStorage* from, QelZStorage* to, int32_t n,
                                      int32_t chunk) {
    if (!from || !to || n < 1 || chunk < 1) return -1;
    const int32_t blockSize = n < chunk ? n : chunk;
    QelZBuffer<uint8_t> block;
    if (!block.New(blockSize)) return -1;
    int32_t left = n;
    while (left > 0) {
        const int32_t part = left < blockSize ? left : blockSize;
        int16_t st = ReadStorage(from, block.GetData(), part);
        if (st != 0) return st;
        st = WriteStorage(to, block.GetData(), part);
        if (st != 0) return st;
        left -= part;
    }
    return 0;
}

QelZStorage* QelZStorageTools::CreateStorageFile(const void* fileReference) {
    if (!fileReference) return nullptr;
    const QelZFileSpecify4html spec(*static_cast<const tOSXFileSpec*>(fileReference));
    return new QelZStorageFile(&spec);
}
