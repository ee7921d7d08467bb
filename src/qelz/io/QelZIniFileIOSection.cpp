#include "qelz/io/QelZIniFileIOSection.h"

#include <cstring>
#include <string>

#include "host/HostTextIdentity.h"
#include "qelz/io/QelZIniFileText.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageReader.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZBase.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZFormatC.h"
#include "qelz/runtime/QelZVectorN.h"

const QelZInitFileIOTypeDefine::_ENUM_TABLE QelZInitFileIOTypeDefine::s_EnumTableBoolean[3] = {
    {"FALSE", 0},
    {"TRUE", 1},
    {nullptr, -1},
};

using namespace qelz_ini_text;

QelZIniFileIOSection::QelZIniFileIOSection() : m_nNameHash(0) {}

QelZIniFileIOSection::QelZIniFileIOSection(const QelZIniFileIOSection& other)
    : QelZObjContents(),
      QelZInitFileIOTypeDefine(),
      m_strName(other.m_strName),
      m_nNameHash(other.m_nNameHash),
      m_Items(other.m_Items) {}

QelZIniFileIOSection& QelZIniFileIOSection::operator=(const QelZIniFileIOSection& other) {
    if (this != &other) {
        m_Items = other.m_Items;  // strong guarantee: unchanged when a copy throws
        m_strName = other.m_strName;
        m_nNameHash = other.m_nNameHash;
    }
    return *this;
}

QelZIniFileIOSection::~QelZIniFileIOSection() = default;

QelZIniFileIOSection* QelZIniFileIOSection::Dup() const { return new QelZIniFileIOSection(*this); }

void QelZIniFileIOSection::TakeFrom(QelZIniFileIOSection& other) noexcept {
    m_Items = std::move(other.m_Items);
    m_strName = other.m_strName;  // names are short; the list is what matters
    m_nNameHash = other.m_nNameHash;
}

uint8_t QelZIniFileIOSection::CalcHashValue(const char* name) noexcept {
    uint8_t h = 0;
    if (!name) return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        h ^= (*p >= 'a' && *p <= 'z') ? uint8_t(*p - 32) : *p;
    return h;
}

// --- Name ------------------------------------------------------------------------------------

int16_t QelZIniFileIOSection::GetSectionName(QelZString* out) const {
    if (!out) return -1;
    *out = m_strName;
    return 0;
}

int16_t QelZIniFileIOSection::SetSectionName(const char* name) {
    if (!name) name = "";
    if (!IsStorableSectionName(name, std::strlen(name))) return kQelZIniErrNotStorable;
    m_strName = name;
    m_nNameHash = CalcHashValue(name);
    return 0;
}

uint8_t QelZIniFileIOSection::CompareSectionName(const char* text, uint8_t leading,
                                                 uint8_t identity) const {
    if (!text) return 0;
    return NameMatches(m_strName, text, leading, identity) ? 1 : 0;
}

// --- Items -----------------------------------------------------------------------------------

int32_t QelZIniFileIOSection::FindItem(const char* key, uint8_t hash) const {
    const int32_t n = m_Items.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const _ITEM* item = m_Items.Get(i);
        if (item->keyHash == hash && std::strcmp(item->key, key) == 0) return i;
    }
    return -1;
}

int16_t QelZIniFileIOSection::GetItem(QelZString* key, QelZString* value, int32_t index) const {
    const _ITEM* item = m_Items.Get(index);
    if (!item) return -1;
    if (key) *key = item->key;
    if (value) *value = item->value;
    return 0;
}

int16_t QelZIniFileIOSection::SearchItem(const char* key, QelZString* value,
                                         int32_t* index) const {
    if (value) value->Empty();
    if (index) *index = -1;
    if (!key) return -1;
    const int32_t i = FindItem(key, CalcHashValue(key));
    if (i < 0) return -1;
    if (value) *value = m_Items.Get(i)->value;
    if (index) *index = i;
    return 0;
}

const char* QelZIniFileIOSection::FindValue(const char* key) const {
    if (!key) return nullptr;
    const int32_t i = FindItem(key, CalcHashValue(key));
    return i < 0 ? nullptr : static_cast<const char*>(m_Items.Get(i)->value);
}

