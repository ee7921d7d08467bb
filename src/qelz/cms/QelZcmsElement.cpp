#include "qelz/cms/QelZcmsElement.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "qelz/runtime/QelZUnicode.h"

namespace {
constexpr icTagTypeSignature kTypeXYZOld = 0x07C3B10Cu;  // an old spelling of the XYZ type

// Four characters of a signature for the debug texts (unprintable bytes as '.').
char SigChar(uint32_t sig, int i) {
    const char c = char((sig >> (24 - 8 * i)) & 0xFF);
    return (c >= 0x20 && c < 0x7F) ? c : '.';
}

// Appends printf-formatted text; dumps are built in a std::string and handed over once, so a
// long table costs linear time.
void Appendf(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& s, const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n > 0) s.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}
}  // namespace

using Element = QelZcmsProfile::QelZcmsElement;

// --- Base ----------------------------------------------------------------------------------------

Element::~QelZcmsElement() { releaseData(); }

icTagTypeSignature Element::TagType() const noexcept { return has(0, 4) ? TagTypeOf(m_pData) : 0; }

icTagTypeSignature Element::TagTypeOf(const unsigned char* bytes) noexcept {
    return bytes ? QelZEndianBig::GetDWORD(bytes) : 0;
}

void Element::SetTagType(icTagTypeSignature type) noexcept { wr32(0, type); }

unsigned char* Element::Detach(uint32_t* size) noexcept {
    unsigned char* p = m_pData;
    if (size) *size = m_nSize;
    forget();
    return p;
}

void Element::releaseData() noexcept {
    delete[] m_pData;
    forget();
}

bool Element::makeOwn(uint32_t size, icTagTypeSignature type) {
    unsigned char* p = new (std::nothrow) unsigned char[size]();
    if (!p) return false;
    releaseData();
    takeBytes(p, size);
    if (type && size >= 4) QelZEndianBig::Set(p, uint32_t(type));
    return true;
}

uint32_t Element::rd32(uint64_t off) const noexcept {
    return has(off, 4) ? QelZEndianBig::GetDWORD(m_pData + off) : 0;
}
uint16_t Element::rd16(uint64_t off) const noexcept {
    return has(off, 2) ? QelZEndianBig::GetWORD(m_pData + off) : 0;
}
bool Element::wr32(uint64_t off, uint32_t v) noexcept {
    if (!has(off, 4)) return false;
    QelZEndianBig::Set(m_pData + off, v);
    return true;
}
bool Element::wr16(uint64_t off, uint16_t v) noexcept {
    if (!has(off, 2)) return false;
    QelZEndianBig::Set(m_pData + off, v);
    return true;
}

void Element::boundText(uint64_t off, uint64_t len) noexcept {
    if (len == 0 || !has(off, len)) return;
    if (!std::memchr(m_pData + off, 0, len)) m_pData[off + len - 1] = 0;
}

bool Element::WriteNativeData(unsigned char* destination, uint32_t room) const {
    const uint32_t size = GetSize();
    if (!destination || room < size) return false;
    if (size) std::memcpy(destination, m_pData, size);
    return true;
}

void Element::dumpText(std::string&) const {}

bool Element::DumpTo(QelZString& out) const {
    std::string body;
    dumpText(body);
    const icTagTypeSignature t = TagType();
    std::string text;
    Appendf(text, "[%c%c%c%c] total:%d bytes\r\n", SigChar(t, 0), SigChar(t, 1), SigChar(t, 2), SigChar(t, 3),
            int(GetSize()));
    text += body;
    out = text.c_str();
    return true;
}

bool Element::DumpDetail(QelZString& out) const {
    out.Empty();
    return false;
}

Element* Element::CreateInstance(icTagTypeSignature type) {
    switch (type) {
        case QelZcmsSig("curv"): return new (std::nothrow) QelZcmsElementCurve();
        case QelZcmsSig("text"): return new (std::nothrow) QelZcmsElementText();
        case QelZcmsSig("XYZ "): return new (std::nothrow) QelZcmsElementXYZ();
        default: return nullptr;
    }
}

