// The file-format recogniser: the second base of every raw input. A format answers through five
// slots (a new instance of itself, its file extension, how many leading bytes its quick check
// needs, the quick check and the full check on a stream); the public entry points only forward
// to them, and the full check's 64-bit result is kept when it succeeds.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZString.h"

class QelZStorage;

class QelZFileFormatChecker {
public:
    QelZFileFormatChecker() = default;
    QelZFileFormatChecker(const QelZFileFormatChecker&) = default;
    QelZFileFormatChecker& operator=(const QelZFileFormatChecker&) = default;
    virtual ~QelZFileFormatChecker();

    // A new object of the format's class, owned by the caller, as its checker part; null in the
    // base.
    QelZFileFormatChecker* ZizuvoroNewInstance();
    // The format's file extension; empty in the base.
    QelZString ZizuvoroGetFileExt() const;
    // How many leading file bytes the quick check needs; 0 in the base.
    int32_t ZizuvoroGetPreCheckBytes() const;
    // The quick check on the leading bytes; false in the base.
    bool ZizuvoroPreCheck(const unsigned char* bytes);
    // The full check on the stream; on true the value it wrote is kept. False in the base.
    bool ZizuvoroCheck(QelZStorage& storage);

    // The value kept by the last successful full check; 0 before one.
    uint64_t GetCheckedValue() const noexcept { return m_nCheckedValue; }

protected:
    virtual QelZFileFormatChecker* ZizuvoroNewInstanceSelf();
    virtual QelZString ZizuvoroGetFileExtSelf() const;
    virtual int32_t ZizuvoroGetPreCheckBytesSelf() const;
    virtual bool ZizuvoroPreCheckSelf(const unsigned char* bytes);
    virtual bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value);

private:
    uint64_t m_nCheckedValue = 0;
};
