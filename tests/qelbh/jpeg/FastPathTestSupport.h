// Helpers of the fast-path tests: decoding bytes through Decompress2 into a bitmap or a tiled
// image at 1/1 to 1/8, and line by line through a read storage opened at a reduction.
#pragma once

#include <cstdint>
#include <vector>

#include "DecoderTestSupport.h"
#include "qelbh/jpeg/QelBHJYCbCr422Decoder.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

namespace fastpathtest {

using dcttest::Picture;

// The frame marker of the first frame header in a stream, 0 when none.
inline int FrameMarker(const std::vector<uint8_t>& b) {
    size_t i = 2;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xFF) return 0;
        const int m = b[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m;
        if (m == 0xDA || m == 0xD9) return 0;
        i += 2 + ((size_t(b[i + 2]) << 8) | b[i + 3]);
    }
    return 0;
}

// Pixels b, g, r of rows as a picture (grey: blue only).
inline void ToPicture(const uint8_t* base, int64_t stride, int bpp, int w, int h, bool grey, Picture* out) {
    out->width = w;
    out->height = h;
    out->channels = grey ? 1 : 3;
    out->pixels.clear();
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = base + y * stride;
        for (int x = 0; x < w; ++x, p += bpp) {
            if (grey) {
                out->pixels.push_back(p[0]);
            } else {
                out->pixels.push_back(p[2]);
                out->pixels.push_back(p[1]);
                out->pixels.push_back(p[0]);
            }
        }
    }
}

// A storage that hands out its bytes directly (the decoder then reads them in place), at the
// start.
inline void Fill(QelZStorageMemoryWrite& storage, const std::vector<uint8_t>& bytes) {
    int32_t n = int32_t(bytes.size());
    if (n) storage.Write(bytes.data(), n);
    storage.SetMarker(0, QelZStorage::FROM_BEGIN);
}

// Decompress2 at m_Scale 1 into a bitmap (3 bytes per pixel, rows as stored) at 1/scale; with
// direct, from a storage whose bytes the decoder reads in place.
inline bool DecodeDib(const std::vector<uint8_t>& bytes, int scale, int mode, Picture* out,
                      std::vector<uint8_t>* rows = nullptr, QELBHJIMAGEINFO* infoOut = nullptr,
                      QelZRect* update = nullptr, bool direct = false) {
    QelZStorageMemory memory(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
    QelZStorageMemoryWrite inPlace;
    if (direct) Fill(inPlace, bytes);
    QelZStorage& storage = direct ? static_cast<QelZStorage&>(inPlace) : static_cast<QelZStorage&>(memory);
    QelBHJpegReadStorage reader;
    if (!reader.Open(&storage, 1)) return false;
    if (direct && !reader.m_bShared) return false;
    QelZDIB dib;
    const bool ok = reader.Decompress2(mode, &dib, nullptr, scale, false);
    if (infoOut) *infoOut = reader.m_Info.image;
    if (update) *update = reader.GetUpdateRect();
    if (!ok) return false;
    const int w = reader.m_Info.image.outputWidth, h = reader.m_Info.image.outputHeight;
    if (dib.GetHeight() != -h || !dib.GetPixelPointer()) return false;
    ToPicture(dib.GetPixelPointer(), dib.GetLineBytes(), 3, w, h, reader.m_Info.image.componentCount == 1, out);
    if (rows) {
        rows->clear();
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = dib.GetPixelPointer() + int64_t(y) * dib.GetLineBytes();
            rows->insert(rows->end(), p, p + size_t(w) * 3);
        }
    }
    return true;
}

// Decompress2 at m_Scale 1 into a new tiled image of the section at 1/scale.
inline bool DecodeTccb(const std::vector<uint8_t>& bytes, int scale, int mode, QelZTccbSection* section,
                       Picture* out, QelZRect* update = nullptr) {
    QelZStorageMemory storage(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
    QelBHJpegReadStorage reader;
    if (!reader.Open(&storage, 1)) return false;
    QelZTccb* image = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    if (!image) return false;
    bool ok = reader.Decompress2(mode, nullptr, image, scale, false);
    if (update) *update = reader.GetUpdateRect();
    if (ok) {
        const int w = reader.m_Info.image.outputWidth, h = reader.m_Info.image.outputHeight;
        std::vector<uint8_t> bgrx(size_t(w) * size_t(h) * 4);
        ok = image->GetPixel(QelZRect(0, 0, w, h), QelZRect(0, 0, w, h), bgrx.data(), QelZPoint(w, h)) == 0;
        ToPicture(bgrx.data(), int64_t(w) * 4, 4, w, h, reader.m_Info.image.componentCount == 1, out);
        for (size_t i = 3; i < bgrx.size() && ok; i += 4) ok = bgrx[i] == 255;
    }
    image->DisposeMySelf();
    return ok;
}

// A read storage opened at a reduction, read with LRead: the rows (3 bytes per pixel) and the
// number of lines delivered.
inline bool DecodeLines(const std::vector<uint8_t>& bytes, int scale, std::vector<uint8_t>* rows, int* lines,
                        QELBHJIMAGEINFO* infoOut = nullptr, bool direct = false) {
    QelZStorageMemory memory(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
    QelZStorageMemoryWrite inPlace;
    if (direct) Fill(inPlace, bytes);
    QelZStorage& storage = direct ? static_cast<QelZStorage&>(inPlace) : static_cast<QelZStorage&>(memory);
    QelBHJpegReadStorage reader;
    *lines = 0;
    if (!reader.Open(&storage, scale)) return false;
    QELBHJIMAGEINFO info{};
    if (!reader.GetImageInfo(&info, false, nullptr, nullptr, nullptr)) return false;
    if (infoOut) *infoOut = info;
    const int w = info.outputWidth, h = info.outputHeight;
    rows->assign(size_t(w) * size_t(h) * 3, 0);
    for (int y = 0; y < h; ++y) {
        if (!reader.LRead(rows->data() + size_t(y) * size_t(w) * 3)) return false;
        ++*lines;
    }
    return !reader.LRead(nullptr);  // no line past the end
}

}  // namespace fastpathtest
