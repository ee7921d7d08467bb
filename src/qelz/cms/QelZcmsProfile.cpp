#include "qelz/cms/QelZcmsProfile.h"

#include <cmath>
#include <cstring>
#include <new>

#include "qelz/cms/QelZcmsElement.h"
#include "qelz/runtime/QelZUnicode.h"

// --- Profile data ----------------------------------------------------------------------------------

QelZcmsProfileData::QelZcmsProfileData(const void* bytes, int32_t length) : QelZcmsProfileData() {
    if (bytes && length > 0) load(static_cast<const unsigned char*>(bytes), length);
}

QelZcmsProfileData::QelZcmsProfileData(const QelZcmsProfileData& other) : QelZcmsProfileData() {
    if (other.m_pBytes) load(other.m_pBytes, other.m_nLength);
}

QelZcmsProfileData& QelZcmsProfileData::operator=(const QelZcmsProfileData& other) {
    if (this == &other) return *this;
    if (other.m_pBytes)
        load(other.m_pBytes, other.m_nLength);
    else
        release();
    return *this;
}

QelZcmsProfileData::~QelZcmsProfileData() { release(); }

QelZcmsProfileData* QelZcmsProfileData::Dup() const { return new (std::nothrow) QelZcmsProfileData(*this); }

void QelZcmsProfileData::release() noexcept {
    delete[] m_pBytes;
    m_pBytes = nullptr;
    m_nLength = 0;
}

bool QelZcmsProfileData::load(const unsigned char* bytes, int64_t length) {
    release();
    if (length <= 4) return false;
    const uint32_t size = QelZEndianBig::GetDWORD(bytes);
    // The size field must be positive as a signed value and fit in the bytes given.
    if (int32_t(size) <= 0 || int64_t(size) > length) return false;
    m_pBytes = new (std::nothrow) unsigned char[size];
    if (!m_pBytes) return false;
    std::memcpy(m_pBytes, bytes, size);
    m_nLength = size;
    return true;
}

// --- Reader ------------------------------------------------------------------------------------------

QelZcmsProfile::QelZcmsProfile() noexcept
    : m_nTagCount(0),
      m_pRaw(nullptr),
      m_nRawLength(0),
      m_pData(nullptr),
      m_pTags(nullptr),
      m_pHeader(nullptr),
      m_bOpen(false),
      m_bWriteMode(false) {}

QelZcmsProfile::QelZcmsProfile(const QelZcmsProfileData& data) : QelZcmsProfile() { m_pData = data.Dup(); }

QelZcmsProfile::QelZcmsProfile(const QelZcmsProfile& other) : QelZcmsProfile() {
    if (other.m_pData) m_pData = other.m_pData->Dup();
}

QelZcmsProfile& QelZcmsProfile::operator=(const QelZcmsProfile& other) {
    if (this == &other || m_bOpen) return *this;
    closeState();
    if (other.m_pData) Attach(*other.m_pData);
    return *this;
}

QelZcmsProfile::~QelZcmsProfile() {
    closeState();
    delete m_pData;
}

void QelZcmsProfile::closeState() noexcept {
    delete m_pHeader;
    m_pHeader = nullptr;
    delete[] m_pTags;
    m_pTags = nullptr;
    m_nTagCount = 0;
    m_pRaw = nullptr;
    m_nRawLength = 0;
    m_bOpen = false;
    m_bWriteMode = false;
}

int16_t QelZcmsProfile::Attach(const QelZcmsProfileData& data) {
    if (m_bOpen) return -1;
    QelZcmsProfileData* copy = data.Dup();
    if (!copy) return -1;
    delete m_pData;
    m_pData = copy;
    return 0;
}

