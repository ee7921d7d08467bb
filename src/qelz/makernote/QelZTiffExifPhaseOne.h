// The reader of Phase One raw files (object type 122): a TIFF file that carries, in its first
// bytes (or in its maker note), the Phase One maker data block. The block starts with its own
// byte order ("IIII" or "MMMM"), the signature "Raw" in the block's order and the offset of its
// directory; the directory is a 32-bit entry count, a spare word and 16-byte entries of tag,
// type, length and data (all 32-bit; data is the value itself or the position of the value
// counted from the block's start). The reader keeps what the raw input needs:
//
//   0x107  white balance (three floats: red, green, blue levels)
//   0x108  raw width              0x109  raw height
//   0x10A  left margin            0x10B  top margin
//   0x10C  image width            0x10D  image height
//   0x10E  raw format             0x10F  raw data (position)
//   0x21C  row-offset table (position)        0x21D  black value
//   0x222  split column                       0x223  per-row black table (position)
//
// Positions are kept as file positions (the block's base added) and checked against the file.
// The recognition flag is set when the block was read and the file's Make is Phase One's.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/geometry/QelZRect.h"

class QelZTiffExifPhaseOne : public QelZTiffExif {
public:
    // Directories of more entries are refused.
    static constexpr int32_t kMaxEntries = 4096;
    static constexpr const char* kMake = "Phase One A/S";

    QelZTiffExifPhaseOne();
    explicit QelZTiffExifPhaseOne(const QelZTiffExif& plain);
    QelZTiffExifPhaseOne(const QelZTiffExifPhaseOne& src) = default;
    QelZTiffExifPhaseOne& operator=(const QelZTiffExifPhaseOne& src) = default;
    ~QelZTiffExifPhaseOne() override;

    QelZTiffExif* Dup() const override;
    // 122.
    int32_t GetObjectType() const override;
    // The TIFF model (its failure is the result), then, best effort, the maker data block: 0.
    int16_t Read(QelZStorage* s) override;

    // Whether the Phase One maker data block was read from a file whose Make is Phase One's.
    bool IsPhaseOne() const noexcept { return m_bRecognized; }
    // Whether a maker data block was read at all.
    bool HasBlock() const noexcept { return m_bBlock; }

    // Raw width and height; -1 when absent.
    int32_t GetRawImageWidth() const noexcept { return m_nRawWidth; }
    int32_t GetRawImageHeight() const noexcept { return m_nRawHeight; }
    // The image inside the raw data (left and top margin, image width and height): 0, or -1
    // when unknown or not inside the raw size.
    int16_t GetRawValidImageRect(_QELZRECT* rect) const;
    // Red and blue levels relative to green: 0, or -1 when absent or green is not positive.
    int16_t GetWhiteBalance(double* red, double* blue) const;
    // File position of the raw data; -1 when absent.
    int32_t GetRawImageOffset() const noexcept { return m_nRawOffset; }
    // The colour-filter phase of the first raw pixel: 0 (-1 for a null out).
    int16_t GetColorAddress(int32_t* address) const;

    int32_t GetBlockOffset() const noexcept { return m_nBase; }
    bool IsBlockBigEndian() const noexcept { return m_bBigEndian; }
    // File positions of the row-offset and per-row black tables; -1 when absent.
    int32_t GetStripOffsetPosition() const noexcept { return m_nStripOffset; }
    int32_t GetBlackRowTablePosition() const noexcept { return m_nBlackTable; }
    // Black value and split column; -1 when absent.
    int32_t GetBlackValue() const noexcept { return m_nBlack; }
    int32_t GetSplitColumn() const noexcept { return m_nSplitColumn; }
    int32_t GetRawFormat() const noexcept { return m_nFormat; }
    int32_t GetLeftMargin() const noexcept { return m_nLeft; }
    int32_t GetTopMargin() const noexcept { return m_nTop; }
    int32_t GetImageWidth() const noexcept { return m_nWidth; }
    int32_t GetImageHeight() const noexcept { return m_nHeight; }
    // The three white-balance levels (red, green, blue); false when absent.
    bool GetWhiteBalanceLevels(double levels[3]) const;

private:
    void Clear();
    int16_t ReadBlock(QelZStorage* s, int64_t base);

    bool m_bRecognized;
    bool m_bBlock;
    bool m_bBigEndian;
    int32_t m_nBase;
    int32_t m_nRawWidth, m_nRawHeight;
    int32_t m_nLeft, m_nTop, m_nWidth, m_nHeight;
    int32_t m_nFormat;
    int32_t m_nRawOffset;
    int32_t m_nStripOffset;
    int32_t m_nBlack;
    int32_t m_nSplitColumn;
    int32_t m_nBlackTable;
    bool m_bWB;
    double m_dWB[3];
};
