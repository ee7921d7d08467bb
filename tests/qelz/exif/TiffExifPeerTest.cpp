// The reader against the peer tools on the real samples: every directory the model reads from a
// TIFF-structured file, and from the Exif segment of a JPEG file, equals tiffdump's listing of it
// (numbers, types, counts and values), and the values of IFD0, the Exif, GPS and interoperability
// directories equal what exiftool -n reports.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "support/TestSupport.h"

using morvelin_peer::JsonValue;
using morvelin_peer::TiffdumpDirectory;
using morvelin_peer::TiffdumpEntry;
using morvelin_peer::TiffdumpFile;

namespace {

class Probe : public QelZTiffExif {
public:
    Probe() { EnableReadMakerNote(0); }
    using QelZTiffExif::m_nExifApp1Offset;
};

bool IsTiffStructured(const std::string& data) {
    return data.size() >= 4 && (data.compare(0, 4, "II*\0", 4) == 0 ||
                                data.compare(0, 4, "MM\0*", 4) == 0);
}

bool Near(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-5 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// Value i of a bound tag as a double, the way a listing prints it: rationals divided (NaN for a
// zero denominator), everything else exactly.
double ValueAt(const QelZTiffExifTag& tag, uint32_t i) {
    const uint8_t* p = tag.GetValuePtr();
    switch (tag.m_FieldType) {
        case QelZTiffExifTypeDefine::TYPE_RATIONAL: {
            QelZTiffExifRational r;
            std::memcpy(&r, p + 8 * i, 8);
            return r.m_nDenominator ? double(r.m_nNumerator) / r.m_nDenominator : std::nan("");
        }
        case QelZTiffExifTypeDefine::TYPE_SRATIONAL: {
            QelZTiffExifSrational r;
            std::memcpy(&r, p + 8 * i, 8);
            return r.m_nDenominator ? double(r.m_nNumerator) / r.m_nDenominator : std::nan("");
        }
        case QelZTiffExifTypeDefine::TYPE_IFD: {
            uint32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            return v;
        }
        default: {
            double v = 0;
            EXPECT_EQ(tag.GetSingleValue(&v, i), 0);
            return v;
        }
    }
}

// Compares one directory of the model with tiffdump's listing of the same directory. Returns the
// number of values compared.
size_t ExpectSameDirectory(const QelZTiffExifIFD& ifd, const TiffdumpDirectory& dump,
                           const std::string& what) {
    SCOPED_TRACE(what);
    size_t valid = 0;
    for (const TiffdumpEntry& e : dump.entries) valid += e.type >= 1 && e.type <= 13;
    EXPECT_EQ(size_t(ifd.GetTagCount()), valid);
    size_t compared = 0;
    uint16_t previous = 0;
    for (int32_t k = 0; k < ifd.GetTagCount(); ++k) {
        const QelZTiffExifTag& tag = *ifd.GetConstTagPtr(k);
        EXPECT_LE(previous, tag.m_nTagID) << "directory not in tag order";
        previous = tag.m_nTagID;
        if (tag.m_nEntryIndex < 0 || size_t(tag.m_nEntryIndex) >= dump.entries.size()) {
            ADD_FAILURE() << "tag " << tag.m_nTagID << " has no entry " << tag.m_nEntryIndex;
            continue;
        }
        const TiffdumpEntry& e = dump.entries[size_t(tag.m_nEntryIndex)];
        SCOPED_TRACE("tag " + std::to_string(tag.m_nTagID));
        EXPECT_EQ(tag.m_nTagID, e.id);
        EXPECT_EQ(uint16_t(tag.m_FieldType), e.type);
        EXPECT_EQ(uint64_t(tag.m_nCount), e.count);
        if (tag.m_nCount == 0 || tag.m_nTagID != e.id) continue;
        if (!tag.IsBound()) {
            ADD_FAILURE() << "tag " << tag.m_nTagID << " has no value";
            continue;
        }
        if (tag.m_FieldType == QelZTiffExifTypeDefine::TYPE_ASCII) {
            EXPECT_EQ(morvelin_peer::EscapeLikeTiffdump(std::string(
                          reinterpret_cast<const char*>(tag.GetValuePtr()), tag.m_nCount)),
                      e.text);
            ++compared;
            continue;
        }
        if (tag.m_nTagID == 33723) continue;  // kept in file order whatever its type
        if (e.cut ? e.numbers.size() > size_t(tag.m_nCount)
                  : e.numbers.size() != size_t(tag.m_nCount)) {
            ADD_FAILURE() << "tiffdump printed " << e.numbers.size() << " values";
            continue;
        }
        for (uint32_t i = 0; i < uint32_t(e.numbers.size()); ++i) {
            const double ours = ValueAt(tag, i);
            if (!Near(ours, e.numbers[i])) {
                ADD_FAILURE() << "value " << i << ": " << ours << " vs " << e.numbers[i];
                break;
            }
        }
        compared += tag.m_nCount;
    }
    return compared;
}

// Lists one directory (and only it) with tiffdump.
bool DumpAt(const std::string& path, int64_t offset, TiffdumpDirectory* out) {
    TiffdumpFile f;
    std::string err;
    if (!morvelin_peer::RunTiffdump(path, offset, &f, &err)) {
        ADD_FAILURE() << err;
        return false;
    }
    *out = f.directories.front();
    return true;
}

// Compares every set of the model with tiffdump, listing the TIFF data in path.
size_t ExpectModelEqualsTiffdump(const QelZTiffExif& m, const std::string& path) {
    TiffdumpFile file;
    std::string err;
    if (!morvelin_peer::RunTiffdump(path, -1, &file, &err)) {
        ADD_FAILURE() << err;
        return 0;
    }
    EXPECT_EQ(file.bigEndian, m.IsIndeanBig() != 0);
    EXPECT_EQ(int32_t(file.directories.size()), m.GetIFDCount());
    size_t compared = 0;
    for (int32_t i = 0; i < m.GetIFDCount() && size_t(i) < file.directories.size(); ++i)
        compared += ExpectSameDirectory(*m.GetConstIFDPtr(nullptr, i), file.directories[size_t(i)],
                                        "IFD" + std::to_string(i));

    // The satellites, found through the pointers of the model's own directories.
    int32_t exif = 0, gps = 0, sub = 0, io = 0;
    std::set<uint32_t> subSeen;
    TiffdumpDirectory d;
    for (int32_t i = 0; i < m.GetIFDCount(); ++i) {
        const QelZTiffExifIFD* ifd = m.GetConstIFDPtr(nullptr, i);
        int32_t v;
        if (ifd->SearchSingleValue(&v, 34665) == 0 && exif < m.GetExifIFDCount() &&
            DumpAt(path, uint32_t(v), &d))
            compared += ExpectSameDirectory(*m.GetConstExifIFDPtr(nullptr, exif++), d, "Exif");
        if (ifd->SearchSingleValue(&v, 34853) == 0 && gps < m.GetGPSIFDCount() &&
            DumpAt(path, uint32_t(v), &d))
            compared += ExpectSameDirectory(*m.GetConstGPSIFDPtr(nullptr, gps++), d, "GPS");
        QelZTiffExifTag subs;
        QelZBuffer<uint32_t> offsets;
        if (ifd->SearchTag(&subs, 330) == 0 && subs.GetLONG(&offsets) == 0)
            for (int32_t k = 0; k < offsets.GetCount(); ++k)
                if (subSeen.insert(offsets[k]).second && sub < m.GetSubIFDCount() &&
                    DumpAt(path, offsets[k], &d))
                    compared +=
                        ExpectSameDirectory(*m.GetConstSubIFDPtr(nullptr, sub++), d, "SubIFD");
    }
    for (int32_t k = 0; k < m.GetExifIFDCount(); ++k) {
        int32_t v;
        if (m.GetConstExifIFDPtr(nullptr, k)->SearchSingleValue(&v, 40965) == 0 &&
            io < m.GetIOIFDCount() && DumpAt(path, uint32_t(v), &d))
            compared += ExpectSameDirectory(*m.GetConstIOIFDPtr(nullptr, io++), d, "Interop");
    }
    EXPECT_EQ(exif, m.GetExifIFDCount());
    EXPECT_EQ(gps, m.GetGPSIFDCount());
    EXPECT_EQ(sub, m.GetSubIFDCount());
    EXPECT_EQ(io, m.GetIOIFDCount());
    return compared;
}

}  // namespace

TEST(TiffExifPeer, TiffFiles_DirectoriesEqualTiffdump) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("tiffdump");
    int files = 0;
    size_t values = 0;
    for (const std::string& path : morvelin_peer::SampleFiles({})) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        if (!IsTiffStructured(data)) continue;
        SCOPED_TRACE(path);
        Probe m;
        QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
        const int16_t st = m.Read(&s);
        // A file cut short may hold values beyond its end; the reader then fails, as it must.
        if (path.find("TRUNCATED_") != std::string::npos && st != 0) continue;
        ASSERT_EQ(st, 0);
        values += ExpectModelEqualsTiffdump(m, path);
        ++files;
    }
    EXPECT_GE(files, 20);
    EXPECT_GE(values, 5000u);
}

