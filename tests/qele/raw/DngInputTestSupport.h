// Opening the DNG input on bytes in memory and reading lines, for the raw-input tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelEISInputBayerDNG.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"

namespace dngtest {

struct OpenedDng {
    std::vector<uint8_t> bytes;
    std::unique_ptr<QelZStorageMemBrowse> storage;
    std::unique_ptr<QelEISInputBayerDNG> node;
    int16_t status = -1;

    const QelERawInfo* Raw() const { return QelEISInputBayerBase::GetRawInfo(node->GetImageInfoPtr()); }
};

// Nodes made from here on carry a default image-information record.
inline void UseDefaultImageInfo() { QelE::SetImageInfoPrototype(nullptr); }

inline std::unique_ptr<OpenedDng> OpenDng(const std::vector<uint8_t>& bytes, int32_t request = -2) {
    std::unique_ptr<OpenedDng> o(new OpenedDng);
    o->bytes = bytes;
    o->storage.reset(new QelZStorageMemBrowse(o->bytes.data(), uint32_t(o->bytes.size())));
    UseDefaultImageInfo();
    o->node.reset(new QelEISInputBayerDNG());
    o->status = o->node->Open(o->storage.get(), request);
    return o;
}

// The 16-bit words of every line of rect (null: the whole image); *status the first failure.
inline std::vector<uint16_t> ReadWords(QelEImageServer& node, const _QELZRECT* rect, int16_t* status) {
    const _QELZRECT r = rect ? *rect : node.GetImageRect();
    const size_t words = size_t(r.right - r.left) * size_t(node.GetPixelBytes()) / 2;
    std::vector<uint16_t> out, line(words + 8);
    *status = node.OpenSequentialRead(&r, nullptr);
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

}  // namespace dngtest
