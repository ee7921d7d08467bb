#include "qelz/io/QelZPrefData.h"

#include <cstring>
#include <mutex>
#include <new>

#include "host/HostReplaceFile.h"
#include "qelz/runtime/QelZFormatC.h"
#include "qelz/runtime/QelZKanji.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Control characters that make a file not a preference text.
bool IsNonTextByte(unsigned char c) { return (c < 32 && c != 9 && c != 10 && c != 13) || c == 127; }

// A control character of a name or key (tab is text).
bool HasControl(const char* p) {
    for (; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c < 32 && c != 9) || c == 127) return true;
    }
    return false;
}

// A control character that a value cannot carry: those written as escapes are fine.
bool HasUnwritableControl(const char* p) {
    for (; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == 7 || c == 8 || c == 9 || c == 10 || c == 13 || c == 17) continue;
        if (c < 32 || c == 127) return true;
    }
    return false;
}

// The byte an escape stands for, or -1 when the backslash stays.
int EscapeByte(char c) {
    switch (c) {
        case 'a': return 7;
        case 'b': return 8;
        case 'c': return 17;
        case 'n': return 13;
        case 'r': return 13;
        case 't': return 9;
        case '"': return '"';
        case '\\': return '\\';
        default: return -1;
    }
}

bool IsLineEnd(char c) { return c == 0 || c == '\r' || c == '\n'; }

}  // namespace

// --- Registry --------------------------------------------------------------------------------------

QelZList& QelZPrefData::Instances() {
    static QelZList* list = new QelZList();  // never destroyed: blocks may outlive static exit
    return *list;
}

QelZSemaphore& QelZPrefData::ArrayLock() {
    static QelZSemaphore sem;
    return sem;
}

QelZPrefData::QelZPrefData(const QelZString& path, QelZCharSet cs)
    : m_strPath(path),
      m_Spec(static_cast<const char*>(path)),
      m_nFileLength(0),
      m_bChanged(0),
      m_bHeld(0),
      m_eHeldPerm(QelZFile::PERM_NONE),
      m_File(m_Spec),
      m_nRefCount(0),
      m_nRememberIndex(-1),
      m_CharSet(cs) {}

QelZPrefData::~QelZPrefData() = default;

QelZPrefData* QelZPrefData::GetDataBlock(const QelZFileSpecify4html& spec, QelZCharSet cs) {
    // The key: the full path with links resolved when the file exists.
    std::string full = spec.GetMacFileSpec().GetFullPathUTF8String();
    const QelZString key = full.empty() ? spec.GetFullPathName() : QelZString(full.c_str());
    QelZList& list = Instances();
    QelZStBlock<QelZSemaphore> registry(&ArrayLock());
    for (int32_t i = 0; i < list.GetNum(); ++i) {
        QelZPrefData* d = static_cast<QelZPrefData*>(list.Get(i));
        if (std::strcmp(d->m_strPath, key) == 0) {
            d->m_semBlock.Lock();
            ++d->m_nRefCount;
            d->m_semBlock.Unlock();
            return d;
        }
    }
    QelZPrefData* d = new (std::nothrow) QelZPrefData(key, cs);
    if (!d) return nullptr;
    list.InsBottom(d);
    d->ReloadInfo(0);
    d->m_nRefCount = 1;
    return d;
}

void QelZPrefData::Detach(QelZPrefData* block) {
    if (!block) return;
    bool remove = false;
    {
        QelZList& list = Instances();
        QelZStBlock<QelZSemaphore> registry(&ArrayLock());
        block->m_semBlock.Lock();
        remove = block->m_nRefCount-- <= 1;
        if (remove) {
            for (int32_t i = 0; i < list.GetNum(); ++i) {
                if (list.Get(i) == block) {
                    list.Del(i);
                    break;
                }
            }
        }
        block->m_semBlock.Unlock();
    }
    if (remove) delete block;
}

int32_t QelZPrefData::GetInstanceCount() {
    QelZStBlock<QelZSemaphore> registry(&ArrayLock());
    return Instances().GetNum();
}

uint8_t QelZPrefData::IsHeld() const noexcept {
    m_semBlock.Lock();
    const uint8_t held = m_bHeld;
    m_semBlock.Unlock();
    return held;
}

int32_t QelZPrefData::GetRefCount() const noexcept {
    m_semBlock.Lock();
    const int32_t n = m_nRefCount;
    m_semBlock.Unlock();
    return n;
}

// --- Lookups ----------------------------------------------------------------------------------------

