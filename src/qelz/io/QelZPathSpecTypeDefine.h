// Kind ids of files: the file kind that an extension names (_FILEKIND_ID) and the finer
// application file kind settled from the file's contents (_APPFILEKIND_ID). Both are signed
// 32-bit numbers; -1 means "not set". Where the two share a number they name the same kind.
#pragma once

#include <cstdint>

class QelZPathSpecTypeDefine {
public:
    enum _FILEKIND_ID : int32_t {
        FILEKIND_UNKNOWN = -1,
        FILEKIND_NONE = 0,  // a name without extension
        FILEKIND_TIFF = 100,
        FILEKIND_JPEG = 101,
        FILEKIND_DNG = 120,
    };
    enum _APPFILEKIND_ID : int32_t {
        APPFILEKIND_UNKNOWN = -1,
        APPFILEKIND_TIFF = 100,
        APPFILEKIND_JPEG = 101,
    };
};
