#include "qelz/tccb/QelZTccbSaveTbl.h"

#include "qelz/runtime/QelZMemAlloc.h"

QelZTccbSaveTbl::QelZTccbSaveTbl()
    : m_nBlockNum(0),
      m_nBlockCapacity(0),
      m_pBlocks(nullptr),
      m_nElementNum(0),
      m_nElementCapacity(0),
      m_pElements(nullptr),
      m_pAlloc(new QelZMemAlloc) {}

QelZTccbSaveTbl::~QelZTccbSaveTbl() {
    m_pAlloc->Free(m_pBlocks);
    m_pAlloc->Free(m_pElements);
    delete m_pAlloc;
}

int16_t QelZTccbSaveTbl::Reserve(void** array, int32_t count, int32_t* capacity, int32_t step,
                                 uint32_t entrySize) {
    if (count < *capacity) return 0;
    const int64_t wanted = int64_t(*capacity) + step;
    if (wanted > INT32_MAX || wanted * entrySize > UINT32_MAX) return -1;
    void* grown = m_pAlloc->Realloc(*array, uint32_t(wanted * entrySize));
    if (!grown) return -1;
    *array = grown;
    *capacity = int32_t(wanted);
    return 0;
}

int16_t QelZTccbSaveTbl::SetElement(int32_t handle, int32_t location) {
    void* array = m_pBlocks;
    if (Reserve(&array, m_nBlockNum, &m_nBlockCapacity, kBlockStep, sizeof(BlockEntry)) != 0) return -1;
    m_pBlocks = static_cast<BlockEntry*>(array);
    m_pBlocks[m_nBlockNum++] = BlockEntry{handle, location};
    return 0;
}

int16_t QelZTccbSaveTbl::ScanLocation(int32_t handle, int32_t* location) const {
    for (int32_t i = 0; i < m_nBlockNum; ++i) {
        if (m_pBlocks[i].handle == handle) {
            if (location) *location = m_pBlocks[i].location;
            return 0;
        }
    }
    return -1;
}

int16_t QelZTccbSaveTbl::ScanHandle(int32_t location, int32_t* handle) const {
    for (int32_t i = 0; i < m_nBlockNum; ++i) {
        if (m_pBlocks[i].location == location) {
            if (handle) *handle = m_pBlocks[i].handle;
            return 0;
        }
    }
    return -1;
}

int16_t QelZTccbSaveTbl::ModifyHandle(int32_t oldHandle, int32_t newHandle) {
    for (int32_t i = 0; i < m_nBlockNum; ++i) {
        if (m_pBlocks[i].handle == oldHandle) {
            m_pBlocks[i].handle = newHandle;
            return 0;
        }
    }
    return -1;
}

int16_t QelZTccbSaveTbl::SetElement(QelZTccbElement* element, int32_t location) {
    void* array = m_pElements;
    if (Reserve(&array, m_nElementNum, &m_nElementCapacity, kElementStep, sizeof(ElementEntry)) != 0)
        return -1;
    m_pElements = static_cast<ElementEntry*>(array);
    m_pElements[m_nElementNum++] = ElementEntry{element, location};
    return 0;
}

int16_t QelZTccbSaveTbl::ScanTccbElement(int32_t location, QelZTccbElement** element) const {
    for (int32_t i = 0; i < m_nElementNum; ++i) {
        if (m_pElements[i].location == location) {
            if (element) *element = m_pElements[i].element;
            return 0;
        }
    }
    return -1;
}

int16_t QelZTccbSaveTbl::ModifyTccbElement(QelZTccbElement* oldElement, QelZTccbElement* newElement) {
    for (int32_t i = 0; i < m_nElementNum; ++i) {
        if (m_pElements[i].element == oldElement) {
            m_pElements[i].element = newElement;
            return 0;
        }
    }
    return -1;
}
