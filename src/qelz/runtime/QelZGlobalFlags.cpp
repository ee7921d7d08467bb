#include "qelz/runtime/QelZGlobalFlags.h"

std::atomic<bool> QelZGlobalFlags::m_bRealMemExpansionLimiter{false};
std::atomic<bool> QelZGlobalFlags::m_bSupportQelERegion{false};
std::atomic<bool> QelZGlobalFlags::m_bUse16BitICM{false};
std::atomic<bool> QelZGlobalFlags::m_b3DMappingNormalDistribution{false};
std::atomic<bool> QelZGlobalFlags::m_bEnableNewSaturate4CR2{false};
std::atomic<bool> QelZGlobalFlags::m_bRAFWBCorrection{false};
std::atomic<bool> QelZGlobalFlags::m_bORFWBCorrection{false};
std::atomic<bool> QelZGlobalFlags::m_bSupportTiledCache{false};