Element* Element::Attach(unsigned char* bytes, uint32_t size) {
    if (!bytes || size < 4) return nullptr;  // too short to name its type
    Element* e = nullptr;
    switch (TagTypeOf(bytes)) {
        case QelZcmsSig("curv"): e = new (std::nothrow) QelZcmsElementCurve(bytes, size); break;
        case QelZcmsSig("XYZ "):
        case kTypeXYZOld: e = new (std::nothrow) QelZcmsElementXYZ(bytes, size); break;
        case QelZcmsSig("text"): e = new (std::nothrow) QelZcmsElementText(bytes, size); break;
        case QelZcmsSig("mluc"): e = new (std::nothrow) QelZcmsElementMultiUnicode(bytes, size); break;
        case QelZcmsSig("desc"): e = new (std::nothrow) QelZcmsElementTxtDesc(bytes, size); break;
        case QelZcmsSig("dtim"): e = new (std::nothrow) QelZcmsElementDateTime(bytes, size); break;
        case QelZcmsSig("meas"): e = new (std::nothrow) QelZcmsElementMeasurement(bytes, size); break;
        case QelZcmsSig("view"): e = new (std::nothrow) QelZcmsElementView(bytes, size); break;
        case QelZcmsSig("sig "): e = new (std::nothrow) QelZcmsElementSignature(bytes, size); break;
        case QelZcmsSig("mft1"): e = new (std::nothrow) QelZcmsElementLut8(bytes, size); break;
        case QelZcmsSig("mft2"): e = new (std::nothrow) QelZcmsElementLut16(bytes, size); break;
        case QelZcmsSig("ncl2"): e = new (std::nothrow) QelZcmsElementNamedColor2(bytes, size); break;
        case QelZcmsSig("pseq"): e = new (std::nothrow) QelZcmsElementProfileSequenceDesc(bytes, size); break;
        case QelZcmsSig("scrn"): e = new (std::nothrow) QelZcmsElementScreening(bytes, size); break;
        case QelZcmsSig("sf32"): e = new (std::nothrow) QelZcmsElementS15Fixed16Array(bytes, size); break;
        case QelZcmsSig("uf32"): e = new (std::nothrow) QelZcmsElementU16Fixed16Array(bytes, size); break;
        case QelZcmsSig("ui08"): e = new (std::nothrow) QelZcmsElementUI8Array(bytes, size); break;
        case QelZcmsSig("ui16"): e = new (std::nothrow) QelZcmsElementUI16Array(bytes, size); break;
        case QelZcmsSig("ui32"): e = new (std::nothrow) QelZcmsElementUI32Array(bytes, size); break;
        case QelZcmsSig("bfd "): e = new (std::nothrow) QelZcmsElementUcrBg(bytes, size); break;
        case QelZcmsSig("crdi"): e = new (std::nothrow) QelZcmsElementCrdInfo(bytes, size); break;
        default: return nullptr;  // para, chrm, dict, mAB, mBA and the rest: no element
    }
    if (!e) return nullptr;
    if (!e->IsValidData()) {
        if (e->m_pData == bytes) e->forget();  // the bytes stay the caller's
        delete e;
        return nullptr;
    }
    return e;
}

// --- curv ------------------------------------------------------------------------------------------

using Curve = QelZcmsProfile::QelZcmsElementCurve;

Curve::QelZcmsElementCurve(unsigned char* bytes, uint32_t size) : m_nCount(0) {
    if (!bytes) {
        makeOwn(12, QelZcmsSig("curv"));
        return;
    }
    if (size < 12) return;
    const uint32_t n = QelZEndianBig::GetDWORD(bytes + 8);
    // Exactly 12 + 2n bytes, in 64 bits so that no count wraps into an accepted size.
    if (uint64_t(size) != 12 + 2 * uint64_t(n)) return;
    takeBytes(bytes, size);
    m_nCount = n;
}

bool Curve::SetNum(uint32_t n) {
    const uint64_t size = 12 + 2 * uint64_t(n);
    if (size > 0xFFFFFFFFu) return false;
    if (!makeOwn(uint32_t(size), QelZcmsSig("curv"))) return false;
    wr32(8, n);
    m_nCount = n;
    return true;
}

bool Curve::SetGammaValue(double gamma) {
    if (m_nCount != 1 && !SetNum(1)) return false;
    return wr16(12, QelZcmsValueU8Fixed8::FromFLT64(gamma));
}

double Curve::GetGammaValue() const noexcept {
    return m_nCount ? QelZcmsValueU8Fixed8::ToFLT64(rd16(12)) : 0.0;
}

uint16_t Curve::Get(uint32_t i) const noexcept { return i < m_nCount ? rd16(12 + 2 * uint64_t(i)) : 0; }

bool Curve::Set(uint32_t i, uint16_t v) noexcept { return i < m_nCount && wr16(12 + 2 * uint64_t(i), v); }

bool Curve::operator==(const QelZcmsElementCurve& other) const noexcept {
    if (m_nCount != other.m_nCount) return false;
    for (uint32_t i = 0; i < m_nCount; ++i)
        if (Get(i) != other.Get(i)) return false;
    return true;
}

