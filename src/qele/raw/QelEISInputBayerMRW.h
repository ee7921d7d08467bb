// QelEISInputBayerMRW: the raw input node for Minolta and Konica Minolta MRW files (object type
// 2040). It describes the sensor area from the PRD block, puts the camera's white balance into
// the raw-info record (from the camera settings, else the WBG block), hands out the raw Bayer
// samples line by line (12-bit samples packed two to three bytes, or 16-bit words) and offers the
// embedded preview JPEG as a sub-image.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/runtime/QelZBuffer.h"

class QelEISInputBayerMRW : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2040;

    QelEISInputBayerMRW();
    ~QelEISInputBayerMRW() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rcValid; }
    // 3 for the DiMAGE A200, else 0 for 16-bit data and 1 for packed data.
    _COLORADDRESS GetColorAddress() const override;
    QelEImageServerInput* NewMySelf() const override;

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override { return 0; }
    QelZObjContainer<QelEImageServer> CreateSubImageISInternal(QelZStorage* storage, const QelZTiffExif* model,
                                                               _SUBIMAGE_KIND kind, int32_t pyramid) override;

    QelZFileFormatChecker* ZizuvoroNewInstanceSelf() override;
    QelZString ZizuvoroGetFileExtSelf() const override;
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return 256; }
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;

private:
    _QELZRECT m_rcValid;
    int32_t m_nBitsPerSample;
    int32_t m_nDataOffset;
    bool m_bBigEndian;
    QelZBuffer<uint8_t> m_LineBuffer;
    int32_t m_nCameraID;
};
