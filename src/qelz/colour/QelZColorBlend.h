// QelZColorBlend: draws 32-bit pixels (bytes blue, green, red, alpha) over others through
// lookup tables. Three 65536-byte channel tables give the blended value of every (destination,
// source) pair (entry d x 256 + s); the alpha table turns a source alpha byte into a weight in
// units of 2^-23 (256 entries of 32 bits, entry = opacity x 32897, full weight 8388735 =
// 255 x 32897, so that (v x o x 32897) >> 23 equals floor(v x o / 255) for every product up to
// 65025). Per-channel destination ranges limit a formula by destination value; source ranges
// are kept and stored but no formula reads them.
//
// The mode word: bits 0-7 the table formula, bit 11 (0x800) the per-pixel skin adjustment
// instead of tables (with formula 1), bits 12-15 the application kind, bit 16 (0x10000) the
// trimming rectangle of the display kinds. Kinds: 0x1000 mix, 0x2000 fade source to black,
// 0x3000 fade inverted source to black, 0x4000 fade source to white, 0x5000 dissolve, 0x6000
// threshold inversion, 0x7000 key colours, 0x8000 clip-warning display, 0x9000 display copy. The
// exact mode 0x1000 is plain copying: callers copy pixels themselves and Init builds nothing.
//
// Tables are shared by ownership (QelZLookUpTable): channel tables 1 and 2 borrow table 0 when
// they are equal, ranges borrow equal ranges, and another blender may borrow this one's tables
// through GetLUTForModify; a borrower keeps the bytes alive and follows its lender.
//
// A blend through channel tables that were never built (a fresh blender, or one given the plain
// mode only) fails and writes no pixel; an alpha table never built reads as the default weights
// i x 32897, so over compositing and the display kinds need no tables. The dissolve draws from a generator of the blender's own,
// seeded by SetDissolveSeed: in the run forms the draw of a pixel depends on the seed and the
// pixel's position (x + i, y) only, so a blend gives the same pixels on every run and however the
// rows are split between threads.
//
// The blend operations only read the blender: several threads may blend through one blender
// while nobody rebuilds it. Building (Init, InitIndividualRange, SetLUT, Copy, InitAlphaLUT,
// SetSkinWhiteness, SetDissolveSeed, the setters) must not overlap a blend through it.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/colour/QelZLookUpTable.h"
#include "qelz/runtime/QelZPixel.h"

class QelZFileFormat;

// Skin curves: 256 entries, each clamped to 0..255, running from (0, offset) through
// (n, n + offset) to (255, 255 + offset) with n = clamp(pivot + offset), each side bent by the
// exponent shape / 50 + 1 (shapes below -50 count as -50). MakeUpTblS is MakeUpTblV with the
// shape as offset.
void MakeUpTblV(int32_t* table, int32_t pivot, int32_t shape, int32_t offset);
void MakeUpTblS(int32_t* table, int32_t pivot, int32_t shape);

class QelZColorBlend {
public:
    // Kinds (mode & 0xF000) and mode bits.
    static constexpr uint32_t kKindMix = 0x1000;
    static constexpr uint32_t kKindFadeBlack = 0x2000;
    static constexpr uint32_t kKindFadeInvertedBlack = 0x3000;
    static constexpr uint32_t kKindFadeWhite = 0x4000;
    static constexpr uint32_t kKindDissolve = 0x5000;
    static constexpr uint32_t kKindThreshold = 0x6000;
    static constexpr uint32_t kKindKeyColours = 0x7000;
    static constexpr uint32_t kKindClipWarning = 0x8000;
    static constexpr uint32_t kKindDisplayCopy = 0x9000;
    static constexpr uint32_t kSkinBit = 0x800;
    static constexpr uint32_t kTrimmingBit = 0x10000;
    // Full weight of the alpha table and the factor of one opacity step.
    static constexpr uint32_t kFullWeight = 8388735;
    static constexpr uint32_t kWeightStep = 32897;
    // Lengths of a channel table and of the alpha table.
    static constexpr uint32_t kChannelTableBytes = 65536;
    static constexpr uint32_t kAlphaTableBytes = 1024;
    // Bytes of the stored record: the mode and six ranges of 256 bytes.
    static constexpr uint32_t kRecordBytes = 4 + 6 * 256;
    // The skin whiteness while unset.
    static constexpr int32_t kWhitenessUnset = INT32_MIN;

