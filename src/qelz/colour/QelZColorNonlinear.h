// QelZColorNonlinear: a per-channel colour correction, one conversion curve for each of blue,
// green and red, in that order. The curves are stored on a scale tied to the white level of
// their channel, so that a correction follows the data when its exposure level or white-balance
// gains change:
//   base b = level / 100 * gain * x maximum; blue scale b * blue gain, green scale b, red scale
//   b * red gain;
// each curve maps v / s to out / s. A curve of fewer than two points is the identity, so a new
// correction changes nothing. The curves and the five parameters are public: callers set the
// parameters directly before SetPoint, and the cache key mixes the curves' points.
//
// A plain value type. No lock: concurrent Convert calls on an unchanged correction are allowed.
// The parameters are not validated; a zero scale gives results that are not finite.
#pragma once

#include <cstdint>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/runtime/QelZVector.h"

class QelZStorage;

class QelZColorNonlinear {
public:
    QelZCnvPolyLine m_CnvB;  // blue
    QelZCnvPolyLine m_CnvG;  // green
    QelZCnvPolyLine m_CnvR;  // red
    double m_dLevel = 100.0;        // level in percent
    double m_dPointxMax = 65535.0;  // largest value of the data the correction applies to
    double m_dGainR = 1.0;          // red gain
    double m_dGainB = 1.0;          // blue gain
    double m_dGain = 1.0;           // common gain

    // Builds the three curves from point lists in data units. Each list is rescaled so that its
    // point of largest x maps onto itself (Normalize) and stored on its channel's scale, sorted.
    // -1 and nothing changed for a count below 1; a list of exactly one point gives the curve's
    // -1 after the curves before it were replaced (later curves untouched).
    int16_t SetPoint(const _QELZVECTOR2* pointsB, int32_t countB, const _QELZVECTOR2* pointsG,
                     int32_t countG, const _QELZVECTOR2* pointsR, int32_t countR);

    // The corrected colour (B, G, R): out[c] = s_c * curve_c(v[c] / s_c), no end clamping.
    _QELZVECTOR3 Convert(const _QELZVECTOR3& v) const;

    // The composition: other applied first, then this. The result keeps this correction's
    // parameters; an operand with empty curves contributes nothing.
    QelZColorNonlinear operator*(const QelZColorNonlinear& other) const;

    // Writes count points of src into dst as (scale * x / xMax, scale * (y / ym * xm) / xMax),
    // (xm, ym) being the first point of largest x. Returns dst + count, or null for count <= 0.
    static _QELZVECTOR2* Normalize(_QELZVECTOR2* dst, const _QELZVECTOR2* src, double xMax,
                                   int32_t count, double scale);

    // The red, green and blue curves as text under "NonLinearR=", "NonLinearG=", "NonLinearB=";
    // the first non-zero status stops and is returned. The parameters are not written.
    int16_t WriteToTextFile(QelZStorage* stream) const;
    // Reads the three curves in the same order; a failure stops (curves read before keep their
    // new points).
    int16_t ReadFromTextFile(QelZStorage* stream);

    // The text keys of the three curves.
    static const char* const kKeyR;
    static const char* const kKeyG;
    static const char* const kKeyB;
};
