// Builds small TIFF byte streams for tests: a header, directories placed where the test wants
// them, values behind each directory, in either byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvelin_tiff {

using Bytes = std::vector<uint8_t>;

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    Bytes value;             // in file order; placed inline when it has at most 4 bytes
    int64_t forcedOffset = -1;  // >= 0: write this offset instead of placing the value
};

class TiffBytes {
public:
    explicit TiffBytes(bool big) : m_bBig(big) {}

    bool Big() const { return m_bBig; }
    Bytes& Data() { return m_Data; }
    const Bytes& Data() const { return m_Data; }
    uint32_t Size() const { return uint32_t(m_Data.size()); }

    Bytes U16(uint16_t v) const {
        return m_bBig ? Bytes{uint8_t(v >> 8), uint8_t(v)} : Bytes{uint8_t(v), uint8_t(v >> 8)};
    }
    Bytes U32(uint32_t v) const {
        return m_bBig ? Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}
                      : Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }

    // Typed entries.
    Entry Short(uint16_t tag, std::vector<uint16_t> v) const {
        Entry e{tag, 3, uint32_t(v.size()), {}};
        for (uint16_t x : v) Append(e.value, U16(x));
        return e;
    }
    Entry Long(uint16_t tag, std::vector<uint32_t> v) const {
        Entry e{tag, 4, uint32_t(v.size()), {}};
        for (uint32_t x : v) Append(e.value, U32(x));
        return e;
    }
    Entry Rational(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v) const {
        Entry e{tag, 5, uint32_t(v.size()), {}};
        for (auto x : v) {
            Append(e.value, U32(x.first));
            Append(e.value, U32(x.second));
        }
        return e;
    }
    static Entry Ascii(uint16_t tag, const std::string& s) {
        Entry e{tag, 2, uint32_t(s.size() + 1), Bytes(s.begin(), s.end())};
        e.value.push_back(0);
        return e;
    }
    static Entry Raw(uint16_t tag, uint16_t type, const Bytes& b) {
        return Entry{tag, type, uint32_t(b.size()), b};
    }

    // The 8-byte header with the given magic number and IFD0 offset.
    void Header(uint32_t ifd0, uint16_t magic = 42) {
        m_Data.clear();
        m_Data.push_back(m_bBig ? 'M' : 'I');
        m_Data.push_back(m_bBig ? 'M' : 'I');
        Append(m_Data, U16(magic));
        Append(m_Data, U32(ifd0));
    }
    // Pads the stream to the offset (zeros).
    void PadTo(uint32_t offset) {
        if (m_Data.size() < offset) m_Data.resize(offset, 0);
    }
    // Places a directory at the end of the stream (made even), its values behind it, and returns
    // its offset. The next-directory offset can be patched later with SetNext.
    uint32_t Directory(const std::vector<Entry>& entries, uint32_t next = 0) {
        if (m_Data.size() & 1) m_Data.push_back(0);
        const uint32_t at = Size();
        uint32_t values = at + 2 + 12 * uint32_t(entries.size()) + 4;
        Append(m_Data, U16(uint16_t(entries.size())));
        Bytes area;
        for (const Entry& e : entries) {
            Append(m_Data, U16(e.tag));
            Append(m_Data, U16(e.type));
            Append(m_Data, U32(e.count));
            if (e.forcedOffset >= 0) {
                Append(m_Data, U32(uint32_t(e.forcedOffset)));
            } else if (e.value.size() <= 4) {
                Bytes v = e.value;
                v.resize(4, 0);
                Append(m_Data, v);
            } else {
                Append(m_Data, U32(values + uint32_t(area.size())));
                Append(area, e.value);
                if (area.size() & 1) area.push_back(0);
            }
        }
        Append(m_Data, U32(next));
        Append(m_Data, area);
        return at;
    }
    // Sets the next-directory offset of the directory at 'at'.
    void SetNext(uint32_t at, uint32_t next) {
        const uint32_t n = m_bBig ? uint32_t((m_Data[at] << 8) | m_Data[at + 1])
                                  : uint32_t(m_Data[at] | (m_Data[at + 1] << 8));
        const Bytes b = U32(next);
        std::copy(b.begin(), b.end(), m_Data.begin() + at + 2 + 12 * n);
    }
    // Sets the IFD0 offset of the header.
    void SetIFD0(uint32_t offset) {
        const Bytes b = U32(offset);
        std::copy(b.begin(), b.end(), m_Data.begin() + 4);
    }
    // Appends raw bytes, returning their offset.
    uint32_t Blob(const Bytes& b) {
        const uint32_t at = Size();
        Append(m_Data, b);
        return at;
    }

    static void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

private:
    bool m_bBig;
    Bytes m_Data;
};

}  // namespace morvelin_tiff
