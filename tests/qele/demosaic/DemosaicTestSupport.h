// Helpers of the demosaic tests and benchmarks: an in-memory Bayer node, Bayer mosaics of RGB
// images and the PSNR of a demosaiced frame (the thread service is support/TestThreadService.h).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qele/node/QelEImageServer.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZProgress.h"

namespace demosaictest {

// A progress whose cancel the test switches.
class CancelProgress : public QelZProgress {
public:
    uint8_t IsCancel() override { return cancel.load() ? 1 : 0; }
    uint8_t IsMultiThreadSafety() const override { return 1; }
    std::atomic<bool> cancel{false};
};

// A Bayer (or any 16-bit one-sample) image served from memory, row by row.
class BayerMemoryNode : public QelEImageServer {
public:
    BayerMemoryNode(int32_t width, int32_t height, _COLORADDRESS address = 0, uint16_t maximum = 65535)
        : m_Width(width), m_Height(height), m_Address(address), m_Pixels(size_t(width) * size_t(height)) {
        m_Max = _QELZPIXEL64{maximum, maximum, maximum, maximum};
    }
    uint16_t& At(int32_t x, int32_t y) { return m_Pixels[size_t(y) * size_t(m_Width) + size_t(x)]; }
    std::vector<uint16_t>& Pixels() { return m_Pixels; }

    _OBJECT_TYPE GetObjectType() const override { return 6010; }
    _QELZRECT GetImageRect() const override { return _QELZRECT{0, 0, m_Width, m_Height}; }
    _PIXEL_FORMAT GetPixelFormat() const override { return m_Format; }
    int32_t GetPixelBits() const override { return 16; }
    int32_t GetPixelBytes() const override { return 2; }
    _QELZPIXEL64 GetPixelMinValue() const override { return _QELZPIXEL64{0, 0, 0, 0}; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return m_Max; }
    _COLORADDRESS GetColorAddress() const override { return m_Address; }

    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress*) override {
        m_Read = CalcDefaultRect(rect, 1);
        if (m_Read.right <= m_Read.left || m_Read.bottom <= m_Read.top) return -1;
        m_Y = m_Read.top;
        m_Opens.fetch_add(1);
        return 0;
    }
    int16_t GetLine(void* buffer) override {
        if (m_Y >= m_Read.bottom) return -1;
        if (m_FailRow >= 0 && m_Y == m_FailRow) return -7;
        if (buffer)
            std::memcpy(buffer, &m_Pixels[size_t(m_Y) * size_t(m_Width) + size_t(m_Read.left)],
                        size_t(m_Read.right - m_Read.left) * 2);
        ++m_Y;
        if (m_pCancel && m_Y == m_CancelAtRow) m_pCancel->cancel = true;
        return 0;
    }
    int16_t CloseSequentialRead() override {
        m_Closes.fetch_add(1);
        return 0;
    }

    int32_t m_Width, m_Height;
    _COLORADDRESS m_Address;
    _PIXEL_FORMAT m_Format = 17;
    _QELZPIXEL64 m_Max;
    std::vector<uint16_t> m_Pixels;
    _QELZRECT m_Read{0, 0, 0, 0};
    int32_t m_Y = 0;
    int32_t m_FailRow = -1;
    CancelProgress* m_pCancel = nullptr;
    int32_t m_CancelAtRow = -1;
    std::atomic<int32_t> m_Opens{0}, m_Closes{0};
};

// ---- Images ----

// An RGB image of doubles (linear light), row-major, three channels red, green, blue.
struct RgbImage {
    int32_t width = 0, height = 0;
    std::vector<double> rgb;
    double At(int32_t x, int32_t y, int32_t c) const { return rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]; }
};

// The Bayer colour (0 red, 1 green, 2 blue) of (x, y) for a top-left colour address 0 to 3.
inline int32_t BayerChannel(int32_t address, int32_t x, int32_t y) {
    const int32_t code = address ^ ((x & 1) | ((y & 1) << 1));
    return code == 0 ? 0 : (code == 3 ? 2 : 1);
}

// The mosaic of integer samples of an image for a colour address.
inline std::vector<uint16_t> Mosaic(const std::vector<uint16_t>& rgb16, int32_t width, int32_t height, int32_t address) {
    std::vector<uint16_t> out(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            out[size_t(y) * size_t(width) + size_t(x)] =
                rgb16[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(BayerChannel(address, x, y))];
    return out;
}

// PSNR (peak given) of three channels against a reference of 16-bit red, green, blue samples,
// the frame less `border` pixels at each edge. `get(x, y, c)` gives the tested value (red 0,
// green 1, blue 2) as a double.
template <class Get>
double Psnr(const std::vector<uint16_t>& reference, int32_t width, int32_t height, int32_t border, double peak, Get get) {
    double sum = 0;
    int64_t n = 0;
    for (int32_t y = border; y < height - border; ++y)
        for (int32_t x = border; x < width - border; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const double d = get(x, y, c) - double(reference[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]);
                sum += d * d;
                ++n;
            }
    if (n == 0) return 0;
    const double mse = sum / double(n);
    if (mse <= 0) return 999.0;
    return 10.0 * std::log10(peak * peak / mse);
}

}  // namespace demosaictest
