// Helpers of the maker-note, output and dump tests: a test maker note, byte-level builders and
// models whose stream facts can be set.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qelz/exif/QelZTiffExifQEL.h"
#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/io/QelZStorageMemory.h"

namespace exif_test {

using Bytes = std::vector<uint8_t>;

// A maker note laid out like most cameras': an 8-byte "TESTNOTE" header, then the directory,
// whose offsets count from the TIFF header. "TESTBAD!" marks a note of this maker that cannot be
// read.
class TestNote : public QelZTiffExifWithMakerNote {
public:
    TestNote() = default;
    explicit TestNote(const QelZTiffExif& plain) : QelZTiffExifWithMakerNote(plain) {}
    using QelZTiffExif::m_nTiffHeaderOffset;
    using QelZTiffExifWithMakerNote::m_MakerNoteIFD;
    using QelZTiffExifWithMakerNote::m_bMakerNoteIndeanBig;

    QelZTiffExif* Dup() const override { return new TestNote(*this); }
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override {
        ++judged;
        if (length < 10) return -1;
        if (std::memcmp(bytes, "TESTBAD!", 8) == 0) return 0x7fffffff;
        return std::memcmp(bytes, "TESTNOTE", 8) == 0 ? 8 : -1;
    }
    int32_t GetMakerNoteHeaderBytes() const override { return 8; }
    int16_t MakeMakerNoteHeader(void* out) const override {
        std::memcpy(out, "TESTNOTE", 8);
        return 0;
    }
    int judged = 0;
};

// The own note with the stream facts a reader sets.
class OwnNote : public QelZTiffExifQEL {
public:
    OwnNote() = default;
    explicit OwnNote(const QelZTiffExif& plain) : QelZTiffExifQEL(plain) {}
    using QelZTiffExif::m_nTiffHeaderOffset;
    using QelZTiffExifWithMakerNote::m_MakerNoteIFD;
    using QelZTiffExifWithMakerNote::m_bMakerNoteIndeanBig;
};

// A plain model with its stream facts exposed.
class Plain : public QelZTiffExif {
public:
    using QelZTiffExif::m_nTiffHeaderOffset;
};

inline QelZTiffExifTag AsciiTag(uint16_t id, const char* text) {
    QelZTiffExifTag t;
    t.SetASCII(id, text);
    return t;
}

inline QelZTiffExifTag ShortTag(uint16_t id, uint16_t v) {
    QelZTiffExifTag t;
    t.SetSHORT(id, v);
    return t;
}

inline QelZTiffExifTag UndefinedTag(uint16_t id, const Bytes& b) {
    QelZTiffExifTag t;
    t.SetUNDEFINED(id, b.data(), int32_t(b.size()));
    return t;
}

inline Bytes ToBytes(const QelZBuffer<uint8_t>& b) {
    return Bytes(b.GetData(), b.GetData() + b.GetCount());
}

inline Bytes ToBytes(const QelZTiffExifTag& t) {
    return Bytes(t.GetValuePtr(), t.GetValuePtr() + t.GetValueBytes());
}

// Puts bytes at a position of a stream image, growing it.
inline void PutAt(Bytes* image, size_t at, const Bytes& b) {
    if (image->size() < at + b.size()) image->resize(at + b.size());
    std::memcpy(image->data() + at, b.data(), b.size());
}

// A read-only stream over a byte image (which must outlive it).
class MemoryStream : public QelZStorageMemory {
public:
    explicit MemoryStream(Bytes& image) : QelZStorageMemory(image.data(), int32_t(image.size())) {}
};

// The value of tag id in the note's directory, as bytes.
inline Bytes NoteValue(const QelZTiffExifWithMakerNote& note, uint16_t id) {
    QelZTiffExifTag t;
    if (note.SearchMakerNoteTag(&t, id) != 0) return {};
    return ToBytes(t);
}

}  // namespace exif_test
