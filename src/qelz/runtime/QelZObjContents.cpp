#include "qelz/runtime/QelZObjContents.h"

uint8_t QelZObjContents::QelZObjContentsAutomaticFinalize() { return 1; }

QelZObjContents::~QelZObjContents() {
    m_bOwned = 0;
    m_nRefCount.store(0, std::memory_order_relaxed);
}