int16_t QelZcmsProfile::Open(uint8_t mode) {
    if (m_bOpen || mode != 0) return -1;
    if (!m_pData || !m_pData->HasStorage()) return -1;
    const unsigned char* p = m_pData->GetBytes();
    const uint64_t L = m_pData->GetLength();
    if (L <= 135) return -1;
    const uint32_t n = QelZEndianBig::GetDWORD(p + 128);
    const uint64_t T = 132 + 12 * uint64_t(n);
    if (n == 0 || T >= L) return -1;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t o = QelZEndianBig::GetDWORD(p + 132 + 12 * uint64_t(i) + 4);
        const uint64_t s = QelZEndianBig::GetDWORD(p + 132 + 12 * uint64_t(i) + 8);
        if (o < T || o >= L || o + s > L) return -1;
    }
    QelZcmsValueTagShare* tags = new (std::nothrow) QelZcmsValueTagShare[n];
    if (!tags) return -1;
    for (uint32_t i = 0; i < n; ++i) std::memcpy(tags[i].m_Data, p + 132 + 12 * uint64_t(i), 12);
    delete[] m_pTags;
    m_pTags = tags;
    m_pRaw = p;
    m_nRawLength = uint32_t(L);
    m_nTagCount = n;
    m_bOpen = true;
    m_bWriteMode = false;
    return 0;
}

int16_t QelZcmsProfile::Close() {
    if (!m_bOpen) return -1;
    closeState();
    return 0;
}

const QelZcmsProfileHead* QelZcmsProfile::GetHeader() const {
    if (!m_bOpen || !m_pRaw) return nullptr;
    if (!m_pHeader) m_pHeader = new (std::nothrow) QelZcmsProfileHead(m_pRaw);
    return m_pHeader;
}

icTagSignature QelZcmsProfile::GetElementTagSignature(uint32_t i) const noexcept {
    return (m_bOpen && i < m_nTagCount) ? m_pTags[i].Signature() : 0;
}

int32_t QelZcmsProfile::searchTag(icTagSignature sig) const noexcept {
    if (!m_bOpen) return -1;
    for (uint32_t i = 0; i < CountElement(); ++i)
        if (GetElementTagSignature(i) == sig) return int32_t(i);
    return -1;
}

const unsigned char* QelZcmsProfile::dataAddressFor(uint32_t i) const noexcept {
    return (m_bOpen && i < m_nTagCount) ? m_pRaw + m_pTags[i].Offset() : nullptr;
}

uint32_t QelZcmsProfile::dataLengthFor(uint32_t i) const noexcept {
    return (m_bOpen && i < m_nTagCount) ? m_pTags[i].Size() : 0;
}

const QelZcmsValueTagShare* QelZcmsProfile::TagOf(uint32_t i) const noexcept {
    return (m_bOpen && i < m_nTagCount) ? &m_pTags[i] : nullptr;
}

const unsigned char* QelZcmsProfile::GetRawBytes(uint32_t* length) const noexcept {
    if (length) *length = m_bOpen ? m_nRawLength : 0;
    return m_bOpen ? m_pRaw : nullptr;
}

unsigned char* QelZcmsProfile::GetNthElementData(int32_t i, uint32_t& size) const {
    if (!m_bOpen || i < 0 || uint32_t(i) >= m_nTagCount) return nullptr;
    size = dataLengthFor(uint32_t(i));
    const unsigned char* src = dataAddressFor(uint32_t(i));
    if (size == 0 || !src) return nullptr;
    unsigned char* copy = new (std::nothrow) unsigned char[size];
    if (copy) std::memcpy(copy, src, size);
    return copy;
}

unsigned char* QelZcmsProfile::GetElementData(icTagSignature sig, uint32_t& size) const {
    const int32_t i = searchTag(sig);
    return i < 0 ? nullptr : GetNthElementData(i, size);
}

namespace {
int16_t AdoptElement(unsigned char* bytes, uint32_t size, QelZcmsProfile::ElementHolder& holder) {
    if (!bytes) return -1;
    QelZcmsProfile::QelZcmsElement* e = QelZcmsProfile::QelZcmsElement::Attach(bytes, size);
    // An element whose size rule refused the bytes leaves them here: they are freed either way
    // unless the element took them.
    if (!e || e->TagData() != bytes) delete[] bytes;
    if (!e) return -1;
    holder = e;
    return 0;
}
}  // namespace

