// QelZColorNonlinear: the nonlinear colour table, one conversion curve for each of blue, green
// and red, in that order. The curves are public: their users set them with SetPoint and read
// their point counts and points.
#pragma once

#include "qelz/curve/QelZCnvPolyLine.h"

class QelZColorNonlinear {
public:
    QelZCnvPolyLine m_CnvB;  // blue
    QelZCnvPolyLine m_CnvG;  // green
    QelZCnvPolyLine m_CnvR;  // red
};
