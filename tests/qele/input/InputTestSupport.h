// Helpers of the input tests: a small storage input over a pattern file format of our own, and
// file helpers.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qele/input/QelEImageServerInputStorage.h"
#include "qele/node/QelEImageInfo.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"

namespace inputtest {

// "PTN1", width and height as 32-bit little-endian values, then rows of 4-byte BGRA pixels.
inline std::string MakePatternFile(int32_t width, int32_t height, uint32_t seed = 0) {
    std::string data = "PTN1";
    for (int32_t v : {width, height})
        for (int k = 0; k < 4; ++k) data.push_back(char(uint32_t(v) >> (8 * k)));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t k = 0; k < 4; ++k) data.push_back(char(uint8_t(x * 7 + y * 13 + k * 31 + int32_t(seed))));
    return data;
}

inline uint8_t PatternByte(int32_t x, int32_t y, int32_t k, uint32_t seed = 0) {
    return uint8_t(x * 7 + y * 13 + k * 31 + int32_t(seed));
}

// The storage input over pattern files, with switches that make its hooks fail.
class PatternInput : public QelEImageServerInputStorage {
public:
    ~PatternInput() override { Close(); }
    _OBJECT_TYPE GetObjectType() const override { return m_Type; }
    QelEImageServerInput* NewMySelf() const override { return new PatternInput; }

    _OBJECT_TYPE m_Type = QelEImageTypeDefine::OT_INPUT_STORAGE;
    int16_t m_FailOpen = 0;
    int32_t m_FailRow = -1;
    int16_t m_CloseStatus = 0;
    int32_t m_Opens = 0, m_Closes = 0, m_Lines = 0;
    QelZCacheManKey m_SetExtraKey;

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format, _QELZRECT* imageRect,
                         _QELZPIXEL64* min, _QELZPIXEL64* max, QelEImageInfo*) override {
        ++m_Opens;
        if (m_FailOpen) return m_FailOpen;
        if (requested != -2 && requested != 32) return -1;
        uint8_t head[12];
        m_Start = storage->GetMarker();
        if (QelZStorageTools::ReadStorage(storage, head, 12) != 0 || std::memcmp(head, "PTN1", 4) != 0) return -1;
        int32_t w = 0, h = 0;
        std::memcpy(&w, head + 4, 4);
        std::memcpy(&h, head + 8, 4);
        if (w <= 0 || h <= 0 || int64_t(w) * h * 4 + 12 > storage->GetLength() - m_Start) return -1;
        *format = 32;
        *imageRect = _QELZRECT{0, 0, w, h};
        *min = _QELZPIXEL64{0, 0, 0, 0};
        *max = _QELZPIXEL64{255, 255, 255, 255};
        m_ExtraKey = m_SetExtraKey;
        return 0;
    }
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64&, const _QELZPIXEL64&, int32_t y) override {
        if (y == m_FailRow) return -3;
        ++m_Lines;
        if (!out) return 0;
        const int32_t w = imageRect.right - imageRect.left;
        const int32_t n = (readRect.right - readRect.left) * 4;
        if (QelZStorageTools::SeekStorage(storage, m_Start + 12 + (y * w + readRect.left) * 4, QelZStorage::FROM_BEGIN))
            return -1;
        return QelZStorageTools::ReadStorage(storage, out, n);
    }
    int16_t CloseInternal() override {
        ++m_Closes;
        return m_CloseStatus;
    }

private:
    int32_t m_Start = 0;
};

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), std::streamsize(data.size()));
}

}  // namespace inputtest