TEST(TiffExifPeer, JpegExif_DirectoriesEqualTiffdump) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("tiffdump");
    morvelin_test::TempDir tmp;
    int files = 0;
    for (const std::string& path : morvelin_peer::SampleFiles({"jpg", "jpeg"})) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        SCOPED_TRACE(path);
        Probe m;
        QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
        ASSERT_EQ(m.Read(&s), 0);
        if (m.m_nExifApp1Offset < 0) continue;
        // The TIFF data of the Exif segment as a file of its own: offsets count from its header.
        const std::string tiff = tmp.file("exif.tif");
        {
            std::ofstream out(tiff, std::ios::binary);
            out << data.substr(m.GetTiffHeaderOffset());
        }
        ExpectModelEqualsTiffdump(m, tiff);
        ++files;
    }
    EXPECT_GE(files, 20);
}

namespace {

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return s.substr(b);
}

bool AllAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

std::vector<double> Numbers(const std::string& s, char sep = ' ') {
    std::vector<double> out;
    std::stringstream in(s);
    std::string tok;
    while (std::getline(in, tok, sep)) {
        if (tok.empty()) continue;
        if (tok == "undef" || tok == "inf" || tok == "-inf") {  // a zero denominator
            out.push_back(std::nan(""));
            continue;
        }
        char* end = nullptr;
        const double v = std::strtod(tok.c_str(), &end);
        if (!end || *end != '\0') return {};
        out.push_back(v);
    }
    return out;
}

