// QelEISInputBayerSR2: the raw input node for Sony SR2 files of the DSC-R1 (object type 2130): a
// little-endian TIFF whose first sub-IFD holds one strip of 16-bit Bayer samples in the file's
// byte order. The valid area is fixed, the raw-info record gets fixed levels and a neutral camera
// white balance, and the white level is 16383.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"

class QelEISInputBayerSR2 : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2130;

    QelEISInputBayerSR2();
    ~QelEISInputBayerSR2() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rcValid; }
    // 16383 in every channel, whatever the open stored.
    _QELZPIXEL64 GetPixelMaxValue() const override { return _QELZPIXEL64{16383, 16383, 16383, 16383}; }
    _COLORADDRESS GetColorAddress() const override { return m_nColorAddress; }
    QelEImageServerInput* NewMySelf() const override;

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    // Nothing to release: 0.
    int16_t CloseInternal() override { return 0; }
    QelZObjContainer<QelEImageServer> CreateSubImageISInternal(QelZStorage* storage, const QelZTiffExif* model,
                                                               _SUBIMAGE_KIND kind, int32_t pyramid) override;

    QelZFileFormatChecker* ZizuvoroNewInstanceSelf() override;
    QelZString ZizuvoroGetFileExtSelf() const override;
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return 512; }
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;

private:
    _QELZRECT m_rcValid;
    int32_t m_nDataOffset;
    int32_t m_nRowsPerStrip;
    int32_t m_nColorAddress;
    bool m_bBigEndian;  // the file's byte order, which its samples share
};