int16_t QelZIniFileIOSection::SetItem(const char* key, const char* value, int32_t position,
                                      uint8_t allowNew) {
    if (!key || !*key) return -1;
    if (!value) value = "";
    if (!IsStorableKey(key, std::strlen(key)) || !IsStorableValue(value, std::strlen(value)))
        return kQelZIniErrNotStorable;
    const uint8_t hash = CalcHashValue(key);
    const int32_t i = FindItem(key, hash);
    if (i >= 0) {
        m_Items.Get(i)->value = value;
        return 0;
    }
    if (!allowNew) return 0;
    _ITEM item;
    item.key = key;
    item.keyHash = hash;
    item.value = value;
    if (position == -1) {
        m_Items.InsBottom(item);
        return 0;
    }
    return m_Items.Ins(position, item);
}

int16_t QelZIniFileIOSection::DeleteItem(int32_t index) { return m_Items.Del(index); }

int16_t QelZIniFileIOSection::DeleteItemAll() {
    m_Items.DelAll();
    return 0;
}

int16_t QelZIniFileIOSection::Import(const QelZIniFileIOSection* source, uint8_t allowNew) {
    if (!source || source->GetItemNum() == 0) return -1;
    const int32_t n = source->GetItemNum();
    for (int32_t i = 0; i < n; ++i) {
        const _ITEM* item = source->m_Items.Get(i);
        const int16_t st = SetItem(item->key, item->value, -1, allowNew);
        if (st != 0) return st;
    }
    return 0;
}

// --- Text --------------------------------------------------------------------------------------

// Reads lines until the section is complete:
//   - a zero byte ends what a line can hold (texts are zero-terminated);
//   - from the first ";" of a line on, everything is a comment; the rest is trimmed of blanks
//     and tabs at both ends; empty lines are skipped;
//   - a line beginning with "[" is a head: the name runs to the first "]" (or the line's end);
//     a head met inside the section ends it, and the reader is set back to the head's start so
//     that the next section begins there; the end-marker head ends the document area (-1, the
//     reader stays behind the marker line);
//   - inside the section, a line with "=" after its first byte is an item (key and value
//     trimmed); an empty key, a line without "=" and lines before the first head are skipped.
int16_t QelZIniFileIOSection::Read(QelZStorageReader* reader) {
    if (!reader) return -1;
    int16_t result = -1;
    bool inside = false;
    LineBuffer line;
    for (;;) {
        const int32_t lineStart = reader->GetPosition();
        if (reader->ReadString(&line) != 0) return result;
        const char* p = line.data();
        // Texts are zero-terminated: a zero byte ends what the line can hold.
        size_t n = strnlen(p, line.size());
        if (const void* semi = std::memchr(p, ';', n)) n = size_t(static_cast<const char*>(semi) - p);
        TrimBlanks(p, n);
        if (n == 0) continue;
        if (p[0] == '[') {
            if (inside) {
                reader->Seek(lineStart, QelZStorage::FROM_BEGIN);
                return result;
            }
            const char* name = p + 1;
            const void* close = std::memchr(name, ']', n - 1);
            const size_t nameLen =
                close ? size_t(static_cast<const char*>(close) - name) : n - 1;
            if (IsEndMarker(name, nameLen)) return result;
            m_strName = QelZString(name, int32_t(nameLen));
            m_nNameHash = CalcHashValue(m_strName);
            result = 0;
            inside = true;
            continue;
        }
        if (!inside) continue;
        const void* eq = std::memchr(p, '=', n);
        if (!eq || eq == p) continue;
        const char* key = p;
        size_t keyLen = size_t(static_cast<const char*>(eq) - p);
        const char* value = static_cast<const char*>(eq) + 1;
        size_t valueLen = n - keyLen - 1;
        TrimBlanks(key, keyLen);
        TrimBlanks(value, valueLen);
        if (keyLen == 0) continue;
        // The key and value are cut out in place: the line buffer is ours.
        const_cast<char*>(key)[keyLen] = 0;
        const_cast<char*>(value)[valueLen] = 0;
        const int16_t st = SetItem(key, value, -1, 1);
        if (st != 0) return st;
    }
}

