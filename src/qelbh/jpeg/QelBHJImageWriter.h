// The decoder's image writers: they take decoded samples (the inverse transform's output, centred
// on zero and scaled by 4, one row-major plane per component) a rectangle, an MCU row band or a
// 4:2:2 MCU at a time, apply level shift, clamp and colour conversion, and store blue, green, red
// pixels into a bitmap, a band read line by line (LRead), a tiled image, or 16-bit YCbCr lines.
//
// Every PutImage form clips against the image information's size: with wc = min(w, width - x)
// and hc = min(h, height - y) nothing is written when wc <= 0 or hc < 0; samples right of the
// edge are skipped and rows below it are not read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qelbh/jpeg/QelBHJColor.h"
#include "qelbh/jpeg/QelBHJpegInfo.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"
#include "qelz/tccb/QelZTccbPixelBlock.h"

class QelZDIB;
class QelZTccb;

// One inverse-transformed 8x8 block: 64 samples, row-major.
struct QELBHJIMAGEDBLOCK {
    int32_t sample[64];
};

class QelBHJImageWriter {
public:
    // Lines of the band writers: one MCU row of the tallest MCU a frame can have (4 blocks).
    static constexpr int32_t kBandLines = 32;

    QelBHJImageWriter() = default;
    virtual ~QelBHJImageWriter();
    QelBHJImageWriter(const QelBHJImageWriter&) = delete;
    QelBHJImageWriter& operator=(const QelBHJImageWriter&) = delete;

    // Stores the w x h rectangle at (x, y); planes[i] holds w x h samples of component i.
    virtual void PutImage(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) = 0;
    // One MCU (or MCU row) band of a line-by-line decode; by default PutImage.
    virtual void PutImageUnit(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) {
        PutImage(x, y, w, h, planes);
    }
    // One 4:2:2 MCU: blocks 0 and 1 luminance (left, right), 2 Cb, 3 Cr.
    virtual void PutImageUnit422(int32_t, int32_t, const QELBHJIMAGEDBLOCK*) {}
    virtual bool IsEnabledPutImageUnit422() const { return false; }
    virtual void PutImageUnit411(int32_t, int32_t, const QELBHJIMAGEDBLOCK*) {}
    virtual bool IsEnabledPutImageUnit411() const { return false; }
    virtual bool UseLRead() { return false; }
    // Copies the next ready line to dst (nothing when dst is null): 1, or 0 when none is ready.
    virtual int32_t LRead(uint8_t*) { return 0; }
    virtual bool IsNextLineReady() { return false; }
    // The MCU grid: counts across and down, and the MCU size in blocks (kept in pixels).
    virtual void SetMCUInfo(int32_t mcusAcross, int32_t mcusDown, int32_t mcuWidthBlocks, int32_t mcuHeightBlocks);

    int32_t m_McusAcross = -1;
    int32_t m_McusDown = -1;
    int32_t m_McuWidth = -1;
    int32_t m_McuHeight = -1;
    int32_t* m_pXferTable = nullptr;  // owned (delete[])
    bool m_bHasKey = false;
    QelZString m_Key;

protected:
    // The clipped size of a rectangle against width x height; false when nothing is to be written.
    static bool Clip(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width, int32_t height, int32_t* wc,
                     int32_t* hc) noexcept {
        if (x < 0 || y < 0 || w < 0 || h < 0) return false;
        *wc = std::min(w, width - x);
        *hc = std::min(h, height - y);
        return *wc > 0 && *hc > 0;
    }
    // Converts one row of count pixels from planes (advanced by count) into 3- or 4-byte pixels
    // blue, green, red (the fourth byte left alone, but for the YCbCr path, which sets it to
    // 255); skip samples of each plane are passed over
    // afterwards. The generic conversion runs on the skipped samples too, without storing.
    static void ConvertRow(QelBHJCompToRGB& conv, bool ycc, int32_t components, const int32_t** planes,
                           int32_t count, int32_t skip, uint8_t* dst, int32_t pixelBytes) noexcept;
};

// 24-bit pixels into a top-down bitmap, or (without a bitmap) into a band of 16 lines that the
// caller empties with LRead.
class QelBHJDIBWriter : public QelBHJImageWriter {
public:
    QelBHJDIBWriter(QELBHJIMAGEINFO* info, QelZDIB* dib);
    ~QelBHJDIBWriter() override;

    void PutImage(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) override;
    void PutImageUnit(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) override;
    void PutImageUnit422(int32_t x, int32_t y, const QELBHJIMAGEDBLOCK* blocks) override;
    bool IsEnabledPutImageUnit422() const override { return m_bYCC; }
    bool UseLRead() override { return true; }
    int32_t LRead(uint8_t* dst) override;
    bool IsNextLineReady() override { return m_ReadyLines > 0; }

    // Makes the attached bitmap a top-down 24-bit bitmap of the image's size; false without one
    // or when it cannot be made.
    bool CreateDIB();

    QELBHJIMAGEINFO* m_pInfo;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_BandLineBytes;  // ((width + 15) / 16) x 48 + 4; kBandLines of them
    uint8_t* m_pBand = nullptr;
    QelBHJCompToRGB m_CompToRGB;
    int32_t m_ReadyLines = 0;
    uint8_t* m_pReadLine = nullptr;
    int32_t m_LineLength;
    QelZDIB* m_pDIB;
    bool m_bYCC;  // three-or-more component YCbCr: the inline table conversion

