#include "qelz/cms/QelZcmsValueTextDescription.h"

#include <cstring>
#include <new>

#include "qelz/io/QelZEndian.h"

namespace {
constexpr uint64_t kScriptField = 67;
// Largest body a value allocates for itself.
constexpr uint64_t kMaxOwnedBody = 0x7FFFFFFFu;
}  // namespace

unsigned char* QelZcmsValueTextDescription::AttachData(unsigned char* bytes, uint64_t room) noexcept {
    purgeData();
    m_pText = bytes;
    m_nRoom = bytes ? room : 0;
    return bytes;
}

void QelZcmsValueTextDescription::purgeData() noexcept {
    if (m_bOwned) delete[] m_pText;
    m_pText = nullptr;
    m_bOwned = false;
    m_nRoom = 0;
}

uint64_t QelZcmsValueTextDescription::TotalBytes() const noexcept {
    return m_pText ? totalBytes(getCount(), getUcCount()) : 0;
}

uint64_t QelZcmsValueTextDescription::scCodeOffset(uint32_t n, uint32_t m) const noexcept {
    const uint64_t nn = cnt(n);
    const uint64_t mm = m == kCurrent ? rd32(nn + 8) : m;
    return nn + 2 * mm + 12;
}

uint32_t QelZcmsValueTextDescription::rd32(uint64_t off) const noexcept {
    return inRoom(off, 4) ? QelZEndianBig::GetDWORD(m_pText + off) : 0;
}

void QelZcmsValueTextDescription::wr32(uint64_t off, uint32_t v) noexcept {
    if (inRoom(off, 4)) QelZEndianBig::Set(m_pText + off, v);
}

const char* QelZcmsValueTextDescription::ReferDesc() const noexcept {
    const uint32_t n = getCount();
    if (n == 0 || !inRoom(4, n)) return nullptr;
    return reinterpret_cast<const char*>(m_pText + 4);
}

uint16_t* QelZcmsValueTextDescription::GetUniCode() const {
    const uint32_t m = GetUCCount();
    const uint64_t off = ucDescOffset();
    if (m == 0 || !inRoom(off, 2 * uint64_t(m))) return nullptr;
    uint16_t* out = new (std::nothrow) uint16_t[uint64_t(m) + 1];
    if (!out) return nullptr;
    for (uint32_t i = 0; i < m; ++i) out[i] = QelZEndianBig::GetWORD(m_pText + off + 2 * uint64_t(i));
    out[m] = 0;
    return out;
}

uint16_t QelZcmsValueTextDescription::GetScCode() const noexcept {
    const uint64_t off = scCodeOffset();
    return inRoom(off, 2) ? QelZEndianBig::GetWORD(m_pText + off) : 0;
}

void QelZcmsValueTextDescription::SetScCode(uint32_t code) noexcept {
    const uint64_t off = scCodeOffset();
    if (inRoom(off, 2)) QelZEndianBig::Set(m_pText + off, uint16_t(code));
}

uint8_t QelZcmsValueTextDescription::GetScCount() const noexcept {
    const uint64_t off = scCountOffset();
    return inRoom(off, 1) ? m_pText[off] : 0;
}

void QelZcmsValueTextDescription::SetScCount(uint8_t count) noexcept {
    const uint64_t off = scCountOffset();
    if (inRoom(off, 1)) m_pText[off] = count;
}

const char* QelZcmsValueTextDescription::ReferScript() const noexcept {
    const uint64_t off = scDescOffset();
    if (GetScCount() == 0 || !inRoom(off, 1)) return nullptr;
    // The field is 67 bytes; a body cut short holds less of it. The text must end inside.
    const uint64_t avail = m_nRoom - off < kScriptField ? m_nRoom - off : kScriptField;
    if (!std::memchr(m_pText + off, 0, avail)) return nullptr;
    return reinterpret_cast<const char*>(m_pText + off);
}

bool QelZcmsValueTextDescription::allocData(uint32_t n, uint32_t m) {
    const uint64_t total = totalBytes(n, m);
    if (total > kMaxOwnedBody) return false;
    unsigned char* p = new (std::nothrow) unsigned char[total]();
    if (!p) return false;
    purgeData();
    m_pText = p;
    m_bOwned = true;
    m_nRoom = total;
    QelZEndianBig::Set(p, n);
    QelZEndianBig::Set(p + uint64_t(n) + 8, m);
    return true;
}

