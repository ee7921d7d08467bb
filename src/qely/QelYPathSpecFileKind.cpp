#include "qely/QelYPathSpecFileKind.h"

#include <cstring>

#include "host/HostTextIdentity.h"

namespace {

using Def = QelZPathSpecTypeDefine;

struct ExtEntry {
    const char* ext;
    Def::_FILEKIND_ID id;
};

// Extensions in matching order; an id's extensions appear in the order its list gives them.
constexpr ExtEntry kExtensions[] = {
    {".tif", Def::FILEKIND_TIFF},   {".tiff", Def::FILEKIND_TIFF},
    {".jpg", Def::FILEKIND_JPEG},   {".jpeg", Def::FILEKIND_JPEG},
    {".jpe", Def::FILEKIND_JPEG},   {".thm", Def::FILEKIND_THM},
    {".raw", Def::FILEKIND_RAW},    {".morvelinraw", Def::FILEKIND_MORVELINRAW},
    {".dng", Def::FILEKIND_DNG},    {".psd", Def::FILEKIND_PSD},
    {".orf", Def::FILEKIND_ORF},    {".kvr", Def::FILEKIND_KVR},
    {".nef", Def::FILEKIND_NEF},    {".nrw", Def::FILEKIND_NRW},
    {".mrw", Def::FILEKIND_MRW},    {".raf", Def::FILEKIND_RAF},
    {".crw", Def::FILEKIND_CRW},    {".dcr", Def::FILEKIND_DCR},
    {".kdc", Def::FILEKIND_KDC},    {".mef", Def::FILEKIND_MEF},
    {".prv", Def::FILEKIND_PRV},    {".erf", Def::FILEKIND_ERF},
    {".cr2", Def::FILEKIND_CR2},    {".mvd", Def::FILEKIND_MVD},
    {".mvt", Def::FILEKIND_MVT},    {".mvj", Def::FILEKIND_MVJ},
    {".mvo", Def::FILEKIND_MVO},    {".mvi", Def::FILEKIND_MVI},
    {".sr2", Def::FILEKIND_SR2},    {".arw", Def::FILEKIND_ARW},
    {".x3f", Def::FILEKIND_X3F},    {".mos", Def::FILEKIND_MOS},
    {".rw2", Def::FILEKIND_RW2},    {".rwl", Def::FILEKIND_RWL},
};

// Both texts equal after folding ASCII upper case to lower case (table entries are lower case).
bool EqualsLowerAscii(const char* text, const char* lower) {
    for (;; ++text, ++lower) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(*lower)) return false;
        if (c == 0) return true;
    }
}

struct DescEntry {
    Def::_APPFILEKIND_ID id;
    const char* text;
};

constexpr DescEntry kDescriptions[] = {
    {Def::APPFILEKIND_THM, "Thumbnail Image"},
    {Def::APPFILEKIND_DNG, "Digital Negative"},
    {Def::APPFILEKIND_DNG_LINEAR, "Digital Negative"},
    {Def::APPFILEKIND_PSD, "Photoshop Document"},
    {Def::APPFILEKIND_CRW, "Canon Raw Image"},
    {Def::APPFILEKIND_CANON_RAW_TIFF, "Canon Raw Tiff Image"},
    {Def::APPFILEKIND_CR2, "Canon Raw Image Vol.2"},
    {Def::APPFILEKIND_NEF, "Nikon Raw Image"},
    {Def::APPFILEKIND_NRW, "Nikon Coolpix Raw Image"},
    {Def::APPFILEKIND_ORF, "Olympus Raw Image"},
    {Def::APPFILEKIND_MRW, "Minolta Raw Image"},
    {Def::APPFILEKIND_KVR, "Korvan Raw Image"},
    {Def::APPFILEKIND_RAF, "Fuji Raw Image"},
    {Def::APPFILEKIND_DCR, "Kodak Raw Image"},
    {Def::APPFILEKIND_KDC, "Kodak Raw Image"},
    {Def::APPFILEKIND_MEF, "Mamiya Raw Image"},
    {Def::APPFILEKIND_PRV, "Mamiya Raw(PRV) Image"},
    {Def::APPFILEKIND_ERF, "Epson Raw Image"},
    {Def::APPFILEKIND_BREVANITE_RAW, "Brevanite Raw Image"},
    {Def::APPFILEKIND_RW2, "Brevanite Raw Image"},
    {Def::APPFILEKIND_RWL, "Leica Raw Image"},
    {Def::APPFILEKIND_SR2, "Sony Raw Image"},
    {Def::APPFILEKIND_ARW, "Sony Raw Image Vol.2"},
    {Def::APPFILEKIND_PHASEONE_TIFF, "PhaseOne Raw Tiff Image"},
    {Def::APPFILEKIND_X3F, "Sigma Raw Image"},
    {Def::APPFILEKIND_MOS, "Leaf Raw Image"},
};

