#include "qelz/geometry/QelZMapAnalize.h"

int16_t QelZMapAnalize::AddMap(int32_t offset, int32_t length, const char* label) {
    const QelZMapAnalizeElement elem(offset, length, label);
    const int32_t n = m_List.GetNum();
    // Readers mostly add ranges in file order: try the end first, else search the first entry
    // whose offset is greater.
    if (n == 0 || m_List.Get(n - 1)->GetOffset() <= offset) {
        m_List.InsBottom(elem);
        return 0;
    }
    int32_t lo = 0, hi = n - 1;  // the entry at hi has a greater offset
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (m_List.Get(mid)->GetOffset() > offset)
            hi = mid;
        else
            lo = mid + 1;
    }
    return m_List.Ins(lo, elem);
}

int16_t QelZMapAnalize::DelMap(int32_t offset, int32_t length) {
    const int32_t n = m_List.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const QelZMapAnalizeElement* e = m_List.Get(i);
        if (!e) return kQelZErrNoElement;
        if (e->GetOffset() == offset && (length < 0 || e->GetLength() == length))
            return m_List.Del(i);
    }
    return -1;
}
