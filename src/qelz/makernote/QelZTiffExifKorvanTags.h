// Typed reads of the Korvan note's tags that the reader's getters share: a tag counts only when
// it has exactly the asked field type and at least the asked number of values.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"

namespace korvan_tags {

using TD = QelZTiffExifTypeDefine;

inline const QelZTiffExifTag* Typed(const QelZTiffExifIFD& ifd, uint16_t id, TD::_FiledType type) {
    const QelZTiffExifTag* t = ifd.SearchConstTagPtr(id);
    return t && t->m_FieldType == type ? t : nullptr;
}

inline bool Shorts(const QelZTiffExifIFD& ifd, uint16_t id, int32_t min, QelZBuffer<uint16_t>* v) {
    const QelZTiffExifTag* t = Typed(ifd, id, TD::TYPE_SHORT);
    return t && t->GetSHORT(v) == 0 && v->GetCount() >= min && v->GetCount() >= 1;
}
inline bool SShorts(const QelZTiffExifIFD& ifd, uint16_t id, int32_t min, QelZBuffer<int16_t>* v) {
    const QelZTiffExifTag* t = Typed(ifd, id, TD::TYPE_SSHORT);
    return t && t->GetSSHORT(v) == 0 && v->GetCount() >= min && v->GetCount() >= 1;
}
// BYTE or UNDEFINED values.
inline bool Bytes(const QelZTiffExifIFD& ifd, uint16_t id, TD::_FiledType type, int32_t min, QelZBuffer<uint8_t>* v) {
    const QelZTiffExifTag* t = Typed(ifd, id, type);
    if (!t) return false;
    const int16_t st = type == TD::TYPE_BYTE ? t->GetBYTE(v) : t->GetUNDEFINED(v);
    return st == 0 && v->GetCount() >= min && v->GetCount() >= 1;
}
inline bool Undefined(const QelZTiffExifIFD& ifd, uint16_t id, int32_t min, QelZBuffer<uint8_t>* v) {
    return Bytes(ifd, id, TD::TYPE_UNDEFINED, min, v);
}

// Big-endian words of the note's UNDEFINED blocks.
inline uint16_t U16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline int16_t S16(const uint8_t* p) { return int16_t(U16(p)); }
inline uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace korvan_tags
