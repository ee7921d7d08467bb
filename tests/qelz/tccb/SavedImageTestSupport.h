// Helpers of the saved-image tests: patterned pixels of any size written and read through line
// access, records written into and read from container files, and a colour codec standing in
// for the engine's image compressor.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbSequential.h"
#include "TccbTestSupport.h"

namespace savedtest {

// Writes the pattern of seed over rect (pixels of any size).
inline void Fill(QelZTccb* image, const QelZRect& rect, uint32_t seed) {
    const int32_t ps = image->GetPixelSize();
    QelZTccbSequential* w = image->BeginSequentialAccess(rect, 1, 0, 0, QelZTccbSequential::kModeCopy, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const auto row = tccbtest::Pattern(rect.left, y, int32_t(rect.Width()), 1, seed, ps);
        ASSERT_EQ(w->SetLine(row.data()), 0);
    }
    int16_t st = -1;
    QelZTccb::EndSequentialAccess(w, &st);
    ASSERT_EQ(st, 0);
}

// The pixels of rect, row after row.
inline std::vector<unsigned char> Pixels(QelZTccb* image, const QelZRect& rect) {
    std::vector<unsigned char> out;
    QelZTccbSequential* r = image->BeginSequentialAccess(rect, 0, 0, 0, QelZTccbSequential::kModeCopy, nullptr, nullptr);
    if (!r) return out;
    const size_t rowBytes = size_t(rect.Width()) * size_t(image->GetPixelSize());
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const auto* line = static_cast<const unsigned char*>(r->GetLine());
        if (!line) break;
        out.insert(out.end(), line, line + rowBytes);
    }
    QelZTccb::EndSequentialAccess(r);
    return out;
}

// A container file with one entry of type 1.
class Container {
public:
    explicit Container(std::string path) : m_Path(std::move(path)), m_Spec(m_Path.c_str()) {}
    const std::string& path() const { return m_Path; }
    const QelZFileSpecify& spec() const { return m_Spec; }

    // Writes the entry through body (status of body, else of the container).
    template <class Body>
    int16_t Write(Body body) const {
        QelZFileFormat f;
        if (int16_t st = f.OpenForWrite(&m_Spec)) return st;
        int16_t st = f.BeginSession(1, 0);
        if (st == 0) st = body(f);
        const int16_t ended = f.EndSession();
        const int16_t closed = f.Close();
        return st != 0 ? st : ended != 0 ? ended : closed;
    }
    // Opens the file at the entry's payload and hands it to body.
    template <class Body>
    void Read(Body body) const {
        QelZFileFormat f;
        ASSERT_EQ(f.OpenForRead(&m_Spec), 0);
        ASSERT_EQ(f.ReadSessionHeader(nullptr, nullptr, nullptr), 0);
        body(f);
        f.Close();
    }

private:
    std::string m_Path;
    QelZFileSpecify m_Spec;
};

// Where the entry's payload begins in a container of one entry.
constexpr size_t kPayload = QelZFileFormat::kFileHeaderBytes + QelZFileFormat::kSessionHeaderBytes;

// A colour codec of 4-byte images standing in for the engine's: the compressed form is the
// rectangle's width and height and its blue, green, red bytes; the decoder writes those pixels
// at (x, y) with alpha kDecodedAlpha.
constexpr uint8_t kDecodedAlpha = 0x7F;

inline int16_t TestCompressor(QelZTccb* image, void** data, uint32_t* length, QelZImageFileIOLayerInfo*) {
    const QelZRect rect = image->GetValidRect();
    const std::vector<unsigned char> px = Pixels(image, rect);
    const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
    const size_t n = size_t(w) * size_t(h);
    if (px.size() != n * 4) return -1;
    auto* out = static_cast<unsigned char*>(::operator new(8 + 3 * n));
    std::memcpy(out, &w, 4);
    std::memcpy(out + 4, &h, 4);
    for (size_t i = 0; i < n; ++i) std::memcpy(out + 8 + 3 * i, &px[4 * i], 3);
    *data = out;
    *length = uint32_t(8 + 3 * n);
    return 0;
}

inline int16_t TestDecompressor(QelZTccb* image, const void* data, uint32_t length, int32_t x, int32_t y, uint8_t) {
    if (length < 8) return -2;
    const auto* in = static_cast<const unsigned char*>(data);
    int32_t w = 0, h = 0;
    std::memcpy(&w, in, 4);
    std::memcpy(&h, in + 4, 4);
    if (w <= 0 || h <= 0 || uint64_t(length) != 8 + 3ull * uint64_t(w) * uint64_t(h)) return -2;
    QelZTccbSequential* s =
        image->BeginSequentialAccess(QelZRect(x, y, x + w, y + h), 1, 0, 0, QelZTccbSequential::kModeCopy, nullptr, nullptr);
    if (!s) return -2;
    std::vector<unsigned char> row(size_t(w) * 4);
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
            std::memcpy(&row[4 * size_t(i)], in + 8 + 3 * (size_t(j) * size_t(w) + size_t(i)), 3);
            row[4 * size_t(i) + 3] = kDecodedAlpha;
        }
        s->SetLine(row.data());
    }
    int16_t st = 0;
    QelZTccb::EndSequentialAccess(s, &st);
    return st;
}

}  // namespace savedtest
