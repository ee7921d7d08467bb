// QelZColorBlend: draws 32-bit pixels (bytes blue, green, red, alpha) over others through
// lookup tables. Three 65536-byte channel tables give the blended value of every (destination,
// source) pair (entry d x 256 + s); the alpha table turns a source alpha byte into a weight in
// units of 2^-23 (entry = opacity x 32897, full weight 8388735 = 255 x 32897, so that
// (v x o x 32897) >> 23 equals floor(v x o / 255) for every product up to 65025).
//
// The mode word: bits 0-7 the table formula, bit 11 (0x800) the per-pixel skin adjustment,
// bits 12-15 the application kind (0x1000 mix, 0x2000 fade source to black, 0x3000 fade
// inverted source to black, 0x4000 fade source to white, further kinds for dissolve and the
// display warnings). The exact mode 0x1000 is plain copying: callers copy pixels themselves.
//
// This blender carries the table kinds (mix and the three fades) and the over compositing of
// modes 0x1001 and 0x1002; the dissolve, threshold, key-colour and display kinds and the skin
// adjustment are not part of it, and the run form refuses them (false).
//
// The blend operations only read the blender: several threads may blend through one blender
// while nobody rebuilds it.
#pragma once

#include <cstdint>

#include "qelz/colour/QelZLookUpTable.h"
#include "qelz/runtime/QelZPixel.h"

class QelZColorBlend {
public:
    // Kinds (mode & 0xF000).
    static constexpr uint32_t kKindMix = 0x1000;
    static constexpr uint32_t kKindFadeBlack = 0x2000;
    static constexpr uint32_t kKindFadeInvertedBlack = 0x3000;
    static constexpr uint32_t kKindFadeWhite = 0x4000;
    static constexpr uint32_t kSkinBit = 0x800;
    // Full weight of the alpha table and the factor of one opacity step.
    static constexpr uint32_t kFullWeight = 8388735;
    static constexpr uint32_t kWeightStep = 32897;

    // Empty tables; the mode is 0 until Init.
    QelZColorBlend() = default;

    // Stores the mode and builds nothing. True.
    bool SetMode(uint32_t mode) {
        m_nMode = mode;
        return true;
    }
    // Stores the mode and, unless it is exactly 0x1000, builds channel table 0 for it (tables 1
    // and 2 borrow it), gives source range 0 256 bytes of 255 (source ranges 1, 2 and
    // destination ranges 1, 2 borrow them) and, when the alpha table is empty, the default
    // weights i x 32897. False only when memory runs out.
    bool Init(uint32_t mode);
    // Fills a 65536-byte table for the formula mode & 0xFF, limited by the destination range
    // (255 everywhere when null): entry c x 256 + a = floor((f x o + (255 - f) x c) / 255) with
    // f = dstRange[c]. Nothing happens with bit 0x800 or a table of another size.
    static void SetTable(QelZLookUpTable& table, uint32_t mode, const uint8_t* srcRange, const uint8_t* dstRange);
    // The blended value o(a, c) of a formula for source a and destination c.
    static uint8_t Formula(uint32_t formula, int32_t a, int32_t c);

    // Stores the mode; false with bit 0x800 (nothing else changes). Otherwise each channel
    // k = 0..2 keeps its given 256-byte range tables as its own (a missing or all-255 table means
    // no range and leaves the table empty), its table is built for the mode with its destination
    // range, and a table equal to an earlier channel's refers to that one. False only when
    // memory runs out.
    bool InitIndividualRange(uint32_t mode, const uint8_t* src0, const uint8_t* src1, const uint8_t* src2,
                             const uint8_t* dst0, const uint8_t* dst1, const uint8_t* dst2);

    // Weights: entry i = floor(i x opacity / 255) x 32897.
    bool InitAlphaLUT(uint8_t opacity);
    // kind 0 as above; kind 1 a step: opacity x 32897 above threshold, 0 up to it; other kinds
    // change no entry. True.
    bool InitAlphaLUT(uint32_t kind, uint8_t threshold, uint8_t opacity);
    // A copy of a 256-entry weight table; false for null.
    bool InitAlphaLUT(const QelZLookUpTable* table);
    // Empties the channel tables and the alpha table. True.
    bool End();

    // Table 0-2 (channels) or 3 (alpha), else null.
    const QelZLookUpTable* GetLUT(int32_t index) const noexcept;
    // Range tables of channels 0-2, else null.
    const QelZLookUpTable* GetSrcRange(int32_t index) const noexcept;
    const QelZLookUpTable* GetDstRange(int32_t index) const noexcept;
    uint32_t GetMode() const noexcept { return m_nMode; }
    // Mode exactly 0x1001 or 0x1002.
    bool CanBlendWithAlpha() const noexcept { return m_nMode == 0x1001 || m_nMode == 0x1002; }

    // Blends count source pixels into dst in place by the kind; the destination alpha stays.
    // False for null arrays, kinds this blender does not carry, or tables never built.
    bool Blend(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count, int32_t x, int32_t y) const;
    // Modes 0x1001 and 0x1002: the source composited over the destination, the weight of the
    // source alpha through the alpha table, divided by the fixed-point divisor (which can come
    // out one below the exact quotient). Any other mode: Blend(src, dst, count, 0, 0). False for
    // null arrays.
    bool BlendWithAlpha(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count) const;

protected:
    // Writable tables for blenders built on this one: channel tables 0-2 and the alpha table
    // (3); range tables 0-2. Null for other indices.
    QelZLookUpTable* GetLUTForModify(int32_t index) noexcept { return const_cast<QelZLookUpTable*>(GetLUT(index)); }
    QelZLookUpTable* GetSrcRangeForModify(int32_t index) noexcept {
        return const_cast<QelZLookUpTable*>(GetSrcRange(index));
    }
    QelZLookUpTable* GetDstRangeForModify(int32_t index) noexcept {
        return const_cast<QelZLookUpTable*>(GetDstRange(index));
    }

private:
    // Weight of an alpha byte (the table, or i x 32897 while it is empty).
    uint32_t Weight(uint8_t alpha) const noexcept;
    bool MakeDefaultAlpha();

    QelZLookUpTable m_LUT[3];
    QelZLookUpTable m_AlphaLUT;
    QelZLookUpTable m_SrcRange[3];
    QelZLookUpTable m_DstRange[3];
    uint32_t m_nMode = 0;
};
