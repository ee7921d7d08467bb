#include "qely/CPtrList.h"

CPtrList::CPtrList(int /*blockSize*/) {}

int32_t CPtrList::AddTail(void* p) {
    m_Items.push_back(p);
    return int32_t(m_Items.size());
}

void* CPtrList::GetNext(int32_t& position) const noexcept {
    if (position <= 0 || size_t(position) > m_Items.size()) {
        position = 0;
        return nullptr;
    }
    void* p = m_Items[size_t(position) - 1];
    position = size_t(position) < m_Items.size() ? position + 1 : 0;
    return p;
}

void CPtrList::RemoveAt(int32_t position) {
    if (position <= 0 || size_t(position) > m_Items.size()) return;
    m_Items.erase(m_Items.begin() + (position - 1));
}

int32_t CPtrList::Find(void* p, int32_t start) const noexcept {
    size_t i = start > 0 ? size_t(start) - 1 : 0;
    for (; i < m_Items.size(); ++i)
        if (m_Items[i] == p) return int32_t(i + 1);
    return 0;
}