// The TIFF and JPEG ids of the plain kind and of the maker families (100/101, 200/201 ...
// 300/301, 400/401): 0 for TIFF, 1 for JPEG, -1 for any other id.
int TiffJpegOfFamily(int32_t app) {
    switch (app) {
        case 100: case 200: case 210: case 220: case 230: case 240:
        case 250: case 260: case 270: case 280: case 300: case 400:
            return 0;
        case 101: case 201: case 211: case 221: case 231: case 241:
        case 251: case 261: case 271: case 281: case 301: case 401:
            return 1;
        default:
            return -1;
    }
}

}  // namespace

QelYPathSpecFileKind::QelYPathSpecFileKind(const char* ext) { SetKindString(ext); }

int16_t QelYPathSpecFileKind::SetKindString(const char* ext) {
    m_strKind = ext;
    m_nAppFileKindID = APPFILEKIND_UNKNOWN;
    return 0;
}

QelZString QelYPathSpecFileKind::GetDisplayString(int32_t /*width*/) const { return m_strKind; }

int16_t QelYPathSpecFileKind::Write(QelZString* out) const {
    if (out) *out = m_strKind;
    return 0;
}

bool QelYPathSpecFileKind::operator==(const QelYPathSpecFileKind& other) const {
    const char* a = m_strKind;
    const char* b = other.m_strKind;
    return HostIdenticalText(a, b, static_cast<int32_t>(std::strlen(a)),
                             static_cast<int32_t>(std::strlen(b))) == 0;
}

QelYPathSpecFileKind::_FILEKIND_ID QelYPathSpecFileKind::GetFileKindID() const {
    return GetFileKindIDOf(m_strKind);
}

QelYPathSpecFileKind::_FILEKIND_ID QelYPathSpecFileKind::GetFileKindIDOf(const char* ext) {
    if (ext == nullptr || *ext == '\0') return FILEKIND_NONE;
    if (*ext != '.') return FILEKIND_UNKNOWN;
    for (const ExtEntry& e : kExtensions)
        if (EqualsLowerAscii(ext, e.ext)) return e.id;
    return FILEKIND_UNKNOWN;
}

QelYPathSpecFileKind::_FILEKIND_ID QelYPathSpecFileKind::CnvToFileKindID(_APPFILEKIND_ID app) {
    switch (TiffJpegOfFamily(app)) {
        case 0: return FILEKIND_TIFF;
        case 1: return FILEKIND_JPEG;
        default: break;
    }
    switch (app) {
        case APPFILEKIND_THM: return FILEKIND_THM;
        case APPFILEKIND_RAW:
        case APPFILEKIND_RAW_262:
        case APPFILEKIND_RAW_292: return FILEKIND_RAW;
        case APPFILEKIND_MORVELINRAW: return FILEKIND_MORVELINRAW;
        case APPFILEKIND_DNG:
        case APPFILEKIND_DNG_LINEAR: return FILEKIND_DNG;
        case APPFILEKIND_PSD: return FILEKIND_PSD;
        case APPFILEKIND_CRW: case APPFILEKIND_CR2: case APPFILEKIND_NEF: case APPFILEKIND_NRW:
        case APPFILEKIND_ORF: case APPFILEKIND_MRW: case APPFILEKIND_KVR: case APPFILEKIND_RAF:
        case APPFILEKIND_DCR: case APPFILEKIND_KDC: case APPFILEKIND_MEF: case APPFILEKIND_PRV:
        case APPFILEKIND_ERF: case APPFILEKIND_RW2: case APPFILEKIND_RWL: case APPFILEKIND_SR2:
        case APPFILEKIND_ARW: case APPFILEKIND_PHASEONE_TIFF: case APPFILEKIND_X3F:
        case APPFILEKIND_MOS:
            return static_cast<_FILEKIND_ID>(app);
        default:
            return FILEKIND_UNKNOWN;
    }
}

int16_t QelYPathSpecFileKind::CreateFileKindListFromID(
    QelZListTemplate<QelYPathSpecFileKind>* list, _FILEKIND_ID id) {
    if (list == nullptr) return -1;
    list->DelAll();
    // The system's companion files never enter a list of supported kinds.
    if (id <= FILEKIND_NONE || id >= FILEKIND_MVD) return -1;
    for (const ExtEntry& e : kExtensions)
        if (e.id == id) list->InsBottom(QelYPathSpecFileKind(e.ext));
    return list->GetNum() > 0 ? 0 : -1;
}

const char* QelYPathSpecFileKind::GetFileKindDescription(_APPFILEKIND_ID app) {
    switch (TiffJpegOfFamily(app)) {
        case 0: return "Tiff Image";
        case 1: return "Jpeg Image";
        default: break;
    }
    for (const DescEntry& d : kDescriptions)
        if (d.id == app) return d.text;
    return "Unknown";
}
