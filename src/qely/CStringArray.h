// CStringArray: an array of owned strings with 0-based indexes. Indexes passed to GetAt,
// ElementAt and RemoveAt must be valid (the caller's obligation); one thread at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "qely/CObject.h"
#include "qely/CString.h"

class CStringArray : public CObject {
public:
    CStringArray() = default;
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;
    ~CStringArray() override;

    int GetSize() const noexcept { return int(m_Items.size()); }
    CString GetAt(int i) const { return *m_Items[size_t(i)]; }
    CString& ElementAt(int i) { return *m_Items[size_t(i)]; }
    // Appends a new string; returns its index.
    int Add(const char* text);
    // Grows to i + 1 strings when needed, then assigns string i.
    void SetAtGrow(int i, const CString& text);
    void SetAtGrow(int i, const char* text);
    // Grows with empty strings, or shrinks from the end; n <= 0 changes nothing.
    void SetSize(int n, int growBy = -1);
    // Destroys string i; later strings move down by one.
    void RemoveAt(int i);
    // Destroys all strings, from the last to the first.
    void RemoveAll() noexcept;
    // RemoveAll, then copies of the other's strings in order.
    void Copy(const CStringArray& other);

private:
    std::vector<CString*> m_Items;
};
