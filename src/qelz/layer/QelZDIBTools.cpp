#include "qelz/layer/QelZDIBTools.h"

#include <cstring>

#include "qelz/io/QelZEndian.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/runtime/QelZBuffer.h"

namespace {

using LE = QelZEndianLittle;

constexpr int64_t kFileHeaderBytes = 14;
constexpr int64_t kCoreHeaderBytes = 12;
constexpr int64_t kMaskOffset = kFileHeaderBytes + 40;  // masks follow the first 40 header bytes
// An RLE image may not claim more than this many image bytes per byte of encoded data.
constexpr int64_t kMaxRLEExpansion = 256;

bool IsInfoHeaderSize(uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// The fewest whole bytes that hold a row.
int64_t PackedLineBytes(int64_t width, int32_t bits) {
    switch (bits) {
    case 1: return (width + 7) / 8;
    case 4: return (width + 1) / 2;
    default: return width * bits / 8;
    }
}

}  // namespace

int16_t QelZDIBTools::ReadBMP(QelZDIB& dib, QelZStorage& stream) {
    const int32_t length = stream.GetLength();
    const int32_t marker = stream.GetMarker();
    // The bytes from the position to the end.
    const int32_t wanted = (marker > 0 && marker <= length) ? length - marker : length;
    if (wanted <= 0) return kErrMalformed;
    QelZBuffer<unsigned char> buffer;
    unsigned char* const b = buffer.New(wanted);
    if (!b) return kErrNoMemory;
    int32_t count = wanted;
    if (const int16_t status = stream.Read(b, count)) return status;
    const int64_t n = count < 0 ? 0 : count;

    // ---- Everything the file announces is checked before the bitmap is touched ----
    if (n < kFileHeaderBytes + 4 || b[0] != 'B' || b[1] != 'M') return kErrMalformed;
    const int64_t offBits = LE::GetDWORD(b + 10);
    const uint32_t headerSize = LE::GetDWORD(b + 14);
    const bool info = IsInfoHeaderSize(headerSize);
    if (!info && headerSize != kCoreHeaderBytes) return kErrMalformed;
    if (kFileHeaderBytes + headerSize > n) return kErrMalformed;

    int32_t width, height, bits;
    uint32_t compression = QelZDIB::kCompressionRGB, colorsUsed = 0;
    if (info) {
        width = int32_t(LE::GetDWORD(b + 18));
        height = int32_t(LE::GetDWORD(b + 22));
        bits = LE::GetWORD(b + 28);
        compression = LE::GetDWORD(b + 30);
        colorsUsed = LE::GetDWORD(b + 46);
        if (colorsUsed == 0x00FFFFFFu) colorsUsed = 0;
    } else {
        width = LE::GetWORD(b + 18);
        height = LE::GetWORD(b + 20);
        bits = LE::GetWORD(b + 24);
    }
    // What a bitmap cannot be made with.
    if (QelZDIB::CalcPaletteNum(bits) < 0 || (bits & QelZDIB::kNoMasks) || width < 1 || height == 0 ||
        height == INT32_MIN)
        return kErrNoMemory;
    if (bits == 64) return kErrMalformed;  // a bitmap depth, not a BMP one
    const int32_t paletteNum =
        info ? QelZDIB::CheckPaletteNum(bits, colorsUsed) : QelZDIB::CalcPaletteNum(bits);
    if (paletteNum < 0) return kErrMalformed;
    const bool bitFields = info && compression == QelZDIB::kCompressionBitFields && (bits == 16 || bits == 32);
    if (bitFields && kMaskOffset + 12 > n) return kErrMalformed;
    const int64_t paletteAt = kFileHeaderBytes + headerSize;
    const int64_t entryBytes = info ? 4 : 3;
    if (paletteAt + entryBytes * paletteNum > n) return kErrMalformed;

    const int64_t lines = height < 0 ? -int64_t(height) : height;
    const int64_t aligned = QelZDIB::CalcLineBytes(width, bits);
    const int64_t packed = PackedLineBytes(width, bits);
    const bool rle = info && (compression == QelZDIB::kCompressionRLE8 || compression == QelZDIB::kCompressionRLE4);
    int64_t lineBytes = aligned;
    if (rle) {
        if (bits != 4 && bits != 8) return kErrDecode;
        if (height < 0) return kErrMalformed;  // top-down RLE images are not taken
        if (offBits >= n || lines * aligned > kMaxRLEExpansion * (n - offBits)) return kErrMalformed;
    } else if (packed > n) {
        return kErrMalformed;  // not one row fits (and the products below stay in range)
    } else if (offBits + lines * aligned > n) {
        if (offBits + lines * packed != n) return kErrMalformed;
        lineBytes = packed;
    }

    // ---- The bitmap ----
    // A 32-bit file without bit fields holds plain rows: so does the bitmap.
    const int32_t createBits = (bits == 32 && !bitFields) ? (32 | QelZDIB::kNoMasks) : bits;
    if (!dib.Create(width, height, createBits)) return kErrNoMemory;
    if (bits == 16 || bitFields) {
        if (bitFields) {
            for (uint32_t k = 0; k < 3; ++k) dib.SetMask(k, LE::GetDWORD(b + kMaskOffset + 4 * k));
        } else if (bits == 16) {
            // 16-bit rows without bit fields are 5-5-5.
            dib.SetMask(0, 0x7C00u);
            dib.SetMask(1, 0x03E0u);
            dib.SetMask(2, 0x001Fu);
        }
        dib.Handle(dib.GetHeader());  // derive the channel shifts from the masks taken
    }
    for (int32_t i = 0; i < paletteNum; ++i) {
        const unsigned char* e = b + paletteAt + entryBytes * i;
        dib.SetPalette(uint32_t(i), tagQEL_WRGBQUAD{e[0], e[1], e[2], 0});
    }

    if (rle) {
        // Decoded into the bitmap's own layout: a source header that is the bitmap's with the
        // file's compression, followed by the bitmap's palette.
        const int64_t sourceBytes = 40 + 4 * int64_t(dib.GetPaletteNum());
        QelZBuffer<unsigned char> source;
        if (!source.New(int32_t(sourceBytes))) return kErrNoMemory;
        std::memcpy(source.GetData(), dib.GetHeader(), size_t(sourceBytes));
        auto* sourceHeader = reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(source.GetData());
        sourceHeader->biCompression = compression;
        if (!QelZDIB::DecodeRLE(sourceHeader, dib.GetHeader(), b + offBits, n - offBits, dib.GetTotalBytes()))
            return kErrDecode;
        dib.Handle(dib.GetHeader());
        return 0;
    }
    if (lineBytes != aligned) dib.SetLineBytes(uint32_t(lineBytes));
    std::memcpy(dib.GetPixelPointer(), b + offBits, size_t(dib.GetImageBytes()));
    return 0;
}

int16_t QelZDIBTools::WriteBMP(const QelZDIB& dib, QelZStorage& stream) {
    if (!dib.IsAlive() || !dib.GetPixelPointer()) return kErrNoImage;
    // A private copy with rows of the natural size: the byte-order conversion never reaches the
    // caller's bitmap, and the rows written are the ones the header describes.
    QelZDIB copy;
    if (!copy.Create(dib)) return kErrNoMemory;
    const uint32_t total = copy.GetTotalBytes();
    const int32_t withPalette = copy.GetHeaderSize(1), withMasks = copy.GetHeaderSize(2);
    const int64_t offBits = kFileHeaderBytes + (withPalette > withMasks ? withPalette : withMasks);

    unsigned char header[kFileHeaderBytes] = {'B', 'M'};
    LE::Set(header + 2, uint32_t(total + kFileHeaderBytes));
    LE::Set(header + 6, uint16_t(0));
    LE::Set(header + 8, uint16_t(0));
    LE::Set(header + 10, uint32_t(offBits));
    int32_t count = int32_t(kFileHeaderBytes);
    if (const int16_t status = stream.Write(header, count)) return status;
    if (count != kFileHeaderBytes) return QelZStorage::kErrWrite;
    ConvertEndian(copy.GetHeader());
    count = int32_t(total);
    const int16_t status = stream.Write(copy.GetHeader(), count);
    if (status == 0 && count != int32_t(total)) return QelZStorage::kErrWrite;
    return status;
}

void QelZDIBTools::ConvertEndian(tagQEL_WBITMAPINFOHEADER* h) noexcept {
    if (!h) return;
    // Each field's host value stored back least significant byte first.
    auto put32 = [](void* field) {
        uint32_t v;
        std::memcpy(&v, field, 4);
        LE::Set(field, v);
    };
    auto put16 = [](void* field) {
        uint16_t v;
        std::memcpy(&v, field, 2);
        LE::Set(field, v);
    };
    put32(&h->biSize);
    put32(&h->biWidth);
    put32(&h->biHeight);
    put16(&h->biPlanes);
    put16(&h->biBitCount);
    put32(&h->biCompression);
    put32(&h->biSizeImage);
    put32(&h->biXPelsPerMeter);
    put32(&h->biYPelsPerMeter);
    put32(&h->biClrUsed);
    put32(&h->biClrImportant);
}
