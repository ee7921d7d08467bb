#include "qelz/exif/QelZTiffExifXMP.h"

#include <expat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"

const char QelZTiffExifXMP::kNamespaceXMP[] = "http://ns.adobe.com/xap/1.0/";
const char QelZTiffExifXMP::kNamespaceAux[] = "http://ns.adobe.com/exif/1.0/aux/";
const char QelZTiffExifXMP::kNamespaceTIFF[] = "http://ns.adobe.com/tiff/1.0/";
const char QelZTiffExifXMP::kNamespaceExif[] = "http://ns.adobe.com/exif/1.0/";
const char QelZTiffExifXMP::kNamespaceLeaf[] = "http://ns.leafamerica.com/1.0/";

namespace {

const char kRDF[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char kXMLNS[] = "http://www.w3.org/XML/1998/namespace";
const char kMeta[] = "adobe:ns:meta/";
// Separates a namespace URI from the local name in the names expat reports.
constexpr char kSep = '\x01';

// How a tag is made from a property's text.
enum class Kind { Ascii, Short, Long, ShortOrLong, Rational, SRational, UndefinedText, UndefinedByte };

struct TagMap {
    const char* name;
    uint16_t id;
    Kind kind;
};

// The simple (non-array, non-struct) TIFF properties of the published mapping, in IFD 0.
const TagMap kTiffTags[] = {
    {"ImageWidth", 256, Kind::ShortOrLong},     {"ImageLength", 257, Kind::ShortOrLong},
    {"Compression", 259, Kind::Short},          {"PhotometricInterpretation", 262, Kind::Short},
    {"Orientation", 274, Kind::Short},          {"SamplesPerPixel", 277, Kind::Short},
    {"PlanarConfiguration", 284, Kind::Short},  {"YCbCrPositioning", 531, Kind::Short},
    {"XResolution", 282, Kind::Rational},       {"YResolution", 283, Kind::Rational},
    {"ResolutionUnit", 296, Kind::Short},       {"DateTime", 306, Kind::Ascii},
    {"Make", 271, Kind::Ascii},                 {"Model", 272, Kind::Ascii},
    {"Software", 305, Kind::Ascii},             {"Artist", 315, Kind::Ascii},
};

// The simple Exif properties of the published mapping, in the Exif directory.
const TagMap kExifTags[] = {
    {"ExifVersion", 36864, Kind::UndefinedText},
    {"FlashpixVersion", 40960, Kind::UndefinedText},
    {"ColorSpace", 40961, Kind::Short},
    {"CompressedBitsPerPixel", 37122, Kind::Rational},
    {"PixelXDimension", 40962, Kind::ShortOrLong},
    {"PixelYDimension", 40963, Kind::ShortOrLong},
    {"RelatedSoundFile", 40964, Kind::Ascii},
    {"DateTimeOriginal", 36867, Kind::Ascii},
    {"DateTimeDigitized", 36868, Kind::Ascii},
    {"ExposureTime", 33434, Kind::Rational},
    {"FNumber", 33437, Kind::Rational},
    {"ExposureProgram", 34850, Kind::Short},
    {"SpectralSensitivity", 34852, Kind::Ascii},
    {"ShutterSpeedValue", 37377, Kind::SRational},
    {"ApertureValue", 37378, Kind::Rational},
    {"BrightnessValue", 37379, Kind::SRational},
    {"ExposureBiasValue", 37380, Kind::SRational},
    {"MaxApertureValue", 37381, Kind::Rational},
    {"SubjectDistance", 37382, Kind::Rational},
    {"MeteringMode", 37383, Kind::Short},
    {"LightSource", 37384, Kind::Short},
    {"FocalLength", 37386, Kind::Rational},
    {"FlashEnergy", 41483, Kind::Rational},
    {"FocalPlaneXResolution", 41486, Kind::Rational},
    {"FocalPlaneYResolution", 41487, Kind::Rational},
    {"FocalPlaneResolutionUnit", 41488, Kind::Short},
    {"ExposureIndex", 41493, Kind::Rational},
    {"SensingMethod", 41495, Kind::Short},
    {"FileSource", 41728, Kind::UndefinedByte},
    {"SceneType", 41729, Kind::UndefinedByte},
    {"CustomRendered", 41985, Kind::Short},
    {"ExposureMode", 41986, Kind::Short},
    {"WhiteBalance", 41987, Kind::Short},
    {"DigitalZoomRatio", 41988, Kind::Rational},
    {"FocalLengthIn35mmFilm", 41989, Kind::Short},
    {"SceneCaptureType", 41990, Kind::Short},
    {"GainControl", 41991, Kind::Short},
    {"Contrast", 41992, Kind::Short},
    {"Saturation", 41993, Kind::Short},
    {"Sharpness", 41994, Kind::Short},
    {"SubjectDistanceRange", 41996, Kind::Short},
    {"ImageUniqueID", 42016, Kind::Ascii},
};

// A whole decimal integer within [lo, hi], written without spaces.
bool ParseInteger(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
    const std::string& t = text;
    if (t.empty() || t.size() > 20) return false;
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i >= t.size()) return false;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "n/d" or a whole number (denominator 1).
bool ParseRational(const std::string& text, int64_t lo, int64_t hi, int64_t* num, int64_t* den) {
    const std::string& t = text;
    const size_t slash = t.find('/');
    if (slash == std::string::npos) {
        *den = 1;
        return ParseInteger(t, lo, hi, num);
    }
    return ParseInteger(t.substr(0, slash), lo, hi, num) && ParseInteger(t.substr(slash + 1), lo, hi, den);
}

// The tag a property's text makes; false when the text does not parse as the tag's type.
bool MakeTag(const TagMap& m, const std::string& value, QelZTiffExifTag* tag) {
    int64_t n = 0, d = 0;
    switch (m.kind) {
    case Kind::Ascii:
        return tag->SetASCII(m.id, value.c_str()) == 0;
    case Kind::Short:
        return ParseInteger(value, 0, 65535, &n) && tag->SetSHORT(m.id, uint16_t(n)) == 0;
    case Kind::Long:
        return ParseInteger(value, 0, UINT32_MAX, &n) && tag->SetLONG(m.id, uint32_t(n)) == 0;
    case Kind::ShortOrLong:
        if (!ParseInteger(value, 0, UINT32_MAX, &n)) return false;
        return (n <= 65535 ? tag->SetSHORT(m.id, uint16_t(n)) : tag->SetLONG(m.id, uint32_t(n))) == 0;
    case Kind::Rational:
        return ParseRational(value, 0, UINT32_MAX, &n, &d) && tag->SetRATIONAL(m.id, uint32_t(n), uint32_t(d)) == 0;
    case Kind::SRational:
        return ParseRational(value, INT32_MIN, INT32_MAX, &n, &d) &&
               tag->SetSRATIONAL(m.id, int32_t(n), int32_t(d)) == 0;
    case Kind::UndefinedText: {
        if (value.empty() || value.size() > 64) return false;
        return tag->SetUNDEFINED(m.id, value.data(), int32_t(value.size())) == 0;
    }
    case Kind::UndefinedByte: {
        if (!ParseInteger(value, 0, 255, &n)) return false;
        const uint8_t b = uint8_t(n);
        return tag->SetUNDEFINED(m.id, &b, 1) == 0;
    }
    }
    return false;
}

// What the parser builds; committed to the model only when the whole packet parsed.
struct Parsed {
    QelZTiffExifXMP::Kept kept;
    QelZTiffExifIFD ifd0;
    QelZTiffExifIFD exif;
    bool hasExif = false;
};

// The walk over the RDF: node elements (rdf:Description, typed nodes, or a bare root element)
// carry properties as attributes and as child elements; a child element holding only text is a
// simple property. Everything inside a property that holds elements (arrays, structs) is passed
// over.
class Walker {
public:
    explicit Walker(Parsed* out) : m_Out(out) {}

    static void XMLCALL Start(void* ud, const XML_Char* name, const XML_Char** atts) {
        static_cast<Walker*>(ud)->OnStart(name, atts);
    }
    static void XMLCALL End(void* ud, const XML_Char*) { static_cast<Walker*>(ud)->OnEnd(); }
    static void XMLCALL Text(void* ud, const XML_Char* s, int len) {
        Walker* w = static_cast<Walker*>(ud);
        if (!w->m_Stack.empty() && w->m_Stack.back().kind == Frame::Property && w->m_Stack.back().simple)
            w->m_Stack.back().text.append(s, size_t(len > 0 ? len : 0));
    }

private:
    struct Frame {
        enum Kind { Other, RDF, Node, Property, Skip } kind;
        std::string ns, local, text;
        bool simple = true;
    };

    static void Split(const char* name, std::string* ns, std::string* local) {
        const char* sep = std::strchr(name, kSep);
        if (sep) {
            ns->assign(name, size_t(sep - name));
            local->assign(sep + 1);
        } else {
            ns->clear();
            local->assign(name);
        }
    }

    void AddProperty(const std::string& ns, const std::string& local, const std::string& value) {
        QelZTiffExifXMP::Kept& k = m_Out->kept;
        if (ns == QelZTiffExifXMP::kNamespaceXMP && local == "CreatorTool") {
            k.hasCreatorTool = true;
            k.creatorTool = value;
        } else if (ns == QelZTiffExifXMP::kNamespaceXMP && local == "CreateDate") {
            k.hasCreateDate = true;
            k.createDate = value;
        } else if (ns == QelZTiffExifXMP::kNamespaceAux && local == "Lens") {
            k.hasLens = true;
            k.lens = value;
        } else if (ns == QelZTiffExifXMP::kNamespaceLeaf && local == "Flags") {
            k.hasFlags = true;
            k.flags = value;
        } else if (ns == QelZTiffExifXMP::kNamespaceTIFF || ns == QelZTiffExifXMP::kNamespaceExif) {
            const bool tiff = ns == QelZTiffExifXMP::kNamespaceTIFF;
            const TagMap* begin = tiff ? kTiffTags : kExifTags;
            const size_t n = tiff ? sizeof(kTiffTags) / sizeof(kTiffTags[0]) : sizeof(kExifTags) / sizeof(kExifTags[0]);
            for (size_t i = 0; i < n; ++i) {
                if (local != begin[i].name) continue;
                QelZTiffExifTag tag;
                if (!MakeTag(begin[i], value, &tag)) return;  // a value that does not parse is skipped
                if (tiff) {
                    m_Out->ifd0.InsertOrReplaceTag(tag);
                } else {
                    m_Out->exif.InsertOrReplaceTag(tag);
                    m_Out->hasExif = true;
                }
                return;
            }
        }
    }

    void OnStart(const char* name, const char** atts) {
        Frame f;
        Split(name, &f.ns, &f.local);
        const Frame::Kind parent = m_Stack.empty() ? Frame::Other : m_Stack.back().kind;
        if (parent == Frame::Skip) {
            f.kind = Frame::Skip;
        } else if (parent == Frame::Property) {
            m_Stack.back().simple = false;  // a property holding elements is no simple property
            f.kind = Frame::Skip;
        } else if (parent == Frame::Node) {
            f.kind = Frame::Property;
            for (const char** a = atts; a && a[0]; a += 2) {
                std::string ns, local;
                Split(a[0], &ns, &local);
                if (ns == kRDF && local == "resource") {
                    f.text = a[1];
                } else if (ns == kRDF && local == "parseType") {
                    f.simple = false;
                } else if (ns != kXMLNS && ns != kRDF) {
                    f.simple = false;  // fields of a struct written as attributes
                }
            }
        } else {
            const bool isRDF = f.ns == kRDF && f.local == "RDF";
            const bool isMeta = f.ns == kMeta && (f.local == "xmpmeta" || f.local == "xapmeta");
            if (isRDF) {
                f.kind = Frame::RDF;
            } else if (parent == Frame::RDF || (f.ns == kRDF && f.local == "Description") ||
                       (m_Stack.empty() && !isMeta)) {
                f.kind = Frame::Node;
                for (const char** a = atts; a && a[0]; a += 2) {
                    std::string ns, local;
                    Split(a[0], &ns, &local);
                    if (ns.empty() || ns == kRDF || ns == kXMLNS) continue;
                    AddProperty(ns, local, a[1]);
                }
            } else {
                f.kind = Frame::Other;
            }
        }
        m_Stack.push_back(std::move(f));
    }

    void OnEnd() {
        if (m_Stack.empty()) return;
        Frame f = std::move(m_Stack.back());
        m_Stack.pop_back();
        if (f.kind == Frame::Property && f.simple) AddProperty(f.ns, f.local, f.text);
    }

    Parsed* m_Out;
    std::vector<Frame> m_Stack;
};

struct ParserHolder {
    XML_Parser p;
    ~ParserHolder() {
        if (p) XML_ParserFree(p);
    }
};

struct RefuseState {
    XML_Parser parser;
    bool refused = false;
};

void Refuse(void* ud) {
    RefuseState* st = static_cast<RefuseState*>(ud);
    st->refused = true;
    XML_StopParser(st->parser, XML_FALSE);
}

void XMLCALL OnDoctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) { Refuse(ud); }
void XMLCALL OnEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
    Refuse(ud);
}
int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    return XML_STATUS_ERROR;
}

