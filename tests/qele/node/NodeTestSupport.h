// Helpers of the image node tests: a tiled-image store whose images the engine's create hook
// makes, a render-bitmap hook, a node serving computed rows of any pixel size, and a progress
// object whose cancel a test switches on, access regions from polygon points and a scope that
// switches access regions on.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/QelEImageBasicFunctions.h"
#include "qele/node/QelEImageServer.h"
#include "qele/node/QelERegion.h"
#include "qelz/geometry/QelZPolygon2.h"
#include "qelz/render/QelZBSBitmap.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/TccbTestSupport.h"

namespace nodetest {

// The byte k of pixel (x, y) of a computed image.
inline uint8_t ByteAt(int32_t x, int32_t y, int32_t k, uint32_t seed = 0) {
    uint32_t v = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ uint32_t(k) * 0xC2B2AE3Du ^ seed * 0x27D4EB2Fu;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 13;
    return uint8_t(v);
}

// The row y, columns [left, right), of a computed image of bytes-per-pixel pixels.
inline std::vector<uint8_t> RowAt(int32_t left, int32_t right, int32_t y, int32_t bytes, uint32_t seed = 0) {
    std::vector<uint8_t> row;
    for (int32_t x = left; x < right; ++x)
        for (int32_t k = 0; k < bytes; ++k) row.push_back(ByteAt(x, y, k, seed));
    return row;
}

// 6-byte pixels widened to 8 bytes, the fourth component 0xFFFF (the maximum's), as a tiled
// read delivers a 48-bit source.
inline std::vector<uint8_t> Widen48To64(const std::vector<uint8_t>& px) {
    std::vector<uint8_t> wide;
    for (size_t i = 0; i + 6 <= px.size(); i += 6) {
        wide.insert(wide.end(), px.begin() + long(i), px.begin() + long(i) + 6);
        wide.push_back(0xFF);
        wide.push_back(0xFF);
    }
    return wide;
}

// A progress whose cancel the test switches.
class FlagProgress : public QelZProgress {
public:
    uint8_t IsCancel() override { return cancel.load() ? 1 : 0; }
    std::atomic<bool> cancel{false};
};

// A node serving computed rows. It can fail or switch a progress's cancel after some rows.
class PatternNode : public QelEImageServer {
public:
    PatternNode(_PIXEL_FORMAT format, const _QELZRECT& rect) : m_Format(format), m_Rect(rect) {
        m_Bytes = QelEImageBasicFunctions::PixelFormat2PixelBytes(format);
        const uint16_t top = m_Bytes == 3 || m_Bytes == 4 ? 255 : 65535;
        m_Max = _QELZPIXEL64{top, top, top, top};
    }
    _OBJECT_TYPE GetObjectType() const override { return m_Type; }
    _QELZRECT GetImageRect() const override { return m_Rect; }
    _PIXEL_FORMAT GetPixelFormat() const override { return m_Format; }
    int32_t GetPixelBits() const override { return m_Bytes * 8; }
    int32_t GetPixelBytes() const override { return m_Bytes; }
    _QELZPIXEL64 GetPixelMinValue() const override { return m_Min; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return m_Max; }
    const int32_t* GetPyramidAbility() const override {
        return m_pAbility ? m_pAbility : QelEImageServer::GetPyramidAbility();
    }

    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress*) override {
        if (m_FailOpen) return m_FailOpen;
        m_Read = CalcDefaultRect(rect, 0);
        m_Y = m_Read.top;
        ++m_Opens;
        m_Requests.push_back(m_Read);
        return 0;
    }
    int16_t GetLine(void* buffer) override {
        if (m_Y - m_Read.top == m_FailRow) return m_FailStatus;
        if (buffer) {
            const std::vector<uint8_t> row = RowAt(m_Read.left, m_Read.right, m_Y, m_Bytes, m_Seed);
            std::memcpy(buffer, row.data(), row.size());
        }
        ++m_Y;
        ++m_Lines;
        if (m_pCancel && m_Y - m_Read.top == m_CancelAfter) m_pCancel->cancel = true;
        return 0;
    }
    int16_t CloseSequentialRead() override {
        ++m_Closes;
        return 0;
    }