QelZcmsValueGamma* Curve::GetGammaTbl(uint32_t points) const {
    QelZcmsValueGamma* g = new (std::nothrow) QelZcmsValueGamma();
    if (!g) return nullptr;
    bool ok;
    if (m_nCount == 0) {
        ok = g->BuildSimpleGamma();
    } else if (m_nCount == 1) {
        ok = g->BuildGamma(points, GetGammaValue());
    } else {
        ok = g->AllocGammaTbl(m_nCount);
        for (uint32_t i = 0; ok && i < m_nCount; ++i) g->SetValue(i, Get(i));
    }
    if (!ok) {
        delete g;
        return nullptr;
    }
    return g;
}

void Curve::dumpText(std::string& out) const {
    Appendf(out, "total:%d", int(m_nCount));
    if (m_nCount == 1) {
        Appendf(out, "\r\nGamma=%1.5f\r\n", GetGammaValue());
        return;
    }
    for (uint32_t i = 0; i < m_nCount; ++i) {
        if (i % 5 == 0) Appendf(out, "\r\n[%5d]:", int(i));
        Appendf(out, " %5d", int(Get(i)));
    }
}

// --- XYZ -------------------------------------------------------------------------------------------

QelZcmsProfile::QelZcmsElementXYZ::QelZcmsElementXYZ(unsigned char* bytes, uint32_t size) {
    if (!bytes)
        makeOwn(20, QelZcmsSig("XYZ "));
    else if (size == 20)
        takeBytes(bytes, size);
}

void QelZcmsProfile::QelZcmsElementXYZ::dumpText(std::string& out) const {
    Appendf(out, "X=%f\r\nY=%f\r\nZ=%f", X(), Y(), Z());
}

// --- text ------------------------------------------------------------------------------------------

using Text = QelZcmsProfile::QelZcmsElementText;

Text::QelZcmsElementText(unsigned char* bytes, uint32_t size) {
    if (!bytes)
        makeOwn(12, QelZcmsSig("text"));
    else if (size > 8)  // a short text such as "0" in a 10-byte tag is a valid tag
        takeBytes(bytes, size);
}

bool Text::IsValidData() const {
    return m_pData && m_nSize > 8 && std::memchr(m_pData + 8, 0, m_nSize - 8) != nullptr;
}

const char* Text::GetText() const noexcept {
    // Bytes set through SetText or checked by Attach end in a terminator inside the tag.
    if (!m_pData || m_nSize <= 8 || !std::memchr(m_pData + 8, 0, m_nSize - 8)) return nullptr;
    return reinterpret_cast<const char*>(m_pData + 8);
}

bool Text::SetText(const char* text) {
    const size_t len = text ? std::strlen(text) : 0;
    const uint64_t size = (uint64_t(len) & ~uint64_t(3)) + 12;
    if (size > 0xFFFFFFFFu) return false;
    if (!makeOwn(uint32_t(size), QelZcmsSig("text"))) return false;
    if (len) std::memcpy(m_pData + 8, text, len);
    return true;
}

void Text::dumpText(std::string& out) const {
    const char* t = GetText();
    out = t ? t : "";
}

// --- mluc ------------------------------------------------------------------------------------------

using MLUC = QelZcmsProfile::QelZcmsElementMultiUnicode;

MLUC::QelZcmsElementMultiUnicode(unsigned char* bytes, uint32_t size) {
    if (!bytes)
        makeOwn(16, QelZcmsSig("mluc"));
    else if (size >= 16)
        takeBytes(bytes, size);
}

bool MLUC::IsValidData() const {
    if (!m_pData || m_nSize < 16) return false;
    const uint64_t count = GetCount();
    const uint64_t h = 16 + 12 * count;
    if (h > m_nSize) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t len = rd32(16 + 12 * i + 4);
        const uint64_t off = rd32(16 + 12 * i + 8);
        if (off < h || off >= m_nSize || off + len > m_nSize) return false;
    }
    return true;
}

uint16_t MLUC::LanguageCodeOf(uint32_t i) const noexcept {
    return i < GetCount() ? rd16(16 + 12 * uint64_t(i)) : 0;
}
uint16_t MLUC::CountryCodeOf(uint32_t i) const noexcept {
    return i < GetCount() ? rd16(16 + 12 * uint64_t(i) + 2) : 0;
}
uint32_t MLUC::LengthOf(uint32_t i) const noexcept {
    return i < GetCount() ? rd32(16 + 12 * uint64_t(i) + 4) : 0;
}
uint32_t MLUC::offsetOf(uint32_t i) const noexcept {
    return i < GetCount() ? rd32(16 + 12 * uint64_t(i) + 8) : 0;
}

uint16_t* MLUC::StringOf(uint32_t i) const {
    const uint32_t len = LengthOf(i);
    const uint64_t off = offsetOf(i);
    if (len == 0 || !has(off, len)) return nullptr;
    const uint32_t units = len / 2;
    uint16_t* s = new (std::nothrow) uint16_t[uint64_t(units) + 1];
    if (!s) return nullptr;
    for (uint32_t k = 0; k < units; ++k) s[k] = QelZEndianBig::GetWORD(m_pData + off + 2 * uint64_t(k));
    s[units] = 0;
    return s;
}

