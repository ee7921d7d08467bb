#include "qelz/io/QelZIniFileIO.h"

#include <cstring>
#include <memory>
#include <string>

#include "host/HostReplaceFile.h"
#include "host/tOSXFileSpec.h"

#include "qelz/io/QelZFile.h"
#include "qelz/io/QelZIniFileText.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageReader.h"
#include "qelz/io/QelZStorageTools.h"

using namespace qelz_ini_text;

const char* const QelZIniFileIO::c_pMarkerEndOfIniFileArea = kEndMarker;

QelZIniFileIO::QelZIniFileIO() = default;

QelZIniFileIO::QelZIniFileIO(const QelZIniFileIO& other)
    : QelZObjContents(), QelZInitFileIOTypeDefine(), m_Sections(other.m_Sections) {}

QelZIniFileIO& QelZIniFileIO::operator=(const QelZIniFileIO& other) {
    if (this != &other) m_Sections = other.m_Sections;
    return *this;
}

QelZIniFileIO::~QelZIniFileIO() = default;

// --- Structure and search ------------------------------------------------------------------------

int32_t QelZIniFileIO::FindSectionExact(const char* name, uint8_t hash) const {
    const int32_t n = m_Sections.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const QelZIniFileIOSection* s = m_Sections.Get(i);
        if (s->GetNameHash() == hash && std::strcmp(s->GetName(), name) == 0) return i;
    }
    return -1;
}

const QelZIniFileIOSection* QelZIniFileIO::SearchSection(const char* name, int32_t* index,
                                                         uint8_t leading, uint8_t identity) const {
    if (!name) return nullptr;
    // Equal names under identity have equal hashes (the hash ignores ASCII case); a leading
    // part says nothing about the whole name's hash, so such a match compares every name.
    const uint8_t hash = QelZIniFileIOSection::CalcHashValue(name);
    const int32_t n = m_Sections.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const QelZIniFileIOSection* s = m_Sections.Get(i);
        if (!leading && s->GetNameHash() != hash) continue;
        if (NameMatches(s->GetName(), name, leading != 0, identity != 0)) {
            if (index) *index = i;
            return s;
        }
    }
    if (index) *index = -1;
    return nullptr;
}

QelZIniFileIOSection* QelZIniFileIO::SearchSection(const char* name, int32_t* index,
                                                   uint8_t leading, uint8_t identity) {
    return const_cast<QelZIniFileIOSection*>(
        static_cast<const QelZIniFileIO*>(this)->SearchSection(name, index, leading, identity));
}

int16_t QelZIniFileIO::SetSection(const QelZIniFileIOSection* section, int32_t position,
                                  uint8_t allowNew) {
    if (!section) return -1;
    const int32_t i = FindSectionExact(section->GetName(), section->GetNameHash());
    if (i >= 0) {
        *m_Sections.Get(i) = *section;
        return 0;
    }
    if (!allowNew) return 0;
    if (position == -1) {
        m_Sections.InsBottom(*section);
        return 0;
    }
    return m_Sections.Ins(position, *section);
}

int16_t QelZIniFileIO::DeleteSection(int32_t index) { return m_Sections.Del(index); }

int16_t QelZIniFileIO::DeleteSection(const char* name) {
    if (!name) return -1;
    const int32_t i = FindSectionExact(name, QelZIniFileIOSection::CalcHashValue(name));
    if (i < 0) return -1;
    return m_Sections.Del(i);
}

int16_t QelZIniFileIO::DeleteSectionAll() {
    m_Sections.DelAll();
    return 0;
}

int16_t QelZIniFileIO::Import(const QelZIniFileIO* source, uint8_t replaceWhole,
                              uint8_t allowNew) {
    if (!source || source->GetSectionNum() == 0) return -1;
    const int32_t n = source->GetSectionNum();
    for (int32_t i = 0; i < n; ++i) {
        const QelZIniFileIOSection* s = source->GetSection(i);
        int16_t st = 0;
        if (replaceWhole) {
            st = SetSection(s, -1, allowNew);
        } else {
            const int32_t d = FindSectionExact(s->GetName(), s->GetNameHash());
            if (d >= 0)
                st = m_Sections.Get(d)->Import(s, 1);
            else if (allowNew)
                st = SetSection(s, -1, 1);
        }
        if (st != 0) return st;
    }
    return 0;
}

