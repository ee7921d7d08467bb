#include "qelz/makernote/QelZFileFormatChecker.h"

QelZFileFormatChecker::~QelZFileFormatChecker() = default;

QelZFileFormatChecker* QelZFileFormatChecker::ZizuvoroNewInstance() { return ZizuvoroNewInstanceSelf(); }

QelZString QelZFileFormatChecker::ZizuvoroGetFileExt() const { return ZizuvoroGetFileExtSelf(); }

int32_t QelZFileFormatChecker::ZizuvoroGetPreCheckBytes() const { return ZizuvoroGetPreCheckBytesSelf(); }

bool QelZFileFormatChecker::ZizuvoroPreCheck(const unsigned char* bytes) { return ZizuvoroPreCheckSelf(bytes); }

bool QelZFileFormatChecker::ZizuvoroCheck(QelZStorage& storage) {
    uint64_t value = 0;
    if (!ZizuvoroCheckSelf(storage, value)) return false;
    m_nCheckedValue = value;
    return true;
}

QelZFileFormatChecker* QelZFileFormatChecker::ZizuvoroNewInstanceSelf() { return nullptr; }

QelZString QelZFileFormatChecker::ZizuvoroGetFileExtSelf() const { return QelZString(""); }

int32_t QelZFileFormatChecker::ZizuvoroGetPreCheckBytesSelf() const { return 0; }

bool QelZFileFormatChecker::ZizuvoroPreCheckSelf(const unsigned char*) { return false; }

bool QelZFileFormatChecker::ZizuvoroCheckSelf(QelZStorage&, uint64_t&) { return false; }