// exiftool -n still converts a few values; these are the conversions of the tags it does so.
double Converted(uint16_t group, uint16_t id, const QelZTiffExifTag& tag) {
    const double v = ValueAt(tag, 0);
    if (group == 1 && id == 37377) return std::fabs(v) < 100 ? std::pow(2.0, -v) : 0;  // shutter
    if (group == 1 && (id == 37378 || id == 37381)) return std::pow(2.0, v / 2);       // apertures
    if (group == 2 && (id == 2 || id == 4 || id == 20 || id == 22) && tag.m_nCount == 3)
        return ValueAt(tag, 0) + ValueAt(tag, 1) / 60 + ValueAt(tag, 2) / 3600;  // degrees
    return v;
}

// Whether our tag agrees with exiftool's value; 'skipped' when exiftool gives something that is
// no rendering of the bytes (binary placeholders, texts it decoded from another encoding).
bool Agrees(uint16_t group, const QelZTiffExifTag& tag, const JsonValue& v, bool* skipped) {
    *skipped = false;
    const auto type = tag.m_FieldType;
    const std::string raw(reinterpret_cast<const char*>(tag.GetValuePtr()), tag.GetValueBytes());
    // Placeholders for binary data and large arrays, and the CFA pattern, which exiftool
    // rebuilds from its parts.
    if ((v.kind == JsonValue::kString && v.text.compare(0, 1, "(") == 0) ||
        tag.m_nTagID == 41730) {
        *skipped = true;
        return true;
    }
    // A value of zero denominators prints empty.
    if (v.kind == JsonValue::kString && v.text.empty() &&
        (type == QelZTiffExifTypeDefine::TYPE_RATIONAL ||
         type == QelZTiffExifTypeDefine::TYPE_SRATIONAL))
        return std::isnan(ValueAt(tag, 0));
    if (type == QelZTiffExifTypeDefine::TYPE_ASCII) {
        const std::string ours = Trim(raw.substr(0, raw.find('\0')));
        if (v.kind == JsonValue::kNumber) {
            const std::vector<double> n = Numbers(ours);
            return n.size() == 1 && Near(n[0], v.number);
        }
        if (!AllAscii(ours) || !AllAscii(v.text)) {
            *skipped = true;
            return true;
        }
        if (Trim(v.text) == ours || Trim(v.text) == Trim(raw)) return true;
        // Dates in the ISO form, which exiftool prints the Exif way.
        std::string iso = ours;
        for (char& c : iso)
            if (c == '-') c = ':';
            else if (c == 'T') c = ' ';
        return Trim(v.text) == iso;
    }
    if (group == 2 && tag.m_nTagID == 7 && tag.m_nCount == 3 && v.kind == JsonValue::kString) {
        const std::vector<double> hms = Numbers(v.text, ':');
        auto part = [&](uint32_t i) {  // exiftool prints an undefined part as 0
            const double x = ValueAt(tag, i);
            return std::isnan(x) ? 0.0 : x;
        };
        return hms.size() == 3 && Near(hms[0], part(0)) && Near(hms[1], part(1)) &&
               std::fabs(hms[2] - part(2)) < 0.01;
    }
    // exiftool quotes some numbers (long fractions): a single number is a number either way.
    const std::vector<double> single = v.kind == JsonValue::kString ? Numbers(v.text)
                                                                    : std::vector<double>();
    if (v.kind == JsonValue::kNumber || (single.size() == 1 && tag.m_nCount == 1)) {
        const double number = v.kind == JsonValue::kNumber ? v.number : single[0];
        if (type == QelZTiffExifTypeDefine::TYPE_UNDEFINED && tag.m_nCount > 1) {
            const std::vector<double> n = Numbers(Trim(raw));  // a number written as text
            return n.size() == 1 && Near(n[0], number);
        }
        return Near(Converted(group, tag.m_nTagID, tag), number);
    }
    if (v.kind != JsonValue::kString) return false;
    const std::vector<double> list = Numbers(v.text);
    if (!list.empty() && list.size() == tag.m_nCount &&
        type != QelZTiffExifTypeDefine::TYPE_ASCII) {
        for (uint32_t i = 0; i < tag.m_nCount; ++i)
            if (!Near(ValueAt(tag, i), list[i])) return false;
        return true;
    }
    if (type == QelZTiffExifTypeDefine::TYPE_UNDEFINED) {
        const std::string text = Trim(v.text);
        if (Trim(raw) == text) return true;
        if (raw.size() >= 8 && Trim(raw.substr(8)) == text) return true;  // character-code prefix
        *skipped = !AllAscii(raw) || !AllAscii(text);
        return *skipped;
    }
    // Text decoded from bytes (Windows XP tags and the like).
    *skipped = type == QelZTiffExifTypeDefine::TYPE_BYTE;
    return *skipped;
}

}  // namespace

