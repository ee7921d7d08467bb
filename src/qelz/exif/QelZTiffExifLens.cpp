// Lens names of the TIFF/Exif model: the lens data kept for the composed name, the attached
// maker-note reader's own name, and the lens property of the model's XMP packet.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/runtime/QelZString.h"

void QelZTiffExif::SetLensInfo(double focalMin, double focalMax, double fMin, double fMax) {
    m_dLensFocalLengthMin = focalMin;
    m_dLensFocalLengthMax = focalMax > 0 ? focalMax : focalMin;
    m_dLensFNumberMin = fMin;
    m_dLensFNumberMax = fMax > 0 ? fMax : fMin;
}

void QelZTiffExif::SetLensInfoInternal(double focalMin, double focalMax, double fMin,
                                       double fMax) const {
    // Maker-note readers keep the lens data of their note from inside their const getters.
    const_cast<QelZTiffExif*>(this)->SetLensInfo(focalMin, focalMax, fMin, fMax);
}

int16_t QelZTiffExif::GetLensName(QelZString* name, uint8_t option) const {
    // The maker-note reader knows the lens best; it is a model of its own.
    const QelZTiffExif* reader = dynamic_cast<const QelZTiffExif*>(GetTiffExifMakerNote().GetContents());
    if (reader && reader != this && reader->GetLensName(name, option) == 0) return 0;
    return GetLensName(name, m_dLensFocalLengthMin, m_dLensFocalLengthMax, m_dLensFNumberMin,
                       m_dLensFNumberMax);
}

namespace {

const char kAuxNamespace[] = "http://ns.adobe.com/exif/1.0/aux/";

// Reads simple properties out of an XMP packet: the RDF/XML is walked tag by tag with its
// namespace declarations in scope, and a property is found either as an attribute of an element
// ("aux:Lens='...'") or as an element holding text only ("<aux:Lens>...</aux:Lens>"). The walk
// is linear and bounded by the packet; malformed markup ends it with a failure.
class XmpPropertyReader {
public:
    XmpPropertyReader(const uint8_t* data, int32_t size)
        : m_p(reinterpret_cast<const char*>(data)), m_End(m_p + (size > 0 ? size : 0)) {
        // A NUL ends the text (some writers pad or terminate their packets with it).
        const void* nul = std::memchr(m_p, 0, size_t(m_End - m_p));
        if (nul) m_End = static_cast<const char*>(nul);
    }

    // 0 with the value, -1 when the packet is malformed or has no such property.
    int16_t Find(const char* ns, const char* name, std::string* value) {
        m_Ns = ns;
        m_Name = name;
        m_Found = false;
        while (m_p < m_End && !m_Found) {
            const char* lt = static_cast<const char*>(std::memchr(m_p, '<', size_t(m_End - m_p)));
            if (!lt) break;
            if (!m_Open.empty()) AddText(m_p, lt);
            m_p = lt;
            if (StartsWith("<!--")) {
                if (!SkipPast("-->")) return -1;
            } else if (StartsWith("<![CDATA[")) {
                const char* start = m_p + 9;
                if (!SkipPast("]]>")) return -1;
                if (!m_Open.empty()) m_Open.back().text.append(start, size_t(m_p - 3 - start));
            } else if (StartsWith("<?")) {
                if (!SkipPast("?>")) return -1;
            } else if (StartsWith("<!")) {
                if (!SkipPast(">")) return -1;
            } else if (StartsWith("</")) {
                if (!EndTag()) return -1;
            } else {
                if (!StartTag()) return -1;
            }
        }
        if (!m_Found) return -1;
        *value = m_Value;
        return 0;
    }

private:
    struct Element {
        std::string qname;
        size_t bindings;  // namespace declarations it brought into scope
        bool hasChild;
        std::string text;  // character data, references replaced
    };

    bool StartsWith(const char* s) const {
        const size_t n = std::strlen(s);
        return size_t(m_End - m_p) >= n && std::memcmp(m_p, s, n) == 0;
    }
    bool SkipPast(const char* s) {
        const size_t n = std::strlen(s);
        for (const char* q = m_p; size_t(m_End - q) >= n; ++q)
            if (std::memcmp(q, s, n) == 0) {
                m_p = q + n;
                return true;
            }
        return false;
    }
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsNameChar(char c) {
        return !IsSpace(c) && c != '=' && c != '>' && c != '/' && c != '<' && c != '"' && c != '\'';
    }
    void SkipSpace() {
        while (m_p < m_End && IsSpace(*m_p)) ++m_p;
    }
    std::string Name() {
        const char* start = m_p;
        while (m_p < m_End && IsNameChar(*m_p)) ++m_p;
        return std::string(start, size_t(m_p - start));
    }
    void AddText(const char* a, const char* b) {
        m_Open.back().text += Decode(std::string(a, size_t(b - a)));
    }

    // The namespace of a prefix in scope (the default namespace for the empty prefix); null when
    // undeclared.
    const std::string* Lookup(const std::string& prefix) const {
        for (size_t i = m_Bindings.size(); i-- > 0;)
            if (m_Bindings[i].first == prefix) return &m_Bindings[i].second;
        return nullptr;
    }
    // True when the qualified name names the wanted property. Unprefixed attributes are in no
    // namespace; unprefixed elements in the default one.
    bool IsWanted(const std::string& qname, bool element) const {
        const size_t colon = qname.find(':');
        std::string prefix, local;
        if (colon == std::string::npos) {
            if (!element) return false;
            local = qname;
        } else {
            prefix = qname.substr(0, colon);
            local = qname.substr(colon + 1);
        }
        if (local != m_Name) return false;
        const std::string* uri = Lookup(prefix);
        return uri && *uri == m_Ns;
    }