bool QelZcmsValueTextDescription::reAlloc(uint32_t nn, uint32_t mm, bool keepDesc, bool keepUC) {
    const uint64_t total = totalBytes(nn, mm);
    if (total > kMaxOwnedBody) return false;
    unsigned char* p = new (std::nothrow) unsigned char[total]();
    if (!p) return false;
    QelZEndianBig::Set(p, nn);
    QelZEndianBig::Set(p + uint64_t(nn) + 8, mm);
    if (m_pText) {
        const uint64_t on = getCount();
        const uint64_t om = getUcCount();
        if (keepDesc && on == nn && inRoom(4, on)) std::memcpy(p + 4, m_pText + 4, on);
        if (inRoom(on + 4, 4)) std::memcpy(p + uint64_t(nn) + 4, m_pText + on + 4, 4);
        if (keepUC && om == mm && inRoom(on + 12, 2 * om))
            std::memcpy(p + uint64_t(nn) + 12, m_pText + on + 12, 2 * om);
        const uint64_t osc = on + 2 * om + 12;
        const uint64_t nsc = uint64_t(nn) + 2 * uint64_t(mm) + 12;
        if (inRoom(osc, 3)) {
            std::memcpy(p + nsc, m_pText + osc, 3);
            // The count byte may claim more than the 67-byte field holds.
            uint64_t c = m_pText[osc + 2];
            if (c > kScriptField) c = kScriptField;
            if (inRoom(osc + 3, c)) std::memcpy(p + nsc + 3, m_pText + osc + 3, c);
        }
    }
    if (m_bOwned) delete[] m_pText;
    m_pText = p;
    m_bOwned = true;
    m_nRoom = total;
    return true;
}

bool QelZcmsValueTextDescription::reAlloc4Desc(uint32_t n) {
    return reAlloc(n, m_pText ? getUcCount() : 0, false, true);
}

bool QelZcmsValueTextDescription::reAlloc4UC(uint32_t m) {
    return reAlloc(m_pText ? getCount() : 0, m, true, false);
}

bool QelZcmsValueTextDescription::SetDesc(const char* text) {
    const size_t len = text ? std::strlen(text) : 0;
    if (len == 0) return reAlloc4Desc(0);
    if (len + 1 > kMaxOwnedBody) return false;
    if (!reAlloc4Desc(uint32_t(len + 1))) return false;
    std::memcpy(m_pText + 4, text, len + 1);
    return true;
}

bool QelZcmsValueTextDescription::SetScript(const char* text) {
    const size_t len = text ? std::strlen(text) : 0;
    const uint32_t c = len == 0 ? 0 : (len + 1 > kScriptField ? uint32_t(kScriptField) : uint32_t(len + 1));
    if (!m_pText && !allocData(0, 0)) return false;
    const uint64_t off = scCountOffset();
    if (!inRoom(off, 1 + kScriptField)) return false;
    m_pText[off] = uint8_t(c);
    std::memset(m_pText + off + 1, 0, kScriptField);
    if (c > 1) std::memcpy(m_pText + off + 1, text, c - 1);
    return true;
}

bool QelZcmsValueTextDescription::SetUniCode(const uint16_t* chars, uint32_t count) {
    if (chars && count == 0)
        while (chars[count]) ++count;
    if (!chars) count = 0;
    if (count == 0) return reAlloc4UC(0);
    if (!reAlloc4UC(count)) return false;
    const uint64_t off = ucDescOffset();
    for (uint32_t i = 0; i < count; ++i) QelZEndianBig::Set(m_pText + off + 2 * uint64_t(i), chars[i]);
    return true;
}

void QelZcmsValueTextDescription::BoundTexts() noexcept {
    const uint32_t n = getCount();
    if (n && inRoom(4, n) && !std::memchr(m_pText + 4, 0, n)) m_pText[4 + uint64_t(n) - 1] = 0;
    const uint64_t off = scDescOffset();
    if (!inRoom(off, 1)) return;
    const uint64_t avail = m_nRoom - off < kScriptField ? m_nRoom - off : kScriptField;
    if (!std::memchr(m_pText + off, 0, avail)) m_pText[off + avail - 1] = 0;
}

// --- Profile description record -----------------------------------------------------------------

QelZcmsValueDescStruct::QelZcmsValueDescStruct(unsigned char* record, uint64_t room)
    : m_pRecord(record), m_pMfgDesc(nullptr), m_pModelDesc(nullptr), m_bOverrun(false) {
    if (!record) return;
    // Each body must hold at least its counts' fields and its fixed 82 bytes before its counts
    // are trusted, and the whole record must lie inside the room.
    if (room < 28 + 82) {
        m_bOverrun = true;
        return;
    }
    QelZcmsValueTextDescription mfg(record + 28, room - 28);
    const uint64_t t1 = totalBytes(mfg);
    mfg.AttachData(nullptr);
    if (t1 == 0 || t1 > room - 28 || room - 28 - t1 < 8 + 82) {
        m_bOverrun = true;
        return;
    }
    QelZcmsValueTextDescription model(record + 36 + t1, room - 36 - t1);
    const uint64_t t2 = totalBytes(model);
    model.AttachData(nullptr);
    if (t2 == 0 || t2 > room - 36 - t1) {
        m_bOverrun = true;
        return;
    }
    m_pMfgDesc = new (std::nothrow) QelZcmsValueTextDescription(record + 28, t1);
    m_pModelDesc = new (std::nothrow) QelZcmsValueTextDescription(record + 36 + t1, t2);
}