// Parses the packet's bytes into *out; 0 or a status of Read.
int16_t ParsePacket(const char* data, int32_t length, Parsed* out) {
    ParserHolder h{XML_ParserCreateNS(nullptr, kSep)};
    if (!h.p) return QelZTiffExifXMP::kErrMemory;
    Walker walker(out);
    RefuseState refuse{h.p};
    // The walker gets the element and text events; the refusal handlers share the parser's
    // user data, so they reach the walker through a small record.
    struct UserData {
        Walker* walker;
        RefuseState* refuse;
    } ud{&walker, &refuse};
    XML_SetUserData(h.p, &ud);
    XML_SetElementHandler(
        h.p, [](void* u, const XML_Char* n, const XML_Char** a) { Walker::Start(static_cast<UserData*>(u)->walker, n, a); },
        [](void* u, const XML_Char* n) { Walker::End(static_cast<UserData*>(u)->walker, n); });
    XML_SetCharacterDataHandler(
        h.p, [](void* u, const XML_Char* s, int len) { Walker::Text(static_cast<UserData*>(u)->walker, s, len); });
    XML_SetStartDoctypeDeclHandler(h.p, [](void* u, const XML_Char* a, const XML_Char* b, const XML_Char* c, int d) {
        OnDoctype(static_cast<UserData*>(u)->refuse, a, b, c, d);
    });
    XML_SetEntityDeclHandler(h.p, [](void* u, const XML_Char* a, int b, const XML_Char* c, int d, const XML_Char* e,
                                     const XML_Char* f, const XML_Char* g, const XML_Char* i) {
        OnEntityDecl(static_cast<UserData*>(u)->refuse, a, b, c, d, e, f, g, i);
    });
    XML_SetExternalEntityRefHandler(h.p, OnExternalEntity);
    XML_SetParamEntityParsing(h.p, XML_PARAM_ENTITY_PARSING_NEVER);
    try {
        const XML_Status st = XML_Parse(h.p, data, length, XML_TRUE);
        if (refuse.refused) return QelZTiffExifXMP::kErrRefused;
        if (st != XML_STATUS_OK) {
            const XML_Error e = XML_GetErrorCode(h.p);
            if (e == XML_ERROR_NO_MEMORY) return QelZTiffExifXMP::kErrMemory;
            if (e == XML_ERROR_EXTERNAL_ENTITY_HANDLING || e == XML_ERROR_UNDEFINED_ENTITY)
                return QelZTiffExifXMP::kErrRefused;
            return QelZTiffExifXMP::kErrMalformed;
        }
    } catch (const std::bad_alloc&) {
        return QelZTiffExifXMP::kErrMemory;
    }
    return 0;
}

