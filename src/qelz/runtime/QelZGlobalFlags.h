// Process-wide settings of the application that the base library consults.
#pragma once

#include <atomic>

class QelZGlobalFlags {
public:
    // Set during the library's start-up. While it is true, the block virtual memory's pool grows
    // by itself only when QelZMemFix::CanExpandRealMem allows it.
    static std::atomic<bool> m_bRealMemExpansionLimiter;
};
