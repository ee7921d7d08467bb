// Opening any raw input on bytes in memory and reading its lines, for the tests of the Kodak,
// Nikon, Epson, Sony SR2 and Minolta inputs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/DngInputTestSupport.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace rawin_test {

template <class Node>
struct Opened {
    std::vector<uint8_t> bytes;
    std::unique_ptr<QelZStorageMemBrowse> storage;
    std::unique_ptr<Node> node;
    int16_t status = -1;

    const QelERawInfo* Raw() const { return QelEISInputBayerBase::GetRawInfo(node->GetImageInfoPtr()); }
    // The words of every line of rect (null: the image); *st the first failure.
    std::vector<uint16_t> Read(const _QELZRECT* rect, int16_t* st) { return dngtest::ReadWords(*node, rect, st); }
};

// prepare runs on the node before Open (sub-image number and the like).
template <class Node, class Prepare>
std::unique_ptr<Opened<Node>> OpenWith(const std::vector<uint8_t>& bytes, int32_t request, Prepare prepare) {
    std::unique_ptr<Opened<Node>> o(new Opened<Node>);
    o->bytes = bytes;
    o->storage.reset(new QelZStorageMemBrowse(o->bytes.data(), uint32_t(o->bytes.size())));
    dngtest::UseDefaultImageInfo();
    o->node.reset(new Node());
    prepare(*o->node);
    o->status = o->node->Open(o->storage.get(), request);
    return o;
}

template <class Node>
std::unique_ptr<Opened<Node>> Open(const std::vector<uint8_t>& bytes, int32_t request = -2) {
    return OpenWith<Node>(bytes, request, [](Node&) {});
}

}  // namespace rawin_test