// The local part of "prefix:name", or the name itself.
std::string LocalName(const QelZString& name) {
    const char* s = static_cast<const char*>(name);
    if (!s) return std::string();
    const char* colon = std::strrchr(s, ':');
    return colon ? std::string(colon + 1) : std::string(s);
}

bool SameText(const QelZString& a, const char* b) {
    const char* s = static_cast<const char*>(a);
    return s && std::strcmp(s, b) == 0;
}

bool IsLensName(const std::string& local) { return local == "Lens" || local == "lens"; }

// Text as XML attribute content: markup characters escaped, characters XML cannot hold dropped.
void AppendEscaped(std::string* out, const std::string& text) {
    for (unsigned char c : text) {
        switch (c) {
        case '&': *out += "&amp;"; break;
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        case '"': *out += "&quot;"; break;
        case '\t': *out += "&#x9;"; break;
        case '\n': *out += "&#xA;"; break;
        case '\r': *out += "&#xD;"; break;
        default:
            if (c >= 0x20) *out += char(c);
        }
    }
}

}  // namespace

QelZTiffExifXMP::QelZTiffExifXMP() = default;
QelZTiffExifXMP::QelZTiffExifXMP(const QelZTiffExifXMP& src) = default;
QelZTiffExifXMP& QelZTiffExifXMP::operator=(const QelZTiffExifXMP& src) {
    if (this != &src) {
        QelZTiffExifWithMakerNote::operator=(src);
        m_Kept = src.m_Kept;
    }
    return *this;
}
QelZTiffExifXMP::~QelZTiffExifXMP() = default;

