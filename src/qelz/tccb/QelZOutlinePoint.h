// QelZOutlinePoint: one traced outline, the pixel positions of a closed boundary in tracing
// order, with a flag that tells an outline of a hole from an outer one. The tracer
// (QelZTccbAnalyze::CreateOutline) hands back a list of these.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZVector.h"

class QelZOutlinePoint : public QelZListTemplate<QelZPoint> {
public:
    QelZOutlinePoint() = default;

    // -1 until the tracer decides; 1 when the outline begins with marked area to its left
    // (the outline of a hole), else 0.
    int32_t GetInnerFlag() const noexcept { return m_nInnerFlag; }
    void SetInnerFlag(int32_t flag) noexcept { m_nInnerFlag = flag; }

private:
    int32_t m_nInnerFlag = -1;
};
