// The reader of Sony SR2 raw files: little-endian TIFF files whose IFD 0 names a further
// directory in tag 0xC634 (added to the main chain) and whose maker note's value offsets count
// from the file's start. Sub-IFD 0 describes the raw image.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifWithMakerNote.h"
#include "qelz/runtime/QelZBuffer.h"

class QelZTiffExifSony : public QelZTiffExifWithMakerNote {
public:
    static constexpr int32_t kHeaderBytes = 7;
    static constexpr int32_t kPreCheckBytes = 512;
    static constexpr uint16_t kPrivateIFDTagID = 0xC634;

    QelZTiffExifSony();
    explicit QelZTiffExifSony(const QelZTiffExif& plain);
    QelZTiffExifSony(const QelZTiffExifSony& src);
    ~QelZTiffExifSony() override;

    QelZTiffExif* Dup() const override;
    // 120.
    int32_t GetObjectType() const override;
    // The model's read; the directory of tag 0xC634 appended to the main chain; then the maker
    // note's directory at the note's first byte (behind "SONY" and three zero bytes when the
    // note begins with exactly those, as written here), offsets from the file's start.
    int16_t Read(QelZStorage* s) override;
    // Sub-IFD 0's RowsPerStrip whatever the index; -1 without sub-IFD 0.
    int32_t GetRowsPerStrip(int32_t ifd) const override;
    // Exif ColorSpace 1: 1, 0xFFFF: 2, else -1.
    int32_t GetColorSpace4Develop() const override;
    // "SONY" and a zero byte in at least 7 bytes: 7; else -1.
    int32_t JudgeMakerNoteHeader(const void* bytes, int32_t length) override;
    int32_t GetMakerNoteHeaderBytes() const override;
    // "SONY" and three zero bytes.
    int16_t MakeMakerNoteHeader(void* out) const override;

    // ---- Own operations ----
    virtual QelZTiffExifSony& operator=(const QelZTiffExifSony& src);
    using QelZTiffExifWithMakerNote::operator=;
    // Sub-IFD 0's ImageWidth and ImageLength; -1 without sub-IFD 0.
    virtual int32_t GetRawImageWidth() const;
    virtual int32_t GetRawImageHeight() const;
    // 1.0 and 1.0; 0.
    virtual int16_t GetWhiteBalance(double* red, double* blue) const;
    // JPEGInterchangeFormat of IFD 1 and of IFD 0 (0x80000000 when missing).
    virtual int32_t GetThumbnailJpegOffset() const;
    virtual int32_t GetScreennailJpegOffset() const;
    // The full SR2 check on a fresh reader, the stream at the file's start: a raw image of 14
    // bits or more with its colour-filter description, note tag 0xB020, and data ending inside
    // the stream. 0 and the length; -1 or the failing status.
    virtual int16_t IsValidSR2(QelZStorage* s, int32_t* validLength);

    // The first 512 bytes of an SR2: "II*\0", and "SONY" and "DSC-R1" at positions 2 to 505.
    static int16_t PreCheckSR2(const QelZBuffer<uint8_t>& head);
};
