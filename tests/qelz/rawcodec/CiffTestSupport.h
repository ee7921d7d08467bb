// Helpers of the CIFF tests: the CIFF files of the samples folder, and a builder of small CIFF
// containers in either byte order.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qelz/exif/PeerTools.h"
#include "support/TestSupport.h"

namespace ciff_test {

// True when the bytes begin like a CIFF file: "II" or "MM", a header length, "HEAPCCDR".
inline bool HasCiffSignature(const std::string& head) {
    return head.size() >= 14 && (head.compare(0, 2, "II") == 0 || head.compare(0, 2, "MM") == 0) &&
           head.compare(6, 8, "HEAPCCDR") == 0;
}

// Every sample file with the extension CRW or the CIFF signature, sorted.
inline std::vector<std::string> CiffSamples() {
    std::vector<std::string> out;
    for (const std::string& path : morvelin_peer::SampleFiles({})) {
        std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        std::ifstream f(path, std::ios::binary);
        char head[16] = {};
        f.read(head, sizeof head);
        if (ext == ".crw" || HasCiffSignature(std::string(head, size_t(f.gcount()))))
            out.push_back(path);
    }
    return out;
}

// A fixture over every CIFF sample file (`files`): skipped when the samples folder holds none,
// failed under CI.
class CiffSamplesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        MORVELIN_REQUIRE_SAMPLES();
        files = CiffSamples();
        if (files.empty()) {
            if (morvelin_test::UnderCI()) FAIL() << "no CIFF sample under CI";
            GTEST_SKIP() << "no CIFF sample";
        }
    }
    std::vector<std::string> files;
};

// A record of a heap being built: bytes kept in the heap, eight bytes kept in the table entry
// (type with storage bits 0x4000), or a nested heap.
struct Rec {
    uint16_t type = 0;
    std::vector<uint8_t> data;
    std::vector<Rec> children;  // for a nested heap
    bool heap = false;
    // When set, the entry's length and offset are written as given instead of the real ones.
    bool forced = false;
    uint32_t forcedLength = 0, forcedOffset = 0;
};

class Builder {
public:
    explicit Builder(bool bigEndian = false) : m_big(bigEndian) {}

    void Put16(std::vector<uint8_t>* v, uint16_t x) const {
        if (m_big) {
            v->push_back(uint8_t(x >> 8));
            v->push_back(uint8_t(x));
        } else {
            v->push_back(uint8_t(x));
            v->push_back(uint8_t(x >> 8));
        }
    }
    void Put32(std::vector<uint8_t>* v, uint32_t x) const {
        if (m_big) {
            Put16(v, uint16_t(x >> 16));
            Put16(v, uint16_t(x));
        } else {
            Put16(v, uint16_t(x));
            Put16(v, uint16_t(x >> 16));
        }
    }
    std::vector<uint8_t> Words(const std::vector<uint16_t>& w) const {
        std::vector<uint8_t> v;
        for (uint16_t x : w) Put16(&v, x);
        return v;
    }
    std::vector<uint8_t> Longs(const std::vector<uint32_t>& w) const {
        std::vector<uint8_t> v;
        for (uint32_t x : w) Put32(&v, x);
        return v;
    }

    static Rec Data(uint16_t type, std::vector<uint8_t> bytes) {
        Rec r;
        r.type = type;
        r.data = std::move(bytes);
        return r;
    }
    static Rec Text(uint16_t type, const std::string& s) {
        return Data(type, std::vector<uint8_t>(s.begin(), s.end()));
    }
    static Rec Heap(uint16_t type, std::vector<Rec> children) {
        Rec r;
        r.type = type;
        r.heap = true;
        r.children = std::move(children);
        return r;
    }

    // The heap bytes: the records' data, the table (count, entries), the table's offset.
    std::vector<uint8_t> HeapBytes(const std::vector<Rec>& recs) const {
        std::vector<uint8_t> body;
        std::vector<std::pair<uint32_t, uint32_t>> where;
        for (const Rec& r : recs) {
            if ((r.type & 0xC000) == 0x4000) {
                where.emplace_back(0, 0);
                continue;
            }
            const std::vector<uint8_t> bytes = r.heap ? HeapBytes(r.children) : r.data;
            where.emplace_back(uint32_t(bytes.size()), uint32_t(body.size()));
            body.insert(body.end(), bytes.begin(), bytes.end());
        }
        const uint32_t tableOffset = uint32_t(body.size());
        Put16(&body, uint16_t(recs.size()));
        for (size_t i = 0; i < recs.size(); ++i) {
            const Rec& r = recs[i];
            Put16(&body, r.type);
            if ((r.type & 0xC000) == 0x4000) {
                std::vector<uint8_t> d = r.data;
                d.resize(8, 0);
                body.insert(body.end(), d.begin(), d.end());
            } else {
                Put32(&body, r.forced ? r.forcedLength : where[i].first);
                Put32(&body, r.forced ? r.forcedOffset : where[i].second);
            }
        }
        Put32(&body, tableOffset);
        return body;
    }

    // The whole file: the 26-byte header, then the root heap.
    std::string File(const std::vector<Rec>& root) const {
        std::vector<uint8_t> f;
        f.push_back(m_big ? 'M' : 'I');
        f.push_back(m_big ? 'M' : 'I');
        Put32(&f, 26);
        const char* sig = "HEAPCCDR";
        f.insert(f.end(), sig, sig + 8);
        Put32(&f, 0x00010002);
        f.resize(26, 0);
        const std::vector<uint8_t> heap = HeapBytes(root);
        f.insert(f.end(), heap.begin(), heap.end());
        return std::string(f.begin(), f.end());
    }

private:
    bool m_big;
};

}  // namespace ciff_test
