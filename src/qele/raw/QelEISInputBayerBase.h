// QelEISInputBayerBase: the base of every raw input that delivers sensor data. It adds to the
// storage input the common first half of every raw open (the file's TIFF/Exif record with its
// maker note, a raw-info record with what every format shares), the adjustment of the value range
// for data that carries a brightness gain, the answer whether the develop chain must measure the
// raw maximum by a scan, and the file-format recogniser through which each raw input says whether
// a stream holds its format.
#pragma once

#include <cstdint>

#include "qele/input/QelEImageServerInputStorage.h"
#include "qelz/makernote/QelZFileFormatChecker.h"

class QelERawInfo;
class QelZTiffExif;

class QelEISInputBayerBase : public QelEImageServerInputStorage, public QelZFileFormatChecker {
public:
    QelEISInputBayerBase();
    ~QelEISInputBayerBase() override;

    // The storage input's open, then the range adjustment (which never fails the open).
    int16_t Open(QelZStorage* storage, _PIXEL_FORMAT format) override;
    using QelEImageServerInputStorage::Open;
    // The read hint for raw rows before each row, then the storage input's line.
    int16_t GetLine(void* out) override;
    bool IsOverheadPartialGet() const override { return false; }
    int32_t GetAspectType() const override { return 0; }
    // The flag of the last open; the scan factor into factor when the flag is set, else 1.0.
    bool IsNeedScanMax(double* factor) const override;

    // How the raw maximum is known: 0 exact (no scan), 1 a scan scaled by *factor, anything else
    // a scan with *factor and the brightness-gain adjustment of Open. The base: 2 and 1.0.
    virtual int16_t GetPixelMaxValueStatus(double* factor) const;

    // The shared fields of raw from exif: colour space for development, embedded profiles (for
    // the developed-image inputs 2310 and 2320), develop factors and user comment. -1 for a null
    // argument, else 0.
    static int16_t MakeUpRawInfo(QelERawInfo* raw, const QelZTiffExif* exif, _OBJECT_TYPE type);

    // The attached raw-info record of info, or null.
    static const QelERawInfo* GetRawInfo(const QelEImageInfo* info);
    // Attaches a copy of raw to info: SetRawInfo's status, -1 when a copy cannot be made.
    static int16_t SetRawInfo(QelEImageInfo* info, const QelERawInfo& raw);
    // A valid rectangle as a width x height image allows it: kept when its top-left and
    // bottom-right pixels lie inside, else clipped to the image, and (0, 0, 0, 0) when nothing
    // is left.
    static _QELZRECT ClipValidRect(const _QELZRECT& valid, int32_t width, int32_t height);

    static constexpr int32_t kReadHintBytes = 2097152;

    // Ten 12-bit samples from a block of 16 bytes: five groups of three bytes, two big-endian
    // samples a group (b0 b1 b2 give b0 << 4 | b1 >> 4 and (b1 & 15) << 8 | b2); byte 15 unused.
    static void DecodePacking10PixelsFrom16Bytes(uint16_t* dst, const unsigned char* src);

protected:
    // The picture of the model's first image directory (a thumbnail the TIFF structure holds) as
    // a node in the model's orientation, delivering format; empty when there is none.
    static QelZObjContainer<QelEImageServer> CreateSubImageISFromIFD0(QelZStorage* storage, const QelZTiffExif* model,
                                                                      int32_t pyramid, _PIXEL_FORMAT format);

    // The common first half of every raw open: the requested format (-2 gives 17; 16, 17 and
    // 48 accepted, else -1 with nothing written), range 0 to 4095, the node's TIFF/Exif record
    // read from the stream and kept in info, a fresh raw-info record attached to info.
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;

    double m_ScanMaxFactor;
    uint8_t m_bNeedScanMax;
};