int32_t QelZPrefData::searchSection(const char* name) const {
    if (m_nRememberIndex >= 0 && m_nRememberIndex < int32_t(m_Sections.size()) &&
        QelZPrefText::Compare(m_Sections[size_t(m_nRememberIndex)]->GetName(), name, m_CharSet) == 0)
        return m_nRememberIndex;
    return QelZPrefBitSearch(
        int32_t(m_Sections.size()), name, m_CharSet,
        [this](int32_t i) { return m_Sections[size_t(i)]->GetName(); }, nullptr);
}

QelZPrefSection* QelZPrefData::resumeSection(const char* name) {
    int32_t insert = 0;
    int32_t i = -1;
    if (m_nRememberIndex >= 0 && m_nRememberIndex < int32_t(m_Sections.size()) &&
        QelZPrefText::Compare(m_Sections[size_t(m_nRememberIndex)]->GetName(), name, m_CharSet) == 0)
        i = m_nRememberIndex;
    else
        i = QelZPrefBitSearch(
            int32_t(m_Sections.size()), name, m_CharSet,
            [this](int32_t k) { return m_Sections[size_t(k)]->GetName(); }, &insert);
    if (i < 0) {
        m_Sections.insert(m_Sections.begin() + insert,
                          std::make_unique<QelZPrefSection>(name, m_CharSet));
        i = insert;
    }
    m_nRememberIndex = i;
    return m_Sections[size_t(i)].get();
}

int32_t QelZPrefData::SearchEntry(const QelZPrefSection* section, const char* key) const {
    return section->SearchKey(key, m_CharSet);
}

// --- Reading entries ------------------------------------------------------------------------------------

int32_t QelZPrefData::GetSectionCount() const {
    std::shared_lock<std::shared_mutex> lock(m_rwData);
    return int32_t(m_Sections.size());
}

const char* QelZPrefData::SectionName(int32_t index) const {
    std::shared_lock<std::shared_mutex> lock(m_rwData);
    if (index < 0 || index >= int32_t(m_Sections.size())) return nullptr;
    return m_Sections[size_t(index)]->GetName();
}

int32_t QelZPrefData::GetKeyCount(const char* section) const {
    if (!section) return 0;
    std::shared_lock<std::shared_mutex> lock(m_rwData);
    const int32_t i = searchSection(section);
    return i < 0 ? 0 : m_Sections[size_t(i)]->GetCount();
}

int32_t QelZPrefData::GetKey(const char* section, const char** keys, int32_t capacity) const {
    if (!section) return 0;
    std::shared_lock<std::shared_mutex> lock(m_rwData);
    const int32_t i = searchSection(section);
    if (i < 0) return 0;
    const QelZPrefSection* s = m_Sections[size_t(i)].get();
    const int32_t n = s->GetCount();
    for (int32_t k = 0; k < n && k < capacity && keys; ++k) keys[k] = s->Get(k)->KeyString();
    return n <= capacity ? n : -1;
}

const char** QelZPrefData::GetKey(const char* section, int32_t& count) const {
    count = 0;
    if (!section) return nullptr;
    std::shared_lock<std::shared_mutex> lock(m_rwData);
    const int32_t i = searchSection(section);
    if (i < 0) return nullptr;
    const QelZPrefSection* s = m_Sections[size_t(i)].get();
    const int32_t n = s->GetCount();
    if (n <= 0) return nullptr;
    const char** keys = new (std::nothrow) const char*[size_t(n)];
    if (!keys) return nullptr;
    for (int32_t k = 0; k < n; ++k) keys[k] = s->Get(k)->KeyString();
    count = n;
    return keys;
}

bool QelZPrefData::FindValue(const char* section, const char* key, QelZString* value) const {
    if (!section || !key) return false;
    std::shared_lock<std::shared_mutex> lock(m_rwData);
    const int32_t i = searchSection(section);
    if (i < 0) return false;
    const QelZPrefSection* s = m_Sections[size_t(i)].get();
    const int32_t k = SearchEntry(s, key);
    if (k < 0) return false;
    if (value) *value = s->Get(k)->StringValue();
    return true;
}

QelZString QelZPrefData::GetProfileString(const char* section, const char* key,
                                          const char* def) const {
    QelZString value;
    if (FindValue(section, key, &value)) return value;
    return QelZString(def);
}

int32_t QelZPrefData::GetProfileInt(const char* section, const char* key, int32_t def) const {
    QelZString value;
    if (!FindValue(section, key, &value)) return def;
    return int32_t(QelZPrefItem::ParseNumber(value));
}

// --- Changing entries -----------------------------------------------------------------------------------

