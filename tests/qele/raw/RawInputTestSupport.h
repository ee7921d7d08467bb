// Opening any raw input on bytes in memory, reading its lines, and LibRaw's unprocessed raw
// values of the same bytes, for the raw-input tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelEISInputBayerBase.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"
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

template <class Node>
std::unique_ptr<Opened<Node>> Open(const std::vector<uint8_t>& bytes, int32_t request = -2) {
    std::unique_ptr<Opened<Node>> o(new Opened<Node>);
    o->bytes = bytes;
    o->storage.reset(new QelZStorageMemBrowse(o->bytes.data(), uint32_t(o->bytes.size())));
    QelE::SetImageInfoPrototype(nullptr);
    o->node.reset(new Node());
    o->status = o->node->Open(o->storage.get(), request);
    return o;
}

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

// LibRaw's unprocessed raw values of a file (its raw_width x raw_height plane, as the tool
// writes it); false when the tool fails or writes no image.
inline bool UnprocessedRaw(const std::vector<uint8_t>& file, const std::string& name, int32_t* w, int32_t* h,
                           std::vector<uint16_t>* v) {
    morvelin_test::TempDir tmp;
    const std::string path = tmp.file(name);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    std::string out;
    if (morvelin_peer::Run("timeout 120 unprocessed_raw " + morvelin_peer::ShellQuote(path), &out) != 0) return false;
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
