// QelZDecolor: reduction of true-colour pixels to at most 256 palette colours. The reducer knows
// nothing of where pixels live: a read callback gives the colour and weight of the pixel at
// (x, y), a write callback receives the palette index chosen for (x, y), and an optional
// progress callback hears how far each phase has come.
//
// One object builds one palette, in three phases:
//   1. histogram (ScanHist, after PreScan; may run over several images or regions): the
//      weighted count of every cell of an 8 x 8 x 8 colour cube;
//   2. palette growth (Scan): the first Scan shares the free entries among the cells by their
//      tempered counts (their quotas); then every pixel joins the nearest entry of its cell
//      within the cell's merge distance, opens a new entry, or makes room by merging the
//      closest entries of the cell;
//   3. reduction (Decolor): every pixel is mapped to its nearest entry, plainly (strength 0)
//      or with error diffusion.
// All colour arithmetic is integer, on a linear scale reached through per-component gamma
// tables; distances are the sum of the absolute differences of the three components.
//
// Palette entry kinds: 0 free, 1 kept (set by the caller; a cluster centre that is never
// absorbed), 2 reserved (never matched), 3 found by Scan, 4 absorbed (may be taken again), 5
// transparent (the first one receives every transparent pixel).
//
// The object has no lock: one thread at a time.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZPixel.h"

class QelZDecolor {
public:
    // Gives the colour of pixel (x, y) (components 0 .. 255) and returns its weight: a positive
    // weight, 0 for a pixel that takes no part in the palette, kTransparentWeight for a
    // transparent pixel, a negative value on failure.
    using ReadFunc = int32_t (*)(int32_t x, int32_t y, int32_t* red, int32_t* green, int32_t* blue);
    // Receives the palette index of pixel (x, y); 0 on success, anything else on failure.
    using WriteFunc = int32_t (*)(int32_t x, int32_t y, int32_t index);
    // Hears (phase, percentage); phase 0 histogram, 1 palette growth, 2 reduction.
    using ProgressFunc = void (*)(int32_t phase, int32_t percent);
    // The same; a negative result stops the phase and becomes its status.
    using ProgressFunc2 = int32_t (*)(int32_t phase, int32_t percent);

    enum : uint8_t {
        kKindFree = 0,
        kKindKept = 1,
        kKindReserved = 2,
        kKindFound = 3,
        kKindAbsorbed = 4,
        kKindTransparent = 5
    };

    static constexpr int32_t kPaletteSize = 256;
    static constexpr int32_t kCubeSize = 8;        // buckets per component
    static constexpr int32_t kMaxTableSize = 4096;
    static constexpr int32_t kTransparentWeight = 32767;
    // A weighted merge moves the entry's colour only while the summed weight stays at or below.
    static constexpr uint32_t kMaxMovingWeight = 57344;

    // Statuses.
    static constexpr int16_t kErrNoCallback = -10801;     // a needed callback is missing
    static constexpr int16_t kErrRead = -10802;           // the read callback failed
    static constexpr int16_t kErrIndex = -10803;          // palette index above 255
    static constexpr int16_t kErrKind = -10804;           // palette kind not allowed
    static constexpr int16_t kErrWrite = -10805;          // the write callback failed
    static constexpr int16_t kErrChannels = -10806;       // channel count not 3 or 4
    static constexpr int16_t kErrRegion = -10807;         // region outside the source or
                                                          // not fitting the destination

    struct _PAL_BODY {
        uint8_t kind;
        int32_t red, green, blue;  // linear scale of each component
        uint32_t weight;           // the pixel weight the entry stands for
        int32_t next;              // next entry of the same cell, -1 ends the list
    };
    struct _PAL_HIST {
        uint32_t count;      // weighted histogram, tempered by the first Scan
        int32_t quota;       // entries the cell may hold
        int32_t allocated;   // entries linked into the cell's list
        int32_t threshold;   // merge distance
        int32_t head;        // first entry of the list, -1 when empty
    };

    // Gamma 1.5 on 4096-step scales for every component, depth mode 0, kernel 2, strength 90,
    // tolerance 0, no callbacks, every entry free, no transparent entry; the cube is empty.
    QelZDecolor();

    // Builds the linearisation and reverse tables of the three components; each size is raised
    // to 256 and cut to 4096. 0.
    int16_t SetGamma(double gammaRed, double gammaGreen, double gammaBlue, int32_t sizeRed,
                     int32_t sizeGreen, int32_t sizeBlue);
    // Strength clamped to 0 .. 100, tolerance to 0 .. 50; a depth mode outside 0 .. 3 becomes
    // 0 and a kernel outside 0 .. 2 becomes 2. 0.
    int16_t SetParam(int32_t strength, int32_t tolerance, int32_t depthMode, int32_t kernel);
    // Store the read and write callbacks and one progress slot each (the plain one, or the
    // cancelling one); the other slot keeps what it held. A plain progress callback, when set,
    // is the one used. 0.
    int16_t SetFunc(ReadFunc read, WriteFunc write, ProgressFunc progress);
    int16_t SetFunc2(ReadFunc read, WriteFunc write, ProgressFunc2 progress);
    // Sets entry index to a colour (bytes 2, 1, 0 red, green, blue) and a kind (0, 1, 2 or 5).
    // kErrIndex, kErrKind; nothing changes then.
    int16_t SetPalette(int32_t index, const _QELZPIXEL32* colour, uint8_t kind);
    // Writes the 256 entries (kinds 1 to 5 their colours with alpha 0, other kinds zeros) and
    // returns 256.
    int32_t GetPalette(_QELZPIXEL32* out) const;

