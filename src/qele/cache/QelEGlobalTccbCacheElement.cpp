#include "qele/cache/QelEGlobalTccbCacheElement.h"

QelEGlobalTccbCacheElement::~QelEGlobalTccbCacheElement() { m_Tccb.Release(); }
