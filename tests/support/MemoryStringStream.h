// A QelZStringStream over bytes in memory, for tests: writes append, reads consume from the
// front. The remaining count can be hidden (GetRemaining answers -1) to act as a stream that
// cannot tell its length.
#pragma once

#include <cstring>
#include <vector>

#include "qelz/runtime/QelZStringStream.h"

namespace morvelin_test {

class MemoryStringStream : public QelZStringStream {
public:
    MemoryStringStream() = default;
    explicit MemoryStringStream(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}

    int16_t ReadBlock(void* p, int32_t n) override {
        ++m_reads;
        if (n < 0 || size_t(n) > m_bytes.size() - m_pos) {
            m_pos = m_bytes.size();
            return kQelZStreamErrEndOfData;
        }
        if (n > 0) std::memcpy(p, m_bytes.data() + m_pos, size_t(n));
        m_pos += size_t(n);
        return 0;
    }
    int16_t WriteBlock(const void* p, int32_t n) override {
        if (n < 0 || m_failWrites) return kQelZStreamErrWrite;
        const unsigned char* b = static_cast<const unsigned char*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
        return 0;
    }
    int32_t GetRemaining() override {
        return m_hideLength ? -1 : int32_t(m_bytes.size() - m_pos);
    }

    const std::vector<unsigned char>& bytes() const { return m_bytes; }
    void HideLength(bool hide) { m_hideLength = hide; }
    void FailWrites(bool fail) { m_failWrites = fail; }
    int reads() const { return m_reads; }

private:
    std::vector<unsigned char> m_bytes;
    size_t m_pos = 0;
    bool m_hideLength = false;
    bool m_failWrites = false;
    int m_reads = 0;
};

}  // namespace morvelin_test
