// QelEImageServerInputTiffBase: the storage input that delivers one strip-organised TIFF image
// directory line by line. Uncompressed strips are read straight from the stream by position,
// LZW strips are decoded one strip at a time, the one-strip Kodak form (compression 65000) is
// decoded sequentially, and a directory whose pixels are a JPEG stream is handed to the JPEG
// input base.
//
// Served data (form codes of the image information):
//   1   1-bit grey, uncompressed                        format 32
//   8   8-bit grey, uncompressed                        format 32
//   25  8-bit RGB, uncompressed or LZW                  format 32 (48 on request)
//   32  8-bit RGBA, uncompressed or LZW                 format 32 (48 on request)
//   49  16-bit RGB, uncompressed or LZW                 format 64 (32 or 48 on request)
//   54  12-bit YCbCr, Kodak compression in one strip    format 32
// Format 32 from forms 25 and 49 may be reduced by any integer factor from 1 to 16 (every n-th
// pixel of every n-th row).
//
// The directory is described before the open, from a parsed IFD or field by field. Tiled,
// planar (PlanarConfiguration 2) and bit-reversed (FillOrder 2) directories, compressions other
// than none, LZW, Kodak and JPEG, a RowsPerStrip of 0, LZW or Kodak strips without byte counts
// and a value range whose maximum is 0 or below its minimum are refused when described. Every
// strip index, offset and size is checked against the directory and the stream before use.
#pragma once

#include <cstdint>
#include <memory>

#include "qele/input/QelEImageServerInputJpegBase.h"
#include "qelz/runtime/QelZBuffer.h"

class QelZDecompressorKodak;
class QelZDecompressorLZWTiff;
class QelZTiffExifIFD;

class QelEImageServerInputTiffBase : public QelEImageServerInputJpegBase {
public:
    typedef int32_t _PIXEL_FORMAT_II;
    typedef int32_t _COMPRESSION;
    typedef int32_t _PHOTOMETRICINTERPRETATION;

    QelEImageServerInputTiffBase();
    ~QelEImageServerInputTiffBase() override;

    _OBJECT_TYPE GetObjectType() const override { return 1100; }
    QelEImageServerInput* NewMySelf() const override;

    // {1, 2, 4, 8} with a JPEG stream; {1 ... 16} for format 32 from forms 25 and 49 and while
    // nothing is described; otherwise {1}.
    const int32_t* GetPyramidAbility() const override;

    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t CloseSequentialRead() override;

    // The pixels are a JPEG stream at this storage position from now on. -1 for a negative
    // offset (nothing changes); 0.
    virtual int16_t SetJpegInfo(int32_t offset);
    // Describes the directory field by field and clears any JPEG offset. Without byte counts the
    // held ones are freed; compression 65000 then is refused (-1) before anything changes. A
    // rowsPerStrip below 1 is refused too. 0.
    virtual int16_t SetTiffInfo(_PIXEL_FORMAT format, _PIXEL_FORMAT_II formII, const _QELZRECT& rect,
                                const _QELZPIXEL64& min, const _QELZPIXEL64& max, int32_t rowsPerStrip,
                                const QelZBuffer<uint32_t>& stripOffsets, _COMPRESSION compression,
                                _PHOTOMETRICINTERPRETATION photometric, uint8_t bigEndian,
                                const QelZBuffer<uint32_t>* stripByteCounts);
    // Describes the directory from a parsed IFD whose offsets count from the TIFF header at
    // storage position headerOffset. 0, or -1 for a directory the node cannot serve.
    virtual int16_t SetTiffInfo(const QelZTiffExifIFD* ifd, int32_t headerOffset, uint8_t bigEndian);
    // Hook for subclasses serving further kinds of data: 0 when served, after setting the
    // range, format, form code and photometric to use. The base answers -1.
    virtual int16_t IsEnableFormat(const int32_t& bitsPerSample, const int32_t& samplesPerPixel,
                                   const _COMPRESSION& compression, _QELZPIXEL64& max, _PIXEL_FORMAT& format,
                                   _PIXEL_FORMAT_II& formII, _PHOTOMETRICINTERPRETATION& photometric);
    // Hook producing one line of format 32 for form codes the base does not convert. -1 here.
    virtual int16_t GetLineInternalSub(const _PIXEL_FORMAT_II& formII, const QelZBuffer<unsigned char>& buffer,
                                       QelZStorage* storage, const QelZBuffer<uint32_t>& stripOffsets,
                                       const int32_t& strip, const QelZRect& tiffRect, const int32_t& rowInStrip,
                                       const QelZRect& readRect, const QelZRect& imageRect, const int32_t& factor,
                                       const int32_t& count, _QELZPIXEL32* out, const _QELZPIXEL64& max);

