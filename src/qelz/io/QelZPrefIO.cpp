#include "qelz/io/QelZPrefIO.h"

#include "qelz/io/QelZFile4html.h"
#include "qelz/io/QelZPrefData.h"
#include "qelz/runtime/QelZBase.h"

namespace {

// Holds the handle's own lock for a scope.
class StOwnLock {
public:
    explicit StOwnLock(QelZPrefIO* h) : m_h(h) { m_h->lockSem(); }
    ~StOwnLock() { m_h->unlockSem(); }
    StOwnLock(const StOwnLock&) = delete;
    StOwnLock& operator=(const StOwnLock&) = delete;

private:
    QelZPrefIO* m_h;
};

}  // namespace

QelZPrefIO::QelZPrefIO(const char* path, uint8_t readOnly, QelZCharSet cs)
    : m_bHolding(0), m_pData(nullptr), m_nEnumCursor(-1), m_bEnumerating(0), m_bReadOnly(readOnly) {
    if (path) Open(path, readOnly, cs);
}

QelZPrefIO::QelZPrefIO(const QelZFileSpecify4html* spec, uint8_t readOnly, QelZCharSet cs)
    : m_bHolding(0), m_pData(nullptr), m_nEnumCursor(-1), m_bEnumerating(0), m_bReadOnly(readOnly) {
    if (spec) Open(spec, readOnly, cs);
}

QelZPrefIO::~QelZPrefIO() { Close(); }

int16_t QelZPrefIO::Open(const char* path, uint8_t readOnly, QelZCharSet cs) {
    const QelZFileSpecify4html spec(path);
    return Open(&spec, readOnly, cs);
}

int16_t QelZPrefIO::Open(const QelZFileSpecify4html* spec, uint8_t readOnly, QelZCharSet cs) {
    Close();
    StOwnLock own(this);
    m_bReadOnly = readOnly;
    if (!spec) return kOpenFailed;
    {
        // The probe: the file must open as the handle will use it, or (writable) be created.
        // A file that another opening holds for writing exists and is ours to share.
        QelZFile4html probe(spec);
        int16_t st = probe.Open(readOnly ? QelZFile::PERM_READ : QelZFile::PERM_READ_WRITE);
        if (st == kQelZFileErrOpenForWriting && !readOnly) st = probe.Open(QelZFile::PERM_READ);
        if (st != 0) {
            if (readOnly) return kOpenFailed;
            if (probe.Create(QelZFile::PERM_READ_WRITE) != 0) return kOpenFailed;
        }
        probe.Close();
    }
    // Made again from the path now that the file exists: links and relative parts resolved.
    const QelZFileSpecify4html resolved(static_cast<const char*>(spec->GetFullPathName()));
    m_pData = QelZPrefData::GetDataBlock(resolved, cs);
    return m_pData ? kOK : kOpenFailed;
}

int16_t QelZPrefIO::ReleaseHolding() {
    int16_t st = 0;
    if (!m_bReadOnly) st = m_pData->WriteToFile();
    m_pData->Unlock();
    m_bHolding = 0;
    return st;
}

int16_t QelZPrefIO::_Close() {
    if (!m_pData) return 0;
    m_bEnumerating = 0;
    m_nEnumCursor = -1;
    int16_t st = 0;
    if (m_bHolding) st = ReleaseHolding();
    QelZPrefData::Detach(m_pData);
    m_pData = nullptr;
    return st;
}

int16_t QelZPrefIO::Close() {
    StOwnLock own(this);
    return _Close();
}

void QelZPrefIO::Abort() {
    StOwnLock own(this);
    // Only the holder's own changes are dropped: another handle's pending changes are not
    // this handle's to discard.
    if (m_pData && m_bHolding) m_pData->ClearChanged();
    _Close();
}

// --- Lock ---------------------------------------------------------------------------------------------

int16_t QelZPrefIO::_Lock() {
    if (!m_pData) return kNotOpen;
    if (m_bHolding) return kOK;
    if (m_pData->LockData(m_bReadOnly) != 0) return kNotLocked;
    m_bHolding = 1;
    return kOK;
}

int16_t QelZPrefIO::_Unlock() {
    if (m_bReadOnly) {
        if (m_pData && m_bHolding) ReleaseHolding();
        return kOK;
    }
    if (!m_pData) return kNotOpen;
    if (!m_bHolding) return kNotLocked;
    return ReleaseHolding() == 0 ? kOK : kWriteFailed;
}

int16_t QelZPrefIO::_Flush() {
    if (m_bReadOnly) return kOK;
    if (!m_pData) return kNotOpen;
    if (!m_bHolding) return kNotLocked;
    return m_pData->WriteToFile() == 0 ? kOK : kWriteFailed;
}

