#include "qely/CStringArray.h"

CStringArray::~CStringArray() { RemoveAll(); }

int CStringArray::Add(const char* text) {
    CString* s = new CString(text);
    try {
        m_Items.push_back(s);
    } catch (...) {
        delete s;
        throw;
    }
    return int(m_Items.size()) - 1;
}

void CStringArray::SetAtGrow(int i, const CString& text) {
    if (i < 0) return;
    if (i >= GetSize()) SetSize(i + 1);
    *m_Items[size_t(i)] = text;
}

void CStringArray::SetAtGrow(int i, const char* text) { SetAtGrow(i, CString(text)); }

void CStringArray::SetSize(int n, int /*growBy*/) {
    if (n <= 0) return;
    while (GetSize() < n) Add(nullptr);
    while (GetSize() > n) {
        delete m_Items.back();
        m_Items.pop_back();
    }
}

void CStringArray::RemoveAt(int i) {
    if (i < 0 || i >= GetSize()) return;
    delete m_Items[size_t(i)];
    m_Items.erase(m_Items.begin() + i);
}

void CStringArray::RemoveAll() noexcept {
    while (!m_Items.empty()) {
        delete m_Items.back();
        m_Items.pop_back();
    }
}

void CStringArray::Copy(const CStringArray& other) {
    if (this == &other) return;
    RemoveAll();
    m_Items.reserve(other.m_Items.size());
    for (const CString* s : other.m_Items) Add(*s);
}
