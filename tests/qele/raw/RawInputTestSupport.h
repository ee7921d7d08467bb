// Opening any raw input node on bytes in memory, reading its lines, and LibRaw's unprocessed raw
// values of a file in memory, for the raw-input tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/DngInputTestSupport.h"
#include "qele/raw/QelEISInputBayerBase.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "support/TestSupport.h"

namespace rawtest {

template <class Node>
struct Opened {
    std::vector<uint8_t> bytes;
    std::unique_ptr<QelZStorageMemBrowse> storage;
    std::unique_ptr<Node> node;
    int16_t status = -1;

    const QelERawInfo* Raw() const { return QelEISInputBayerBase::GetRawInfo(node->GetImageInfoPtr()); }
};

// The node opened on a copy of bytes (the first size bytes when size is given).
template <class Node>
std::unique_ptr<Opened<Node>> Open(const std::vector<uint8_t>& bytes, int32_t request = -2,
                                   size_t size = size_t(-1)) {
    std::unique_ptr<Opened<Node>> o(new Opened<Node>);
    o->bytes.assign(bytes.begin(), bytes.begin() + long(std::min(size, bytes.size())));
    o->storage.reset(new QelZStorageMemBrowse(o->bytes.data(), uint32_t(o->bytes.size())));
    dngtest::UseDefaultImageInfo();
    o->node.reset(new Node());
    o->status = o->node->Open(o->storage.get(), request);
    return o;
}

using dngtest::ReadWords;

// The 16-bit samples of every line of rect (null: the whole image); *status the first failure.
inline std::vector<uint16_t> ReadLines(QelEImageServer& node, const _QELZRECT* rect, int16_t* status,
                                       QelZProgress* progress = nullptr) {
    const _QELZRECT r = rect ? *rect : node.GetImageRect();
    const size_t words = size_t(r.right - r.left);
    std::vector<uint16_t> out, line(words + 8);
    *status = node.OpenSequentialRead(&r, progress);
    if (*status != 0) return out;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const int16_t st = node.GetLine(line.data());
        if (st != 0) {
            *status = st;
            break;
        }
        out.insert(out.end(), line.begin(), line.begin() + long(words));
    }
    node.CloseSequentialRead();
    return out;
}

// The samples of rect of a row-major plane of width w.
inline std::vector<uint16_t> Crop(const std::vector<uint16_t>& v, int32_t w, const _QELZRECT& r) {
    std::vector<uint16_t> out;
    for (int32_t y = r.top; y < r.bottom; ++y)
        out.insert(out.end(), v.begin() + long(y) * w + r.left, v.begin() + long(y) * w + r.right);
    return out;
}

// LibRaw's unprocessed raw values of a file written under the given name (its raw_width x
// raw_height plane, as the tool writes it); false when the tool fails, takes over two minutes or
// writes no image. log, when given, receives the tool's output.
inline bool UnprocessedRaw(const std::vector<uint8_t>& file, const std::string& name, int32_t* w, int32_t* h,
                           std::vector<uint16_t>* v, std::string* log = nullptr) {
    morvelin_test::TempDir tmp;
    const std::string path = tmp.file(name);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    std::string out;
    const int rc = morvelin_peer::Run("timeout 120 unprocessed_raw " + morvelin_peer::ShellQuote(path) + " 2>&1", &out);
    if (log) *log = out;
    if (rc != 0) return false;
    const std::string pgm = morvelin_test::ReadWholeFile(path + ".pgm");
    std::istringstream in(pgm);
    std::string magic;
    int32_t maxval = 0;
    in >> magic >> *w >> *h >> maxval;
    if (magic != "P5" || *w <= 0 || *h <= 0) return false;
    in.get();
    const size_t start = size_t(in.tellg());
    const bool wide = maxval > 255;
    if (pgm.size() < start + size_t(*w) * *h * (wide ? 2 : 1)) return false;
    v->resize(size_t(*w) * *h);
    for (size_t i = 0; i < v->size(); ++i)
        (*v)[i] = wide ? uint16_t((uint8_t(pgm[start + 2 * i]) << 8) | uint8_t(pgm[start + 2 * i + 1]))
                       : uint8_t(pgm[start + i]);
    return true;
}

}  // namespace rawtest