    // ---- Warning and key-colour settings, written by the callers directly ----
    uint8_t m_OverThreshold[3] = {255, 255, 255};  // per channel, upper limits of the warnings
    _QELZPIXEL32 m_OverColor = {255, 255, 255, 255};
    _QELZPIXEL32 m_UnderColor = {255, 255, 255, 255};
    uint8_t m_UnderThreshold = 0;      // lower limit of the warnings, all channels
    uint8_t m_SecondaryWarning = 0;    // shows the second group of flags in the clip warning
    uint8_t m_OverTest = 1;            // key colours: test the over thresholds
    uint8_t m_UnderTest = 1;           // key colours: test the under threshold
    uint8_t m_OverTestAnyChannel = 1;  // 1: one channel over its limit suffices; 0: all three
    uint8_t m_UnderTestAnyChannel = 1;
    uint8_t m_BandTest = 0;            // key colours: test the band
    uint8_t m_BandLower[3] = {255, 255, 255};
    uint8_t m_BandUpper[3] = {255, 255, 255};
    _QELZPIXEL32 m_BandColor = {255, 255, 255, 255};
    // Left, top, right, bottom (right and bottom exclusive), in the coordinates of the runs.
    int32_t m_TrimmingRect[4] = {0, 0, 0, 0};

    // Empty tables; the mode is 0 until Init. Allocates nothing.
    QelZColorBlend() = default;
    // Copy(other).
    QelZColorBlend(const QelZColorBlend& other) { Copy(other); }
    QelZColorBlend& operator=(const QelZColorBlend& other) {
        Copy(other);
        return *this;
    }

    // Stores the mode and builds nothing. True.
    bool SetMode(uint32_t mode) {
        m_nMode = mode;
        return true;
    }
    // Stores the mode and, unless it is exactly 0x1000, builds channel table 0 for it (tables 1
    // and 2 borrow it), gives source range 0 256 bytes of 255 (source ranges 1, 2 and
    // destination ranges 1, 2 borrow them), gives an empty alpha table the weights i x 32897,
    // and resets a skin whiteness other than 0 to 0 with its curves. False only when memory
    // runs out.
    bool Init(uint32_t mode);
    // Fills a 65536-byte table for the formula mode & 0xFF, limited by the destination range
    // (255 everywhere when null): entry c x 256 + a = floor((f x o + (255 - f) x c) / 255) with
    // f = dstRange[c]. Nothing happens with bit 0x800 or a table of another size.
    static void SetTable(QelZLookUpTable& table, uint32_t mode, const uint8_t* srcRange, const uint8_t* dstRange);
    // The blended value o(a, c) of a formula for source a and destination c.
    static uint8_t Formula(uint32_t formula, int32_t a, int32_t c);

    // Stores the mode; false with bit 0x800 (nothing else changes). Otherwise each channel
    // k = 0..2 keeps copies of its given 256-byte ranges (a missing or all-255 range means no
    // range and leaves the table empty; equal ranges share one copy), its table is built for the
    // mode with its destination range, and equal channel tables are shared. False only when
    // memory runs out.
    bool InitIndividualRange(uint32_t mode, const uint8_t* src0, const uint8_t* src1, const uint8_t* src2,
                             const uint8_t* dst0, const uint8_t* dst1, const uint8_t* dst2);
    // Shares equal channel tables: a channel table that owns bytes equal to an earlier owning
    // one's frees them and borrows the earlier one. The alpha table takes no part.
    void TableOptimize();

