// QelEISInputBayerGP: the raw input for a file whose layout the file does not describe. The
// raw-read parameters carry it (header bytes, size, sample packing, colour-filter phase, black
// levels, maximum level, row length, lens data); SetFileData hands it to the node before it is
// opened. Rows are read by seeking, in any order, and every sample becomes a 12-bit level by the
// maximum. The camera is named "GP Camera"; nothing else is read from the file.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/runtime/QelZBuffer.h"

class QelEISInputBayerGP : public QelEISInputBayerBase {
public:
    // Sample packings (see QelERawPlane): 2048, 4096 and 4097 are read; 3072-3074 and 3076 open
    // but their lines fail.
    typedef int32_t _RAWPIXEL_FORMAT;

    QelEISInputBayerGP();
    ~QelEISInputBayerGP() override;

    _OBJECT_TYPE GetObjectType() const override { return 2400; }
    _QELZRECT GetImageValidRect() const override { return m_rcValid; }
    _COLORADDRESS GetColorAddress() const override { return m_nColorAddress; }
    QelEImageServerInput* NewMySelf() const override;

    // Stores the layout: the four black levels are copied (null: zeros); a null valid rectangle
    // means the whole image; a row length of 0 or less is the packing's own; the lens values also
    // go to the node's description. 0.
    virtual int16_t SetFileData(int32_t headerBytes, int32_t width, int32_t height, _RAWPIXEL_FORMAT format,
                                _COLORADDRESS colorAddress, const uint16_t* blackLevels, int32_t maxLevel,
                                const _QELZRECT* validRect, int32_t lineBytes, double sensorSize, double focalLength,
                                double focalLength35);
    // Sensor size, focal length and 35-mm focal length for the cos^4 shading model, also handed
    // to the node's description. 0.
    virtual int16_t SetShadingFileData(double sensorSize, double focalLength, double focalLength35);

    int32_t GetLineBytes() const noexcept { return m_nLineBytes; }
    int32_t GetMaxLevel() const noexcept { return m_nMaxLevel; }

protected:
    // Formats -2 (17), 16 and 17; -1 for 48 or any other, a size below 1 or a maximum level of
    // 0 or less (it scales every sample). The description's raw-info record gets the black
    // levels, gain 1 and a neutral camera white balance.
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override;

    int32_t m_nHeaderBytes;
    int32_t m_nWidth;
    int32_t m_nHeight;
    int32_t m_nLineBytes;
    _RAWPIXEL_FORMAT m_nRawPixelFormat;
    _COLORADDRESS m_nColorAddress;
    uint16_t m_nBlackLevel[4];
    int32_t m_nMaxLevel;
    _QELZRECT m_rcValid;
    double m_dShading[3];
    QelZBuffer<uint8_t> m_LineBuffer;
    QelZBuffer<uint16_t> m_ScaleTable;  // the level of every sample value, made at open
};
