// QelEISInputBayerERF: the raw input node for Epson ERF files of the R-D1 family (object type
// 2080): a big-endian TIFF whose first sub-IFD holds the sensor data in strips of 12-bit samples
// packed ten to every 16 bytes. The valid area comes from the maker note's output size, the
// raw-info record gets the camera white balance, optical-black levels and colour space, and the
// TIFF preview of IFD 0 is offered as a sub-image.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/runtime/QelZBuffer.h"

class QelEISInputBayerERF : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2080;

    QelEISInputBayerERF();
    ~QelEISInputBayerERF() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rcValid; }
    _COLORADDRESS GetColorAddress() const override { return m_nColorAddress; }
    QelEImageServerInput* NewMySelf() const override;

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
    int16_t GetUniqKomaInfo(QelZCacheManKey* key, uint8_t* flag, const QelZTiffExif* exif, int32_t n) override;

    QelZFileFormatChecker* ZizuvoroNewInstanceSelf() override;
    QelZString ZizuvoroGetFileExtSelf() const override;
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return 512; }
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;

private:
    _QELZRECT m_rcValid;
    int32_t m_nColorAddress;
    int32_t m_nRowsPerStrip;
    QelZBuffer<uint32_t> m_StripOffsets;
    int32_t m_nBitsPerSample;
    QelZBuffer<uint8_t> m_LineBuffer;
};
