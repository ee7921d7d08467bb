// QelEISDevelopDefects: the line filter before the demosaic that repairs bad sensor pixels.
//
// - Pixels listed in the defect map are replaced by a mean of good neighbours: on Bayer data
//   (format 17) through QelZPixelDefects::CorrectDefects (same-colour sites two pixels away), on
//   RGB48 data (format 48) by the mean of the good pixels of the 3 x 3 block, widened along the
//   row and its two neighbours while fewer than four are found. The widened search never leaves
//   the line window (two pixels beyond each end of the line).
// - Hot and dead pixels (Bayer data only): a sample at or above the high limit, or at or below
//   the low limit, is clamped into the range from the k-th smallest to the k-th largest of its
//   eight nearest same-colour neighbours, widened by the strength times that range. The level's
//   tens digit is k for red and blue, its units digit k for green (11, 12, 22, 23, 33).
//
// Neighbours are always read from the window (uncorrected source samples), so corrections do
// not spread. The cache key holds, after the object type, the defect map's content and the
// hot-pixel settings, so that a changed map or setting never returns a stale image.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerFilterBuffer.h"
#include "qelz/rawcodec/QelZPixelDefects.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelEISDevelopDefects : public QelEImageServerFilterBuffer {
public:
    static constexpr _OBJECT_TYPE kObjectType = 4010;
    // Hot-pixel removal levels: 0 off; tens digit the rank for red and blue, units digit for green.
    enum _REMOVE_LEVEL : int32_t {
        REMOVE_LEVEL_OFF = 0,
        REMOVE_LEVEL_11 = 11,
        REMOVE_LEVEL_12 = 12,
        REMOVE_LEVEL_22 = 22,
        REMOVE_LEVEL_23 = 23,
        REMOVE_LEVEL_33 = 33,
    };

    QelEISDevelopDefects();
    ~QelEISDevelopDefects() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // Opens a read of rect (null: the default rectangle): 0 with the open lock held until the
    // close; -1 for a source format other than 17 and 48; the window's status.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // The next row into dst, corrected (null: skipped). The window's status, the reference's
    // status or -1 for a missing window; the row counter advances past a correction failure.
    int16_t GetLine(void* dst) override;
    int16_t CloseSequentialRead() override;
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* regionKey, QelZRect* region) const override;
    // Connects the source and, with automatic defects on, takes its raw-info record's map
    // (or none when the record's defect switch is off). The base's or SetPixelDefects' status.
    int16_t SetSrc(QelEImageServer* source) override;

    // A map with at least one defect is copied (its row table rebuilt); null or an empty map
    // empties the node's map. Automatic defects are switched off. 0.
    virtual int16_t SetPixelDefects(const QelZPixelDefects* defects);
    virtual int16_t SetAutoDefectsBySrc(uint8_t on);
    virtual uint8_t GetAutoDefectsBySrc() const { return m_bAutoDefectsBySrc; }
    // Stores the level and ratios (both ratios negative: removal off) and the strength in
    // 1/256 steps (0 to 32767). 0.
    virtual int16_t SetRemoveHotPixel(_REMOVE_LEVEL level, double lowRatio, double highRatio, double strength);

    // The hot-pixel pass over one Bayer line: line holds width samples of row `row` from column
    // left; src is the window's pointer array entry of that row (src[k] the row k below, each
    // at column left, two pixels readable beyond both ends). 1 when nothing was to be done or
    // nothing changed, 0 when a sample was clamped, -1 for a level outside the table.
    int16_t RemoveHotPixelLine(uint16_t* line, const uint16_t* const* src, int32_t left, int32_t width,
                               int32_t row) const;
    // Clamps *v with rank 2 from its eight neighbours n[0..7] and strength256: 1 unchanged, 0
    // clamped.
    static int16_t RemoveHotPixel2(uint16_t* v, const int32_t* n, int32_t strength256);
    // Clamps *v with rank k (1 to 3) from its eight neighbours: 1 unchanged, 0 clamped.
    static int16_t RemoveHotPixelRank(uint16_t* v, const int32_t* n, int32_t rank, int32_t strength256);

    const QelZPixelDefects& GetPixelDefects() const noexcept { return m_Defects; }
    _REMOVE_LEVEL GetRemoveLevel() const noexcept { return m_RemoveLevel; }
    int32_t GetStrength256() const noexcept { return m_Strength256; }
    int32_t GetLowLimit() const noexcept { return m_LowLimit; }
    int32_t GetHighLimit() const noexcept { return m_HighLimit; }

protected:
    // The map defects of one RGB48 row into dst, from the window's pointer array entry src.
    void CorrectDefectsRGB48(_QELZPIXEL48* dst, const _QELZPIXEL48* const* src, int32_t left, int32_t width,
                             int32_t row) const;
    bool HasDefects() const noexcept { return m_Defects.GetCount() > 0; }

    QelZPixelDefects m_Defects;
    uint8_t m_bAutoDefectsBySrc;
    _REMOVE_LEVEL m_RemoveLevel;
    double m_LowRatio;
    double m_HighRatio;
    double m_Strength;
    int32_t m_Strength256;
    int32_t m_LowLimit;
    int32_t m_HighLimit;
    _QELZRECT m_Rect;
    int32_t m_NextLine;
    QelZBlockSemaphore m_OpenLock;
};
