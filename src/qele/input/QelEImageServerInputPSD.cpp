#include "qele/input/QelEImageServerInputPSD.h"

#include <algorithm>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/layer/QelZPSFile.h"

namespace {

constexpr int32_t kMaxLineChannels = 5;

// The bytes a PackBits line unpacks to; -1 when a literal run is cut short.
int64_t PackBitsLength(const uint8_t* src, int32_t size) {
    int64_t total = 0;
    int32_t i = 0;
    while (i + 1 < size) {
        const int32_t h = int8_t(src[i++]);
        if (h >= 0) {
            if (size - i < h + 1) return -1;
            total += h + 1;
            i += h + 1;
        } else {
            total += 1 - h;
            ++i;
        }
    }
    return total;
}

// Frees the channel lines read so far.
struct Lines {
    uint8_t* line[kMaxLineChannels] = {};
    ~Lines() {
        for (uint8_t* p : line) delete[] p;
    }
};

}  // namespace

QelEImageServerInputPSD::QelEImageServerInputPSD() : m_pPSFile(new (std::nothrow) QelZPSFile()) {}

QelEImageServerInputPSD::~QelEImageServerInputPSD() {
    // The hooks are this class's: the node is closed here, before the base goes.
    Close();
}

QelEImageServerInput* QelEImageServerInputPSD::NewMySelf() const {
    return new (std::nothrow) QelEImageServerInputPSD();
}

int16_t QelEImageServerInputPSD::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                              _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                              QelEImageInfo* info) {
    if (!m_pPSFile) m_pPSFile.reset(new (std::nothrow) QelZPSFile());
    if (!m_pPSFile || !storage) return -1;
    const int16_t st = m_pPSFile->Read(storage);
    if (st != 0) return st;

    const uint16_t depth = m_pPSFile->Depth();
    if (requested != QelEImageTypeDefine::PF_DEFAULT &&
        !(requested == QelEImageTypeDefine::PF_BGRA32 && depth == 8) &&
        !(requested == QelEImageTypeDefine::PF_BGRA64 && depth == 16))
        return -1;
    const int32_t width = m_pPSFile->ImageWidth(), height = m_pPSFile->ImageHeight();
    if (width < 1 || height < 1) return -1;
    // Two 8-bit channels (grey with alpha, say) are neither grey nor three colours.
    const uint16_t channels = m_pPSFile->NumberOfChannel();
    if (depth == 8 && channels == 2) return -1;

    const uint16_t top = depth == 8 ? 255 : 65535;
    if (format) *format = depth == 8 ? QelEImageTypeDefine::PF_BGRA32 : QelEImageTypeDefine::PF_BGRA64;
    if (imageRect) *imageRect = _QELZRECT{0, 0, width, height};
    if (min) *min = _QELZPIXEL64{0, 0, 0, 0};
    if (max) *max = _QELZPIXEL64{top, top, top, top};

    if (!m_pExif) QelEImageServer::SetTiffExif(nullptr);
    if (QelZIptcRecord* iptc = m_pPSFile->GetIptcRecord()) {
        if (m_pExif) m_pExif->SetIPTCRecord(iptc);
        delete iptc;
    }
    if (info) {
        if (m_pExif) info->SetTiffExif(m_pExif);
        info->SetPixelFormatII(25);
    }
    return 0;
}

int16_t QelEImageServerInputPSD::ReadChannelLine(QelZStorage* storage, int32_t channel, int32_t y, uint8_t*& out) {
    out = nullptr;
    if (m_pPSFile->Compression() != 1) return m_pPSFile->ReadLine(storage, channel, y, out);
    // A packed line must fill the line exactly: a short or overlong one is damaged data.
    uint8_t* packed = nullptr;
    const int16_t st = m_pPSFile->ReadLineRaw(storage, channel, y, packed);
    const QelZPSImageRowOffset* e = m_pPSFile->RowOffset(channel, y);
    if (st != 0) return st;
    std::unique_ptr<uint8_t[]> hold(packed);
    const int64_t rowBytes = int64_t(m_pPSFile->ImageWidth()) * (m_pPSFile->Depth() / 8);
    if (!e || rowBytes <= 0 || rowBytes > INT32_MAX || PackBitsLength(packed, e->RowBytes()) != rowBytes) return -1;
    uint8_t* line = new (std::nothrow) uint8_t[size_t(rowBytes)];
    if (!line) return -1;
    if (QelZPSFile::UnpackBits(line, int32_t(rowBytes), packed, e->RowBytes()) != rowBytes) {
        delete[] line;
        return -1;
    }
    out = line;
    return 0;
}