uint16_t* MLUC::GetStringFor(uint16_t language, uint32_t* length) const {
    const uint32_t n = GetCount();
    for (uint32_t i = 0; i < n && has(16 + 12 * uint64_t(i), 12); ++i) {
        if (LanguageCodeOf(i) != language) continue;
        if (length) *length = LengthOf(i);
        return StringOf(i);
    }
    return nullptr;
}

uint16_t* MLUC::GetStringForCountry(uint16_t country, uint32_t* length) const {
    const uint32_t n = GetCount();
    for (uint32_t i = 0; i < n && has(16 + 12 * uint64_t(i), 12); ++i) {
        if (CountryCodeOf(i) != country) continue;
        if (length) *length = LengthOf(i);
        return StringOf(i);
    }
    return nullptr;
}

void MLUC::dumpText(std::string& out) const {
    const uint32_t n = GetCount();
    Appendf(out, "total %d Language\r\n", int(n));
    for (uint32_t i = 0; i < n && has(16 + 12 * uint64_t(i), 12); ++i) {
        const uint16_t lang = LanguageCodeOf(i), country = CountryCodeOf(i);
        Appendf(out, "%d: %c%c / %c%c (%d bytes)\r\n", int(i), SigChar(lang, 2), SigChar(lang, 3),
                   SigChar(country, 2), SigChar(country, 3), int(LengthOf(i)));
        if (uint16_t* s = StringOf(i)) {
            uint32_t units = 0;
            while (s[units]) ++units;
            const int32_t room = int32_t(6 * uint64_t(units) + 6 > 0x7FFFFFF ? 0x7FFFFFF : 6 * units + 6);
            char* mb = new (std::nothrow) char[size_t(room)];
            if (mb && QelZUnicode::WideCharToMultiByte(s, mb, room, 0, 0, 0) == 0) out += mb;
            delete[] mb;
            delete[] s;
        }
        out += "\r\n";
    }
}

// --- desc ------------------------------------------------------------------------------------------

using TxtDesc = QelZcmsProfile::QelZcmsElementTxtDesc;

TxtDesc::QelZcmsElementTxtDesc(unsigned char* bytes, uint32_t size) {
    if (!bytes || size < 16) return;
    takeBytes(bytes, size);
    AttachData(bytes + 8, size - 8);
    if (IsValidData()) BoundTexts();
}

bool TxtDesc::IsValidData() const {
    if (IsOwned()) return true;
    // The ASCII part must lie wholly inside the tag. Real profiles often cut the Unicode and
    // ScriptCode parts short (or leave them out); those parts read as empty where they leave
    // the tag.
    if (!m_pData || m_nSize < 12) return false;
    const uint64_t n = QelZEndianBig::GetDWORD(m_pData + 8);
    return 12 + n <= m_nSize;
}

uint32_t TxtDesc::GetSize() const noexcept {
    if (!IsOwned()) return m_nSize;
    const uint64_t total = 8 + TotalBytes();
    return total > 0xFFFFFFFFu ? 0 : uint32_t(total);
}

bool TxtDesc::WriteNativeData(unsigned char* destination, uint32_t room) const {
    if (!IsOwned()) return QelZcmsElement::WriteNativeData(destination, room);
    const uint32_t size = GetSize();
    if (!destination || size < 8 || room < size) return false;
    if (m_pData && m_nSize >= 8) {
        std::memcpy(destination, m_pData, 8);
    } else {
        QelZEndianBig::Set(destination, QelZcmsSig("desc"));
        std::memset(destination + 4, 0, 4);
    }
    std::memcpy(destination + 8, Body(), size - 8);
    return true;
}

void TxtDesc::dumpText(std::string& out) const {
    const char* d = ReferDesc();
    const char* s = ReferScript();
    (void)s;
    Appendf(out, "%d bytes\r\n%s\r\nUnicode LangCode=%08lX length=%d\r\nScript code=%08lX length=%d\r\n",
              int(TotalBytes()), d ? d : "", (unsigned long)GetUCLangCode(), int(GetUCCount()),
              (unsigned long)GetScCode(), int(GetScCount()));
}

// --- dtim, meas, view, sig ---------------------------------------------------------------------

using DateTime = QelZcmsProfile::QelZcmsElementDateTime;

DateTime::QelZcmsElementDateTime(unsigned char* bytes, uint32_t size) {
    if (bytes && size == 20)
        takeBytes(bytes, size);
    else
        makeOwn(20, 0);
}

