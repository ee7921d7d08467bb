// QelYPathSpecFolder: the name of one folder, held in the base name of a file name.
#pragma once

#include <cstdint>

#include "qely/QelYPathSpecFile.h"

class QelYPathSpecFolder : public QelYPathSpecFile {
public:
    QelYPathSpecFolder() = default;
    // The folder's name = slash form of name (null: empty). Returns 0.
    int16_t Set(const char* name) { return SetString(name); }
};
