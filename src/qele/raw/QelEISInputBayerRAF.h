// QelEISInputBayerRAF: the raw input node for Fuji RAF files (object type 2070). The container
// comes through the Fuji reader; the compatible code of its header names the family, which with
// the camera id and the parameter block's layout bytes decides the sensor layout:
//   kind 0, 1  photosites on a grid turned by 45 degrees (CFA layout 3 or 5, aspect type 10);
//   kind 2     a rectangular Bayer sensor read from packed 12-bit rows;
//   kind 3, 4  sensors with two photodiodes per site, two packed planes (format 47 on request).
// Rows leave the node in file order, unrotated and not re-gridded: plain 16-bit samples (a
// plane shorter than its size is one bzip2 stream, decompressed whole on the first row into at
// most width x height samples), packed 12-bit pairs in either order with the 4-byte group
// reversal, and two-plane rows with each plane's black subtracted. The open fills the raw-info
// record with levels, white balance and presets, dynamic range, dual-pixel fields and lens data.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/runtime/QelZBuffer.h"

class QelEISInputBayerRAF : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2070;

    QelEISInputBayerRAF();
    ~QelEISInputBayerRAF() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rectValid; }
    _COLORADDRESS GetColorAddress() const override { return _COLORADDRESS(m_nColorAddress); }
    int32_t GetCFALayout() const override;
    int32_t GetAspectType() const override;
    bool IsOverheadPartialGet() const override { return false; }
    QelEImageServerInput* NewMySelf() const override;
    // The base's open; a sensor read in portrait order then carries orientation 6.
    int16_t Open(QelZStorage* storage, _PIXEL_FORMAT format) override;
    using QelEISInputBayerBase::Open;
    int16_t GetPixelMaxValueStatus(double* factor) const override;

    // What the open found (for tests): the layout kind (-1 before a successful open), the
    // compatible code, the compress type, the rotation and the blacks of the two planes.
    int32_t GetLayoutKind() const noexcept { return m_nLayoutKind; }
    uint32_t GetCompatibleCode() const noexcept { return m_nCompatibleCode; }
    int32_t GetCompressType() const noexcept { return m_nCompressType; }
    bool IsRotated() const noexcept { return m_bRotated != 0; }
    int32_t GetMainBlack() const noexcept { return m_nMainBlack; }
    int32_t GetSecondBlack() const noexcept { return m_nSecondBlack; }

    // Seeks to offset and reads count 16-bit samples into dst, swapped when the big-endian flag
    // is set: 0 or the storage's status.
    int16_t ReadLine(QelZStorage* storage, int32_t offset, uint16_t* dst, int32_t count);
    // Copies count samples, swapped when the big-endian flag is set: 0.
    int16_t ReadLine(uint16_t* dst, const uint16_t* src, int32_t count) const;
    // Seeks, reads bytes into buf and, when the big-endian flag is clear, reverses the bytes of
    // each of the first groups 4-byte groups: 0 or the storage's status.
    int16_t ReadLine_Bytes(QelZStorage* storage, int32_t offset, uint8_t* buf, int32_t bytes, int32_t groups);

    // The largest factor by which a bzip2 plane may expand its coded bytes; a plane that claims
    // more is refused before anything is allocated.
    static constexpr int64_t kMaxBz2Expansion = 1024;

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override;
    QelZObjContainer<QelEImageServer> CreateSubImageISInternal(QelZStorage* storage, const QelZTiffExif* model,
                                                               _SUBIMAGE_KIND kind, int32_t pyramid) override;

    QelZFileFormatChecker* ZizuvoroNewInstanceSelf() override;
    QelZString ZizuvoroGetFileExtSelf() const override;
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return 16; }
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;

private:
    int16_t ReadPackedRow(QelZStorage* storage, int32_t offset, bool littlePairs, QelZBuffer<uint8_t>& packed,
                          uint16_t* unpacked, int32_t width, int32_t y);
    int16_t FillBz2Caches(QelZStorage* storage, int32_t width, int32_t height);
    int16_t DecompressPlane(QelZStorage* storage, int32_t offset, int32_t length, int32_t width, int32_t height,
                            QelZBuffer<uint16_t>* cache);
    void FreeBuffers();

    _QELZRECT m_rectValid;
    int32_t m_nRawOffset;
    int32_t m_nRawLength;
    uint8_t m_bBigEndian;
    int32_t m_nRawOffset2;
    int32_t m_nRawLength2;
    int32_t m_nLayoutKind;
    int32_t m_nCameraID;
    uint32_t m_nCompatibleCode;
    int32_t m_nCompressType;
    QelZBuffer<uint16_t> m_MainLine;
    QelZBuffer<uint16_t> m_SecondLine;
    QelZBuffer<uint16_t> m_MainCache;
    QelZBuffer<uint16_t> m_SecondCache;
    QelZBuffer<uint8_t> m_MainPacked;
    QelZBuffer<uint8_t> m_SecondPacked;
    QelZBuffer<uint8_t> m_PackedRow;
    QelZBuffer<uint32_t> m_MainBlackList;
    QelZBuffer<uint32_t> m_SecondBlackList;
    int32_t m_nMainBlack;
    int32_t m_nSecondBlack;
    uint8_t m_bRotated;
    int32_t m_nColorAddress;
    int32_t m_nMaxStatus;
};
