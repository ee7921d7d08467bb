// Helpers of the ICC tests: tag bytes built field by field, Attach over an own copy with the
// copy freed unless the element took it, the ICC profiles of the samples folder (recognised by
// "acsp" at byte 36), and a walk over every element accessor of a profile (shared with the fuzz
// target, so that hostile bytes go through the same calls).
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "qelz/cms/QelZcmsElement.h"
#include "qelz/cms/QelZcmsProfile.h"

namespace icctest {

using Element = QelZcmsProfile::QelZcmsElement;

// Bytes built big-endian, field by field.
struct Bytes : std::vector<uint8_t> {
    Bytes& sig(const char (&s)[5]) { return u32(QelZcmsSig(s)); }
    Bytes& u32(uint32_t v) {
        for (int i = 3; i >= 0; --i) push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& u16(uint16_t v) {
        push_back(uint8_t(v >> 8));
        push_back(uint8_t(v));
        return *this;
    }
    Bytes& u8(uint8_t v) {
        push_back(v);
        return *this;
    }
    Bytes& text(const std::string& s, size_t field) {
        for (size_t i = 0; i < field; ++i) push_back(i < s.size() ? uint8_t(s[i]) : 0);
        return *this;
    }
    Bytes& zeros(size_t n) {
        insert(end(), n, 0);
        return *this;
    }
    // A tag header: the type and four reserved bytes.
    static Bytes Tag(const char (&type)[5]) {
        Bytes b;
        b.sig(type).u32(0);
        return b;
    }
};

// Attach over an own heap copy of bytes; the copy is freed here unless the element took it.
inline std::unique_ptr<Element> AttachCopy(const uint8_t* data, size_t size) {
    unsigned char* copy = new unsigned char[size ? size : 1];
    if (size) std::memcpy(copy, data, size);
    Element* e = Element::Attach(copy, uint32_t(size));
    if (!e || e->TagData() != copy) delete[] copy;
    return std::unique_ptr<Element>(e);
}
inline std::unique_ptr<Element> AttachCopy(const std::vector<uint8_t>& b) { return AttachCopy(b.data(), b.size()); }

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below dir (recursively) with "acsp" at byte 36, sorted by path.
inline void FindProfiles(const std::string& dir, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    for (const std::string& n : names) {
        const std::string p = dir + "/" + n;
        struct stat st;
        if (stat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            FindProfiles(p, out);
        } else if (S_ISREG(st.st_mode) && st.st_size >= 40) {
            std::ifstream in(p, std::ios::binary);
            char head[40];
            if (in.read(head, 40) && std::memcmp(head + 36, "acsp", 4) == 0) out.push_back(p);
        }
    }
}

// Calls every accessor of an element at a few indices, dumps included; a sanitizer or a crash
// tells a read outside the element's bytes. Returns a checksum so nothing is optimised away.
inline uint64_t ExerciseElement(const Element& e) {
    uint64_t sum = e.TagType() + e.GetSize();
    const uint32_t idx[] = {0, 1, 2, 3, 7, 255, 256, 0x7FFFFFFFu, 0xFFFFFFFFu};
    QelZString dump;
    e.DumpTo(dump);
    if (e.GetSize() <= 8192) e.DumpDetail(dump);  // the full tables of large lookup tables are slow
    sum += uint64_t(dump.GetLength());
    std::vector<unsigned char> out(e.GetSize() + 1);
    e.WriteNativeData(out.data(), uint32_t(out.size()));
    auto text = [&](const char* t) {
        if (t) sum += std::strlen(t);
    };
    switch (e.TagType()) {
        case QelZcmsSig("curv"): {
            const auto& c = static_cast<const QelZcmsProfile::QelZcmsElementCurve&>(e);
            sum += uint64_t(c.GetGammaValue() * 256);
            for (uint32_t i : idx) sum += c.Get(i);
            std::unique_ptr<QelZcmsValueGamma> g(c.GetGammaTbl(256));
            if (g) sum += g->ReverseLinearInterpLUT16(30000);
            break;
        }
        case QelZcmsSig("XYZ "): {
            const auto& x = static_cast<const QelZcmsProfile::QelZcmsElementXYZ&>(e);
            sum += uint64_t(x.Xdirect()) + x.Ydirect() + x.Zdirect();
            break;
        }
        case QelZcmsSig("text"): text(static_cast<const QelZcmsProfile::QelZcmsElementText&>(e).GetText()); break;
        case QelZcmsSig("mluc"): {
            const auto& m = static_cast<const QelZcmsProfile::QelZcmsElementMultiUnicode&>(e);
            for (uint32_t i : idx) {
                sum += m.LanguageCodeOf(i) + m.CountryCodeOf(i) + m.LengthOf(i);
                std::unique_ptr<uint16_t[]> s(m.StringOf(i));
                if (s) sum += s[0];
            }
            uint32_t len = 0;
            std::unique_ptr<uint16_t[]> en(m.GetStringFor(0x656E, &len));
            std::unique_ptr<uint16_t[]> us(m.GetStringForCountry(0x5553, &len));
            sum += len;
            break;
        }
        case QelZcmsSig("desc"): {
            const auto& d = static_cast<const QelZcmsProfile::QelZcmsElementTxtDesc&>(e);
            text(d.ReferDesc());
            text(d.ReferScript());
            std::unique_ptr<uint16_t[]> u(d.GetUniCode());
            if (u) sum += u[0];
            sum += d.GetUCLangCode() + d.GetScCode() + d.GetScCount();
            break;
        }
        case QelZcmsSig("mft1"):
        case QelZcmsSig("mft2"): {
            const auto& l = static_cast<const QelZcmsProfile::QelZcmsElementLut&>(e);
            double m[9];
            l.e_matrix(m);
            sum += uint64_t(std::abs(m[4]));
            for (uint32_t i : idx) {
                sum += l.InputTableOf(0, i) + l.InputTableOf(i, 0) + l.OutputTableOf(0, i) + l.OutputTableOf(i, 1);
                sum += l.CLUTof(i, 0, 1, 0) + l.CLUTof(0, 1, i, 1) + l.CLUTof(1, 1, 1, i);
            }
            break;
        }
        case QelZcmsSig("ncl2"): {
            const auto& n = static_cast<const QelZcmsProfile::QelZcmsElementNamedColor2&>(e);
            text(n.Prefix());
            text(n.Suffix());
            for (uint32_t i : idx) {
                text(n.ColorName(i));
                sum += (n.topOf(i) != nullptr) + n.PCSCoords(i, 0) + n.PCSCoords(i, 2) + n.DeviceCoords(i, 0) +
                       n.DeviceCoords(i, i);
            }
            break;
        }
        case QelZcmsSig("pseq"): {
            const auto& p = static_cast<const QelZcmsProfile::QelZcmsElementProfileSequenceDesc&>(e);
            for (uint32_t i = 0; i < p.GetCount(); ++i) {
                const QelZcmsValueDescStruct* r = p.GetDesc(i);
                sum += r->TechSig() + r->MfgSig() + r->AttribH();
                text(r->MfgDesc()->ReferDesc());
                text(r->ModelDesc()->ReferScript());
            }
            break;
        }
        case QelZcmsSig("scrn"): {
            const auto& s = static_cast<const QelZcmsProfile::QelZcmsElementScreening&>(e);
            for (uint32_t i : idx) sum += s.ScreeningData(i) != nullptr;
            break;
        }
        case QelZcmsSig("sf32"):
        case QelZcmsSig("uf32"): {
            const auto& f = static_cast<const QelZcmsProfile::QelZcmsElementFixed16Array&>(e);
            for (uint32_t i : idx) sum += uint64_t(std::abs(f.Get(i)));
            break;
        }
        case QelZcmsSig("ui08"):
            for (uint32_t i : idx) sum += static_cast<const QelZcmsProfile::QelZcmsElementUI8Array&>(e).Get(i);
            break;
        case QelZcmsSig("ui16"):
            for (uint32_t i : idx) sum += static_cast<const QelZcmsProfile::QelZcmsElementUI16Array&>(e).Get(i);
            break;
        case QelZcmsSig("ui32"):
            for (uint32_t i : idx) sum += static_cast<const QelZcmsProfile::QelZcmsElementUI32Array&>(e).Get(i);
            break;
        case QelZcmsSig("bfd "): {
            const auto& u = static_cast<const QelZcmsProfile::QelZcmsElementUcrBg&>(e);
            for (uint32_t i : idx) sum += u.GetUcr(i) + u.GetBg(i);
            text(u.GetDescription());
            break;
        }
        case QelZcmsSig("crdi"): {
            const auto& c = static_cast<const QelZcmsProfile::QelZcmsElementCrdInfo&>(e);
            text(c.ProductName());
            for (uint32_t i : idx) {
                const unsigned char* r = c.Name(i);
                if (r) {
                    const uint32_t n = QelZEndianBig::GetDWORD(r);
                    if (n) text(reinterpret_cast<const char*>(r + 4));
                }
            }
            break;
        }
        default: break;
    }
    return sum;
}

// Opens profile bytes and walks the header, every tag element, the description and the
// recognitions. Returns a checksum.
inline uint64_t WalkProfile(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    QelZcmsProfileData pd(data, int32_t(size));
    QelZcmsProfile p(pd);
    if (p.Open(0) != 0) return 1;
    uint64_t sum = 0;
    if (const QelZcmsProfileHead* h = p.GetHeader()) sum += h->ColorSpace() + h->Pcs() + h->Date().Year();
    for (uint32_t i = 0; i < p.CountElement(); ++i) {
        QelZcmsProfile::ElementHolder holder;
        if (p.GetNthElement(int32_t(i), holder) == 0) sum += ExerciseElement(*holder.Get());
    }
    QelZString s;
    sum += uint64_t(p.GetProfileDescription().GetLength());
    sum += p.ReadTagString(QelZcmsSig("cprt"), s);
    sum += p.Is_sRGB() + 2 * p.Is_AdobeRGB();
    p.Close();
    return sum;
}

}  // namespace icctest