// --- Streams ---------------------------------------------------------------------------------------

int16_t QelZIniFileIO::Read(QelZStorage* stream) {
    DeleteSectionAll();
    if (!stream) return -1;
    QelZStorageReader reader(stream, stream->GetMarker());
    int32_t count = 0;
    for (;;) {
        QelZIniFileIOSection section;
        if (section.Read(&reader) != 0) break;
        ++count;
        // A later section of the same name replaces the earlier one at its position. The read
        // section's items are moved, not copied.
        const int32_t i = FindSectionExact(section.GetName(), section.GetNameHash());
        if (i >= 0) {
            m_Sections.Get(i)->TakeFrom(section);
        } else {
            m_Sections.InsBottom(QelZIniFileIOSection());
            m_Sections.Get(m_Sections.GetNum() - 1)->TakeFrom(section);
        }
    }
    stream->SetMarker(reader.GetPosition(), QelZStorage::FROM_BEGIN);
    return count ? 0 : -1;
}

int16_t QelZIniFileIO::Write(QelZStorage* stream, uint8_t endMarker) const {
    const int32_t n = m_Sections.GetNum();
    if (n == 0) return -1;
    for (int32_t i = 0; i < n; ++i) {
        const int16_t st = m_Sections.Get(i)->Write(stream);
        if (st != 0) return st;
    }
    if (endMarker) {
        // The marker's own write status does not change the result.
        QelZStorageTools::WriteStringWithEOL(stream, "[END_OF_INIFILE_AREA]");
    }
    return 0;
}

int16_t QelZIniFileIO::ReadFile(const tOSXFileSpec* file) {
    std::unique_ptr<QelZStorage> stream(QelZStorageTools::CreateStorageFile(file));
    if (!stream) return -1;
    QelZStorageFile* f = static_cast<QelZStorageFile*>(stream.get());
    const int16_t st = f->Open(QelZFile::PERM_READ);
    if (st != 0) return st;
    const int16_t result = Read(f);
    f->Close();
    return result;
}

int16_t QelZIniFileIO::WriteFile(const tOSXFileSpec* file) const {
    if (!file) return -1;
    const std::string path = file->GetFullPathUTF8String();
    if (path.empty()) return kQelZFileErrNotFound;
    QelZStorageMemoryWrite text;
    const int16_t st = Write(&text, 0);
    if (st != 0) return st;
    const void* data = text.GetPointer();
    const int16_t replaced = HostReplaceFileContents(path, data, size_t(text.GetLength()));
    return replaced == 0 ? 0 : QelZFile::ConvertPlatformStatus(replaced);
}

// --- Items by section name -------------------------------------------------------------------------

const QelZIniFileIOSection* QelZIniFileIO::FindSectionByIdentity(const char* name) const {
    return SearchSection(name, nullptr, 0, 1);
}

QelZIniFileIOSection* QelZIniFileIO::ResumeSection(const char* name, int16_t* status) {
    QelZIniFileIOSection* s = SearchSection(name, nullptr, 0, 1);
    if (s) return s;
    QelZIniFileIOSection fresh;
    int16_t st = fresh.SetSectionName(name);
    if (st == 0) st = SetSection(&fresh, -1, 1);
    if (st != 0) {
        *status = st;
        return nullptr;
    }
    s = SearchSection(name, nullptr, 0, 1);
    if (!s) *status = -1;
    return s;
}

int16_t QelZIniFileIO::SearchItem(const char* section, const char* key, QelZString* value,
                                  int32_t* sectionIndex, int32_t* itemIndex) const {
    if (value) value->Empty();
    if (itemIndex) *itemIndex = -1;
    const QelZIniFileIOSection* s = SearchSection(section, sectionIndex, 0, 1);
    if (!s) return -1;
    return s->SearchItem(key, value, itemIndex);
}

int16_t QelZIniFileIO::SetItem(const char* section, const char* key, const char* value) {
    int16_t st = 0;
    QelZIniFileIOSection* s = ResumeSection(section, &st);
    return s ? s->SetItem(key, value, -1, 1) : st;
}

int32_t QelZIniFileIO::SearchINT32S(const char* section, const char* key, int32_t* out,
                                    int32_t max) const {
    const QelZIniFileIOSection* s = FindSectionByIdentity(section);
    return s ? s->SearchINT32S(key, out, max) : 0;
}