QelZTiffExif* QelZTiffExifXMP::Dup() const {
    try {
        return new QelZTiffExifXMP(*this);
    } catch (...) {
        return nullptr;
    }
}

int16_t QelZTiffExifXMP::Read(const QelZBuffer<unsigned char>& packet) {
    return Read(packet.GetData(), packet.GetCount());
}

int16_t QelZTiffExifXMP::Read(const void* bytes, int32_t length) {
    QelZTiffExif::operator=(QelZTiffExif());
    m_Kept = Kept();
    if (!bytes || length <= 0) return kErrEmpty;
    const char* data = static_cast<const char*>(bytes);
    // Writers pad or end their packets with NUL bytes: the text ends at the first one.
    if (const void* nul = std::memchr(data, 0, size_t(length))) length = int32_t(static_cast<const char*>(nul) - data);
    if (length <= 0) return kErrEmpty;
    try {
        Parsed parsed;
        const int16_t st = ParsePacket(data, length, &parsed);
        if (st != 0) return st;
        if (InsertIFD(parsed.ifd0, -1) != 0) return kErrMemory;
        if (parsed.hasExif && InsertExifIFD(parsed.exif, -1) != 0) return kErrMemory;
        m_Kept = std::move(parsed.kept);
    } catch (const std::bad_alloc&) {
        QelZTiffExif::operator=(QelZTiffExif());
        m_Kept = Kept();
        return kErrMemory;
    }
    return 0;
}