    // Weights: entry i = floor(i x opacity / 255) x 32897.
    bool InitAlphaLUT(uint8_t opacity);
    // kind 0 as above; kind 1 a step: opacity x 32897 above threshold, 0 up to it. False for
    // other kinds (nothing changes).
    bool InitAlphaLUT(uint32_t kind, uint8_t threshold, uint8_t opacity);
    // A copy of a 256-entry weight table; false for null or a table of another length than
    // 1024 bytes (nothing changes).
    bool InitAlphaLUT(const QelZLookUpTable* table);
    // Table index (0-2 channels, 3 alpha) becomes a copy of table, then equal channel tables are
    // shared. False for another index, a null table, or a length other than 65536 bytes for a
    // channel or 1024 for the alpha table (nothing changes).
    bool SetLUT(const QelZLookUpTable* table, int32_t index);
    // The trimming table (256 bytes) becomes a copy of table. False for another length.
    bool SetTrimmingLUT(const QelZLookUpTable& table);
    const QelZLookUpTable& GetTrimmingLUT() const noexcept { return m_TrimmingLUT; }
    // Empties the channel tables and the alpha table (ranges and the trimming table stay). True.
    bool End();

    // Table 0-2 (channels) or 3 (alpha), else null; indices are tested as unsigned.
    const QelZLookUpTable* GetLUT(int32_t index) const noexcept;
    QelZLookUpTable* GetLUTForModify(int32_t index) noexcept { return const_cast<QelZLookUpTable*>(GetLUT(index)); }
    // Range tables of channels 0-2, else null.
    const QelZLookUpTable* GetSrcRange(int32_t index) const noexcept;
    const QelZLookUpTable* GetDstRange(int32_t index) const noexcept;
    uint32_t GetMode() const noexcept { return m_nMode; }
    // Bit 0x800 clear and kind 0x8000 or 0x9000.
    bool CanBlendZoom() const noexcept;
    // Mode exactly 0x1001 or 0x1002.
    bool CanBlendWithAlpha() const noexcept { return m_nMode == 0x1001 || m_nMode == 0x1002; }

    // Stores the whiteness and rebuilds the skin curves when it differs from the stored one:
    // saturation curve MakeUpTblS(82, w), value curve MakeUpTblV(160, 0, -w). Returns 0.
    int16_t SetSkinWhiteness(int32_t whiteness);
    // The whiteness; 0 while unset.
    int32_t GetSkinWhiteness() const noexcept { return m_nSkinWhiteness == kWhitenessUnset ? 0 : m_nSkinWhiteness; }
    const int32_t* GetSaturationCurve() const noexcept { return m_SaturationCurve; }
    const int32_t* GetValueCurve() const noexcept { return m_ValueCurve; }

    // The dissolve generator's seed (0 at construction); also restarts the single-pixel draws.
    void SetDissolveSeed(uint32_t seed) noexcept;
    uint32_t GetDissolveSeed() const noexcept { return m_nDissolveSeed; }
    // The generator: a uniform integer in 0 .. 2^31 - 1 for a draw position.
    static uint32_t DissolveDraw(uint32_t seed, int32_t x, int32_t y) noexcept;

    // Init(other's mode); then the channel tables, the alpha table, the skin whiteness and
    // curves, the warning and key-colour settings, the trimming rectangle and table and the
    // dissolve seed of other. Channel tables 1 and 2 borrow table 0 where other's borrowed its
    // table 0. The ranges are those Init left.
    void Copy(const QelZColorBlend& other);

    // The stored record (1540 bytes): the mode in the machine's byte order and the source and
    // destination ranges of channels 0, 1, 2 (a missing range as 256 bytes of 255). 0, or the
    // container's status when writing fails.
    int16_t WriteTo(QelZFileFormat* file) const;
    // Reads a record (the mode's bytes reversed for a container of the other byte order) and
    // rebuilds through InitIndividualRange. 0; -1 for a short or failed read, a mode with bit
    // 0x800, or a failed rebuild. A refused record leaves the blender as it was.
    int16_t ReadFrom(QelZFileFormat* file);

