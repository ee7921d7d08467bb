// QelEISInputBayerMORVELINRAW: the input of the system's own raw files (".morvelinraw"): a
// headerless plane of Bayer samples whose layout is a node setting with fixed defaults (2616 x
// 1960 bytes of 8-bit samples, maximum 255) that SetFileData can replace before the open. The
// white balance and black levels come from the own raw TIFF/Exif model; nothing is read from the
// file at open. Samples are scaled to 0 ... 4095 like the generic raw input's.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/runtime/QelZBuffer.h"

class QelEISInputBayerMORVELINRAW : public QelEISInputBayerBase {
public:
    typedef int32_t _RAWPIXEL_FORMAT;

    // The defaults above, with an empty own raw model as the node's TIFF/Exif record.
    QelEISInputBayerMORVELINRAW();
    ~QelEISInputBayerMORVELINRAW() override;

    _OBJECT_TYPE GetObjectType() const override { return 2401; }
    _QELZRECT GetImageValidRect() const override { return m_rcValid; }
    _COLORADDRESS GetColorAddress() const override { return m_nColorAddress; }
    QelEImageServerInput* NewMySelf() const override;

    // Replaces every setting: a null valid rectangle means the whole image, a row length of 0 or
    // less the packing's own; the shading values also go to the node's description. 0.
    virtual int16_t SetFileData(int32_t dataOffset, int32_t width, int32_t height, _RAWPIXEL_FORMAT format,
                                _COLORADDRESS colorAddress, const uint16_t* channelLevels, int32_t maxLevel,
                                const _QELZRECT* validRect, int32_t lineBytes, double sensorSize, double focalLength,
                                double focalLength35);
    // The three shading values, also handed to the node's description. 0.
    virtual int16_t SetShadingFileData(double sensorSize, double focalLength, double focalLength35);

protected:
    // -1 without the own raw model, for a format other than -2 (17), 16 and 17, a size below 1 or
    // a maximum of 0 or less; the raw-info record gets the model's black levels and white
    // balance and gain 1.
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override;

    int32_t m_nDataOffset;
    int32_t m_nWidth;
    int32_t m_nHeight;
    int32_t m_nLineBytes;
    _RAWPIXEL_FORMAT m_nRawPixelFormat;
    _COLORADDRESS m_nColorAddress;
    uint16_t m_nChannelLevel[4];
    int32_t m_nMaxLevel;
    _QELZRECT m_rcValid;
    double m_dShading[3];
    QelZBuffer<uint8_t> m_LineBuffer;
    QelZBuffer<uint16_t> m_ScaleTable;  // the level of every sample value, made at open
};
