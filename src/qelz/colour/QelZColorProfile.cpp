#include "qelz/colour/QelZColorProfile.h"

#include <climits>

void QelZColorProfile::Init() {
    m_dMaxValue = 255.0;
    m_dGamma = 1.0;
    m_nInputKind = -1;
    m_nOutputKind = -1;
    m_nLimit = INT32_MAX;
    m_dEnv[0] = 100.0;
    m_dEnv[1] = 1.0;
    m_dEnv[2] = 1.0;
    m_dEnv[3] = 1.0;
    m_bHasCurve = 0;
    m_Curve.SetPoint(nullptr, 0, 0);
}

int16_t QelZColorProfile::SetEnvironment(double gamma, double maxValue, const QelZCnvPolyLine* curve,
                                         double env0, double env1, double env2, double env3) {
    m_dGamma = gamma;
    m_dMaxValue = maxValue;
    if (curve) {
        m_Curve = *curve;
        m_bHasCurve = 1;
    } else {
        m_Curve.SetPoint(nullptr, 0, 0);
        m_bHasCurve = 0;
    }
    m_dEnv[0] = env0;
    m_dEnv[1] = env1;
    m_dEnv[2] = env2;
    m_dEnv[3] = env3;
    return 0;
}
