// The matrix step the integer L*a*b* and UCS converters share when they are set to primaries.
#pragma once

#include <cstdint>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZVector.h"

namespace qelz_colour {

// The RGB-to-XYZ matrix of the primaries under the white, and its inverse, into *rgb2xyz and
// *xyz2rgb. When every row equals the current *rgb2xyz within the tolerance, nothing is written
// and *changed is false. A failing step returns its status and writes nothing.
inline int16_t CalcPrimaryMatrices(const _QELZVECTOR2* primaries, const _QELZVECTOR2& white,
                                   QelZMatrix3* rgb2xyz, QelZMatrix3* xyz2rgb, bool* changed) {
    *changed = false;
    _QELZMATRIX3 m;
    int16_t st = QelZColorCIE::CalcvRGB2XYZMatrix(&m, primaries, white, 0);
    if (st != 0) return st;
    bool same = true;
    for (int i = 0; i < 3 && same; ++i) {
        // Row i: the XYZ of primary i.
        const QelZVector3 row(m.At(i, 0), m.At(i, 1), m.At(i, 2));
        const QelZVector3 d(row.x - rgb2xyz->At(i, 0), row.y - rgb2xyz->At(i, 1),
                            row.z - rgb2xyz->At(i, 2));
        same = d.Len() <= row.Len() * QelZMath::m_allowance;
    }
    if (same) return 0;
    _QELZMATRIX3 inv;
    st = QelZMatrix3(m).RevAllowance(&inv);
    if (st != 0) return st;
    *rgb2xyz = m;
    *xyz2rgb = inv;
    *changed = true;
    return 0;
}

}  // namespace qelz_colour