DateTime::QelZcmsElementDateTime(const QelZcmsElementDateTime& other) : QelZcmsElement() {
    makeOwn(20, 0);
    if (m_pData && other.has(8, 12)) std::memcpy(m_pData + 8, other.m_pData + 8, 12);
}

DateTime& DateTime::operator=(const QelZcmsElementDateTime& other) noexcept {
    if (this != &other && has(8, 12) && other.has(8, 12)) std::memcpy(m_pData + 8, other.m_pData + 8, 12);
    return *this;
}

void DateTime::SetDateTime(const QelZcmsValueDateTime& d) noexcept {
    if (has(8, 12)) std::memcpy(m_pData + 8, d.m_Data, 12);
}

using Meas = QelZcmsProfile::QelZcmsElementMeasurement;

Meas::QelZcmsElementMeasurement(unsigned char* bytes, uint32_t size) {
    if (bytes && size == 36)
        takeBytes(bytes, size);
    else
        makeOwn(36, QelZcmsSig("meas"));
}

void Meas::SetBacking(const QelZcmsXYZNumber& v) noexcept {
    if (has(12, 12)) std::memcpy(m_pData + 12, v.m_Data, 12);
}

void Meas::dumpText(std::string& out) const {
    const QelZcmsXYZNumber* b = Backing();
    Appendf(out, "StdObserver=%d\r\nBacking :  X=%f Y=%f Z=%f\r\nGeometry=%d\r\nFlare=%d\r\nIlluminant=%d",
              int(StdObserver()), b ? b->GetX() : 0.0, b ? b->GetY() : 0.0, b ? b->GetZ() : 0.0,
              int(Geometry()), int(Flare()), int(Illuminant()));
}

using View = QelZcmsProfile::QelZcmsElementView;

View::QelZcmsElementView(unsigned char* bytes, uint32_t size) {
    if (bytes && size == 36)
        takeBytes(bytes, size);
    else
        makeOwn(36, QelZcmsSig("view"));
}

void View::SetIluminant(const QelZcmsXYZNumber& v) noexcept {
    if (has(8, 12)) std::memcpy(m_pData + 8, v.m_Data, 12);
}
void View::SetSurround(const QelZcmsXYZNumber& v) noexcept {
    if (has(20, 12)) std::memcpy(m_pData + 20, v.m_Data, 12);
}

void View::dumpText(std::string& out) const {
    const QelZcmsXYZNumber zero;
    const QelZcmsXYZNumber* i = Iluminant() ? Iluminant() : &zero;
    const QelZcmsXYZNumber* s = Surround() ? Surround() : &zero;
    Appendf(out, "Iluminant : X=%f Y=%f Z=%f\r\nSurround :  X=%f Y=%f Z=%f\r\nStdIluminant =%d", i->GetX(),
              i->GetY(), i->GetZ(), s->GetX(), s->GetY(), s->GetZ(), int(StdIluminant()));
}

using Sig = QelZcmsProfile::QelZcmsElementSignature;

Sig::QelZcmsElementSignature(unsigned char* bytes, uint32_t size) {
    if (bytes && size == 12)
        takeBytes(bytes, size);
    else
        makeOwn(12, QelZcmsSig("sig "));
}

void Sig::dumpText(std::string& out) const {
    const uint32_t s = GetSignature();
    Appendf(out, "Signature=[%c%c%c%c]", SigChar(s, 0), SigChar(s, 1), SigChar(s, 2), SigChar(s, 3));
}

// --- mft1, mft2 ------------------------------------------------------------------------------------

using Lut = QelZcmsProfile::QelZcmsElementLut;

double Lut::e(uint32_t row, uint32_t col) const noexcept {
    if (row > 2 || col > 2) return 0.0;
    return QelZcmsValueS15Fixed16::ToFLT64(rd32(12 + 4 * (3 * uint64_t(row) + col)));
}

void Lut::e_matrix(double out[9]) const noexcept {
    for (uint32_t col = 0, k = 0; col < 3; ++col)
        for (uint32_t row = 0; row < 3; ++row) out[k++] = e(row, col);
}

void Lut::calcCounts() noexcept {
    m_nInputElems = uint64_t(_InputChannel()) * _InputEntry();
    // o x g^i, saturating well above any 32-bit tag so that positions stay exact below it.
    constexpr uint64_t kCap = uint64_t(1) << 40;
    uint64_t c = _OutputChannel();
    const uint64_t g = ClutNum();
    for (uint32_t k = 0; k < _InputChannel() && c; ++k) {
        c *= g;
        if (c > kCap) {
            c = kCap;
            break;
        }
    }
    m_nClutElems = c;
}

uint32_t Lut::entryAt(uint64_t pos) const noexcept {
    const uint64_t off = tableStart() + pos * entryBytes();
    return entryBytes() == 1 ? rd8(off) : rd16(off);
}