int16_t QelZIniFileIOSection::Write(QelZStorage* stream) const {
    std::string line;
    line.reserve(256);
    line += '[';
    line += static_cast<const char*>(m_strName);
    line += ']';
    int16_t st = QelZStorageTools::WriteStringWithEOL(stream, line.c_str());
    if (st != 0) return st;
    const int32_t n = m_Items.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const _ITEM* item = m_Items.Get(i);
        line.assign(static_cast<const char*>(item->key));
        line += '=';
        line += static_cast<const char*>(item->value);
        st = QelZStorageTools::WriteStringWithEOL(stream, line.c_str());
        if (st != 0) return st;
    }
    return 0;
}

// --- Typed getters -------------------------------------------------------------------------------

int32_t QelZIniFileIOSection::SearchINT32S(const char* key, int32_t* out, int32_t max) const {
    const char* text = FindValue(key);
    return text ? QelZBase::Str2INT32SArray(text, out, max) : 0;
}

int32_t QelZIniFileIOSection::SearchINT32U(const char* key, uint32_t* out, int32_t max) const {
    const char* text = FindValue(key);
    return text ? QelZBase::Str2INT32UArray(text, out, max) : 0;
}

int32_t QelZIniFileIOSection::SearchFLT64(const char* key, double* out, int32_t max) const {
    const char* text = FindValue(key);
    return text ? QelZBase::Str2FLT64Array(text, out, max) : 0;
}

int32_t QelZIniFileIOSection::SearchVector(const char* key, QelZVectorN* out) const {
    const char* text = FindValue(key);
    if (!text || !out) return 0;
    int32_t n = -1;
    if (QelZBase::Str2INT32SArray(text, &n, 1) != 1 || n < 0) return 0;
    // n + 1 fields need n commas: a count the text cannot hold is refused before anything is
    // allocated for it.
    int64_t commas = 0;
    for (const char* p = text; *p; ++p) commas += (*p == ',');
    if (int64_t(n) > commas) return 0;
    QelZBuffer<double> fields(n + 1);
    if (!fields.GetData()) return 0;
    if (QelZBase::Str2FLT64Array(text, fields.GetData(), n + 1) != n + 1) return 0;
    if (out->SetDimension(n) != 0) return 0;
    for (int32_t i = 0; i < n; ++i) (*out)[i] = fields[i + 1];
    return 1;
}

int32_t QelZIniFileIOSection::SearchVector(const char* key, _QELZVECTOR3* out, int32_t max) const {
    const char* text = FindValue(key);
    if (!text || !out || max <= 0 || max > INT32_MAX / 3) return 0;
    QelZBuffer<double> fields(max * 3);
    if (!fields.GetData()) return 0;
    const int32_t got = QelZBase::Str2FLT64Array(text, fields.GetData(), max * 3) / 3;
    for (int32_t i = 0; i < got; ++i) {
        out[i].x = fields[3 * i];
        out[i].y = fields[3 * i + 1];
        out[i].z = fields[3 * i + 2];
    }
    return got;
}

int32_t QelZIniFileIOSection::SearchVector(const char* key, _QELZVECTOR2* out, int32_t max) const {
    const char* text = FindValue(key);
    if (!text || !out || max <= 0 || max > INT32_MAX / 2) return 0;
    QelZBuffer<double> fields(max * 2);
    if (!fields.GetData()) return 0;
    const int32_t got = QelZBase::Str2FLT64Array(text, fields.GetData(), max * 2) / 2;
    for (int32_t i = 0; i < got; ++i) {
        out[i].x = fields[2 * i];
        out[i].y = fields[2 * i + 1];
    }
    return got;
}

bool QelZIniFileIOSection::MatchWord(const _ENUM_TABLE* table, const char* word, int32_t n,
                                     int32_t* value) {
    if (n <= 0) return false;
    for (const _ENUM_TABLE* row = table; row->text; ++row) {
        if (HostIdenticalText(word, row->text, n, int32_t(std::strlen(row->text))) == 0) {
            *value = row->value;
            return true;
        }
    }
    return false;
}

int32_t QelZIniFileIOSection::SearchBoolean(const char* key, uint8_t* out, int32_t max) const {
    const char* text = FindValue(key);
    if (!text) return 0;
    return TokenizeWords(text, s_EnumTableBoolean, max, [out](int32_t i, int32_t v) {
        if (out) out[i] = uint8_t(v);
    });
}