TEST(TiffExifPeer, ValuesEqualExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    std::vector<std::string> files;
    for (const std::string& path : morvelin_peer::SampleFiles({})) {
        const std::string head = morvelin_test::ReadWholeFile(path).substr(0, 4);
        if (IsTiffStructured(head) || head.compare(0, 2, "\xFF\xD8") == 0) files.push_back(path);
    }
    std::map<std::string, JsonValue> peer;
    std::string err;
    ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-n -G1 -D -a -u", files, &peer, &err)) << err;

    static const char* const kGroups[] = {"IFD0", "ExifIFD", "GPS", "InteropIFD"};
    size_t compared = 0, skipped = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string data = morvelin_test::ReadWholeFile(path);
        Probe m;
        QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
        if (m.Read(&s) != 0) {
            EXPECT_NE(path.find("TRUNCATED_"), std::string::npos);
            continue;
        }
        ASSERT_EQ(peer.count(path), 1u);
        std::set<std::string> seen;  // a second directory of a set repeats the names
        for (const auto& member : peer[path].members) {
            if (!seen.insert(member.first).second) continue;
            const size_t colon = member.first.find(':');
            if (colon == std::string::npos || member.second.kind != JsonValue::kObject) continue;
            const std::string groupName = member.first.substr(0, colon);
            const auto g = std::find(std::begin(kGroups), std::end(kGroups), groupName);
            if (g == std::end(kGroups)) continue;
            const uint16_t group = uint16_t(g - std::begin(kGroups));
            const JsonValue* id = member.second.Find("id");
            const JsonValue* val = member.second.Find("val");
            if (!id || id->kind != JsonValue::kNumber || !val) continue;
            const QelZTiffExifIFD* ifd = group == 0   ? m.GetConstIFDPtr(nullptr, 0)
                                         : group == 1 ? m.GetConstExifIFDPtr(nullptr, 0)
                                         : group == 2 ? m.GetConstGPSIFDPtr(nullptr, 0)
                                                      : m.GetConstIOIFDPtr(nullptr, 0);
            SCOPED_TRACE(member.first);
            ASSERT_TRUE(ifd);
            QelZTiffExifTag tag;
            ASSERT_EQ(ifd->SearchTag(&tag, uint16_t(id->number)), 0) << "tag missing";
            if (tag.m_nCount == 0 || !tag.IsBound()) continue;
            bool skip = false;
            EXPECT_TRUE(Agrees(group, tag, *val, &skip))
                << "exiftool: " << val->text << ", ours: " << ValueAt(tag, 0) << " ("
                << Converted(group, tag.m_nTagID, tag) << ") type "
                << tag.m_FieldType << " count " << tag.m_nCount;
            (skip ? skipped : compared) += 1;
        }
    }
    EXPECT_GE(compared, 1000u);
    EXPECT_LT(skipped, compared / 10);
}