int16_t QelZPrefData::WriteProfileString(const char* section, const char* key,
                                         const char* value) {
    std::unique_lock<std::shared_mutex> lock(m_rwData);
    if (!section) {
        m_pFileText.reset();
        m_nFileLength = 0;
        m_Sections.clear();
        m_nRememberIndex = -1;
        m_bChanged = 1;
        return 0;
    }
    if (HasControl(section)) return kNotStorable;
    if (!key) {
        const int32_t i = searchSection(section);
        if (i >= 0) {
            m_Sections.erase(m_Sections.begin() + i);
            m_nRememberIndex = -1;
            m_bChanged = 1;
        }
        return 0;
    }
    // The key as it reads back: without surrounding blanks, not empty, with "=" ending it and a
    // line that is neither a comment nor a head.
    while (IsBlank(*key)) ++key;
    size_t keyLen = std::strlen(key);
    while (keyLen && IsBlank(key[keyLen - 1])) --keyLen;
    if (keyLen == 0 || HasControl(key) || std::memchr(key, '=', keyLen) || key[0] == ';' ||
        key[0] == '[')
        return kNotStorable;
    const QelZString trimmedKey(key, int32_t(keyLen));
    if (value && HasUnwritableControl(value)) return kNotStorable;

    QelZPrefSection* s = resumeSection(section);
    const int32_t k = SearchEntry(s, trimmedKey);
    if (!value || !*value) {
        if (k >= 0) {
            s->Delete(k);
            m_bChanged = 1;
        }
        return 0;
    }
    if (k < 0) {
        s->Add(std::make_unique<QelZPrefItem>(trimmedKey, value, true), m_CharSet);
        m_bChanged = 1;
    } else if (std::strcmp(s->Get(k)->StringValue(), value) != 0) {
        s->Get(k)->SetValue(value);
        m_bChanged = 1;
    }
    return 0;
}

int16_t QelZPrefData::WriteProfileInt(const char* section, const char* key, int32_t value) {
    char text[16];
    QelZFormatC(text, sizeof text, "%d", int(value));
    return WriteProfileString(section, key, text);
}

// --- The file ---------------------------------------------------------------------------------------------

void QelZPrefData::RemoveAllLocked() {
    m_pFileText.reset();
    m_nFileLength = 0;
    m_Sections.clear();
    m_nRememberIndex = -1;
    m_bChanged = 0;
}

void QelZPrefData::RemoveAll() {
    std::unique_lock<std::shared_mutex> lock(m_rwData);
    RemoveAllLocked();
}

void QelZPrefData::readFromFile(QelZFile& file) {
    RemoveAllLocked();
    uint32_t length = 0;
    if (file.GetLength(&length) != 0 || length == 0 || length > uint32_t(INT32_MAX - 1)) return;
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(length) + 1]);
    if (!text) return;
    int32_t done = 0;
    if (file.SetPosition(0, QelZFile::FILE_FROM_BEGIN) != 0 ||
        file.Read(text.get(), int32_t(length), &done) != 0 || done != int32_t(length))
        return;
    text[length] = 0;
    readFromText(std::move(text), int32_t(length));
}

void QelZPrefData::readFromText(std::unique_ptr<char[]> text, int32_t length) {
    RemoveAllLocked();
    m_pFileText = std::move(text);
    m_nFileLength = length;
    if (!isCharData(m_nFileLength)) {
        m_pFileText.reset();
        m_nFileLength = 0;
        m_bChanged = 1;
        return;
    }
    readFromDataBlock();
}

void QelZPrefData::LoadText(const char* data, int32_t length) {
    std::unique_lock<std::shared_mutex> lock(m_rwData);
    RemoveAllLocked();
    if (!data || length <= 0) return;
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(length) + 1]);
    if (!text) return;
    std::memcpy(text.get(), data, size_t(length));
    text[size_t(length)] = 0;
    readFromText(std::move(text), length);
}

bool QelZPrefData::isCharData(int32_t length) const noexcept {
    if (length <= 0 || !m_pFileText) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_pFileText.get());
    for (int32_t i = 0; i < length; ++i)
        if (IsNonTextByte(p[i])) return false;
    return true;
}

char* QelZPrefData::skipToLineTop(char* text) noexcept {
    if (!text) return nullptr;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    return *text ? text : nullptr;
}

char* QelZPrefData::cutTheLine(char* text, uint8_t* more) noexcept {
    while (*text && *text != '\r' && *text != '\n') ++text;
    if (*text)
        *text = 0;
    else if (more)
        *more = 0;
    return text;
}