int16_t QelZPrefIO::LockPref() {
    StOwnLock own(this);
    return _Lock();
}

int16_t QelZPrefIO::UnlockPref() {
    StOwnLock own(this);
    return _Unlock();
}

int16_t QelZPrefIO::Flush() {
    StOwnLock own(this);
    return _Flush();
}

int16_t QelZPrefIO::ReloadInfo() {
    StOwnLock own(this);
    if (!m_pData) return kNotOpen;
    return m_pData->ReloadInfo(m_bHolding);
}

uint8_t QelZPrefIO::IsOpen() {
    StOwnLock own(this);
    return m_pData ? 1 : 0;
}

uint8_t QelZPrefIO::IsLock() {
    StOwnLock own(this);
    return _IsLock() ? 1 : 0;
}

// --- Reading -------------------------------------------------------------------------------------------

int32_t QelZPrefIO::GetSectionCount() {
    StOwnLock own(this);
    return m_pData ? m_pData->GetSectionCount() : 0;
}

const char* QelZPrefIO::SectionName(int32_t index) {
    StOwnLock own(this);
    return m_pData ? m_pData->SectionName(index) : nullptr;
}

int32_t QelZPrefIO::GetKeyCount(const char* section) {
    StOwnLock own(this);
    return m_pData ? m_pData->GetKeyCount(section) : -1;
}

int32_t QelZPrefIO::GetKey(const char* section, const char** keys, int32_t capacity) {
    StOwnLock own(this);
    return m_pData ? m_pData->GetKey(section, keys, capacity) : 0;
}

const char** QelZPrefIO::GetKey(const char* section, int32_t& count) {
    StOwnLock own(this);
    count = 0;
    return m_pData ? m_pData->GetKey(section, count) : nullptr;
}

QelZString QelZPrefIO::GetProfileString(const char* section, const char* key, const char* def) {
    StOwnLock own(this);
    return m_pData ? m_pData->GetProfileString(section, key, def) : QelZString(def);
}

int32_t QelZPrefIO::GetProfileInt(const char* section, const char* key, int32_t def) {
    StOwnLock own(this);
    return m_pData ? m_pData->GetProfileInt(section, key, def) : def;
}

_QELZRECT QelZPrefIO::GetProfileRect(const char* section, const char* key, const _QELZRECT& def) {
    StOwnLock own(this);
    if (!m_pData) return def;
    QelZString value;
    m_pData->FindValue(section, key, &value);
    return QelZBase::Str2Rect(value, &def);
}

_QELZPOINT QelZPrefIO::GetProfilePoint(const char* section, const char* key,
                                       const _QELZPOINT& def) {
    StOwnLock own(this);
    if (!m_pData) return def;
    QelZString value;
    m_pData->FindValue(section, key, &value);
    return QelZBase::Str2Point(value, &def);
}

// --- Changing ---------------------------------------------------------------------------------------------

int16_t QelZPrefIO::WriteProfileString(const char* section, const char* key, const char* value) {
    StOwnLock own(this);
    if (m_bReadOnly) return kReadOnly;
    if (!_IsLock()) return kNotLocked;
    return m_pData->WriteProfileString(section, key, value) == 0 ? kOK : kNotStorable;
}

int16_t QelZPrefIO::WriteProfileInt(const char* section, const char* key, int32_t value) {
    StOwnLock own(this);
    if (m_bReadOnly) return kReadOnly;
    if (!_IsLock()) return kNotLocked;
    return m_pData->WriteProfileInt(section, key, value) == 0 ? kOK : kNotStorable;
}

// --- Enumeration ------------------------------------------------------------------------------------------

uint8_t QelZPrefIO::BeginEnumSection() {
    StOwnLock own(this);
    if (!m_pData || m_bEnumerating) return 0;
    if (!m_bHolding && _Lock() != kOK) return 0;
    m_nEnumCursor = m_pData->GetSectionCount() - 1;
    m_bEnumerating = 1;
    return 1;
}

const char* QelZPrefIO::EnumSection() {
    StOwnLock own(this);
    if (!_IsLock() || !m_bEnumerating) return nullptr;
    if (m_nEnumCursor >= 0) return m_pData->SectionName(m_nEnumCursor--);
    m_bEnumerating = 0;
    m_nEnumCursor = -1;
    ReleaseHolding();
    return nullptr;
}

void QelZPrefIO::EndEnumSection() {
    StOwnLock own(this);
    m_bEnumerating = 0;
    m_nEnumCursor = -1;
    if (_IsLock()) ReleaseHolding();
}