int32_t QelZIniFileIO::SearchINT32U(const char* section, const char* key, uint32_t* out,
                                    int32_t max) const {
    const QelZIniFileIOSection* s = FindSectionByIdentity(section);
    return s ? s->SearchINT32U(key, out, max) : 0;
}

int32_t QelZIniFileIO::SearchFLT64(const char* section, const char* key, double* out,
                                   int32_t max) const {
    const QelZIniFileIOSection* s = FindSectionByIdentity(section);
    return s ? s->SearchFLT64(key, out, max) : 0;
}

int32_t QelZIniFileIO::SearchVector(const char* section, const char* key, QelZVectorN* out) const {
    const QelZIniFileIOSection* s = FindSectionByIdentity(section);
    return s ? s->SearchVector(key, out) : 0;
}

int32_t QelZIniFileIO::SearchVector(const char* section, const char* key, _QELZVECTOR3* out,
                                    int32_t max) const {
    const QelZIniFileIOSection* s = FindSectionByIdentity(section);
    return s ? s->SearchVector(key, out, max) : 0;
}

int32_t QelZIniFileIO::SearchVector(const char* section, const char* key, _QELZVECTOR2* out,
                                    int32_t max) const {
    const QelZIniFileIOSection* s = FindSectionByIdentity(section);
    return s ? s->SearchVector(key, out, max) : 0;
}

int32_t QelZIniFileIO::SearchBoolean(const char* section, const char* key, uint8_t* out,
                                     int32_t max) const {
    const QelZIniFileIOSection* s = FindSectionByIdentity(section);
    return s ? s->SearchBoolean(key, out, max) : 0;
}

// Each document-level setter finds or appends the section and hands the rest on.
#define QELZ_INI_RESUME_AND(call)                         \
    int16_t st = 0;                                       \
    QelZIniFileIOSection* s = ResumeSection(section, &st); \
    return s ? s->call : st

int16_t QelZIniFileIO::SetINT32S(const char* section, const char* key, const int32_t* v,
                                 int32_t count, int32_t position) {
    QELZ_INI_RESUME_AND(SetINT32S(key, v, count, position));
}
int16_t QelZIniFileIO::SetINT32S(const char* section, const char* key, int32_t v,
                                 int32_t position) {
    QELZ_INI_RESUME_AND(SetINT32S(key, v, position));
}
int16_t QelZIniFileIO::SetINT32U(const char* section, const char* key, const uint32_t* v,
                                 int32_t count, int32_t position) {
    QELZ_INI_RESUME_AND(SetINT32U(key, v, count, position));
}
int16_t QelZIniFileIO::SetINT32U(const char* section, const char* key, uint32_t v,
                                 int32_t position) {
    QELZ_INI_RESUME_AND(SetINT32U(key, v, position));
}
int16_t QelZIniFileIO::SetFLT64(const char* section, const char* key, const double* v,
                                int32_t count, int32_t position) {
    QELZ_INI_RESUME_AND(SetFLT64(key, v, count, position));
}
int16_t QelZIniFileIO::SetFLT64(const char* section, const char* key, double v,
                                int32_t position) {
    QELZ_INI_RESUME_AND(SetFLT64(key, v, position));
}
int16_t QelZIniFileIO::SetVector(const char* section, const char* key, const QelZVectorN& v,
                                 int32_t position) {
    QELZ_INI_RESUME_AND(SetVector(key, v, position));
}
int16_t QelZIniFileIO::SetVector(const char* section, const char* key, const _QELZVECTOR3* v,
                                 int32_t count, int32_t position) {
    QELZ_INI_RESUME_AND(SetVector(key, v, count, position));
}
int16_t QelZIniFileIO::SetVector(const char* section, const char* key, const _QELZVECTOR2* v,
                                 int32_t count, int32_t position) {
    QELZ_INI_RESUME_AND(SetVector(key, v, count, position));
}
int16_t QelZIniFileIO::SetBoolean(const char* section, const char* key, const uint8_t* v,
                                  int32_t count, int32_t position) {
    QELZ_INI_RESUME_AND(SetBoolean(key, v, count, position));
}
int16_t QelZIniFileIO::SetBoolean(const char* section, const char* key, uint8_t v,
                                  int32_t position) {
    QELZ_INI_RESUME_AND(SetBoolean(key, v, position));
}

#undef QELZ_INI_RESUME_AND
