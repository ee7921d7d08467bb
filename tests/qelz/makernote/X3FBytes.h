// Builds X3F containers and their calibration blocks byte by byte for the Sigma reader's tests:
// the "FOVb" header, image, property and calibration sections, the section directory with its
// back-pointer, and "CMb" text, property and matrix blocks. A toy descrambler stands in for the
// camera maker's: it XORs (seed + i) & 0xFF into byte i, so scrambling and descrambling agree.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace x3f_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutF(Bytes& b, float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    Put32(b, w);
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

inline int16_t ToyDescrambler(uint32_t seed, uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) bytes[i] ^= uint8_t(seed + uint32_t(i));
    return 0;
}

struct HeaderSpec {
    uint16_t version = 2;
    uint16_t columns = 2268, rows = 1512, rotation = 90;
    std::string label = "Sunlight";
    std::vector<std::pair<uint8_t, float>> slots = {{1, 0.5f}, {2, -1.1f}, {10, -1.7f}};
};

inline Bytes Header(const HeaderSpec& h = HeaderSpec()) {
    Bytes b;
    PutText(b, "FOVb");
    Put16(b, h.version), Put16(b, 0);
    PutText(b, "UNIQUEID01234567");
    Put32(b, 0);
    Put32(b, h.columns), Put32(b, h.rows), Put32(b, h.rotation);
    Bytes label(32, 0);
    std::memcpy(label.data(), h.label.data(), std::min<size_t>(32, h.label.size()));
    Append(b, label);
    Bytes types(32, 0), data;
    for (size_t i = 0; i < h.slots.size() && i < 32; ++i) types[i] = h.slots[i].first;
    Append(b, types);
    for (size_t i = 0; i < 32; ++i) PutF(data, i < h.slots.size() ? h.slots[i].second : 0.0f);
    Append(b, data);
    return b;  // 232 bytes
}

// An image section: "SECi", version, type of data, format, columns, rows, data size, payload.
inline Bytes Image(uint32_t typeOfData, uint32_t format, uint32_t columns, uint32_t rows, const Bytes& payload,
                   int64_t dataSize = -1) {
    Bytes b;
    PutText(b, "SECi");
    Put32(b, 0x00020000);
    Put32(b, typeOfData), Put32(b, format), Put32(b, columns), Put32(b, rows);
    Put32(b, uint32_t(dataSize < 0 ? payload.size() : uint64_t(dataSize)));
    Append(b, payload);
    return b;
}

// A format-30 raw section: initial values, Huffman table, three plane sizes, then the planes
// each starting on a 16-byte boundary.
inline Bytes Raw30(uint32_t columns, uint32_t rows, const uint16_t (&initial)[4], const uint32_t (&sizes)[3]) {
    Bytes b = Image(3, 30, columns, rows, {}, 0);
    for (uint16_t v : initial) Put16(b, v);
    for (int i = 0; i < 14; ++i) Put16(b, uint16_t(0x100 + i));
    for (uint32_t s : sizes) Put32(b, s);
    for (int p = 0; p < 3; ++p) {
        b.insert(b.end(), sizes[p], uint8_t(0xA0 + p));
        while ((b.size() - 76) % 16 != 0) b.push_back(0);
    }
    Set32(b, 24, uint32_t(b.size() - 76));
    return b;
}

inline void PutUtf16(Bytes& b, const std::u16string& s) {
    for (char16_t c : s) Put16(b, uint16_t(c));
    Put16(b, 0);
}

// A property section with UTF-16 names and values.
inline Bytes Properties(const std::vector<std::pair<std::u16string, std::u16string>>& props) {
    Bytes texts, index;
    for (const auto& p : props) {
        Put32(index, uint32_t(texts.size() / 2));
        PutUtf16(texts, p.first);
        Put32(index, uint32_t(texts.size() / 2));
        PutUtf16(texts, p.second);
    }
    Bytes b;
    PutText(b, "SECp");
    Put32(b, 0x00020000);
    Put32(b, uint32_t(props.size()));
    Put32(b, 0);  // UTF-16
    Put32(b, 0);
    Put32(b, uint32_t(texts.size() / 2));
    Append(b, index);
    Append(b, texts);
    return b;
}

inline std::vector<std::pair<std::u16string, std::u16string>> AsciiProps(
    const std::vector<std::pair<std::string, std::string>>& p) {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (const auto& kv : p)
        out.push_back({std::u16string(kv.first.begin(), kv.first.end()), std::u16string(kv.second.begin(), kv.second.end())});
    return out;
}

// A kind-2 calibration section holding the block scrambled with the toy descrambler.
inline Bytes Camf2(const Bytes& block, uint32_t seed = 0x1234) {
    Bytes b;
    PutText(b, "SECc");
    Put32(b, 0x00020000);
    Put32(b, 2);
    Put32(b, uint32_t(block.size()));
    Put32(b, 0), Put32(b, 0);
    Put32(b, seed);
    Bytes scrambled = block;
    ToyDescrambler(seed, scrambled.data(), int32_t(scrambled.size()));
    Append(b, scrambled);
    return b;
}

