// The container records of the base value types: QelZVector2 and QelZDateTime.
#include <cstring>

#include "qelz/io/QelZEndian.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/runtime/QelZDateTime.h"
#include "qelz/runtime/QelZVector.h"

int16_t QelZVector2::WriteTo(QelZFileFormat* file) const {
    if (!file) return QelZFileFormat::kErrWrite;
    uint8_t raw[16];
    std::memcpy(raw, &x, 8);
    std::memcpy(raw + 8, &y, 8);
    return file->WriteFile(raw, sizeof raw);
}

int16_t QelZVector2::ReadFrom(QelZFileFormat* file) {
    if (!file) return QelZFileFormat::kErrRead;
    uint8_t raw[16];
    const int16_t st = file->ReadFile(raw, sizeof raw);
    if (st != 0) return st;
    std::memcpy(&x, raw, 8);
    std::memcpy(&y, raw + 8, 8);
    return 0;
}

int16_t QelZDateTime::WriteTo(QelZFileFormat* file, QelZProgress*) const {
    if (!file) return QelZFileFormat::kErrWrite;
    uint8_t raw[16] = {};
    QelZEndianLittle::Set(raw, uint32_t(1));
    QelZEndianLittle::Set(raw + 4, uint32_t(m_Time));
    return file->WriteFile(raw, sizeof raw);
}

int16_t QelZDateTime::ReadFrom(QelZFileFormat* file, QelZProgress*) {
    if (!file) return QelZFileFormat::kErrRead;
    uint8_t raw[16];
    const int16_t st = file->ReadFile(raw, sizeof raw);
    if (st != 0) return st;
    if (QelZEndianLittle::GetDWORD(raw) != 1) return QelZFileFormat::kErrVersion;
    m_Time = int32_t(QelZEndianLittle::GetDWORD(raw + 4));
    return 0;
}