    // Makes strip s the LZW decoder's decoded strip (nothing when it is already). 0, -1 without a
    // decoder, for a strip outside the directory or without a byte count, or the stream's or the
    // decoder's status.
    int16_t DecodeLZWBuffer(QelZStorage* storage, int32_t strip);

    // What the node was described with (tests and subclasses).
    _PIXEL_FORMAT_II GetTiffPixelFormatII() const { return m_PixelFormatII; }
    int32_t GetRowsPerStrip() const { return m_nRowsPerStrip; }
    int32_t GetJpegOffset() const { return m_nJpegOffset; }

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format, _QELZRECT* imageRect,
                         _QELZPIXEL64* min, _QELZPIXEL64* max, QelEImageInfo* info) override;
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override;

private:
    bool IsReducible() const;
    // Reads count bytes at strip s + offset (from the stream, or from the decoded LZW strip) into
    // m_ReadBuffer, or points *data at them. 0 or a status.
    int16_t FetchBytes(QelZStorage* storage, int32_t strip, int64_t offset, int64_t count, const uint8_t** data);
    int16_t Line32(QelZStorage* storage, uint8_t* out, const QelZRect& imageRect, const QelZRect& readRect,
                   const _QELZPIXEL64& max, int32_t y);
    int16_t Line48or64(QelZStorage* storage, uint8_t* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                       const QelZRect& readRect, const _QELZPIXEL64& max, int32_t y);
    void ReleaseDecoders();

    _QELZRECT m_TiffRect;
    _QELZRECT m_OutputRect;
    _PIXEL_FORMAT m_TiffPixelFormat;
    _PIXEL_FORMAT_II m_PixelFormatII;
    _QELZPIXEL64 m_TiffMinPixel;
    _QELZPIXEL64 m_TiffMaxPixel;
    int32_t m_nRowsPerStrip;
    QelZBuffer<uint32_t> m_StripOffsets;
    QelZBuffer<uint32_t> m_StripByteCounts;
    _COMPRESSION m_nCompression;
    _PHOTOMETRICINTERPRETATION m_nPhotometric;
    QelZBuffer<uint8_t> m_ReadBuffer;
    uint8_t m_bBigEndian;
    int32_t m_nJpegOffset;
    std::unique_ptr<QelZDecompressorKodak> m_KodakDecoder;
    std::unique_ptr<QelZDecompressorLZWTiff> m_LZWDecoder;
    int32_t m_nKodakLines;
    uint8_t m_bTiffOpen;
};

// The TIFF file input: reads the file's TIFF structure into the node's TIFF/Exif record and
// serves its first directory. JPEG compression 7 (tables apart from the strips) and BigTIFF
// files are refused.
class QelEImageServerInputTiff : public QelEImageServerInputTiffBase {
public:
    QelEImageServerInputTiff();
    ~QelEImageServerInputTiff() override;

    _OBJECT_TYPE GetObjectType() const override { return 1110; }
    QelEImageServerInput* NewMySelf() const override;
    // Any rectangle is read at its own cost.
    bool IsOverheadPartialGet() const override { return false; }

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format, _QELZRECT* imageRect,
                         _QELZPIXEL64* min, _QELZPIXEL64* max, QelEImageInfo* info) override;
};