// Lines, each after its leading blanks: ";" comments; "[name]" (the last character "]") starts
// or continues a section; inside a section, a line with "=" after its first byte is an entry
// whose key is the text before the first "=" less trailing blanks and whose value is decoded
// in place (fileStrToInternal). Everything else is skipped.
void QelZPrefData::readFromDataBlock() {
    char* p = m_pFileText.get();
    QelZPrefSection* section = nullptr;
    while ((p = skipToLineTop(p)) != nullptr) {
        char* e = p;
        while (!IsLineEnd(*e)) ++e;
        if (*p == ';') {
            p = e;
            continue;
        }
        if (*p == '[' && e - p >= 2 && e[-1] == ']') {
            e[-1] = 0;
            section = resumeSection(p + 1);
            p = e;
            continue;
        }
        char* eq = section ? static_cast<char*>(std::memchr(p, '=', size_t(e - p))) : nullptr;
        if (!eq || eq == p) {
            p = e;
            continue;
        }
        char* keyEnd = eq;
        while (keyEnd > p && IsBlank(keyEnd[-1])) --keyEnd;
        *keyEnd = 0;
        char* valueEnd = nullptr;
        char* next = fileStrToInternal(eq + 1, &valueEnd);
        section->Add(std::make_unique<QelZPrefItem>(p, valueEnd == eq + 1 ? nullptr : eq + 1),
                     m_CharSet);
        p = next;
    }
}

// Decodes a value in place, line by line without recursion:
//   - leading blanks and tabs are skipped;
//   - a double-byte character is copied whole and never interpreted;
//   - outside quotes ";" ends the value (the rest of the line is a comment);
//   - a double quote opens a quoted part (";" is text inside); the next one closes it and ends
//     the value, unless a further quote follows later on the line: the text between is dropped
//     and the new quoted part continues the value;
//   - a backslash and a, b, c, n, r, t, double quote or backslash give one byte (n gives CR);
//     before anything else the backslash stays;
//   - trailing blanks and tabs outside quotes are removed;
//   - a line whose value ends in a backslash that stays continues on the next non-blank line
//     (the backslash removed), unless the line's value is that single backslash or no line
//     follows.
// The output never overtakes the input, so decoding in place is safe. Returns where parsing
// resumes (null at the end of the text) and the value's end in *valueEnd.
char* QelZPrefData::fileStrToInternal(char* p, char** valueEnd) {
    char* w = p;
    char* r = p;
    for (;;) {
        while (IsBlank(*r)) ++r;
        const char* segRaw = r;
        char* keep = w;
        char* loneBackslash = nullptr;  // output end just behind a backslash that stayed
        bool inQuote = false;
        bool ended = false;
        while (!IsLineEnd(*r)) {
            if (ended) {
                ++r;
                continue;
            }
            const char c = *r;
            const int len = QelZPrefText::CharLength(r, m_CharSet);
            if (len > 1) {
                for (int k = 0; k < len; ++k) *w++ = *r++;
                keep = w;
                continue;
            }
            if (c == ';' && !inQuote) {
                ended = true;
                continue;
            }
            if (c == '"') {
                ++r;
                keep = w;
                if (!inQuote) {
                    inQuote = true;
                    continue;
                }
                inQuote = false;
                char* q = r;
                while (!IsLineEnd(*q) && *q != '"') q += QelZPrefText::CharLength(q, m_CharSet);
                if (*q == '"') {
                    r = q + 1;
                    inQuote = true;
                } else {
                    ended = true;
                }
                continue;
            }
            if (c == '\\') {
                const int b = EscapeByte(r[1]);
                if (b >= 0) {
                    *w++ = char(b);
                    r += 2;
                } else {
                    *w++ = '\\';
                    ++r;
                    loneBackslash = w;
                }
                keep = w;
                continue;
            }
            *w++ = c;
            ++r;
            if (inQuote || !IsBlank(c)) keep = w;
        }
        w = keep;
        // Continuation: the value of this line ends in a backslash that stayed, is more than
        // that backslash, and another non-blank line follows.
        const char* rawEnd = r;
        while (rawEnd > segRaw && IsBlank(rawEnd[-1])) --rawEnd;
        if (!ended && loneBackslash == keep && rawEnd - segRaw > 1) {
            char* nextLine = skipToLineTop(r);
            if (nextLine) {
                --w;  // the backslash goes
                r = nextLine;
                continue;
            }
        }
        break;
    }
    const bool more = *r != 0;
    *w = 0;
    *valueEnd = w;
    return more ? r + 1 : nullptr;
}

