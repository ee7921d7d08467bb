// One row of a tag-name table of the metadata dump. A table is an array of rows that ends at its
// first row with tag number 0; that row's name is the one shown for tag number 0. Tables are
// static data of whoever defines them; models keep only pointers to them.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifTypeDefine.h"

struct QelZTiffExifTypeDefine::_TAG_STRING_TBL {
    uint16_t m_TagID;
    const char* m_pName;
};
