// The IPTC datasets that `exiftool -v3` lists for each file, and their comparison with a record.
#pragma once

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZIptcRecord.h"

namespace morvelin_iptc_peer {

using morvelin_peer::ShellQuote;

// One dataset as `exiftool -v3` lists it: record, dataset number, length and the bytes its dump
// shows (all of them unless the dump was cut).
struct PeerDataset {
    int record = -1;
    int id = -1;
    size_t length = 0;
    std::string bytes;
    bool whole = true;
};

inline int RecordNumber(const std::string& name) {
    static const std::map<std::string, int> numbers = {
        {"Envelope", 1},      {"Application", 2}, {"NewsPhoto", 3},      {"PreObjectData", 7},
        {"ObjectData", 8},    {"PostObjectData", 9}, {"FotoStation", 240}};
    const auto it = numbers.find(name);
    return it == numbers.end() ? -1 : it->second;
}

// The IPTC datasets of every file of an `exiftool -v3` run (single: the file's name when the run
// was over one file).
inline std::map<std::string, std::vector<PeerDataset>> ParseVerbose(const std::string& text,
                                                                      const std::string& single) {
    static const std::regex header(R"(^======== (.*)$)");
    static const std::regex dataset(R"(- Tag 0x([0-9a-f]+), IPTC(\w+) record \((\d+) bytes)");
    static const std::regex hex(R"(^[ |]*[0-9a-f]+: ((?:[0-9a-f]{2} ?)+))");
    std::map<std::string, std::vector<PeerDataset>> out;
    // exiftool names the files only when it is given several.
    std::vector<PeerDataset>* current = single.empty() ? nullptr : &out[single];
    PeerDataset* open = nullptr;
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, header)) {
            current = &out[m[1].str()];
            open = nullptr;
        } else if (current && std::regex_search(line, m, dataset)) {
            PeerDataset d;
            d.id = int(std::strtol(m[1].str().c_str(), nullptr, 16));
            d.record = RecordNumber(m[2].str());
            d.length = size_t(std::stoul(m[3].str()));
            current->push_back(d);
            open = &current->back();
        } else if (open && std::regex_search(line, m, hex)) {
            std::istringstream hs(m[1].str());
            std::string b;
            while (hs >> b) open->bytes += char(std::strtol(b.c_str(), nullptr, 16));
        } else if (open && line.find("[snip") != std::string::npos) {
            open->whole = false;
        } else {
            open = nullptr;
        }
    }
    return out;
}

inline bool Verbose(const std::vector<std::string>& files,
             std::map<std::string, std::vector<PeerDataset>>* out) {
    std::string cmd = "exiftool -v3";
    for (const std::string& f : files) cmd += " " + ShellQuote(f);
    std::string text;
    if (morvelin_peer::Run(cmd, &text) < 0) return false;
    *out = ParseVerbose(text, files.size() == 1 ? files[0] : std::string());
    return true;
}

inline void ExpectSameDatasets(const QelZIptcRecord& r, const std::vector<PeerDataset>& peer) {
    ASSERT_EQ(r.GetIPTCCount(), int32_t(peer.size()));
    for (int32_t i = 0; i < r.GetIPTCCount(); ++i) {
        SCOPED_TRACE(i);
        const QelZIptcElem* e = r.NthTag(i);
        const PeerDataset& p = peer[size_t(i)];
        if (p.record >= 0) {
            EXPECT_EQ(e->m_nRecord, p.record);
        }
        EXPECT_EQ(e->m_nDataSet, p.id);
        ASSERT_EQ(size_t(e->GetLength()), p.length);
        const std::string mine(reinterpret_cast<const char*>(e->GetData()), p.bytes.size());
        EXPECT_EQ(mine, p.bytes);
        if (p.whole) {
            EXPECT_EQ(p.bytes.size(), p.length);
        }
    }
}

}  // namespace morvelin_iptc_peer