    // ---- Blending ----
    // One source pixel over one destination pixel by the kind: the resulting pixel. Kinds
    // outside 0x1000-0x9000, and blends through tables never built, give dst.
    _QELZPIXEL32 Blend(_QELZPIXEL32 src, _QELZPIXEL32 dst) const;
    // Blends count pixels into dst in place; x and y place pixel 0 for the trimming rectangle
    // and the dissolve draws (pixel i at x + i). False for null arrays, kinds outside
    // 0x1000-0x9000, tables never built (nothing written), and the clip-warning trimming path
    // with neither warning on; true otherwise (also for count <= 0).
    bool Blend(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count, int32_t x, int32_t y) const;
    // Modes 0x1001 and 0x1002: the source composited over the destination, the weight of the
    // source alpha through the alpha table, divided by the fixed-point divisor (which can come
    // out one below the exact quotient). Any other mode: Blend(src, dst, count, 0, 0). False for
    // null arrays.
    bool BlendWithAlpha(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count) const;
    // Display kinds (0x8000, 0x9000, bit 0x800 clear): destination pixel i from source pixel
    // floor((start + i) x num / den) (the clip warning without trimming divides through the
    // fixed-point reciprocal, which can come out one below); x and y place destination pixel 0
    // for the trimming rectangle. False for other modes, den <= 0, num or start < 0, or a
    // trimming table missing; true for empty runs.
    bool BlendZoom(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count, int32_t num, int32_t den,
                   int32_t start, int32_t x, int32_t y) const;

protected:
    QelZLookUpTable* GetSrcRangeForModify(int32_t index) noexcept {
        return const_cast<QelZLookUpTable*>(GetSrcRange(index));
    }
    QelZLookUpTable* GetDstRangeForModify(int32_t index) noexcept {
        return const_cast<QelZLookUpTable*>(GetDstRange(index));
    }

private:
    // Weight of an alpha byte, at most full; i x 32897 while the alpha table is not built.
    uint32_t Weight(uint8_t alpha) const noexcept;
    // The 256 weights of 4 bytes: the alpha table, or the default weights while it is not built.
    const uint8_t* WeightBytes() const noexcept;
    bool MakeDefaultAlpha();
    bool TablesBuilt() const noexcept;
    bool AlphaBuilt() const noexcept { return m_AlphaLUT.GetLength() == kAlphaTableBytes; }
    bool TrimmingOn() const noexcept;
    // One pixel of the table kinds 0x1000-0x7000 (tables built).
    _QELZPIXEL32 BlendTables(uint32_t kind, _QELZPIXEL32 src, _QELZPIXEL32 dst, uint32_t draw) const noexcept;
    _QELZPIXEL32 SkinAdjust(_QELZPIXEL32 dst) const noexcept;
    // The display kinds over a run whose source pixel i is src[index(i)].
    // index(i) is the source pixel of destination pixel i; fastIndex(i) the one of the clip
    // warning without trimming.
    template <class Index, class FastIndex>
    bool BlendDisplay(const _QELZPIXEL32* src, _QELZPIXEL32* dst, int32_t count, int32_t x, int32_t y,
                      Index index, FastIndex fastIndex) const;

    QelZLookUpTable m_LUT[3];
    QelZLookUpTable m_AlphaLUT;
    QelZLookUpTable m_SrcRange[3];
    QelZLookUpTable m_DstRange[3];
    uint32_t m_nMode = 0;
    QelZLookUpTable m_TrimmingLUT;
    int32_t m_nSkinWhiteness = kWhitenessUnset;
    int32_t m_SaturationCurve[256] = {};
    int32_t m_ValueCurve[256] = {};
    uint32_t m_nDissolveSeed = 0;
    // Draws of the single-pixel dissolve, counted so that every call draws anew.
    mutable std::atomic<uint32_t> m_nSinglePixelDraws{0};
};
