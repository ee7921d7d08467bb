#include "qelz/runtime/QelZGlobalFlags.h"

std::atomic<bool> QelZGlobalFlags::m_bRealMemExpansionLimiter{false};
