#include "qelz/io/QelZStorageStrIO.h"

#include <string>

#include "qelz/runtime/QelZString.h"

namespace {
inline bool EndsLine(int32_t c) { return c == 0 || c == 13 || c == 10; }
}  // namespace

int32_t QelZStorageStrIO::GetString(QelZString& line) {
    int32_t c;
    do {
        c = GetC();
        if (c < 0) return 0;
    } while (EndsLine(c));

    std::string text;
    text.reserve(ms_nBufAllocLength);
    text += char(c);
    if (HasCache()) {
        // Scan the block directly; a line may run over several blocks.
        for (;;) {
            if (m_nCachePos >= m_nCacheValid && LoadAt(m_nCacheStart + m_nCachePos) != 1) break;
            const uint8_t* p = m_pCache + m_nCachePos;
            const int32_t n = m_nCacheValid - m_nCachePos;
            int32_t i = 0;
            while (i < n && !EndsLine(p[i])) ++i;
            text.append(reinterpret_cast<const char*>(p), size_t(i));
            m_nCachePos += i;
            if (i < n) {
                ++m_nCachePos;  // the byte that ended the line
                break;
            }
        }
    } else {
        while ((c = GetC()) >= 0 && !EndsLine(c)) text += char(c);
    }
    line = text.c_str();
    return 1;
}
