// Feeds arbitrary bytes to the XMP packet model, as a buffer and as a stream; what it kept must
// survive being written as a packet and read again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "qelz/exif/QelZTiffExifXMP.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

std::string Prop(const QelZTiffExifXMP& m, const char* ns, const char* name, bool* has) {
    QelZString v;
    *has = m.GetProperty(QelZString(ns), QelZString(name), v) == 0;
    const char* p = static_cast<const char*>(v);
    return *has && p ? p : "";
}

void Sink(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    QelZTiffExifXMP m;
    const int16_t st = m.Read(data, int32_t(size));
    {
        QelZTiffExifXMP s;
        QelZStorageMemBrowse stream(data, uint32_t(size));
        if (s.Read(&stream) != st) __builtin_trap();
    }
    if (st != 0) return 0;
    m.Dump(Sink, nullptr);
    const struct {
        const char* ns;
        const char* name;
    } kept[] = {{QelZTiffExifXMP::kNamespaceXMP, "CreatorTool"},
                {QelZTiffExifXMP::kNamespaceXMP, "CreateDate"},
                {QelZTiffExifXMP::kNamespaceAux, "Lens"},
                {QelZTiffExifXMP::kNamespaceLeaf, "Flags"}};
    QelZBuffer<unsigned char> out;
    if (m.SerializeToBuffer(out) != 0) __builtin_trap();
    QelZTiffExifXMP back;
    if (back.Read(out) != 0) __builtin_trap();
    for (const auto& k : kept) {
        bool a = false, b = false;
        const std::string va = Prop(m, k.ns, k.name, &a), vb = Prop(back, k.ns, k.name, &b);
        if (a != b) __builtin_trap();
        // Characters XML cannot hold are dropped when written; the rest must come back.
        if (va.find_first_of(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14"
                                         "\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\r", 29)) == std::string::npos &&
            va != vb)
            __builtin_trap();
    }
    return 0;
}