// --- Typed setters ---------------------------------------------------------------------------------

namespace {

// Joins count values, each formatted by put(text, i), with ",".
template <class F>
std::string JoinValues(int32_t count, F put) {
    std::string text;
    if (count > 0) text.reserve(size_t(count) * 8);
    for (int32_t i = 0; i < count; ++i) {
        if (i) text += ',';
        put(text, i);
    }
    return text;
}

template <class... Args>
void AppendFormat(std::string& text, const char* format, Args... args) {
    char buffer[96];
    const int n = QelZFormatC(buffer, sizeof buffer, format, args...);
    if (n > 0) text.append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

}  // namespace

int16_t QelZIniFileIOSection::SetINT32S(const char* key, const int32_t* v, int32_t count,
                                        int32_t position) {
    if (!v) count = 0;
    const std::string text =
        JoinValues(count, [v](std::string& t, int32_t i) { AppendFormat(t, "%d", int(v[i])); });
    return SetItem(key, text.c_str(), position, 1);
}

int16_t QelZIniFileIOSection::SetINT32S(const char* key, int32_t v, int32_t position) {
    return SetINT32S(key, &v, 1, position);
}

int16_t QelZIniFileIOSection::SetINT32U(const char* key, const uint32_t* v, int32_t count,
                                        int32_t position) {
    if (!v) count = 0;
    const std::string text = JoinValues(
        count, [v](std::string& t, int32_t i) { AppendFormat(t, "%x", unsigned(v[i])); });
    return SetItem(key, text.c_str(), position, 1);
}

int16_t QelZIniFileIOSection::SetINT32U(const char* key, uint32_t v, int32_t position) {
    return SetINT32U(key, &v, 1, position);
}

int16_t QelZIniFileIOSection::SetFLT64(const char* key, const double* v, int32_t count,
                                       int32_t position) {
    if (!v) count = 0;
    const std::string text =
        JoinValues(count, [v](std::string& t, int32_t i) { AppendFormat(t, "%.15g", v[i]); });
    return SetItem(key, text.c_str(), position, 1);
}

int16_t QelZIniFileIOSection::SetFLT64(const char* key, double v, int32_t position) {
    return SetFLT64(key, &v, 1, position);
}

int16_t QelZIniFileIOSection::SetVector(const char* key, const QelZVectorN& v, int32_t position) {
    const int32_t n = v.GetDimension();
    std::string text;
    AppendFormat(text, "%d", int(n));
    for (int32_t i = 0; i < n; ++i) {
        text += ',';
        AppendFormat(text, "%.15g", v[i]);
    }
    return SetItem(key, text.c_str(), position, 1);
}

int16_t QelZIniFileIOSection::SetVector(const char* key, const _QELZVECTOR3* v, int32_t count,
                                        int32_t position) {
    if (!v) count = 0;
    const std::string text = JoinValues(count, [v](std::string& t, int32_t i) {
        AppendFormat(t, "%.15g,%.15g,%.15g", v[i].x, v[i].y, v[i].z);
    });
    return SetItem(key, text.c_str(), position, 1);
}

int16_t QelZIniFileIOSection::SetVector(const char* key, const _QELZVECTOR2* v, int32_t count,
                                        int32_t position) {
    if (!v) count = 0;
    const std::string text = JoinValues(count, [v](std::string& t, int32_t i) {
        AppendFormat(t, "%.15g,%.15g", v[i].x, v[i].y);
    });
    return SetItem(key, text.c_str(), position, 1);
}

int16_t QelZIniFileIOSection::SetBoolean(const char* key, const uint8_t* v, int32_t count,
                                         int32_t position) {
    if (!v || count < 1) return -1;
    for (int32_t i = 0; i < count; ++i)
        if (v[i] > 1) return -1;
    const std::string text = JoinValues(count, [v](std::string& t, int32_t i) {
        t += s_EnumTableBoolean[v[i]].text;
    });
    return SetItem(key, text.c_str(), position, 1);
}

int16_t QelZIniFileIOSection::SetBoolean(const char* key, uint8_t v, int32_t position) {
    return SetBoolean(key, &v, 1, position);
}
