// One record of the assertion log of QelZDebug: a source location, its message and how many
// assertions failed there. The log keeps its records in ascending order of a 64-bit key.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZStringEx2.h"

class QelZDebugAssertLogElem : public QelZListElement {
public:
    QelZDebugAssertLogElem(const char* sourcePath, int32_t line, const char* message,
                           uint64_t key)
        : m_SourcePath(sourcePath), m_nLine(line), m_Message(message), m_nCount(1), m_nKey(key) {}

    // The key the log is sorted by.
    uint64_t GetKey() const noexcept { return m_nKey; }

    QelZStringEx2 m_SourcePath;
    int32_t m_nLine;
    QelZStringEx2 m_Message;
    int32_t m_nCount;  // failures at this location
    uint64_t m_nKey;
};