uint32_t Lut::InputTableOf(uint32_t ch, uint32_t k) const noexcept {
    if (ch >= InputChannel() || k >= InputEntry()) return 0;
    return entryAt(uint64_t(ch) * InputEntry() + k);
}

uint64_t Lut::_ClutPoint(uint32_t a, uint32_t b, uint32_t c, uint32_t out) const noexcept {
    const uint64_t g = ClutNum();
    return out + _OutputChannel() * (c + g * (b + g * uint64_t(a))) + _InputElemCount();
}

uint32_t Lut::CLUTof(uint32_t a, uint32_t b, uint32_t c, uint32_t out) const noexcept {
    const uint32_t g = ClutNum();
    if (!m_pData || a >= g || b >= g || c >= g || out >= OutputChannel()) return 0;
    return entryAt(_ClutPoint(a, b, c, out));
}

uint32_t Lut::OutputTableOf(uint32_t ch, uint32_t k) const noexcept {
    if (ch >= OutputChannel() || k >= OutputEntry()) return 0;
    return entryAt(_InputElemCount() + _ClutElemCount() + uint64_t(ch) * OutputEntry() + k);
}

void Lut::dumpText(std::string& out) const {
    Appendf(out, "channels:i=%d o=%d\r\nentries :i=%d o=%d c=%d\r\n--- matrix ---\r\n%f %f %f\r\n%f %f %f\r\n%f %f %f\r\n",
              int(InputChannel()), int(OutputChannel()), int(InputEntry()), int(OutputEntry()), int(ClutNum()),
              e(0, 0), e(0, 1), e(0, 2), e(1, 0), e(1, 1), e(1, 2), e(2, 0), e(2, 1), e(2, 2));
}

bool Lut::dumpTables(QelZString& text) const {
    // Every loop stops at the first entry past the tag, so hostile counts cannot make it long.
    auto inside = [this](uint64_t pos) { return has(tableStart() + pos * entryBytes(), entryBytes()); };
    std::string out = "--- Input Table ---";
    for (uint32_t ch = 0; ch < InputChannel(); ++ch) {
        for (uint32_t k = 0; k < InputEntry() && inside(uint64_t(ch) * InputEntry() + k); ++k) {
            if (k % 16 == 0) Appendf(out, "\r\n%5d :", int(k));
            Appendf(out, " %5d", int(InputTableOf(ch, k)));
        }
    }
    out += "\r\n--- CLUT:Color LookUp Table ---";
    const uint32_t g = ClutNum();
    if (InputChannel() == 3) {
        for (uint32_t a = 0; a < g && inside(_ClutPoint(a, 0, 0, 0)); ++a)
            for (uint32_t b = 0; b < g && inside(_ClutPoint(a, b, 0, 0)); ++b) {
                Appendf(out, "\r\n[%5d,%5d]", int(a), int(b));
                for (uint32_t c = 0; c < g && inside(_ClutPoint(a, b, c, 0)); ++c) {
                    Appendf(out, "\r\n%5d :", int(c));
                    for (uint32_t o = 0; o < OutputChannel(); ++o) {
                        const uint32_t v = CLUTof(a, b, c, o);
                        Appendf(out, " %5d[%04X]", int(v), unsigned(v));
                    }
                }
            }
    }
    out += "\r\n--- Output Table ---";
    const uint64_t outStart = _InputElemCount() + _ClutElemCount();
    for (uint32_t ch = 0; ch < OutputChannel(); ++ch) {
        for (uint32_t k = 0; k < OutputEntry() && inside(outStart + uint64_t(ch) * OutputEntry() + k); ++k) {
            if (k % 16 == 0) Appendf(out, "\r\n%5d :", int(k));
            Appendf(out, " %5d", int(OutputTableOf(ch, k)));
        }
    }
    text = out.c_str();
    return true;
}

QelZcmsProfile::QelZcmsElementLut8::QelZcmsElementLut8(unsigned char* bytes, uint32_t size) {
    if (bytes && size >= 51) {
        takeBytes(bytes, size);
        calcCounts();
    }
}

uint32_t QelZcmsProfile::QelZcmsElementLut8::CLUTof(uint32_t a, uint32_t b, uint32_t c, uint32_t out) const noexcept {
    return QelZcmsElementLut::CLUTof(a, b, c, out) * 256;
}

QelZcmsProfile::QelZcmsElementLut16::QelZcmsElementLut16(unsigned char* bytes, uint32_t size) {
    if (bytes && size >= 54) {
        takeBytes(bytes, size);
        calcCounts();
    }
}

// --- ncl2 ------------------------------------------------------------------------------------------

using NCL2 = QelZcmsProfile::QelZcmsElementNamedColor2;

