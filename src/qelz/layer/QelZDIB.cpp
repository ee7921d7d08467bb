#include "qelz/layer/QelZDIB.h"

#include <cstring>
#include <new>

namespace {

// 3780 pixels per metre: 96 pixels per inch.
constexpr int32_t kPelsPerMeter = 3780;
constexpr uint32_t kMasks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};  // red, green, blue

inline uint32_t Load16(const unsigned char* p) noexcept {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(unsigned char* p, uint32_t v) noexcept {
    const uint16_t s = uint16_t(v);
    std::memcpy(p, &s, 2);
}
// A 12-bit sample as a byte.
inline uint32_t SampleToByte(uint32_t v) noexcept { return v >= 4096 ? 255u : v >> 4; }

}  // namespace

QelZDIB::~QelZDIB() { Free(); }

void QelZDIB::Free() noexcept {
    delete[] m_pMemory;
    m_pMemory = nullptr;
    m_pHeader = nullptr;
    m_pPixels = nullptr;
    m_nLines = 0;
    m_nLineBytes = 0;
}

bool QelZDIB::Create(int32_t width, int32_t height, int32_t bits) {
    const bool noMasks = (bits & kNoMasks) != 0;
    const int32_t depth = bits & ~kNoMasks;
    if (depth != 24 && depth != 32 && depth != 48 && depth != 64) return false;
    if (width < 1 || height == 0 || height == INT32_MIN) return false;
    const int64_t lines = height < 0 ? -int64_t(height) : height;
    const int64_t lineBytes = CalcLineBytes(width, depth);
    if (lineBytes > kMaxImageBytes || lineBytes * lines > kMaxImageBytes) return false;
    const int64_t imageBytes = lineBytes * lines;
    const bool masks = depth == 32 && !noMasks;
    const size_t headerBytes = sizeof(tagQEL_WBITMAPINFOHEADER) + (masks ? sizeof(kMasks) : 0);

    auto* memory = new (std::nothrow) unsigned char[headerBytes + size_t(imageBytes)]();
    if (!memory) return false;
    Free();
    m_pMemory = memory;
    m_pHeader = reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(memory);
    m_pHeader->biSize = sizeof(tagQEL_WBITMAPINFOHEADER);
    m_pHeader->biWidth = width;
    m_pHeader->biHeight = height;
    m_pHeader->biPlanes = 1;
    m_pHeader->biBitCount = uint16_t(depth);
    m_pHeader->biCompression = masks ? kCompressionBitFields : kCompressionRGB;
    m_pHeader->biSizeImage = uint32_t(imageBytes);
    m_pHeader->biXPelsPerMeter = kPelsPerMeter;
    m_pHeader->biYPelsPerMeter = kPelsPerMeter;
    if (masks) std::memcpy(memory + sizeof(tagQEL_WBITMAPINFOHEADER), kMasks, sizeof(kMasks));
    m_pPixels = memory + headerBytes;
    m_nLines = int32_t(lines);
    m_nLineBytes = int32_t(lineBytes);
    return true;
}

const unsigned char* QelZDIB::GetLinePointer(int32_t line) const noexcept {
    if (!m_pPixels || line < 0 || line >= m_nLines) return nullptr;
    const int32_t row = m_pHeader->biHeight < 0 ? line : m_nLines - 1 - line;
    return m_pPixels + size_t(row) * size_t(m_nLineBytes);
}

unsigned char* QelZDIB::GetLinePointer(int32_t line) noexcept {
    return const_cast<unsigned char*>(static_cast<const QelZDIB*>(this)->GetLinePointer(line));
}

uint32_t QelZDIB::GetPixel(int32_t x, int32_t line) const noexcept {
    const unsigned char* row = GetLinePointer(line);
    if (!row || x < 0 || x >= m_pHeader->biWidth) return 0;
    switch (m_pHeader->biBitCount) {
    case 24: {
        const unsigned char* p = row + size_t(x) * 3;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    case 32: {
        const unsigned char* p = row + size_t(x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    case 48: {
        const unsigned char* p = row + size_t(x) * 6;
        return SampleToByte(Load16(p)) | SampleToByte(Load16(p + 2)) << 8 | SampleToByte(Load16(p + 4)) << 16;
    }
    case 64: {
        const unsigned char* p = row + size_t(x) * 8;
        return SampleToByte(Load16(p)) | SampleToByte(Load16(p + 2)) << 8 | SampleToByte(Load16(p + 4)) << 16 |
               SampleToByte(Load16(p + 6)) << 24;
    }
    default:
        return 0;
    }
}

void QelZDIB::SetPixel(int32_t x, int32_t y, uint32_t value) noexcept {
    unsigned char* row = GetLinePointer(y);
    if (!row || x < 0 || x >= m_pHeader->biWidth) return;
    switch (m_pHeader->biBitCount) {
    case 24: {
        unsigned char* p = row + size_t(x) * 3;
        p[0] = uint8_t(value);
        p[1] = uint8_t(value >> 8);
        p[2] = uint8_t(value >> 16);
        break;
    }
    case 32: {
        unsigned char* p = row + size_t(x) * 4;
        p[0] = uint8_t(value);
        p[1] = uint8_t(value >> 8);
        p[2] = uint8_t(value >> 16);
        p[3] = uint8_t(value >> 24);
        break;
    }
    case 48:
    case 64: {
        const int channels = m_pHeader->biBitCount / 16;
        unsigned char* p = row + size_t(x) * size_t(channels) * 2;
        for (int k = 0; k < channels; ++k) Store16(p + 2 * k, ((value >> (8 * k)) & 0xFFu) << 4);
        break;
    }
    default:
        break;
    }
}
