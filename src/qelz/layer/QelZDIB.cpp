#include "qelz/layer/QelZDIB.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int64_t kHeaderBytes = 40;
// 3780 pixels per metre: 96 pixels per inch.
constexpr int32_t kPelsPerMeter = 3780;
// Default masks, red, green, blue.
constexpr uint32_t kMasks16[3] = {0xF800u, 0x07E0u, 0x001Fu};
constexpr uint32_t kMasks32[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
// Above this many dots per inch dpi x 10000 leaves 32 bits.
constexpr uint32_t kMaxDPI = 429496;

inline int64_t Magnitude(int32_t v) noexcept { return v < 0 ? -int64_t(v) : int64_t(v); }

int32_t BitCountOf(uint32_t m) noexcept {
    int32_t n = 0;
    for (; m; m &= m - 1) ++n;
    return n;
}
int32_t LowestBitOf(uint32_t m) noexcept {
    if (!m) return 0;
    int32_t n = 0;
    while (!(m & 1u)) {
        m >>= 1;
        ++n;
    }
    return n;
}

// The sizes CreateDIB and ReinitializeDIB lay a block out with; false when the request is
// refused.
struct Layout {
    int32_t depth = 0;
    bool masks = false;
    int32_t paletteNum = 0;
    int64_t lineBytes = 0;
    int64_t pixelBytes = 0;
    int64_t maskBytes = 0;
};

bool PlanLayout(int32_t width, int32_t height, int32_t bits, uint32_t kind, int32_t paletteCount, Layout* out) {
    const bool noMasks = (bits & QelZDIB::kNoMasks) != 0;
    const int32_t depth = bits & ~QelZDIB::kNoMasks;
    if (depth == 16 && noMasks) return false;  // a 16-bit bitmap always needs masks
    const int32_t max = QelZDIB::CalcPaletteNum(depth);
    if (max < 0) return false;
    if (width < 1 || height == 0 || height == INT32_MIN) return false;
    int32_t palette = max;
    if (kind != QelZDIB::kKindHeader) {
        if (paletteCount > max) return false;
        if (paletteCount > 0) palette = paletteCount;
    }
    out->depth = depth;
    out->masks = !noMasks && (depth == 16 || depth == 32);
    out->paletteNum = palette;
    out->lineBytes = QelZDIB::CalcLineBytes(width, depth);
    out->pixelBytes = out->lineBytes * Magnitude(height);
    out->maskBytes = out->masks ? 12 : 0;
    // Whatever the kind, a header handed to Handle describes every part; all must be addressable.
    return kHeaderBytes + out->maskBytes + 4 * int64_t(palette) + out->pixelBytes <= QelZDIB::kMaxBlockBytes;
}

void FillHeader(tagQEL_WBITMAPINFOHEADER* h, int32_t width, int32_t height, const Layout& l) {
    h->biSize = uint32_t(kHeaderBytes);
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = uint16_t(l.depth);
    h->biCompression = l.masks ? QelZDIB::kCompressionBitFields : QelZDIB::kCompressionRGB;
    h->biSizeImage = uint32_t(l.pixelBytes);
    h->biXPelsPerMeter = kPelsPerMeter;
    h->biYPelsPerMeter = kPelsPerMeter;
    h->biClrUsed = uint32_t(l.paletteNum);
    h->biClrImportant = 0;
    if (l.masks) {
        std::memcpy(reinterpret_cast<unsigned char*>(h) + kHeaderBytes, l.depth == 16 ? kMasks16 : kMasks32, 12);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and ownership

QelZDIB::QelZDIB(const tagQEL_WBITMAPINFOHEADER* header) {
    if (header) Create(header);
}

QelZDIB::QelZDIB(int32_t width, int32_t height, int32_t bits, int32_t spare) {
    m_ulSpareBytes = spare < 0 ? 0 : uint32_t(spare);
    int32_t size = 0;
    if (tagQEL_WBITMAPINFOHEADER* block = CreateDIB(width, height, bits, kKindPixels, -1, &size, spare))
        Own(block, size);
}

QelZDIB::~QelZDIB() { delete[] m_pMemory; }

QelZDIB& QelZDIB::operator=(const QelZDIB& other) {
    Create(other);
    return *this;
}

QelZDIB& QelZDIB::operator=(tagQEL_WBITMAPINFOHEADER* header) {
    Handle(header);
    return *this;
}

void QelZDIB::Forget() noexcept {
    m_pHeader = nullptr;
    m_pHandled = nullptr;
    m_pPixel = nullptr;
    m_pPalette = nullptr;
    m_pMask = nullptr;
    m_lLineBytes = 0;
    m_lImageBytes = 0;
    m_ulTotalBytes = 0;
    m_lMaskBytes = 0;
    m_lPaletteNum = 0;
    m_ulUncoveredMask = 0;
    for (int k = 0; k < 4; ++k) m_lMaskBitCount[k] = m_lMaskShift[k] = 0;
    m_lSeqLine = m_lSeqEndLine = 0;
    m_pSeqAddress = nullptr;
    m_lSeqStep = 0;
}

uint8_t QelZDIB::Own(tagQEL_WBITMAPINFOHEADER* block, int64_t blockBytes) {
    delete[] m_pMemory;
    m_pMemory = reinterpret_cast<unsigned char*>(block);
    m_nOwnedBytes = blockBytes;
    return Handle(block);
}

tagQEL_WBITMAPINFOHEADER* QelZDIB::CreateDIB(int32_t width, int32_t height, int32_t bits, uint32_t kind,
                                             int32_t paletteCount, int32_t* outSize, int32_t spare) {
    if (outSize) *outSize = 0;
    Layout l;
    if (spare < 0 || !PlanLayout(width, height, bits, kind, paletteCount, &l)) return nullptr;
    const int64_t paletteBytes = 4 * int64_t(l.paletteNum);
    int64_t size = kHeaderBytes + l.maskBytes + spare;
    if (kind == kKindPalette) size += paletteBytes;
    if (kind == kKindPixels) size += paletteBytes + l.pixelBytes;
    if (size > kMaxBlockBytes) return nullptr;
    // A block without palette still gets zeroed room for the palette its header announces, so
    // that a bitmap wrapping it never reads colours past its end.
    const int64_t allocated = (kind == kKindPalette || kind == kKindPixels) ? size : size + paletteBytes;
    auto* block = new (std::nothrow) unsigned char[size_t(allocated)]();
    if (!block) return nullptr;
    auto* h = reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(block);
    FillHeader(h, width, height, l);
    if (outSize) *outSize = int32_t(size);
    return h;
}

uint8_t QelZDIB::DeleteDIB(tagQEL_WBITMAPINFOHEADER* header) {
    if (!header) return 0;
    delete[] reinterpret_cast<unsigned char*>(header);
    return 1;
}

uint8_t QelZDIB::Create(int32_t width, int32_t height, int32_t bits) {
    if (m_ulSpareBytes > uint32_t(INT32_MAX)) return 0;
    int32_t size = 0;
    tagQEL_WBITMAPINFOHEADER* block =
        CreateDIB(width, height, bits, kKindPixels, -1, &size, int32_t(m_ulSpareBytes));
    if (!block) return 0;
    return Own(block, size);
}

uint8_t QelZDIB::Create(const tagQEL_WBITMAPINFOHEADER* header) {
    if (!header) return 0;
    const int32_t bits = int32_t(header->biBitCount) | (header->biCompression == kCompressionBitFields ? 0 : kNoMasks);
    if (!Create(header->biWidth, header->biHeight, bits)) return 0;
    m_pHeader->biXPelsPerMeter = header->biXPelsPerMeter;
    m_pHeader->biYPelsPerMeter = header->biYPelsPerMeter;
    m_pHeader->biClrImportant = header->biClrImportant;
    return 1;
}

uint8_t QelZDIB::Create(const tagQEL_WBITMAPINFO* info) {
    if (!info) return 0;
    QelZDIB source;
    if (!source.Handle(const_cast<tagQEL_WBITMAPINFOHEADER*>(&info->bmiHeader))) return 0;
    if (!Create(&info->bmiHeader)) return 0;
    if (source.m_pMask && m_pMask) std::memcpy(m_pMask, source.m_pMask, 12);
    for (int32_t i = 0; i < m_lPaletteNum; ++i) {
        const tagQEL_WRGBQUAD q = i < source.m_lPaletteNum ? source.m_pPalette[i] : tagQEL_WRGBQUAD{0, 0, 0, 0};
        if (!SetPalette(uint32_t(i), q)) {
            Delete();
            return 0;
        }
    }
    // The copied masks take effect.
    return Handle(m_pHeader);
}

uint8_t QelZDIB::Create(const QelZDIB& other) {
    if (&other == this) return 1;
    const tagQEL_WBITMAPINFOHEADER* src = other.m_pHeader;
    if (!src || !other.m_pPixel) return 0;
    // Built from what other has already checked (its masks, palette and rows), not by taking its
    // header again: a wrapped header with long rows no longer matches its image size.
    const uint32_t oldSpare = m_ulSpareBytes;
    m_ulSpareBytes = other.m_ulSpareBytes;
    const int32_t bits = int32_t(src->biBitCount) | (other.m_pMask ? 0 : kNoMasks);
    if (!Create(src->biWidth, src->biHeight, bits)) {
        m_ulSpareBytes = oldSpare;
        return 0;
    }
    m_pHeader->biXPelsPerMeter = src->biXPelsPerMeter;
    m_pHeader->biYPelsPerMeter = src->biYPelsPerMeter;
    m_pHeader->biClrImportant = src->biClrImportant;
    if (m_pMask && other.m_pMask) std::memcpy(m_pMask, other.m_pMask, 12);
    for (int32_t i = 0; i < m_lPaletteNum; ++i)
        m_pPalette[i] = i < other.m_lPaletteNum ? other.m_pPalette[i] : tagQEL_WRGBQUAD{0, 0, 0, 0};
    const int32_t lines = GetLineCount();
    if (other.m_lLineBytes == m_lLineBytes && other.GetLineCount() == lines) {
        std::memcpy(m_pPixel, other.m_pPixel, size_t(m_lImageBytes));
    } else {
        const size_t n = size_t(std::min(m_lLineBytes, other.m_lLineBytes));
        for (int32_t i = 0; i < lines; ++i)
            std::memcpy(m_pPixel + int64_t(i) * m_lLineBytes, other.m_pPixel + int64_t(i) * other.m_lLineBytes, n);
    }
    return Handle(m_pHeader);  // the copied masks take effect
}

uint8_t QelZDIB::Handle(tagQEL_WBITMAPINFOHEADER* header) {
    Forget();
    if (!header || IsRLECompression(header)) return 0;
    if (header->biSize != kHeaderBytes) return 0;
    const int32_t bits = header->biBitCount;
    const int32_t max = CalcPaletteNum(bits);
    if (max < 0 || (bits & kNoMasks)) return 0;
    if (header->biWidth < 1 || header->biHeight == 0 || header->biHeight == INT32_MIN) return 0;
    const int64_t lineBytes = CalcLineBytes(header->biWidth, bits);
    const int64_t pixelBytes = lineBytes * Magnitude(header->biHeight);
    if (header->biCompression != kCompressionRGB && int64_t(header->biSizeImage) != pixelBytes) return 0;
    if (header->biClrUsed > uint32_t(max)) return 0;
    const int32_t paletteNum = header->biClrUsed == 0 ? max : int32_t(header->biClrUsed);
    const int32_t maskBytes = CalcMaskBytesFromCompression(int32_t(header->biCompression));
    if (bits == 16 && maskBytes == 0) return 0;
    const int64_t total = kHeaderBytes + maskBytes + 4 * int64_t(paletteNum) + pixelBytes;
    if (total > kMaxBlockBytes) return 0;

    auto* base = reinterpret_cast<unsigned char*>(header);
    m_lLineBytes = int32_t(lineBytes);
    m_lImageBytes = int32_t(pixelBytes);
    m_ulTotalBytes = uint32_t(total);
    m_lMaskBytes = maskBytes;
    m_lPaletteNum = paletteNum;
    m_pPalette = reinterpret_cast<tagQEL_WRGBQUAD*>(base + kHeaderBytes + maskBytes);
    m_pPixel = base + kHeaderBytes + maskBytes + 4 * int64_t(paletteNum);
    m_pHeader = m_pHandled = header;
    if (maskBytes) {
        m_pMask = reinterpret_cast<uint32_t*>(base + kHeaderBytes);
        uint32_t covered = m_pMask[0] | m_pMask[1] | m_pMask[2];
        if (bits == 16) covered |= 0xFFFF0000u;  // only bits of the 16-bit word count
        m_ulUncoveredMask = ~covered;
        const uint32_t masks[4] = {m_pMask[0], m_pMask[1], m_pMask[2], m_ulUncoveredMask};
        for (int k = 0; k < 4; ++k) {
            m_lMaskBitCount[k] = BitCountOf(masks[k]);
            m_lMaskShift[k] = LowestBitOf(masks[k]);
        }
    }
    for (int32_t& m : m_lMargin) m = 0;
    return 1;
}

uint8_t QelZDIB::ReinitializeDIB(int32_t width, int32_t height, int32_t bits, uint32_t kind, int32_t paletteCount,
                                 int32_t spare) {
    if (!m_pHeader || m_ulTotalBytes == 0 || !m_pMemory) return 0;
    if (reinterpret_cast<unsigned char*>(m_pHeader) != m_pMemory) return 0;
    Layout l;
    if (spare < 0 || !PlanLayout(width, height, bits, kind, paletteCount, &l)) return 0;
    const int64_t capacity = m_nOwnedBytes ? m_nOwnedBytes : int64_t(m_ulTotalBytes) + m_ulSpareBytes;
    // Handle addresses palette and rows whatever the kind, so the need always counts them.
    const int64_t need = kHeaderBytes + l.maskBytes + 4 * int64_t(l.paletteNum) + l.pixelBytes;
    if (need + spare > capacity) return 0;
    FillHeader(m_pHeader, width, height, l);
    const uint32_t spareLeft = uint32_t(capacity - need);
    tagQEL_WBITMAPINFOHEADER* h = m_pHeader;
    const uint8_t ok = Handle(h);
    m_ulSpareBytes = spareLeft;
    return ok;
}

void* QelZDIB::SetAllocatedMemory(void* memory) {
    if (memory != m_pMemory) {
        FreeMemory();
        m_pMemory = static_cast<unsigned char*>(memory);
    }
    m_nOwnedBytes = 0;
    return memory;
}

uint8_t QelZDIB::FreeMemory() {
    if (!m_pMemory) return 0;
    const auto block = reinterpret_cast<uintptr_t>(m_pMemory);
    const int64_t size = m_nOwnedBytes ? m_nOwnedBytes : kHeaderBytes;
    const auto header = reinterpret_cast<uintptr_t>(m_pHeader);
    const auto pixel = reinterpret_cast<uintptr_t>(m_pPixel);
    if ((m_pHeader && header >= block && header < block + uintptr_t(size)) ||
        (m_pPixel && pixel >= block && pixel < block + uintptr_t(size)))
        Forget();
    delete[] m_pMemory;
    m_pMemory = nullptr;
    m_nOwnedBytes = 0;
    return 1;
}

uint8_t QelZDIB::Delete() {
    if (!m_pMemory) return 0;
    delete[] m_pMemory;
    m_pMemory = nullptr;
    m_nOwnedBytes = 0;
    Forget();
    return 1;
}

const void* QelZDIB::SetPixelPointer(const void* pixels) {
    m_pPixel = static_cast<unsigned char*>(const_cast<void*>(pixels));
    return pixels;
}

uint32_t QelZDIB::SetLineBytes(uint32_t bytes) {
    if (!m_pHeader || bytes == 0 || bytes > uint32_t(INT32_MAX)) return 0;
    // A row must hold every pixel of the row.
    if (int64_t(bytes) < (int64_t(m_pHeader->biWidth) * m_pHeader->biBitCount + 7) / 8) return 0;
    const int64_t image = int64_t(bytes) * GetLineCount();
    const int64_t total = kHeaderBytes + m_lMaskBytes + 4 * int64_t(m_lPaletteNum) + image;
    if (image > INT32_MAX || total > UINT32_MAX) return 0;
    m_lLineBytes = int32_t(bytes);
    m_lImageBytes = int32_t(image);
    m_pHeader->biSizeImage = uint32_t(image);
    m_ulTotalBytes = uint32_t(total);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Static calculations

int32_t QelZDIB::CalcPaletteNum(int32_t bits) noexcept {
    switch (bits & ~kNoMasks) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    case 16:
    case 24:
    case 32:
    case 48:
    case 64: return 0;
    default: return -1;
    }
}

int32_t QelZDIB::CheckPaletteNum(int32_t bits, uint32_t count) noexcept {
    const int32_t max = CalcPaletteNum(bits);
    if (max < 0 || count > uint32_t(max)) return -1;
    return count == 0 ? max : int32_t(count);
}

uint8_t QelZDIB::IsRLECompression(const tagQEL_WBITMAPINFOHEADER* header) noexcept {
    return header && (header->biCompression == kCompressionRLE8 || header->biCompression == kCompressionRLE4);
}

uint32_t QelZDIB::DPItoDPM(uint32_t dpi) noexcept { return ((std::min(dpi, kMaxDPI) * 10000u) >> 1) / 127u; }

uint32_t QelZDIB::DPMtoDPI(uint32_t dpm) noexcept { return uint32_t((uint64_t(dpm) * 254 + 5000) / 10000); }

// ---------------------------------------------------------------------------------------------
// Queries

int32_t QelZDIB::GetLineCount() const noexcept {
    if (!m_pHeader) return 0;
    const int32_t h = m_pHeader->biHeight;
    return h >= 0 ? h : (h == INT32_MIN ? INT32_MAX : -h);
}

uint8_t QelZDIB::GetSize(int32_t* width, int32_t* height, int32_t* bits) const noexcept {
    if (!m_pHeader) return 0;
    if (width) *width = m_pHeader->biWidth;
    if (height) *height = m_pHeader->biHeight;
    if (bits) *bits = m_pHeader->biBitCount;
    return 1;
}

QelZRect QelZDIB::GetSizeRect(int32_t x, int32_t y) const noexcept {
    if (!m_pHeader) return QelZRect(x, y, x, y);
    return QelZRect(x, y, int32_t(int64_t(x) + GetWidth()), int32_t(int64_t(y) + GetLineCount()));
}

int32_t QelZDIB::GetHeaderSize(uint32_t flags) const noexcept {
    if (!m_pHeader) return -1;
    int64_t size = m_pHeader->biSize;
    if (flags & 1u) size += 4 * int64_t(m_lPaletteNum);
    if ((flags & 2u) && m_pHeader->biCompression == kCompressionBitFields) size += 12;
    return int32_t(size);
}

// ---------------------------------------------------------------------------------------------
// Palette, masks, resolution

tagQEL_WRGBQUAD QelZDIB::GetPalette(uint32_t index) const noexcept {
    tagQEL_WRGBQUAD q{0, 0, 0, 0};
    GetPalette(index, &q);
    return q;
}

uint8_t QelZDIB::GetPalette(uint32_t index, tagQEL_WRGBQUAD* out) const noexcept {
    if (!out || !m_pHeader || !m_pPalette || index >= uint32_t(m_lPaletteNum)) return 0;
    *out = m_pPalette[index];
    return 1;
}

uint8_t QelZDIB::SetPalette(uint32_t index, tagQEL_WRGBQUAD value) noexcept {
    if (!m_pHeader || !m_pPalette || index >= uint32_t(m_lPaletteNum)) return 0;
    m_pPalette[index] = value;
    return 1;
}

uint32_t QelZDIB::GetMask(uint32_t index) const noexcept { return m_pMask && index < 3 ? m_pMask[index] : 0; }

uint8_t QelZDIB::SetMask(uint32_t index, uint32_t value) noexcept {
    if (!m_pMask || index >= 3) return 0;
    m_pMask[index] = value;
    return 1;
}

uint8_t QelZDIB::SetDPI(uint32_t x, uint32_t y) noexcept {
    if (!m_pHeader) return 0;
    m_pHeader->biXPelsPerMeter = int32_t(DPItoDPM(x));
    m_pHeader->biYPelsPerMeter = int32_t(DPItoDPM(y));
    return 1;
}

uint8_t QelZDIB::GetDPI(uint32_t* x, uint32_t* y) const noexcept {
    if (!m_pHeader) return 0;
    if (x) *x = DPMtoDPI(uint32_t(m_pHeader->biXPelsPerMeter));
    if (y) *y = DPMtoDPI(uint32_t(m_pHeader->biYPelsPerMeter));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Other operations

uint8_t QelZDIB::Init4BytePadding(unsigned char value) noexcept {
    if (!m_pHeader || !m_pPixel || IsRLECompression(m_pHeader)) return 0;
    const int64_t used = (int64_t(m_pHeader->biBitCount) * m_pHeader->biWidth + 7) / 8;
    if (used >= m_lLineBytes) return 1;
    for (int32_t i = 0; i < m_pHeader->biHeight; ++i)
        std::memset(m_pPixel + int64_t(i) * m_lLineBytes + used, value, size_t(m_lLineBytes - used));
    return 1;
}

uint8_t QelZDIB::CopyEqual(const QelZDIB& other) {
    if (!m_pHeader || !other.m_pHeader || &other == this || !m_pPixel || !other.m_pPixel) return 0;
    if (GetWidth() != other.GetWidth() || GetHeight() != other.GetHeight() || GetBitCount() != other.GetBitCount())
        return 0;
    if (m_lMaskBytes != other.m_lMaskBytes || m_lPaletteNum != other.m_lPaletteNum) return 0;
    // Spare bytes travel only where they follow the rows in both blocks and fit in this one.
    const auto follows = [](const QelZDIB& d) {
        return d.m_pPixel == reinterpret_cast<const unsigned char*>(d.m_pPalette + d.m_lPaletteNum) &&
               d.m_lLineBytes == CalcLineBytes(d.GetWidth(), d.GetBitCount());
    };
    const uint32_t spare = other.m_ulSpareBytes;
    const bool withSpare = spare > 0 && follows(other) && follows(*this);
    if (withSpare) {
        const int64_t room = m_nOwnedBytes && m_pMemory == reinterpret_cast<unsigned char*>(m_pHeader)
                                 ? m_nOwnedBytes - int64_t(m_ulTotalBytes)
                                 : int64_t(m_ulSpareBytes);
        if (int64_t(spare) > room) return 0;
    }
    if (m_pMask) std::memcpy(m_pMask, other.m_pMask, 12);
    if (m_lPaletteNum) std::memcpy(m_pPalette, other.m_pPalette, 4 * size_t(m_lPaletteNum));
    const int32_t lines = GetLineCount();
    if (m_lLineBytes == other.m_lLineBytes) {
        std::memcpy(m_pPixel, other.m_pPixel, size_t(m_lImageBytes));
    } else {
        const size_t n = size_t(std::min(m_lLineBytes, other.m_lLineBytes));
        for (int32_t i = 0; i < lines; ++i)
            std::memcpy(m_pPixel + int64_t(i) * m_lLineBytes, other.m_pPixel + int64_t(i) * other.m_lLineBytes, n);
    }
    if (withSpare) {
        std::memcpy(m_pPixel + m_lImageBytes, other.m_pPixel + other.m_lImageBytes, spare);
        m_ulSpareBytes = spare;
    }
    return 1;
}

unsigned char* QelZDIB::GetLineAddress(int32_t row) const noexcept {
    if (!m_pHeader || !m_pPixel || row < 0) return nullptr;
    const int32_t lines = GetLineCount();
    if (row >= lines) return nullptr;
    const int64_t stored = m_pHeader->biHeight < 0 ? row : lines - 1 - row;
    return m_pPixel + stored * m_lLineBytes;
}

unsigned char* QelZDIB::GetPixelAddress(const _QELZPOINT& p) const noexcept {
    if (!m_pHeader || p.x < 0 || p.x >= m_pHeader->biWidth) return nullptr;
    unsigned char* row = GetLineAddress(p.y);
    return row ? row + int64_t(p.x) * m_pHeader->biBitCount / 8 : nullptr;
}
