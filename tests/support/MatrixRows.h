// A 3 x 3 matrix written row by row, for tests that state matrices as literals.
#pragma once

#include "qelz/runtime/QelZMatrix3.h"

namespace morvelin_test {

inline _QELZMATRIX3 Rows(const double (&r)[3][3]) {
    _QELZMATRIX3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.At(i, j) = r[i][j];
    return m;
}

}  // namespace morvelin_test