int16_t QelZTiffExifXMP::Read(QelZStorage* s) {
    if (!s) return -1;
    const int32_t pos = QelZStorageTools::TellStorage(s);
    const int32_t end = s->GetLength();
    if (pos < 0 || end < pos) return -1;
    const int32_t n = end - pos;
    if (n <= 0) return Read(nullptr, 0);
    if (n > kMaxPacketBytes) return -1;
    QelZBuffer<unsigned char> packet;
    if (!packet.New(n)) return kErrMemory;
    if (QelZStorageTools::ReadStorage(s, packet.GetData(), n) != 0) return -1;
    return Read(packet);
}

int16_t QelZTiffExifXMP::GetProperty(const QelZString& ns, const QelZString& name, QelZString& value) const {
    const std::string local = LocalName(name);
    const std::string* text = nullptr;
    if (SameText(ns, kNamespaceXMP) && local == "CreatorTool" && m_Kept.hasCreatorTool)
        text = &m_Kept.creatorTool;
    else if (SameText(ns, kNamespaceXMP) && local == "CreateDate" && m_Kept.hasCreateDate)
        text = &m_Kept.createDate;
    else if (SameText(ns, kNamespaceAux) && IsLensName(local) && m_Kept.hasLens)
        text = &m_Kept.lens;
    else if (SameText(ns, kNamespaceLeaf) && local == "Flags" && m_Kept.hasFlags)
        text = &m_Kept.flags;
    if (!text) return -1;
    value = text->c_str();
    return 0;
}

