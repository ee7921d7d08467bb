// QelYPathSpecDirR: a relative folder path in slash form, ending with "/" unless empty. It names
// a folder below some folder chosen later and never touches the file system.
#pragma once

#include <cstdint>

#include "qely/QelYPathSpecString.h"

class QelYPathSpecFile;
class QelYPathSpecR;

class QelYPathSpecDirR : public QelYPathSpecString {
public:
    QelYPathSpecDirR() = default;
    QelYPathSpecDirR(const QelYPathSpecDirR&) = default;
    QelYPathSpecDirR& operator=(const QelYPathSpecDirR&) = default;
    ~QelYPathSpecDirR() override = default;

    // SetStringWithSlush(text). Returns 0.
    int16_t Set(const char* text) { return SetStringWithSlush(text); }
    // Set(text).
    int16_t Read(const char* text) override { return Set(text); }
    // out = the text; returns 0.
    int16_t Write(QelZString* out) const override;

    // The folder set from this text followed by the other's.
    QelYPathSpecDirR operator+(const QelYPathSpecDirR& other) const;
    // The relative file path of file in this folder.
    QelYPathSpecR operator+(const QelYPathSpecFile& file) const;
};