int16_t QelEImageServerInputPSD::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format,
                                                 const QelZRect& imageRect, const QelZRect& readRect,
                                                 const _QELZPIXEL64&, const _QELZPIXEL64& max, int32_t y) {
    if (!m_pPSFile || !storage || !out) return -1;
    const int32_t width = m_pPSFile->ImageWidth();
    const int32_t left = readRect.left, right = readRect.right;
    if (right <= left) return 0;
    if (left < 0 || right > width || y < 0 || y >= m_pPSFile->ImageHeight()) return -1;
    (void)imageRect;
    const int32_t channels = m_pPSFile->NumberOfChannel();

    if (format == QelEImageTypeDefine::PF_BGRA32) {
        if (m_pPSFile->Depth() != 8) return -1;
        const int32_t count = std::min(channels, kMaxLineChannels);
        if (count < 1) return -1;
        Lines lines;
        for (int32_t c = 0; c < count; ++c) {
            const int16_t st = ReadChannelLine(storage, c, y, lines.line[c]);
            if (st != 0) return st;
        }
        const uint8_t alpha = uint8_t(max.a > 255 ? 255 : max.a);
        uint8_t* o = static_cast<uint8_t*>(out);
        if (m_pPSFile->ColorMode() == 4 && count >= 4) {
            // CMYK samples are stored inverted: 255 is no ink.
            const uint8_t *C = lines.line[0], *M = lines.line[1], *Y = lines.line[2], *K = lines.line[3];
            for (int32_t x = left; x < right; ++x, o += 4) {
                o[0] = uint8_t(std::max(0, Y[x] + K[x] - 255));
                o[1] = uint8_t(std::max(0, M[x] + K[x] - 255));
                o[2] = uint8_t(std::max(0, C[x] + K[x] - 255));
                o[3] = alpha;
            }
        } else if (count == 1) {
            const uint8_t* g = lines.line[0];
            for (int32_t x = left; x < right; ++x, o += 4) {
                o[0] = o[1] = o[2] = g[x];
                o[3] = alpha;
            }
        } else {
            if (count < 3) return -1;
            const uint8_t *R = lines.line[0], *G = lines.line[1], *B = lines.line[2];
            for (int32_t x = left; x < right; ++x, o += 4) {
                o[0] = B[x], o[1] = G[x], o[2] = R[x], o[3] = alpha;
            }
        }
        return 0;
    }

    if (format == QelEImageTypeDefine::PF_BGRA64) {
        if (m_pPSFile->ColorMode() != 3 || channels != 3) return -2;
        if (m_pPSFile->Depth() != 16) return -1;
        Lines lines;
        for (int32_t c = 0; c < 3; ++c) {
            const int16_t st = ReadChannelLine(storage, c, y, lines.line[c]);
            if (st != 0) return st;
        }
        uint16_t* o = static_cast<uint16_t*>(out);
        const uint8_t *R = lines.line[0], *G = lines.line[1], *B = lines.line[2];
        for (int32_t x = left; x < right; ++x, o += 4) {
            o[0] = uint16_t(B[2 * x] << 8 | B[2 * x + 1]);
            o[1] = uint16_t(G[2 * x] << 8 | G[2 * x + 1]);
            o[2] = uint16_t(R[2 * x] << 8 | R[2 * x + 1]);
            o[3] = max.a;
        }
        return 0;
    }
    return -1;
}

int16_t QelEImageServerInputPSD::CloseInternal() {
    m_pPSFile.reset();
    return 0;
}
