// Opening the Canon raw inputs (CRW, EOS-1D raw TIFF, CR2) on bytes in memory, recognising Canon
// raw files by content, and the peers' raw values (LibRaw's unprocessed_raw, dcraw -D -4 where
// LibRaw cannot) and visible frame (raw-identify -u -f), for the Canon raw-input tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qele/raw/DngInputTestSupport.h"
#include "qele/raw/QelEISInputBayerCR2.h"
#include "qele/raw/QelEISInputBayerCRW.h"
#include "qele/raw/QelEISInputBayerCanonRawTiff.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/makernote/QelZTiffExifCanon.h"
#include "support/TestSupport.h"

namespace canontest {

using dngtest::ReadWords;
using dngtest::UseDefaultImageInfo;

template <class Node>
struct Opened {
    std::vector<uint8_t> bytes;
    std::unique_ptr<QelZStorageMemBrowse> storage;
    std::unique_ptr<Node> node;
    int16_t status = -1;

    const QelERawInfo* Raw() const { return QelEISInputBayerBase::GetRawInfo(node->GetImageInfoPtr()); }
};

// Opens a new node of the class on a copy of bytes (only the first size bytes when given).
template <class Node>
std::unique_ptr<Opened<Node>> Open(const std::vector<uint8_t>& bytes, int32_t request = -2, size_t size = SIZE_MAX) {
    std::unique_ptr<Opened<Node>> o(new Opened<Node>);
    o->bytes = bytes;
    if (size < o->bytes.size()) o->bytes.resize(size);
    o->storage.reset(new QelZStorageMemBrowse(o->bytes.data(), uint32_t(o->bytes.size())));
    UseDefaultImageInfo();
    o->node.reset(new Node());
    o->status = o->node->Open(o->storage.get(), request);
    return o;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Canon raw kinds by their first bytes.
enum class Kind { kNone, kCRW, kCR2, kRawTiff };

inline Kind KindOf(const std::string& data) {
    auto head = [&](size_t n) {
        QelZBuffer<uint8_t> b(int32_t(std::min(n, data.size())));
        if (b.GetData()) std::memcpy(b.GetData(), data.data(), size_t(b.GetCount()));
        return b;
    };
    if (QelZTiffExifCanon::PreCheckCRW(head(16)) == 0) return Kind::kCRW;
    if (QelZTiffExifCanon::PreCheckCR2(head(10)) == 0) {
        // A CR2 header on a file of another maker is no Canon raw file.
        QelZStorageMemBrowse s(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
        QelZTiffExifCanon model;
        QelZString make;
        if (model.Read(&s) == 0 && model.GetMake(&make, 0) == 0 && make == "Canon") return Kind::kCR2;
        return Kind::kNone;
    }
    if (QelZTiffExifCanon::PreCheckCanonRawTIFF(head(512)) == 0) return Kind::kRawTiff;
    return Kind::kNone;
}

// Every Canon raw file below the samples folder, with its kind.
inline std::vector<std::pair<std::string, Kind>> CanonSamples() {
    std::vector<std::pair<std::string, Kind>> out;
    for (const std::string& p : morvelin_test::FilesBelow(morvelin_test::SamplesDir())) {
        const Kind k = KindOf(morvelin_test::ReadWholeFile(p).substr(0, 512));
        if (k != Kind::kNone) out.emplace_back(p, k);
    }
    return out;
}

// A 16-bit PGM (P5, maxval above 255, big-endian samples).
inline bool ReadPgm16(const std::string& bytes, int32_t* w, int32_t* h, std::vector<uint16_t>* v) {
    std::istringstream in(bytes);
    std::string magic;
    int32_t maxval = 0;
    in >> magic >> *w >> *h >> maxval;
    if (magic != "P5" || *w <= 0 || *h <= 0 || maxval < 256) return false;
    in.get();
    const size_t start = size_t(in.tellg());
    if (bytes.size() < start + size_t(*w) * *h * 2) return false;
    v->resize(size_t(*w) * *h);
    for (size_t i = 0; i < v->size(); ++i)
        (*v)[i] = uint16_t((uint8_t(bytes[start + 2 * i]) << 8) | uint8_t(bytes[start + 2 * i + 1]));
    return true;
}

// The peer's raw values of a file (bytes written to a private copy): LibRaw's unprocessed_raw,
// else dcraw -D -4. False when neither decodes it.
inline bool PeerRaw(const std::vector<uint8_t>& data, const std::string& ext, int32_t* w, int32_t* h,
                    std::vector<uint16_t>* v, std::string* which) {
    morvelin_test::TempDir tmp;
    const std::string copy = tmp.file("in." + ext);
    {
        FILE* f = std::fopen(copy.c_str(), "wb");
        if (!f) return false;
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    std::string out, err;
    if (morvelin_peer::HaveTool("unprocessed_raw") &&
        morvelin_peer::Run("unprocessed_raw " + morvelin_peer::ShellQuote(copy), &out, &err) == 0 &&
        err.find("rror") == std::string::npos) {
        if (ReadPgm16(morvelin_test::ReadWholeFile(copy + ".pgm"), w, h, v)) {
            *which = "LibRaw unprocessed_raw";
            return true;
        }
    }
    if (morvelin_peer::HaveTool("dcraw") &&
        morvelin_peer::Run("dcraw -D -4 -c " + morvelin_peer::ShellQuote(copy), &out, &err) == 0 &&
        err.empty() && ReadPgm16(out, w, h, v)) {
        *which = "dcraw -D -4";
        return true;
    }
    return false;
}

// LibRaw's visible frame of a file: the margins left, top, right, bottom (raw-identify -u -f).
inline bool PeerMargins(const std::string& path, int32_t m[4]) {
    std::string out;
    if (morvelin_peer::Run("raw-identify -u -f " + morvelin_peer::ShellQuote(path), &out) != 0) return false;
    const size_t at = out.find("F=");
    if (at == std::string::npos) return false;
    return std::sscanf(out.c_str() + at, "F=%dx%dx%dx%d", &m[0], &m[1], &m[2], &m[3]) == 4;
}

}  // namespace canontest