int16_t QelZTiffExifXMP::SetProperty(const QelZString& ns, const QelZString& name, const QelZString& value) {
    if (!SameText(ns, kNamespaceAux) || !IsLensName(LocalName(name))) return -1;
    const char* v = static_cast<const char*>(value);
    try {
        m_Kept.lens = v ? v : "";
    } catch (...) {
        return -1;
    }
    m_Kept.hasLens = true;
    return 0;
}

int16_t QelZTiffExifXMP::DeleteProperty(const QelZString& ns, const QelZString& name) {
    // The lens is the one property the model stores for the caller; deleting it must take it out
    // of every packet written afterwards.
    if (!SameText(ns, kNamespaceAux) || !IsLensName(LocalName(name))) return -1;
    m_Kept.hasLens = false;
    m_Kept.lens.clear();
    return 0;
}

int16_t QelZTiffExifXMP::SerializeToBuffer(QelZBuffer<unsigned char>& out) const {
    std::string x;
    try {
        x += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
        x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
        x += " <rdf:RDF xmlns:rdf=\"";
        x += kRDF;
        x += "\">\n  <rdf:Description rdf:about=\"\"";
        const struct {
            bool has;
            const char* prefix;
            const char* ns;
            const char* name;
            const std::string* value;
        } props[] = {
            {m_Kept.hasCreatorTool, "xmp", kNamespaceXMP, "CreatorTool", &m_Kept.creatorTool},
            {m_Kept.hasCreateDate, "xmp", kNamespaceXMP, "CreateDate", &m_Kept.createDate},
            {m_Kept.hasLens, "aux", kNamespaceAux, "Lens", &m_Kept.lens},
            {m_Kept.hasFlags, "leaf", kNamespaceLeaf, "Flags", &m_Kept.flags},
        };
        bool xmpDeclared = false;
        for (const auto& p : props) {
            if (!p.has) continue;
            if (std::strcmp(p.prefix, "xmp") == 0) {
                if (xmpDeclared) continue;
                xmpDeclared = true;
            }
            x += "\n    xmlns:";
            x += p.prefix;
            x += "=\"";
            x += p.ns;
            x += "\"";
        }
        for (const auto& p : props) {
            if (!p.has) continue;
            x += "\n   ";
            x += p.prefix;
            x += ':';
            x += p.name;
            x += "=\"";
            AppendEscaped(&x, *p.value);
            x += "\"";
        }
        x += "/>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    } catch (...) {
        return -1;
    }
    if (x.size() > size_t(INT32_MAX) || !out.New(int32_t(x.size()))) return -1;
    std::memcpy(out.GetData(), x.data(), x.size());
    return 0;
}

int16_t QelZTiffExifXMP::GetArrayItem(const QelZString&, const QelZString&, int32_t, QelZString&, uint32_t*) const {
    return -1;
}
int16_t QelZTiffExifXMP::AppendArrayItem(const QelZString&, const QelZString&, uint32_t, const QelZString&, uint32_t) {
    return -1;
}
int16_t QelZTiffExifXMP::SeparateArrayItems(const QelZString&, const QelZString&, uint32_t, const QelZString&) {
    return -1;
}
int16_t QelZTiffExifXMP::CatenateArrayItems(const QelZString&, const QelZString&, const QelZString&, const QelZString&,
                                            uint32_t, QelZString&) const {
    return -1;
}
int16_t QelZTiffExifXMP::GetStructField(const QelZString&, const QelZString&, const QelZString&, const QelZString&,
                                        QelZString&, uint32_t*) const {
    return -1;
}
int16_t QelZTiffExifXMP::SetStructField(const QelZString&, const QelZString&, const QelZString&, const QelZString&,
                                        const QelZString&, uint32_t) {
    return -1;
}
int16_t QelZTiffExifXMP::DeleteStructField(const QelZString&, const QelZString&, const QelZString&, const QelZString&) {
    return -1;
}

int32_t QelZTiffExifXMP::JudgeMakerNoteHeader(const void*, int32_t) { return -1; }
int32_t QelZTiffExifXMP::GetMakerNoteHeaderBytes() const { return 0; }
int16_t QelZTiffExifXMP::MakeMakerNoteHeader(void*) const { return 0; }
int16_t QelZTiffExifXMP::ReadMakerNote(QelZStorage*) { return -1; }
