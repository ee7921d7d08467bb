// The colour profile of an image as far as the metadata model keeps it: the input environment
// that a reader sets (gamma, largest sample value, an optional conversion curve and four
// environment values). Copyable; Init returns every setting to its default.
#pragma once

#include <cstdint>

#include "qelz/curve/QelZCnvPolyLine.h"

class QelZColorProfile {
public:
    QelZColorProfile() { Init(); }

    // Resets every setting to its default.
    void Init();
    // Sets the input environment; a null curve means none. Returns 0.
    int16_t SetEnvironment(double gamma, double maxValue, const QelZCnvPolyLine* curve, double env0,
                           double env1, double env2, double env3);

    double GetGamma() const noexcept { return m_dGamma; }
    double GetMaxValue() const noexcept { return m_dMaxValue; }
    // The curve given to SetEnvironment, or null.
    const QelZCnvPolyLine* GetCurve() const noexcept { return m_bHasCurve ? &m_Curve : nullptr; }
    double GetEnvironment(int i) const noexcept { return i >= 0 && i < 4 ? m_dEnv[i] : 0.0; }

private:
    double m_dMaxValue;
    double m_dGamma;
    int32_t m_nInputKind;
    int32_t m_nOutputKind;
    int32_t m_nLimit;
    double m_dEnv[4];
    uint8_t m_bHasCurve;
    QelZCnvPolyLine m_Curve;
};
