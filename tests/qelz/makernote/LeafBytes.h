// Builds Leaf MOS files for the Leaf reader's tests: parameter records ("PKTS" in big-endian
// files, "STKP" in little-endian ones) and a TIFF whose IFD 0 holds the raw tile, tag 34310 and
// optionally an XMP packet and Make/Model.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "qelz/exif/TiffBytes.h"

namespace leaf_test {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// One record: signature, 4 unused bytes, 40-byte name, signed data size, data.
// size: the size field written (kDataSize: the data's own size).
constexpr int32_t kDataSize = INT32_MIN;
inline Bytes Record(const std::string& name, const Bytes& data, bool big, int32_t size = kDataSize,
                    bool otherSig = false) {
    Bytes b;
    const bool sigBig = otherSig ? !big : big;
    const char* sig = sigBig ? "PKTS" : "STKP";
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(sig[i]));
    Put32(b, 0, big);
    for (size_t i = 0; i < 40; ++i) b.push_back(i < name.size() && i < 39 ? uint8_t(name[i]) : 0);
    Put32(b, uint32_t(size == kDataSize ? int32_t(data.size()) : size), big);
    for (uint8_t x : data) b.push_back(x);
    return b;
}

inline Bytes Text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

inline Bytes Cat(const std::vector<Bytes>& parts) {
    Bytes b;
    for (const auto& p : parts)
        for (uint8_t x : p) b.push_back(x);
    return b;
}

inline std::string Xmp(const std::string& date) {
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
           "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/'"
           " xmlns:exif='http://ns.adobe.com/exif/1.0/' tiff:Orientation='6' tiff:Software='Leaf Capture'"
           " exif:ISOSpeedRatings='50'>\n<exif:DateTimeOriginal>" +
           date + "</exif:DateTimeOriginal>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
}

struct MosSpec {
    bool big = true;
    Bytes privateData;
    std::string xmp;       // empty: no tag 700
    std::string make;      // empty: no Make
    std::string model;     // empty: no Model
    std::string software;  // empty: none
};

inline Bytes Mos(const MosSpec& m) {
    morvelin_tiff::TiffBytes t(m.big);
    t.Header(8);
    std::vector<morvelin_tiff::Entry> e = {t.Long(256, {4}), t.Long(257, {2}), t.Short(259, {1}),
                                       t.Long(322, {4}), t.Long(323, {2}), t.Long(324, {0}),
                                       t.Long(325, {8})};
    if (!m.make.empty()) e.push_back(morvelin_tiff::TiffBytes::Ascii(271, m.make));
    if (!m.model.empty()) e.push_back(morvelin_tiff::TiffBytes::Ascii(272, m.model));
    if (!m.software.empty()) e.push_back(morvelin_tiff::TiffBytes::Ascii(305, m.software));
    if (!m.xmp.empty()) e.push_back(morvelin_tiff::TiffBytes::Byte(700, Bytes(m.xmp.begin(), m.xmp.end())));
    if (!m.privateData.empty()) e.push_back(morvelin_tiff::TiffBytes::Undefined(34310, m.privateData));
    std::sort(e.begin(), e.end(), [](const morvelin_tiff::Entry& a, const morvelin_tiff::Entry& b) { return a.tag < b.tag; });
    const uint32_t dir = t.Directory(e);
    const uint32_t tile = t.Blob(Bytes(8, 0x55));
    t.PatchLong(dir, 324, tile);
    return t.Data();
}

}  // namespace leaf_test