QelZcmsValueDescStruct::~QelZcmsValueDescStruct() {
    delete m_pMfgDesc;
    delete m_pModelDesc;
}

uint64_t QelZcmsValueDescStruct::totalBytes(const QelZcmsValueTextDescription& d) noexcept {
    // Both count fields must be readable inside the room; otherwise the body does not fit.
    const uint32_t n = d.getCount();
    if (d.ucCountOffset(n) + 4 > d.Room()) return 0;
    return QelZcmsValueTextDescription::totalBytes(n, d.getUcCount(n));
}

uint64_t QelZcmsValueDescStruct::TotalBytes() const noexcept {
    if (!IsValid()) return 0;
    return m_pMfgDesc->TotalBytes() + m_pModelDesc->TotalBytes() + 36;
}

uint32_t QelZcmsValueDescStruct::MfgSig() const noexcept {
    return IsValid() ? QelZEndianBig::GetDWORD(m_pRecord) : 0;
}
uint32_t QelZcmsValueDescStruct::ModelSig() const noexcept {
    return IsValid() ? QelZEndianBig::GetDWORD(m_pRecord + 4) : 0;
}
uint32_t QelZcmsValueDescStruct::AttribH() const noexcept {
    return IsValid() ? QelZEndianBig::GetDWORD(m_pRecord + 8) : 0;
}
uint32_t QelZcmsValueDescStruct::AttribL() const noexcept {
    return IsValid() ? QelZEndianBig::GetDWORD(m_pRecord + 12) : 0;
}
uint32_t QelZcmsValueDescStruct::TechSig() const noexcept {
    return IsValid() ? QelZEndianBig::GetDWORD(m_pRecord + 16) : 0xFFFFFFFFu;
}

// --- Profile sequence -----------------------------------------------------------------------------

QelZcmsValueProfileSequenceDesc::QelZcmsValueProfileSequenceDesc(unsigned char* bytes, uint64_t room)
    : m_pBody(nullptr), m_nRoom(room), m_ppRecords(nullptr), m_nRecords(0), m_bOverrun(false) {
    AttachData(bytes);
}

QelZcmsValueProfileSequenceDesc::~QelZcmsValueProfileSequenceDesc() { purgeRecords(); }

void QelZcmsValueProfileSequenceDesc::purgeRecords() noexcept {
    for (uint32_t i = 0; i < m_nRecords; ++i) delete m_ppRecords[i];
    delete[] m_ppRecords;
    m_ppRecords = nullptr;
    m_nRecords = 0;
}

uint32_t QelZcmsValueProfileSequenceDesc::getCount() const noexcept {
    return m_pBody && m_nRoom >= 4 ? QelZEndianBig::GetDWORD(m_pBody) : 0;
}

uint32_t QelZcmsValueProfileSequenceDesc::AttachData(unsigned char* bytes) {
    purgeRecords();
    m_bOverrun = false;
    m_pBody = bytes;
    if (!bytes) return 0;
    const uint32_t count = getCount();
    if (count == 0) return 0;
    // Every record is at least 36 bytes (200 with its two bodies): a count the room cannot hold
    // is refused before anything is allocated.
    if (m_nRoom < 4 || uint64_t(count) > (m_nRoom - 4) / 36) {
        m_bOverrun = true;
        return 0;
    }
    m_ppRecords = new (std::nothrow) QelZcmsValueDescStruct*[count]();
    if (!m_ppRecords) return 0;
    uint64_t pos = 4;
    for (uint32_t i = 0; i < count; ++i) {
        QelZcmsValueDescStruct* rec = new (std::nothrow) QelZcmsValueDescStruct(bytes + pos, m_nRoom - pos);
        if (!rec || !rec->IsValid()) {
            m_bOverrun = rec && rec->Overruns();
            delete rec;
            purgeRecords();
            return 0;
        }
        m_ppRecords[m_nRecords++] = rec;
        pos += rec->TotalBytes();
    }
    return m_nRecords;
}

QelZcmsValueDescStruct* QelZcmsValueProfileSequenceDesc::GetDesc(uint32_t i) const noexcept {
    if (!IsValid() || i >= m_nRecords) return nullptr;
    return m_ppRecords[i];
}
