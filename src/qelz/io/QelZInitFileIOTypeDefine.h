// QelZInitFileIOTypeDefine: the types shared by the ini document and its sections: the row of an
// enumeration table that maps words of a settings value to numbers.
#pragma once

#include <cstdint>

class QelZInitFileIOTypeDefine {
public:
    // One row of an enumeration table. A table is an array of rows ended by a row whose text is
    // null.
    struct _ENUM_TABLE {
        const char* text;
        int32_t value;
    };

    // The boolean words: "FALSE" = 0, "TRUE" = 1, then the terminator (null, -1).
    static const _ENUM_TABLE s_EnumTableBoolean[3];
};
