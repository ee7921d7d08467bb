// Helpers of the JPEG input tests: a JPEG input whose modes and line format a test switches,
// the codec's own line decoding at a factor, reading a node's rows, and pictures for djpeg
// comparisons.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qelbh/jpeg/DecoderTestSupport.h"
#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelbh/jpeg/QelBHJpegInfo.h"
#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qele/input/QelEImageServerInputJpeg.h"
#include "qelz/io/QelZStorageMemory.h"

namespace jpeginputtest {

// The file input with the switches only subclasses have, and lines in a chosen format.
class ModeInput : public QelEImageServerInputJpeg {
public:
    void SetModes(bool ycc16, bool whole) {
        m_bYCbCr16 = ycc16 ? 1 : 0;
        m_bWholeImageCache = whole ? 1 : 0;
    }
    // Lines of format (0: the node's) scaled to max (when set) instead of the node's maximum.
    _PIXEL_FORMAT m_AskFormat = 0;
    bool m_UseAskMax = false;
    _QELZPIXEL64 m_AskMax{0, 0, 0, 0};
    int32_t GetPixelBytes() const override {
        return m_AskFormat ? PixelFormat2PixelBytes(m_AskFormat) : QelEImageServerInputJpeg::GetPixelBytes();
    }
    // One image line straight through the line hook (the read's rectangle), as a format input
    // that drives the hook itself would.
    int16_t LineAt(void* out, int32_t y) {
        return GetLineInternal(GetStorage(), out, GetPixelFormat(), QelZRect(GetImageRect()), QelZRect(m_ReadRect),
                               GetPixelMinValue(), GetPixelMaxValue(), y);
    }
    int32_t DecoderLine() const { return m_nCurrentLine; }

protected:
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override {
        return QelEImageServerInputJpeg::GetLineInternal(storage, out, m_AskFormat ? m_AskFormat : format, imageRect,
                                                         readRect, min, m_UseAskMax ? m_AskMax : max, y);
    }
};

// The codec's own line decoding of bytes at a factor (the reader opened at the factor, lines
// through the DIB writer or the YCbCr16 writer at full size): rows of 3 (or 6) bytes per pixel.
inline bool CodecLines(const std::vector<uint8_t>& bytes, int32_t factor, bool ycc16, int32_t* w, int32_t* h,
                       std::vector<uint8_t>* rows, QELBHJIMAGEINFO* infoOut = nullptr) {
    QelZStorageMemory storage(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
    QelBHJpegReadStorage reader;
    if (!reader.Open(&storage, factor)) return false;
    QELBHJIMAGEINFO info{};
    if (!reader.GetImageInfo(&info, true, nullptr, nullptr, nullptr)) return false;
    if (infoOut) *infoOut = info;
    std::unique_ptr<QelBHJImageWriter> writer;
    try {
        if (ycc16)
            writer.reset(new QelBHJYCbCr16Writer(&info));
        else
            writer.reset(new QelBHJDIBWriter(&info, nullptr));
    } catch (...) {
        return false;
    }
    if (factor == 1) reader.Rewind();
    reader.m_pWriter = writer.get();
    const int32_t bpp = ycc16 ? 6 : 3;
    *w = info.outputWidth;
    *h = info.outputHeight;
    std::vector<uint8_t> line(size_t(std::max(info.width, info.outputWidth)) * size_t(bpp));
    rows->clear();
    for (int32_t y = 0; y < *h; ++y) {
        if (!reader.LRead(line.data())) return false;
        rows->insert(rows->end(), line.begin(), line.begin() + int64_t(*w) * bpp);
    }
    return true;
}

// The rows of rect (null: the image) of a node, bytes per pixel of the node; false on any
// failing status.
inline bool ReadRows(QelEImageServer& node, const _QELZRECT* rect, std::vector<uint8_t>* out,
                     QelZProgress* progress = nullptr) {
    if (node.OpenSequentialRead(rect, progress) != 0) return false;
    _QELZRECT img = node.GetImageRect();
    _QELZRECT r = rect ? *rect : img;
    r = _QELZRECT{std::max(r.left, img.left), std::max(r.top, img.top), std::min(r.right, img.right),
                  std::min(r.bottom, img.bottom)};
    out->clear();
    bool ok = true;
    if (r.right > r.left && r.bottom > r.top) {
        std::vector<uint8_t> row(size_t(r.right - r.left) * size_t(node.GetPixelBytes()));
        for (int32_t y = r.top; ok && y < r.bottom; ++y) {
            ok = node.GetLine(row.data()) == 0;
            out->insert(out->end(), row.begin(), row.end());
        }
    }
    node.CloseSequentialRead();
    return ok;
}

// 4-byte BGRA rows as an RGB picture.
inline dcttest::Picture FromBgra(const std::vector<uint8_t>& bgra, int32_t w, int32_t h) {
    dcttest::Picture p;
    p.width = w;
    p.height = h;
    p.channels = 3;
    p.pixels.reserve(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i + 4 <= bgra.size(); i += 4) {
        p.pixels.push_back(bgra[i + 2]);
        p.pixels.push_back(bgra[i + 1]);
        p.pixels.push_back(bgra[i]);
    }
    return p;
}

// 3-byte BGR rows widened to BGRA with alpha 255.
inline std::vector<uint8_t> BgrToBgra(const std::vector<uint8_t>& bgr) {
    std::vector<uint8_t> out;
    out.reserve(bgr.size() / 3 * 4);
    for (size_t i = 0; i + 3 <= bgr.size(); i += 3) {
        out.insert(out.end(), bgr.begin() + int64_t(i), bgr.begin() + int64_t(i) + 3);
        out.push_back(255);
    }
    return out;
}

// The pixels of rect out of whole rows of width w, bpp bytes per pixel.
inline std::vector<uint8_t> Window(const std::vector<uint8_t>& rows, int32_t w, int32_t bpp, const _QELZRECT& r) {
    std::vector<uint8_t> out;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const auto* s = rows.data() + (size_t(y) * size_t(w) + size_t(r.left)) * size_t(bpp);
        out.insert(out.end(), s, s + size_t(r.right - r.left) * size_t(bpp));
    }
    return out;
}

// A JPEG of a constant colour of any size, made by our encoder's peer (cjpeg) from a PPM.
inline std::vector<uint8_t> UniformJpeg(int32_t w, int32_t h, const std::string& scratch,
                                        const std::string& options = "") {
    dcttest::Picture p;
    p.width = w;
    p.height = h;
    p.channels = 3;
    p.pixels.resize(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(i % 3 == 0 ? 200 : i % 3 == 1 ? 120 : 40);
    return decodertest::Cjpeg(p, options, scratch);
}

}  // namespace jpeginputtest