int16_t QelZPrefData::ReloadInfo(uint8_t holding) {
    m_semBlock.Lock();
    const uint8_t held = m_bHeld;
    m_semBlock.Unlock();
    if (held) {
        if (!holding) return kReloadRefused;
        std::unique_lock<std::shared_mutex> lock(m_rwData);
        readFromFile(m_File);
        return 0;
    }
    QelZFile4html file(m_Spec);
    if (file.Open(QelZFile::PERM_READ) == 0) {
        std::unique_lock<std::shared_mutex> lock(m_rwData);
        readFromFile(file);
        file.Close();
    }
    return 0;
}

int16_t QelZPrefData::LockData(uint8_t readOnly) {
    const QelZFile::EOpenPerm perm = readOnly ? QelZFile::PERM_READ : QelZFile::PERM_READ_WRITE;
    m_semBlock.Lock();
    if (m_bHeld || m_File.Open(perm) != 0) {
        m_semBlock.Unlock();
        return kNotLocked;
    }
    m_bHeld = 1;
    m_eHeldPerm = perm;
    m_semBlock.Unlock();
    std::unique_lock<std::shared_mutex> lock(m_rwData);
    readFromFile(m_File);
    return 0;
}

void QelZPrefData::Unlock() {
    m_semBlock.Lock();
    m_bHeld = 0;
    if (m_File.IsOpen()) m_File.Close();
    m_semBlock.Unlock();
}

void QelZPrefData::InternalStrToFile(const char* value, QelZCharSet cs, std::string& out,
                                     bool forceQuote) {
    if (!value || !*value) return;
    const size_t n = std::strlen(value);
    bool quote = forceQuote || IsBlank(value[0]) || IsBlank(value[n - 1]);
    bool escape = false;
    for (const char* p = value; *p;) {
        const int len = QelZPrefText::CharLength(p, cs);
        if (len == 1) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == 7 || c == 8 || c == 9 || c == 10 || c == 13 || c == 17 || c == '"' ||
                c == '\\')
                escape = quote = true;
            else if (c == ';')
                quote = true;  // unquoted, the rest would read as a comment
        }
        p += len;
    }
    if (!quote) {
        out.append(value, n);
        return;
    }
    out += '"';
    if (!escape) {
        out.append(value, n);
    } else {
        bool loneLead = false;
        for (const char* p = value; *p;) {
            const int len = QelZPrefText::CharLength(p, cs);
            if (len > 1) {
                out.append(p, size_t(len));
                p += len;
                loneLead = false;
                continue;
            }
            const unsigned char c = static_cast<unsigned char>(*p);
            const bool escaped = c == 7 || c == 8 || c == 9 || c == 10 || c == 13 || c == 17 ||
                                 c == '"' || c == '\\';
            // A Shift-JIS lead byte that stands alone would pair with the backslash of the
            // escape after it: the quoted part is closed and reopened in between ("" joins the
            // two parts on reading).
            if (escaped && loneLead) out += "\"\"";
            loneLead = cs == kQelZCharSetShiftJIS && QelZKanji::IsLeadByte(c);
            switch (*p) {
                case 7: out += "\\a"; break;
                case 8: out += "\\b"; break;
                case 9: out += "\\t"; break;
                case 10:
                case 13: out += "\\n"; break;
                case 17: out += "\\c"; break;
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                default: out += *p; break;
            }
            ++p;
        }
    }
    out += '"';
}

std::string QelZPrefData::MakeFileText() const {
    std::string out;
    for (const auto& s : m_Sections) {
        if (!s->HasEntry()) continue;
        out += '[';
        out += s->GetName();
        out += "]\r\n";
        for (int32_t i = 0; i < s->GetCount(); ++i) {
            const QelZPrefItem* item = s->Get(i);
            out += item->KeyString();
            out += '=';
            // A key read from a file may begin with "[": its line must not end in "]", or it
            // would read back as a section head.
            InternalStrToFile(item->StringValue(), m_CharSet, out, item->KeyString()[0] == '[');
            out += "\r\n";
        }
    }
    return out;
}

int16_t QelZPrefData::WriteToFile() {
    if (!m_bChanged) return 0;
    std::string text;
    try {
        std::shared_lock<std::shared_mutex> lock(m_rwData);
        text = MakeFileText();
    } catch (const std::bad_alloc&) {
        return kWriteFailed;
    }
    const std::string path(static_cast<const char*>(m_strPath));
    if (HostReplaceFileContents(path, text.data(), text.size()) != 0) return kWriteFailed;
    m_bChanged = 0;
    // The held file is now the old one: hold the new one instead.
    m_semBlock.Lock();
    if (m_bHeld) {
        if (m_File.IsOpen()) m_File.Close();
        m_File.Open(m_eHeldPerm);
    }
    m_semBlock.Unlock();
    return 0;
}
