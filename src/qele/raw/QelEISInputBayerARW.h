// QelEISInputBayerARW: the raw input node for Sony ARW files (object type 2140). The file is read
// with the Sony reader; the camera id of the maker note chooses the valid rectangle, develop
// gain, optical-black correction, sensor size and camera name; the camera's white balance and,
// when the camera's enciphered directory can be read, four white-balance presets fill the
// raw-info record. Lines are one 16-bit Bayer sample per pixel of 12-bit values, from the four
// sample layouts of the format:
//
//   raw type 0  Huffman-coded differences, column by column (QelZDecompressorSonyARW)
//   raw type 1  12-bit samples two in three bytes, low byte first
//   raw type 2  blocks of 32 pixels in 32 bytes (11-bit codes) through the camera's tone curve
//   raw type 3  one 16-bit little-endian word per sample, shifted right by 2
//
// Lines the file cannot give (a layout without its tone curve, an unknown layout, data past the
// end of the file, a failed or cancelled plane decode) fail with a status; no line is ever
// delivered unwritten.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/rawcodec/QelZDecompressorSonyARW.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"

class QelZTiffExifSonyARW;

class QelEISInputBayerARW : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2140;

    // Per camera id: valid rectangle (right and bottom 0: the raw size), develop gain (0: by ISO
    // speed), optical black (0: none), sensor size (0: none) and camera name (null: none).
    struct CameraRow {
        int32_t left, top, right, bottom;
        double gain;
        uint16_t opticalBlack;
        double sensorWidth, sensorHeight;
        const char* name;
    };
    // The row of a camera id 0 to 13; null for any other id.
    static const CameraRow* GetCameraRow(int32_t id) noexcept;
    // The develop gain of a row for an ISO speed rating.
    static double GetDevelopGain(const CameraRow& row, int32_t iso) noexcept;
    // The 2048-entry lookup from 11-bit codes to 12-bit samples of the eight tone values.
    static void MakeToneLookup(const uint16_t tone[8], uint16_t lookup[2048]);
    // Decodes one 16-byte group of a type-2 block into 16 values of 11 bits (before the lookup);
    // the two bytes after the group must be readable (a group whose max and min indexes are
    // equal takes its last code from them).
    static void DecodeGroup(const uint8_t group[18], uint16_t out[16]);

    QelEISInputBayerARW();
    ~QelEISInputBayerARW() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rectValid; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return _QELZPIXEL64{4095, 4095, 4095, 4095}; }
    _COLORADDRESS GetColorAddress() const override { return m_nColorAddress; }
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t CloseSequentialRead() override;
    bool IsOverheadPartialGet() const override { return !CanFastResponsePartialGet(); }
    // A type-0 plane is decoded whole before its first line.
    bool CanFastResponsePartialGet() const override { return m_nRawType != 0; }
    QelEImageServerInput* NewMySelf() const override;

    int32_t GetRawType() const noexcept { return m_nRawType; }
    int32_t GetRawDataOffset() const noexcept { return m_nRawDataOffset; }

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
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return 512; }
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;

private:
    int16_t ReadAt(QelZStorage* storage, int64_t position, void* out, int64_t bytes);
    int16_t LinePacked12(QelZStorage* storage, uint16_t* out, int32_t width, int32_t c, int32_t n, int32_t row);
    int16_t LineBlocks(QelZStorage* storage, uint16_t* out, int32_t width, int32_t c, int32_t n, int32_t row);
    int16_t Line16(QelZStorage* storage, uint16_t* out, int32_t width, int32_t c, int32_t n, int32_t row);
    void DropReadState();

    _QELZRECT m_rectValid;
    int32_t m_nRawDataOffset;
    int32_t m_nRawHeight;
    _COLORADDRESS m_nColorAddress;
    QelZObjContainer<QelZDecompressorSonyARW> m_Decompressor;
    int32_t m_nRawType;
    QelZBuffer<uint8_t> m_bufLine;
    QelZBuffer<uint16_t> m_ToneTable;
    QelZBuffer<uint16_t> m_ToneLookup;
};
