// QelEISInputBayerDNG: the raw input node for DNG files (object type 2300). It reads the file
// through the DNG model, chooses the directory of the full-resolution raw data, accepts
// colour-filter data with one or two samples per pixel and linear (demosaiced) data with three,
// uncompressed or lossless-JPEG compressed in strips or tiles, and delivers 16-bit samples
// scaled so that the file's white level becomes the node's white (4095). From the DNG tags it
// fills the raw-info record: black levels, brightness gain, as-shot white balance and the colour
// calibration of the two calibration illuminants.
//
// Layouts that are accepted (anything else is refused at open):
//   uncompressed, colour filter, 1 sample of 8 to 16 bits  -> format 17 (16 when asked)
//   uncompressed, colour filter, 2 samples of 16 bits      -> format 47
//   uncompressed, linear, 3 samples of 8 or 16 bits        -> format 48
//   lossless JPEG, colour filter, 1 sample of 12, 14, 16   -> format 17
//   lossless JPEG, linear, 3 samples of 16 bits            -> format 48
// Every strip and tile must lie inside the file; a frame's size is bounded by its coded bytes.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qele/raw/QelEJLossLessDecoder.h"
#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"

class QelERawInfo;
struct QelERawInfoCM;
struct QelERawInfoWB;
class QelZMatrix3;
class QelZTiffExif;
class QelZTiffExifIFD;

class QelEISInputBayerDNG : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2300;

    QelEISInputBayerDNG();
    ~QelEISInputBayerDNG() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rectValid; }
    _COLORADDRESS GetColorAddress() const override { return m_nColorAddress; }
    int32_t GetCFALayout() const override { return m_nCFALayout; }
    int32_t GetAspectType() const override { return m_nAspectType; }
    // Compressed data costs a whole strip or tile row for any part of it.
    bool IsOverheadPartialGet() const override { return m_nCompression == 7; }
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t CloseSequentialRead() override;
    QelEImageServerInput* NewMySelf() const override;
    // The camera's own development settings of a Korvan note are translated by the raw-read
    // parameter layer; until it is present the parameters stay unchanged. 0.
    int16_t ModifyIndivisualParam(QelBRawReadParam* param) override;

    // The main directory (colour tags, thumbnail) and the raw directory; either output may be
    // null. 0, or -1 without a usable raw directory.
    static int16_t GetMainAndSubIFD(const QelZTiffExifIFD** mainIFD, const QelZTiffExifIFD** rawIFD,
                                    const QelZTiffExif* exif);
    // *linear 0 for colour-filter data, 1 for linear data; -1 for any other raw directory.
    static int16_t JudgeLinearRAW(const QelZTiffExif* exif, unsigned char* linear);
    // The white balance and camera-to-sRGB matrix of one calibration illuminant from the DNG
    // matrices (as the getters deliver them) and its light source. 0, -1 for a singular
    // XYZ-to-camera matrix, or the matrix routine's status.
    static int16_t CalcColorMatrix(QelERawInfoCM* cm, QelERawInfoWB* wb, const QelZMatrix3& colorMatrix,
                                   const QelZMatrix3& cameraCalibration, const QelZMatrix3& analogBalance,
                                   QelZTiffExifTypeDefine::_EXIF_LIGHTSOURCE lightSource);

    // The white levels per channel (blue or the only channel, green, red, fourth) of the file.
    const int32_t* GetFileWhiteLevel() const noexcept { return m_nWhiteLevel; }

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
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return 8; }
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;

private:
    int16_t ReadUncompressed(QelZStorage* storage, void* out, _PIXEL_FORMAT format, int32_t width, int32_t x0,
                             int32_t n, int32_t row);
    int16_t ReadStrip(QelZStorage* storage, void* out, _PIXEL_FORMAT format, int32_t width, int32_t x0, int32_t n,
                      int32_t row);
    int16_t ReadTile(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                     const QelZRect& readRect, int32_t row);
    int16_t Linearize(void* out, _PIXEL_FORMAT format, int32_t n) const;
    void ResetDecoders();

    _QELZRECT m_rectImage;
    _QELZRECT m_rectValid;
    int32_t m_nCFALayout;
    int32_t m_nColorAddress;
    int32_t m_nCompression;
    int32_t m_nPhotometric;
    int32_t m_nBitsPerSample;
    bool m_bBigEndian;
    bool m_bCompressed;
    int32_t m_nRowsPerStrip;
    QelZBuffer<uint32_t> m_StripOffsets;
    QelZBuffer<uint32_t> m_StripByteCounts;
    int32_t m_nTileWidth;
    int32_t m_nTileLength;
    QelZBuffer<uint32_t> m_TileOffsets;
    QelZBuffer<uint32_t> m_TileByteCounts;
    int32_t m_nAspectType;
    int32_t m_nWhiteLevel[4];
    QelZBuffer<uint16_t> m_LinTable[3];
    int32_t m_nLineBytes;
    QelZBuffer<uint8_t> m_bufLine;
    QelZBuffer<QelEJLossLessDecoder> m_Decoders;
    int32_t m_nDecodedFirstRow;
    int32_t m_nDecodedLastRow;
    QelZBuffer<uint8_t> m_DNGVersion;
};