// A kind-4 calibration section (decoded by the raw input, not the reader).
inline Bytes Camf4(uint32_t columns, uint32_t rows, const Bytes& data) {
    Bytes b;
    PutText(b, "SECc");
    Put32(b, 0x00020000);
    Put32(b, 4);
    Put32(b, 999);  // length
    Put32(b, 0x1FF), Put32(b, columns), Put32(b, rows);
    for (int i = 0; i < 14; ++i) Put16(b, uint16_t(0x200 + i));
    Put32(b, uint32_t(data.size()));
    Append(b, data);
    return b;
}

struct Section {
    std::string type;  // "IMAG", "IMA2", "CAMF", "PROP" or anything else
    Bytes bytes;
};

// Header, sections (each on a 4-byte boundary), directory and back-pointer. pointerBias is
// added to the back-pointer (a wrong one for the scan tests); pad adds bytes between the last
// section and the directory.
inline Bytes Container(const Bytes& header, const std::vector<Section>& sections, int32_t pointerBias = 0,
                       size_t pad = 0) {
    Bytes b = header;
    std::vector<std::pair<uint32_t, uint32_t>> at;
    for (const auto& s : sections) {
        while (b.size() % 4) b.push_back(0);
        at.push_back({uint32_t(b.size()), uint32_t(s.bytes.size())});
        Append(b, s.bytes);
    }
    while (b.size() % 4) b.push_back(0);
    b.insert(b.end(), pad, 0);
    const uint32_t dir = uint32_t(b.size());
    PutText(b, "SECd");
    Put32(b, 0x00020000);
    Put32(b, uint32_t(sections.size()));
    for (size_t i = 0; i < sections.size(); ++i) {
        Put32(b, at[i].first), Put32(b, at[i].second);
        Bytes t(4, ' ');
        std::memcpy(t.data(), sections[i].type.data(), std::min<size_t>(4, sections[i].type.size()));
        Append(b, t);
    }
    Put32(b, uint32_t(int64_t(dir) + pointerBias));
    return b;
}

// ---- "CMb" blocks ----

// Header (kind, version, length, name offset 20, data offset) and name, padded to 4 bytes.
inline Bytes BlockStart(char kind, const std::string& name) {
    Bytes b;
    PutText(b, "CMb");
    b.push_back(uint8_t(kind));
    Put32(b, 0x00020000);
    Put32(b, 0);  // length, set by BlockEnd
    Put32(b, 20);
    Put32(b, 0);  // data offset, set below
    PutText(b, name);
    b.push_back(0);
    while (b.size() % 4) b.push_back(0);
    Set32(b, 16, uint32_t(b.size()));
    return b;
}
inline Bytes BlockEnd(Bytes b) {
    while (b.size() % 4) b.push_back(0);
    Set32(b, 8, uint32_t(b.size()));
    return b;
}

inline Bytes CMbT(const std::string& name, const std::string& text) {
    Bytes b = BlockStart('T', name);
    Put32(b, uint32_t(text.size()));
    PutText(b, text);
    b.push_back(0);
    return BlockEnd(b);
}

inline Bytes CMbP(const std::string& name, const std::vector<std::pair<std::string, std::string>>& pairs) {
    Bytes b = BlockStart('P', name);
    const size_t data = b.size();
    Put32(b, uint32_t(pairs.size()));
    Put32(b, 0);  // texts offset, set below
    Bytes texts;
    for (const auto& p : pairs) {
        Put32(b, uint32_t(texts.size()));
        PutText(texts, p.first), texts.push_back(0);
        Put32(b, uint32_t(texts.size()));
        PutText(texts, p.second), texts.push_back(0);
    }
    Set32(b, data + 4, uint32_t(b.size()));
    Append(b, texts);
    return BlockEnd(b);
}

// A matrix block: element type, dimensions and the element bytes as given.
inline Bytes CMbM(const std::string& name, uint32_t type, const std::vector<uint32_t>& dims, const Bytes& values) {
    Bytes b = BlockStart('M', name);
    const size_t data = b.size();
    Put32(b, type);
    Put32(b, uint32_t(dims.size()));
    Put32(b, 0);  // values offset, set below
    for (size_t i = 0; i < dims.size(); ++i) Put32(b, dims[i]), Put32(b, 0), Put32(b, uint32_t(i));
    Set32(b, data + 8, uint32_t(b.size()));
    Append(b, values);
    return BlockEnd(b);
}

inline Bytes Floats(const std::vector<float>& v) {
    Bytes b;
    for (float f : v) PutF(b, f);
    return b;
}
inline Bytes Words16(const std::vector<uint16_t>& v) {
    Bytes b;
    for (uint16_t x : v) Put16(b, x);
    return b;
}
inline Bytes Words32(const std::vector<uint32_t>& v) {
    Bytes b;
    for (uint32_t x : v) Put32(b, x);
    return b;
}

// Blocks chained, with 12 bytes of tail so the last block is walked.
inline Bytes Chain(const std::vector<Bytes>& blocks) {
    Bytes b;
    for (const auto& x : blocks) Append(b, x);
    b.insert(b.end(), 12, 0);
    return b;
}

}  // namespace x3f_test