    _OBJECT_TYPE m_Type = 6010;
    _PIXEL_FORMAT m_Format;
    int32_t m_Bytes;
    _QELZRECT m_Rect;
    _QELZPIXEL64 m_Min{0, 0, 0, 0};
    _QELZPIXEL64 m_Max;
    const int32_t* m_pAbility = nullptr;
    uint32_t m_Seed = 0;
    int16_t m_FailOpen = 0;
    int32_t m_FailRow = -1;
    int16_t m_FailStatus = -1;
    FlagProgress* m_pCancel = nullptr;
    int32_t m_CancelAfter = -1;
    _QELZRECT m_Read{0, 0, 0, 0};
    int32_t m_Y = 0;
    int32_t m_Opens = 0, m_Closes = 0, m_Lines = 0;
    std::vector<_QELZRECT> m_Requests;
};

// A node serving the given pixels: m_Pixels holds the rows of its image rectangle, top to
// bottom, each (right - left) pixels of the format's size.
class DataNode : public PatternNode {
public:
    DataNode(_PIXEL_FORMAT format, const _QELZRECT& rect, std::vector<uint8_t> pixels)
        : PatternNode(format, rect), m_Pixels(std::move(pixels)) {}
    int16_t GetLine(void* buffer) override {
        if (m_Y - m_Read.top == m_FailRow) return m_FailStatus;
        if (buffer) {
            const size_t rowBytes = size_t(m_Rect.right - m_Rect.left) * size_t(m_Bytes);
            const size_t at = size_t(m_Y - m_Rect.top) * rowBytes + size_t(m_Read.left - m_Rect.left) * size_t(m_Bytes);
            std::memcpy(buffer, m_Pixels.data() + at, size_t(m_Read.right - m_Read.left) * size_t(m_Bytes));
        }
        ++m_Y;
        ++m_Lines;
        return 0;
    }
    std::vector<uint8_t> m_Pixels;
};

// The store behind the engine's create-image hook, and the render-bitmap hook, for the life of
// a test.
class NodeFixture : public tccbtest::StoreFixture {
protected:
    void SetUp() override {
        tccbtest::StoreFixture::SetUp();
        m_Saved = QelE::ms_invokeFunctions;
        ms_Section = section;
        QelEInvokeFunctions f = m_Saved;
        f.m_pfnCreateTccb = [](int32_t size, const void* pattern, int32_t length) -> QelZTccb* {
            return ms_Section ? ms_Section->CreateTccb(size, pattern, length, -1, 0, nullptr, -1) : nullptr;
        };
        f.m_pfnCreateBSBitmap = [](QelZTccb* image) -> QelZBSBitmap* { return new QelZBSBitmap(image); };
        QelE::SetInvokeFunctions(f);
        // Nodes made from here on carry a default image information record.
        QelE::SetImageInfoPrototype(nullptr);
    }
    void TearDown() override {
        QelE::SetInvokeFunctions(m_Saved);
        ms_Section = nullptr;
    }

    // The pixels of rect of an image, row by row.
    static std::vector<uint8_t> Pixels(QelZTccb* image, const _QELZRECT& rect) {
        std::vector<uint8_t> out;
        const int32_t ps = image->GetPixelSize();
        const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
        if ((ps == 4 || ps == 8) && w > 0 && h > 0) {
            out.resize(size_t(w) * size_t(h) * size_t(ps));
            EXPECT_EQ(image->GetPixel(rect, QelZRect(0, 0, w, h), out.data(), QelZPoint(w, h)), 0);
            return out;
        }
        std::vector<uint8_t> px(size_t(ps > 0 ? ps : 1));
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x) {
                image->GetPixel(x, y, px.data());
                out.insert(out.end(), px.begin(), px.begin() + ps);
            }
        return out;
    }
    // The computed pixels of rect as the node delivers them.
    static std::vector<uint8_t> Expected(const _QELZRECT& rect, int32_t bytes, uint32_t seed = 0) {
        std::vector<uint8_t> out;
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            const std::vector<uint8_t> row = RowAt(rect.left, rect.right, y, bytes, seed);
            out.insert(out.end(), row.begin(), row.end());
        }
        return out;
    }

    QelEInvokeFunctions m_Saved;
    static inline QelZTccbSection* ms_Section = nullptr;
};

// An access region from the polygon's points.
inline QelERegion Region(std::initializer_list<_QELZVECTOR2> pts) {
    QelZPolygon2 p;
    for (const auto& v : pts) p.InsBottom(v);
    return QelERegion(p);
}

// Access regions switched on for the life of the object.
struct RegionSwitch {
    RegionSwitch() : saved(QelZGlobalFlags::m_bSupportQelERegion) { QelZGlobalFlags::m_bSupportQelERegion = true; }
    ~RegionSwitch() { QelZGlobalFlags::m_bSupportQelERegion = saved; }
    bool saved;
};

}  // namespace nodetest
