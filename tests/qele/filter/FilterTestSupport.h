// Helpers of the filter node tests: a node serving the rows of a pixel buffer, a whole read of a
// node into bytes, a read with a region, and typed views of pixel bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageBasicFunctions.h"
#include "qele/node/QelEImageServer.h"

namespace filtertest {

// A node serving the rows of a buffer of pixels of any format, at the image rectangle (0, 0,
// width, height), with a colour address.
class VectorNode : public QelEImageServer {
public:
    VectorNode(_PIXEL_FORMAT format, int32_t bytes, int32_t width, int32_t height)
        : m_Format(format), m_Bytes(bytes), m_Width(width), m_Height(height),
          m_Pixels(size_t(bytes) * size_t(width) * size_t(height), 0) {}
    _OBJECT_TYPE GetObjectType() const override { return 6011; }
    _QELZRECT GetImageRect() const override { return _QELZRECT{0, 0, m_Width, m_Height}; }
    _PIXEL_FORMAT GetPixelFormat() const override { return m_Format; }
    int32_t GetPixelBits() const override { return m_Bytes * 8; }
    int32_t GetPixelBytes() const override { return m_Bytes; }
    _QELZPIXEL64 GetPixelMinValue() const override { return _QELZPIXEL64{0, 0, 0, 0}; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return m_Max; }
    _COLORADDRESS GetColorAddress() const override { return m_Address; }
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress*) override {
        m_Read = CalcDefaultRect(rect, 0);
        if (m_Read.left < 0 || m_Read.top < 0 || m_Read.right > m_Width || m_Read.bottom > m_Height) return -1;
        m_Y = m_Read.top;
        return 0;
    }
    int16_t GetLine(void* buffer) override {
        if (m_Y >= m_Read.bottom) return -1;
        if (buffer)
            std::memcpy(buffer, Row(m_Y) + size_t(m_Read.left) * m_Bytes,
                        size_t(m_Read.right - m_Read.left) * size_t(m_Bytes));
        ++m_Y;
        return 0;
    }
    int16_t CloseSequentialRead() override { return 0; }
    // Mixes the seed into the key only: the area key and rectangle stay as the caller made them.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey*, QelZRect*) const override {
        if (key) key->Append32(m_KeySeed);
        return 0;
    }

    uint8_t* Row(int32_t y) { return m_Pixels.data() + size_t(y) * size_t(m_Width) * size_t(m_Bytes); }
    template <class T>
    T* Pixels() {
        return reinterpret_cast<T*>(m_Pixels.data());
    }

    _PIXEL_FORMAT m_Format;
    int32_t m_Bytes, m_Width, m_Height;
    std::vector<uint8_t> m_Pixels;
    _QELZPIXEL64 m_Max{65535, 65535, 65535, 65535};
    _COLORADDRESS m_Address = 0;
    uint32_t m_KeySeed = 1;
    _QELZRECT m_Read{0, 0, 0, 0};
    int32_t m_Y = 0;
};

// Reads rect (the image rectangle for null) of node into bytes; the lines start as fill.
inline std::vector<uint8_t> ReadAll(QelEImageServer& node, const _QELZRECT* rect = nullptr, uint8_t fill = 0xA5) {
    const _QELZRECT r = rect ? *rect : node.GetImageRect();
    const size_t line = size_t(r.right - r.left) * size_t(node.GetPixelBytes());
    std::vector<uint8_t> out(line * size_t(r.bottom - r.top), fill);
    EXPECT_EQ(node.OpenSequentialRead(&r, nullptr), 0);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const int16_t st = node.GetLine(out.data() + size_t(y - r.top) * line);
        EXPECT_EQ(st, 0) << y;
        if (st != 0) break;
    }
    EXPECT_EQ(node.CloseSequentialRead(), 0);
    return out;
}

using nodetest::Region;
using nodetest::RegionSwitch;

// The parity fill of the line window: coordinates outside [lo, hi) repeat the two nearest
// image pixels alternately.
inline int32_t Mirror(int32_t v, int32_t lo, int32_t hi) {
    if (v < lo) return lo + ((lo - v) & 1);
    if (v >= hi) return hi - 2 + ((v - hi) & 1);
    return v;
}

// A small deterministic generator.
inline uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t v = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 13;
    return v;
}

}  // namespace filtertest