NCL2::QelZcmsElementNamedColor2(unsigned char* bytes, uint32_t size) {
    if (!bytes || size < 89) return;
    takeBytes(bytes, size);
    boundText(20, 32);
    boundText(52, 32);
    const uint32_t count = GetCount();
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t off = entryOffset(k);
        if (!has(off, 32)) break;
        boundText(off, 32);
    }
}

uint64_t NCL2::entryOffset(uint32_t i) const noexcept {
    return 84 + uint64_t(i) * (38 + 2 * uint64_t(GetDeviceCoordinates()));
}

const char* NCL2::Prefix() const noexcept {
    return has(20, 32) ? reinterpret_cast<const char*>(m_pData + 20) : "";
}
const char* NCL2::Suffix() const noexcept {
    return has(52, 32) ? reinterpret_cast<const char*>(m_pData + 52) : "";
}

const unsigned char* NCL2::topOf(uint32_t i) const noexcept {
    if (i >= GetCount()) return nullptr;
    const uint64_t off = entryOffset(i);
    return has(off, 38 + 2 * uint64_t(GetDeviceCoordinates())) ? m_pData + off : nullptr;
}

const char* NCL2::ColorName(uint32_t i) const noexcept {
    if (i >= GetCount()) return "";
    const uint64_t off = entryOffset(i);
    return has(off, 32) ? reinterpret_cast<const char*>(m_pData + off) : "";
}

uint16_t NCL2::PCSCoords(uint32_t i, uint32_t j) const noexcept {
    if (i >= GetCount() || j >= 3) return 0;
    return rd16(entryOffset(i) + 32 + 2 * uint64_t(j));
}

uint16_t NCL2::DeviceCoords(uint32_t i, uint32_t j) const noexcept {
    if (i >= GetCount() || j >= GetDeviceCoordinates()) return 0;
    return rd16(entryOffset(i) + 38 + 2 * uint64_t(j));
}

// --- pseq ------------------------------------------------------------------------------------------

QelZcmsProfile::QelZcmsElementProfileSequenceDesc::QelZcmsElementProfileSequenceDesc(unsigned char* bytes,
                                                                                     uint32_t size)
    : QelZcmsValueProfileSequenceDesc(nullptr, 0) {
    if (!bytes || size < 17) return;
    takeBytes(bytes, size);
    m_nRoom = size - 8;
    AttachData(bytes + 8);
    for (uint32_t i = 0; i < GetCount(); ++i) {
        QelZcmsValueDescStruct* r = GetDesc(i);
        r->MfgDesc()->BoundTexts();
        r->ModelDesc()->BoundTexts();
    }
}

// --- scrn ------------------------------------------------------------------------------------------

QelZcmsProfile::QelZcmsElementScreening::QelZcmsElementScreening(unsigned char* bytes, uint32_t size) {
    if (bytes && size >= 29) takeBytes(bytes, size);
}

const unsigned char* QelZcmsProfile::QelZcmsElementScreening::ScreeningData(uint32_t i) const noexcept {
    if (i >= Channels()) return nullptr;
    const uint64_t off = 16 + 12 * uint64_t(i);
    return has(off, 12) ? m_pData + off : nullptr;
}

// --- sf32, uf32, ui08, ui16, ui32 ----------------------------------------------------------------

using F16 = QelZcmsProfile::QelZcmsElementFixed16Array;

F16::QelZcmsElementFixed16Array(unsigned char* bytes, uint32_t size) noexcept : m_nNum(0) {
    if (bytes && size >= 8) {
        takeBytes(bytes, size);
        m_nNum = (size - 8) / 4;
    }
}

void F16::dumpText(std::string& out) const {
    Appendf(out, "count:%d", int(m_nNum));
    for (uint32_t i = 0; i < m_nNum; ++i) Appendf(out, "\r\n%3d:%f", int(i), Get(i));
}

double QelZcmsProfile::QelZcmsElementS15Fixed16Array::Get(uint32_t i) const noexcept {
    return i < m_nNum ? QelZcmsValueS15Fixed16::ToFLT64(rd32(8 + 4 * uint64_t(i))) : 0.0;
}
double QelZcmsProfile::QelZcmsElementU16Fixed16Array::Get(uint32_t i) const noexcept {
    return i < m_nNum ? QelZcmsValueU16Fixed16::ToFLT64(rd32(8 + 4 * uint64_t(i))) : 0.0;
}

using UI8 = QelZcmsProfile::QelZcmsElementUI8Array;

UI8::QelZcmsElementUI8Array(unsigned char* bytes, uint32_t size) noexcept : m_nNum(0) {
    if (bytes && size >= 8) {
        takeBytes(bytes, size);
        m_nNum = size - 8;
    }
}