    // Switch of a vector path of the band writer; there is one path only, so it changes nothing.
    static bool m_bEnMMX;
};

// 32-bit pixels blue, green, red, 255 into a tiled image of 4-byte pixels.
class QelBHJTccbWriter : public QelBHJImageWriter {
public:
    // Throws QelBHJXERR(4100) without image information or tiled image, and (4097) when the
    // tiled image's pixels are not 4 bytes.
    QelBHJTccbWriter(QELBHJIMAGEINFO* info, QelZTccb* tccb, const char* key, const QelZPoint* offset);
    ~QelBHJTccbWriter() override;

    // Through sequential access at (x, y) + offset; QelBHJXERR(4101) when it cannot be opened.
    void PutImage(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) override;
    // Straight into the locked block(s) at (x, y), no offset; QelBHJXERR(4101) when a block
    // cannot be locked.
    void PutImageUnit(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) override;
    // A 4:2:0 MCU of YCbCr blocks (0-3 luminance, 4 Cb, 5 Cr) as PutImageUnit writes it with the
    // chroma replicated; enabled for YCbCr images where the processor has the vector path.
    void PutImageUnit411(int32_t x, int32_t y, const QELBHJIMAGEDBLOCK* units) override;
    bool IsEnabledPutImageUnit411() const override;
    // Refuses (QelBHJXERR 4097) an MCU size that does not divide the target's block size.
    void SetMCUInfo(int32_t mcusAcross, int32_t mcusDown, int32_t mcuWidthBlocks, int32_t mcuHeightBlocks) override;

    // Unlocks the block held, publishes the written area as valid and returns it.
    QelZRect End();

    QELBHJIMAGEINFO* m_pInfo;
    QelZTccb* m_pTccb;
    int32_t m_BlockWidth;
    int32_t m_BlockHeight;
    int32_t m_BlockLineBytes;
    QelBHJCompToRGB m_CompToRGB;
    QelZTccbPixelBlock* m_pBlock;
    int32_t m_LockedColumn = -1;
    int32_t m_LockedRow = -1;
    bool m_bLocked = false;
    QelZRect m_Written;
    int32_t m_OffsetX = 0;
    int32_t m_OffsetY = 0;
    bool m_bYCC;

private:
    void ReleaseBlock();
    // The pixels of block (column, row), locked for writing (the block held when it is that one);
    // QelBHJXERR(4101) when it cannot be locked.
    uint8_t* LockFor(int32_t column, int32_t row, bool onGrid);
    uint8_t* LockForSlow(int32_t column, int32_t row, bool onGrid);
    // Grows m_Written by a unit.
    void JoinWritten(int32_t x, int32_t y, int32_t wc, int32_t hc);
    // Whether the unit lies on the grid of units fixed by the first one (which starts tracking).
    bool OnUnitGrid(int32_t x, int32_t y, int32_t w, int32_t h);
    bool OnUnitGridSlow(int32_t x, int32_t y, int32_t w, int32_t h);
    // Whether block (column, row) is written without its background first: a block of the
    // image's background (no block of its own yet) lying wholly inside the image, which the
    // units of the decode will cover. Starts tracking it on first use.
    bool TakeUncopied(int32_t column, int32_t row);
    // Records a unit on the grid written into a tracked block.
    void RecordUnit(int32_t x, int32_t y);
    // Gives every tracked block's units that were not written their background, so that a
    // decode that stops early leaves what the background copy would have; ends tracking of
    // those blocks.
    void FillUncovered();

    // Blocks written without their background: the unit grid (the first unit's size), which
    // units have been written, and per block -1 (untracked), -2 (done) or the units written.
    int32_t m_UnitWidth = 0;
    int32_t m_UnitHeight = 0;
    int32_t m_UnitShiftX = 0, m_UnitShiftY = 0;
    int32_t m_BlockShiftX = 0, m_BlockShiftY = 0;
    int32_t m_UnitsAcross = 0;
    int32_t m_BlocksAcross = 0;
    bool m_bTrackOff = false;
    bool m_bTracking = false;
    std::vector<uint8_t> m_UnitWritten;
    std::vector<int32_t> m_BlockUnits;
};

// The decoded Y, Cb, Cr samples as three 16-bit values per pixel (Y + 512, Cb, Cr), line by line.
// Only for three-component YCbCr images (QelBHJXERR 4097 otherwise).
class QelBHJYCbCr16Writer : public QelBHJImageWriter {
public:
    explicit QelBHJYCbCr16Writer(QELBHJIMAGEINFO* info);
    ~QelBHJYCbCr16Writer() override;

    void PutImage(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) override {
        PutImageUnit(x, y, w, h, planes);
    }
    void PutImageUnit(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) override;
    bool UseLRead() override { return true; }
    int32_t LRead(uint8_t* dst) override;
    bool IsNextLineReady() override { return m_ReadyLines > 0; }

    QELBHJIMAGEINFO* m_pInfo;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_LineBytes;  // 6 x width
    uint8_t* m_pBand = nullptr;
    int32_t m_ReadyLines = 0;
    uint8_t* m_pReadLine = nullptr;
};

// Discards everything.
class QelBHJDummyWriter : public QelBHJImageWriter {
public:
    void PutImage(int32_t, int32_t, int32_t, int32_t, const int32_t* const*) override {}
};
