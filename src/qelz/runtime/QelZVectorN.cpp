#include "qelz/runtime/QelZVectorN.h"

#include <cstdio>
#include <cstring>
#include <new>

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
    const auto put = [&](const char* fmt, double v) {
        n += buffer ? std::sprintf(buffer + n, fmt, v) : std::snprintf(nullptr, 0, fmt, v);
    };
    const auto text = [&](const char* t) {
        if (buffer) std::strcpy(buffer + n, t);
        n += int32_t(std::strlen(t));
    };
    text("(");
    for (int32_t i = 0; i < m_nDimension; ++i) {
        if (i > 0) text(", ");
        put("%8.3f", m_pV[i]);
    }
    text(")");
    return n;
}