    // Finds the transparent entry and empties the cube (every cell's merge distance becomes the
    // tolerance). 0.
    int16_t PreScan();
    // The phases over x = 0 .. width-1, y = 0 .. height-1, rows from the top. kErrNoCallback,
    // kErrRead, kErrWrite, or the negative result of a cancelling progress callback.
    int16_t ScanHist(int32_t width, int32_t height);
    int16_t Scan(int32_t width, int32_t height);
    int16_t Decolor(int32_t width, int32_t height);

    // The entry nearest to a linear colour.
    int32_t GetNearest(int32_t red, int32_t green, int32_t blue) const;

    // Observers.
    const _PAL_BODY& GetEntry(int32_t index) const { return m_Palette[index & 0xFF]; }
    const _PAL_HIST& GetCell(int32_t r, int32_t g, int32_t b) const { return m_Cube[r & 7][g & 7][b & 7]; }
    int32_t GetTransparentIndex() const noexcept { return m_nTransparent; }
    uint32_t GetTotal() const noexcept { return m_nTotal; }
    int32_t GetFreeCount() const noexcept { return m_nFree; }
    bool IsQuotaSet() const noexcept { return m_bQuota != 0; }
    int32_t GetStrength() const noexcept { return m_nStrength; }
    int32_t GetTolerance() const noexcept { return m_nTolerance; }
    int32_t GetDepthMode() const noexcept { return m_nDepthMode; }
    int32_t GetKernel() const noexcept { return m_nKernel; }
    int32_t GetTableSize(int32_t component) const noexcept { return m_nTableSize[component % 3]; }
    // Component 0 red, 1 green, 2 blue.
    int32_t Linear(int32_t component, int32_t value8) const noexcept {
        return m_Gamma[component % 3][value8 & 0xFF];
    }
    int32_t Reverse(int32_t component, int32_t linear) const noexcept {
        return m_RGamma[component % 3][linear & (kMaxTableSize - 1)];
    }

    // Table builders: entries 0 .. 255 of table = max(i, trunc((i / 255)^gamma x scale + 0.5));
    // entries 0 .. last of the reverse table = min(i, trunc((i / last)^(1 / gamma) x 255 + 0.5)).
    static void make_gamma_tbl(int32_t* table, double gamma, int32_t scale);
    static void make_Rgamma_tbl(int32_t* table, double gamma, int32_t last);
    // The L1 distance of two colours.
    static int32_t color_len(int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1) noexcept;
    // Merges a colour with a weight into an entry.
    static void add_weight(_PAL_BODY* entry, int32_t red, int32_t green, int32_t blue, uint32_t weight) noexcept;

private:
    // Shares the free entries among the cells (first Scan only).
    void CalcQuota();
    // The smallest distance between two entries of the cell of which one at least was found.
    int32_t get_min_length(_PAL_HIST* cell) const;
    // Merges later found entries into earlier ones within the cell's threshold; the last entry
    // absorbed, or -1.
    int32_t compress(_PAL_HIST* cell);
    // One pixel of Scan.
    void ScanPixel(int32_t red, int32_t green, int32_t blue, uint32_t weight);
    int16_t DecolorNearest(int32_t width, int32_t height);
    int16_t DecolorOptimize(int32_t width, int32_t height);

    // Reports a phase's progress; a negative result of a cancelling callback when it is used.
    int32_t Progress(int32_t phase, int32_t percent) const;
    // The cell of a linear colour (components clamped to their tables).
    _PAL_HIST* CellOf(int32_t r, int32_t g, int32_t b) noexcept;
    const _PAL_HIST* CellOf(int32_t r, int32_t g, int32_t b) const noexcept;
    // Reads one pixel with its components clamped to 0 .. 255.
    int32_t ReadPixel(int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) const;

    uint8_t m_bQuota;
    uint32_t m_nTotal;
    int32_t m_nFree;
    int32_t m_nTransparent;
    _PAL_BODY m_Palette[kPaletteSize];
    _PAL_HIST m_Cube[kCubeSize][kCubeSize][kCubeSize];
    int32_t m_Gamma[3][256];
    int32_t m_RGamma[3][kMaxTableSize];
    int32_t m_nTableSize[3];
    int32_t m_nDepthMode;
    int32_t m_nKernel;
    int32_t m_nStrength;
    int32_t m_nTolerance;
    ReadFunc m_pRead;
    WriteFunc m_pWrite;
    ProgressFunc m_pProgress;
    ProgressFunc2 m_pProgress2;
};