    static void AppendUtf8(std::string* out, unsigned long c) {
        if (c < 0x80) {
            *out += char(c);
        } else if (c < 0x800) {
            *out += char(0xC0 | (c >> 6));
            *out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out += char(0xE0 | (c >> 12));
            *out += char(0x80 | ((c >> 6) & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        } else {
            *out += char(0xF0 | (c >> 18));
            *out += char(0x80 | ((c >> 12) & 0x3F));
            *out += char(0x80 | ((c >> 6) & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        }
    }
    // Replaces the predefined and numeric character references; others stay as written.
    static std::string Decode(const std::string& raw) {
        static const struct {
            const char* name;
            char c;
        } kNamed[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
        std::string out;
        out.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            const size_t semi = raw.find(';', i);
            bool done = false;
            if (semi != std::string::npos && semi - i <= 10) {
                const std::string ref = raw.substr(i + 1, semi - i);
                for (const auto& n : kNamed)
                    if (ref == n.name) {
                        out += n.c;
                        done = true;
                        break;
                    }
                if (!done && ref.size() > 2 && ref[0] == '#') {
                    const bool hex = ref[1] == 'x' || ref[1] == 'X';
                    unsigned long c = 0;
                    bool ok = true;
                    for (size_t k = hex ? 2 : 1; k + 1 < ref.size() && ok; ++k) {
                        const char d = ref[k];
                        int v = -1;
                        if (d >= '0' && d <= '9') v = d - '0';
                        else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                        else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                        if (v < 0) ok = false;
                        else c = c * (hex ? 16 : 10) + unsigned(v);
                        if (c > 0x10FFFF) ok = false;
                    }
                    if (ok && ref.size() > (hex ? 3u : 2u) && c != 0) {
                        AppendUtf8(&out, c);
                        done = true;
                    }
                }
            }
            if (done)
                i = semi;
            else
                out += '&';
        }
        return out;
    }

    bool StartTag() {
        ++m_p;  // '<'
        Element e{Name(), 0, false, std::string()};
        if (e.qname.empty()) return false;
        std::vector<std::pair<std::string, std::string>> attrs;
        bool selfClosing = false;
        for (;;) {
            SkipSpace();
            if (m_p >= m_End) return false;
            if (*m_p == '>') {
                ++m_p;
                break;
            }
            if (*m_p == '/') {
                if (m_End - m_p < 2 || m_p[1] != '>') return false;
                m_p += 2;
                selfClosing = true;
                break;
            }
            std::string name = Name();
            if (name.empty()) return false;
            SkipSpace();
            if (m_p >= m_End || *m_p != '=') return false;
            ++m_p;
            SkipSpace();
            if (m_p >= m_End || (*m_p != '"' && *m_p != '\'')) return false;
            const char quote = *m_p++;
            const char* close = static_cast<const char*>(std::memchr(m_p, quote, size_t(m_End - m_p)));
            if (!close || std::memchr(m_p, '<', size_t(close - m_p))) return false;
            attrs.emplace_back(std::move(name), std::string(m_p, size_t(close - m_p)));
            m_p = close + 1;
        }
        for (const auto& a : attrs) {
            if (a.first == "xmlns") {
                m_Bindings.emplace_back(std::string(), Decode(a.second));
                ++e.bindings;
            } else if (a.first.compare(0, 6, "xmlns:") == 0) {
                m_Bindings.emplace_back(a.first.substr(6), Decode(a.second));
                ++e.bindings;
            }
        }
        if (!m_Open.empty()) m_Open.back().hasChild = true;
        for (const auto& a : attrs)
            if (a.first.compare(0, 5, "xmlns") != 0 && IsWanted(a.first, false)) {
                m_Value = Decode(a.second);
                m_Found = true;
                return true;
            }
        if (selfClosing)
            m_Bindings.resize(m_Bindings.size() - e.bindings);
        else
            m_Open.push_back(std::move(e));
        return true;
    }

    bool EndTag() {
        m_p += 2;  // "</"
        const std::string name = Name();
        SkipSpace();
        if (m_p >= m_End || *m_p != '>') return false;
        ++m_p;
        if (m_Open.empty() || m_Open.back().qname != name) return false;
        Element& e = m_Open.back();
        if (!e.hasChild && IsWanted(e.qname, true)) {
            m_Value = e.text;
            m_Found = true;
        }
        m_Bindings.resize(m_Bindings.size() - e.bindings);
        m_Open.pop_back();
        return true;
    }

    const char* m_p;
    const char* m_End;
    const char* m_Ns = nullptr;
    const char* m_Name = nullptr;
    bool m_Found = false;
    std::string m_Value;
    std::vector<Element> m_Open;
    std::vector<std::pair<std::string, std::string>> m_Bindings;
};

}  // namespace

int16_t QelZTiffExif::GetLensNameFromXMP(QelZString* name) const {
    QelZBuffer<uint8_t> packet;
    const int16_t st = GetXMPMetadata(&packet);
    if (st != 0) return st;
    if (!packet.GetData() || packet.GetCount() <= 0) return -1;
    std::string value;
    try {
        XmpPropertyReader reader(packet.GetData(), packet.GetCount());
        if (reader.Find(kAuxNamespace, "Lens", &value) != 0) return -1;
        if (!value.empty() && name) *name = value.c_str();
    } catch (...) {
        return -1;  // no memory for the walk
    }
    return 0;
}