void UI8::dumpText(std::string& out) const {
    Appendf(out, "%d elems", int(m_nNum));
    for (uint32_t i = 0; i < m_nNum; ++i) {
        if (i % 16 == 0) Appendf(out, "\r\n%08lX :", (unsigned long)i);
        Appendf(out, " %02X", unsigned(Get(i)));
    }
}

using UI16 = QelZcmsProfile::QelZcmsElementUI16Array;

UI16::QelZcmsElementUI16Array(unsigned char* bytes, uint32_t size) noexcept : m_nNum(0) { _attach(bytes, size); }

uint32_t UI16::_attach(unsigned char* bytes, uint32_t size) noexcept {
    m_nNum = 0;
    if (bytes && size >= 8) {
        if (bytes != m_pData) releaseData();
        takeBytes(bytes, size);
        m_nNum = (size - 8) / 2;
    }
    return m_nNum;
}

uint32_t UI16::SetNum(uint32_t n) {
    if (n == m_nNum && m_pData) return m_nNum;
    const uint64_t size = 8 + 2 * uint64_t(n);
    if (size > 0xFFFFFFFFu) return m_nNum;
    unsigned char* p = new (std::nothrow) unsigned char[size]();
    if (!p) return m_nNum;
    if (m_pData) {
        std::memcpy(p, m_pData, m_nSize < size ? m_nSize : size_t(size));
        releaseData();
    } else {
        QelZEndianBig::Set(p, QelZcmsSig("ui16"));
    }
    takeBytes(p, uint32_t(size));
    m_nNum = n;
    return n;
}

void UI16::dumpText(std::string& out) const {
    Appendf(out, "%d elems", int(m_nNum));
    for (uint32_t i = 0; i < m_nNum; ++i) {
        if (i % 4 == 0) out += "\r\n";
        Appendf(out, "%3d:%04X ", int(i), unsigned(Get(i)));
    }
}

using UI32 = QelZcmsProfile::QelZcmsElementUI32Array;

UI32::QelZcmsElementUI32Array(unsigned char* bytes, uint32_t size) noexcept : m_nNum(0) {
    if (bytes && size >= 12) {
        takeBytes(bytes, size);
        m_nNum = (size - 8) / 4;
    }
}

void UI32::dumpText(std::string& out) const {
    Appendf(out, "%d elems", int(m_nNum));
    for (uint32_t i = 0; i < m_nNum; ++i) {
        if (i % 4 == 0) out += "\r\n";
        Appendf(out, "%3d:%08lX ", int(i), (unsigned long)Get(i));
    }
}

// --- bfd -------------------------------------------------------------------------------------------

using UcrBg = QelZcmsProfile::QelZcmsElementUcrBg;

UcrBg::QelZcmsElementUcrBg(unsigned char* bytes, uint32_t size) {
    if (!bytes || size < 17) return;
    takeBytes(bytes, size);
    const uint64_t d = descOffset();
    if (d < m_nSize) boundText(d, m_nSize - d);
}

uint16_t UcrBg::GetUcr(uint32_t i) const noexcept { return i < GetUcrNum() ? rd16(12 + 2 * uint64_t(i)) : 0; }

uint32_t UcrBg::GetBgNum() const noexcept { return rd32(bgCountOffset()); }

uint16_t UcrBg::GetBg(uint32_t i) const noexcept {
    return i < GetBgNum() ? rd16(bgCountOffset() + 4 + 2 * uint64_t(i)) : 0;
}

const char* UcrBg::GetDescription() const noexcept {
    const uint64_t d = descOffset();
    if (!m_pData || d >= m_nSize || !std::memchr(m_pData + d, 0, m_nSize - d)) return nullptr;
    return reinterpret_cast<const char*>(m_pData + d);
}

// --- crdi ------------------------------------------------------------------------------------------

using CrdInfo = QelZcmsProfile::QelZcmsElementCrdInfo;

CrdInfo::QelZcmsElementCrdInfo(unsigned char* bytes, uint32_t size) : m_Pos{0, 0, 0, 0, 0} {
    if (!bytes || size < 28) return;
    takeBytes(bytes, size);
    uint64_t p = 8;
    for (int i = 0; i < 5; ++i) {
        if (!has(p, 4)) break;
        const uint64_t count = rd32(p);
        if (!has(p + 4, count)) break;
        m_Pos[i] = p;
        boundText(p + 4, count);
        p += 4 + count;
    }
}

const unsigned char* CrdInfo::Name(uint32_t i) const noexcept {
    if (i > 3 || m_Pos[i + 1] == 0) return nullptr;
    return m_pData + m_Pos[i + 1];
}

const char* CrdInfo::ProductName() const noexcept {
    if (m_Pos[0] == 0 || rd32(8) == 0) return nullptr;
    return reinterpret_cast<const char*>(m_pData + 12);
}