int16_t QelZcmsProfile::GetNthElement(int32_t i, ElementHolder& holder) const {
    uint32_t size = 0;
    unsigned char* bytes = GetNthElementData(i, size);
    return AdoptElement(bytes, size, holder);
}

int16_t QelZcmsProfile::GetElement(icTagSignature sig, ElementHolder& holder) const {
    uint32_t size = 0;
    unsigned char* bytes = GetElementData(sig, size);
    return AdoptElement(bytes, size, holder);
}

bool QelZcmsProfile::ReadTagString(icTagSignature sig, QelZString& out) const {
    if (!m_bOpen || !HasTag(sig)) return false;
    ElementHolder holder;
    if (GetElement(sig, holder) != 0) return false;
    QelZcmsElement* e = holder.Get();
    switch (e->TagType()) {
        case QelZcmsSig("desc"): {
            const auto* d = static_cast<QelZcmsElementTxtDesc*>(e);
            const char* t = d->ReferDesc();
            out = QelZString(t, t ? int32_t(d->GetCount()) : 0);
            return true;
        }
        case QelZcmsSig("text"): {
            const char* t = static_cast<QelZcmsElementText*>(e)->GetText();
            out = t ? t : "";
            return true;
        }
        default: return false;
    }
}

QelZString QelZcmsProfile::GetProfileDescription() const {
    QelZString result;
    if (!m_bOpen) return result;
    ElementHolder holder;
    if (GetElement(QelZcmsSig("desc"), holder) != 0) return result;
    QelZcmsElement* e = holder.Get();
    if (e->TagType() == QelZcmsSig("desc")) {
        const auto* d = static_cast<QelZcmsElementTxtDesc*>(e);
        const char* t = d->ReferDesc();
        if (t) result = QelZString(t, int32_t(d->GetCount()));
        return result;
    }
    if (e->TagType() != QelZcmsSig("mluc")) return result;
    const auto* m = static_cast<QelZcmsElementMultiUnicode*>(e);
    uint16_t* s = m->GetStringFor(0x656E, nullptr);
    if (!s) s = m->StringOf(0);
    if (!s) return result;
    uint64_t n = 0;
    while (s[n]) ++n;
    if (n > 0 && 6 * n + 6 <= 0x7FFFFFFF) {
        char* buf = new (std::nothrow) char[6 * n + 6];
        if (buf && QelZUnicode::WideCharToMultiByte(s, buf, int32_t(6 * n + 6), 0, 0, 0) == 0) result = buf;
        delete[] buf;
    }
    delete[] s;
    return result;
}

// --- Recognition of the standard RGB profiles -------------------------------------------------------

namespace {
struct XYZRef {
    icTagSignature sig;
    uint32_t x, y, z;
};

constexpr XYZRef kSRGB[] = {
    {QelZcmsSig("wtpt"), 0xF351, 0x10000, 0x116CC}, {QelZcmsSig("rXYZ"), 0x6FA2, 0x38F5, 0x0390},
    {QelZcmsSig("gXYZ"), 0x6299, 0xB785, 0x18DA},   {QelZcmsSig("bXYZ"), 0x24A0, 0x0F84, 0xB6CF},
    {QelZcmsSig("lumi"), 0x4C0956, 0x500000, 0x571FE7},
};
constexpr XYZRef kAdobe[] = {
    {QelZcmsSig("wtpt"), 0xF351, 0x10000, 0x116CC},
    {QelZcmsSig("rXYZ"), 0x9C18, 0x4FA5, 0x04FC},
    {QelZcmsSig("gXYZ"), 0x348D, 0xA02C, 0x0F95},
    {QelZcmsSig("bXYZ"), 0x2631, 0x102F, 0xBE9C},
};
constexpr icTagSignature kTRC[] = {QelZcmsSig("rTRC"), QelZcmsSig("gTRC"), QelZcmsSig("bTRC")};

// The 1024-entry sRGB tone curve of the reference profile.
void BuildSRGBCurve(uint16_t out[1024]) {
    for (int i = 0; i < 1024; ++i) {
        double t = double(i) / 1023.0;
        if (t <= 0.03928)
            t = t / 12.92;
        else
            t = std::pow((t + 0.055) / 1.055, 2.4);
        const int32_t a = int32_t(t * 65535.0 * 10.0);
        out[i] = uint16_t((a + 5) / 10);
    }
}

bool Within(double v, double r, double relative, double absolute) {
    const double tol = std::fabs(r) >= 1.0 ? std::fabs(r) * relative : absolute;
    return r - tol <= v && v <= r + tol;
}

bool ReferenceSpaces(const QelZcmsProfile& p) {
    const QelZcmsProfileHead* h = p.GetHeader();
    return h && h->ColorSpace() == QelZcmsSig("RGB ") && h->Pcs() == QelZcmsSig("XYZ ");
}
}  // namespace

