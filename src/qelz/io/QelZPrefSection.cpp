#include "qelz/io/QelZPrefSection.h"

#include <cstring>

#include "qelz/runtime/QelZKanji.h"

// --- Text rules ----------------------------------------------------------------------------------

int QelZPrefText::Compare(const char* a, const char* b, QelZCharSet cs) noexcept {
    if (cs == kQelZCharSetShiftJIS) return QelZKanji::jstricmpIn(a, b, cs);
    for (;; ++a, ++b) {
        signed char x = static_cast<signed char>(*a);
        signed char y = static_cast<signed char>(*b);
        if (x >= 'a' && x <= 'z') x = static_cast<signed char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<signed char>(y - 32);
        if (x != y) return int(x) - int(y);
        if (x == 0) return 0;
    }
}

void QelZPrefText::Upper(char* text, QelZCharSet cs) noexcept {
    if (cs == kQelZCharSetShiftJIS) {
        QelZKanji::jstruprIn(text, cs);
        return;
    }
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 32);
}

int QelZPrefText::CharLength(const char* p, QelZCharSet cs) noexcept {
    if (cs == kQelZCharSetShiftJIS) {
        const unsigned char c = static_cast<unsigned char>(p[0]);
        const unsigned char d = static_cast<unsigned char>(p[1]);
        return (QelZKanji::IsLeadByte(c) && d != 0 && QelZKanji::IsTrailByte(d)) ? 2 : 1;
    }
    const int n = QelZCharLengthUTF8(p);
    return n > 0 ? n : 1;
}

// --- Entries --------------------------------------------------------------------------------------

void QelZPrefItem::SetValue(const char* text) {
    m_strValue = text;
    m_pValue = nullptr;
}

namespace {

int DigitValue(char c, int base) {
    int v = 36;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// The whole text as a number of the base, as a 32-bit unsigned conversion reads it: leading
// white space, an optional sign (a minus negates modulo 2^32), for base 16 an optional "0x",
// digits up to the end of the text; a magnitude beyond 32 bits saturates. False when the text
// is not such a number.
bool ParseWhole(const char* text, int base, uint32_t* out) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2], 16) >= 0)
        p += 2;
    if (DigitValue(*p, base) < 0) return false;
    uint64_t v = 0;
    bool over = false;
    for (; *p; ++p) {
        const int d = DigitValue(*p, base);
        if (d < 0) return false;
        if (!over) v = v * uint64_t(base) + uint64_t(d);
        if (v > 0xFFFFFFFFull) over = true;
    }
    if (over)
        *out = 0xFFFFFFFFu;
    else
        *out = negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
    return true;
}

}  // namespace

uint32_t QelZPrefItem::ParseNumber(const char* text) noexcept {
    if (!text || !*text) return 0;
    uint32_t v = 0;
    if (ParseWhole(text, 10, &v) || ParseWhole(text, 16, &v)) return v;
    return 0;
}

uint32_t QelZPrefItem::UINTvalue() const noexcept { return ParseNumber(StringValue()); }

// --- Sections -------------------------------------------------------------------------------------

QelZPrefSection::QelZPrefSection(const char* name, QelZCharSet cs) : m_strName(name) {
    const int n = m_strName.GetLength();
    if (n > 0) {
        // A private copy of the text to upper-case in place.
        char* p = m_strName.GetBufferSetLength(n);
        QelZPrefText::Upper(p, cs);
    }
}

int32_t QelZPrefSection::SearchKey(const char* key, QelZCharSet cs) const noexcept {
    return QelZPrefBitSearch(
        GetCount(), key, cs, [this](int32_t i) { return m_Items[size_t(i)]->KeyString(); },
        nullptr);
}

void QelZPrefSection::Add(std::unique_ptr<QelZPrefItem> item, QelZCharSet cs) {
    // The first entry whose key sorts after the new one; equal keys keep their order.
    const char* key = item->KeyString();
    size_t lo = 0, hi = m_Items.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (QelZPrefText::Compare(m_Items[mid]->KeyString(), key, cs) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    m_Items.insert(m_Items.begin() + std::ptrdiff_t(lo), std::move(item));
}

bool QelZPrefSection::HasEntry() const noexcept {
    if (m_Items.size() >= 2) return true;
    return m_Items.size() == 1 && std::strcmp(m_Items[0]->KeyString(), "*TIMESTAMP") != 0;
}
