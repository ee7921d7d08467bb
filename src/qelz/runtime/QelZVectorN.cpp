#include "qelz/runtime/QelZVectorN.h"

#include <cstring>
#include <new>
#include <string>

#include "qelz/runtime/QelZFormatC.h"

QelZVectorN::QelZVectorN(const QelZVectorN& other) noexcept : QelZVectorN() { *this = other; }

QelZVectorN& QelZVectorN::operator=(const QelZVectorN& other) noexcept {
    if (this == &other) return *this;
    if (m_nDimension != other.m_nDimension) {
        DeleteV();
        if (other.m_nDimension > 0) {
            m_pV = new (std::nothrow) double[size_t(other.m_nDimension)];
            if (!m_pV) return *this;
            m_nDimension = other.m_nDimension;
        }
    }
    if (m_nDimension > 0) std::memcpy(m_pV, other.m_pV, sizeof(double) * size_t(m_nDimension));
    return *this;
}

int16_t QelZVectorN::SetDimension(int32_t n) noexcept {
    if (n < 0) n = 0;
    DeleteV();
    if (n == 0) return 0;
    m_pV = new (std::nothrow) double[size_t(n)]();
    if (!m_pV) return -1;
    m_nDimension = n;
    return 0;
}

void QelZVectorN::DeleteV() noexcept {
    delete[] m_pV;
    m_pV = nullptr;
    m_nDimension = 0;
}

int32_t QelZVectorN::FormatStr(char* buffer) const {
    int32_t n = 0;
    const auto text = [&](const char* t) {
        const size_t len = std::strlen(t);
        if (buffer) std::memcpy(buffer + n, t, len + 1);
        n += int32_t(len);
    };
    text("(");
    for (int32_t i = 0; i < m_nDimension; ++i) {
        if (i > 0) text(", ");
        n += QelZFormatCInto(buffer ? buffer + n : nullptr, "%8.3f", m_pV[i]);
    }
    text(")");
    return n;
}

namespace {

// Each element's text is formed in a work area of 256 bytes: a longer text is cut to 255.
constexpr size_t kWorkBytes = 256;

void AppendElement(std::string* out, const std::string& format, double v) {
    char work[kWorkBytes];
    if (QelZFormatC(work, sizeof work, format.c_str(), v) < 0) work[0] = 0;
    *out += work;
}

}  // namespace

QelZString QelZVectorN::FormatString(const char* format) const {
    const std::string f = format ? format : "%8.3f";
    const std::string sep = f + ", ", last = f + ")";
    std::string out = "(";
    for (int32_t i = 0; i < m_nDimension; ++i) AppendElement(&out, i + 1 < m_nDimension ? sep : last, m_pV[i]);
    if (m_nDimension == 0) out += ")";
    return QelZString(out.c_str());
}

QelZString QelZVectorN::FormatStringTabSeparated(const char* format) const {
    const std::string f = format ? format : "%.10g";
    const std::string sep = f + "\t";
    std::string out;
    for (int32_t i = 0; i < m_nDimension; ++i) AppendElement(&out, i + 1 < m_nDimension ? sep : f, m_pV[i]);
    out += "\n";
    return QelZString(out.c_str());
}