bool QelZcmsProfile::compareHeader(const QelZcmsProfile& other) const {
    if (!m_bOpen || !other.m_bOpen) return false;
    const QelZcmsProfileHead* a = GetHeader();
    const QelZcmsProfileHead* b = other.GetHeader();
    return a && b && a->Pcs() == b->Pcs() && a->ColorSpace() == b->ColorSpace();
}

bool QelZcmsProfile::compareXYZvalue(icTagSignature sig, const QelZVector3& ref) const {
    if (!m_bOpen) return false;
    ElementHolder holder;
    if (GetElement(sig, holder) != 0) return false;
    QelZcmsElement* e = holder.Get();
    const uint32_t t = e->TagType();
    if (t != QelZcmsSig("XYZ ") || e->GetSize() < 20) return false;
    const auto* x = static_cast<QelZcmsElementXYZ*>(e);
    return Within(x->X(), ref.x, 0.001, 0.001) && Within(x->Y(), ref.y, 0.001, 0.001) &&
           Within(x->Z(), ref.z, 0.001, 0.001);
}

bool QelZcmsProfile::compareToneCurve(icTagSignature sig, const uint16_t* refEntries, uint32_t refCount) const {
    if (!m_bOpen) return false;
    ElementHolder holder;
    if (GetElement(sig, holder) != 0) return false;
    QelZcmsElement* e = holder.Get();
    // A curve whose size disagrees with its count was refused: it is no curve to compare.
    if (e->TagType() != QelZcmsSig("curv") || e->GetSize() < 12) return false;
    const auto* c = static_cast<QelZcmsElementCurve*>(e);
    if (c->GetNum() != refCount) return false;
    if (refCount == 0) return true;
    if (refCount == 1)
        return Within(c->GetGammaValue(), QelZcmsValueU8Fixed8::ToFLT64(refEntries[0]), 0.01, 0.01);
    for (uint32_t i = 0; i < refCount; ++i)
        if (c->Get(i) != refEntries[i]) return false;
    return true;
}

bool QelZcmsProfile::Is_sRGB() const {
    if (!m_bOpen || !ReferenceSpaces(*this)) return false;
    for (const XYZRef& r : kSRGB) {
        const QelZcmsXYZNumber n(r.x, r.y, r.z);
        if (!compareXYZvalue(r.sig, n.GetXYZ())) return false;
    }
    uint16_t curve[1024];
    BuildSRGBCurve(curve);
    for (icTagSignature s : kTRC)
        if (!compareToneCurve(s, curve, 1024)) return false;
    return true;
}

bool QelZcmsProfile::Is_AdobeRGB() const {
    if (!m_bOpen || !ReferenceSpaces(*this)) return false;
    for (const XYZRef& r : kAdobe) {
        const QelZcmsXYZNumber n(r.x, r.y, r.z);
        if (!compareXYZvalue(r.sig, n.GetXYZ())) return false;
    }
    const uint16_t gamma = 0x0233;
    for (icTagSignature s : kTRC)
        if (!compareToneCurve(s, &gamma, 1)) return false;
    return true;
}
