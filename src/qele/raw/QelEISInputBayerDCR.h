// QelEISInputBayerDCR: the raw input node for Kodak DCR files (object type 2090). A DCR is a
// little-endian TIFF whose sub-image 1 is the camera's colour-filter mosaic (as a rule Kodak
// compressed, code 65000) and whose sub-images 0 and 2 are embedded RGB or YCbCr images the
// develop layer may ask for as intermediate sub-images 1 and 2. Kodak-compressed data is decoded
// strictly line after line through the Kodak sample decompressor; uncompressed 16-bit RGB lines
// and packed 12-bit mosaic lines are read straight from the file. The raw-info record gets a
// brightness level per camera and a neutral camera white balance.
//
// The KDC input derives from this class and keeps its line delivery, sequential read,
// rectangles and colour address.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/rawcodec/QelZDecompressorKodak.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"

class QelEISInputBayerDCR : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2090;
    // The fixed-point colour matrix of linearised YCbCr data (units of 1/16384).
    static const int32_t nXferMatrix[3][3];

    QelEISInputBayerDCR();
    ~QelEISInputBayerDCR() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rcValid; }
    _COLORADDRESS GetColorAddress() const override { return m_nColorAddress; }
    // The storage input's read, then (compressed data) a decompressor at the first strip.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t CloseSequentialRead() override;
    // A compressed image is decoded from its first line on.
    bool IsOverheadPartialGet() const override { return true; }
    QelEImageServerInput* NewMySelf() const override;
    // 0..2 (the intermediate sub-images 1 and 2, 0 the raw image); -1 otherwise.
    int16_t SetIntermediateSubImageNo(int32_t n) override;
    // 1 for bit 0x10000 of kind, 2 for bit 0x100000, else -1.
    int32_t GetIntermediateSubImageNo(_SUBIMAGE_KIND kind) const override;

    // The YCbCr conversion without a linearisation table, one output value: 0 when negative,
    // 65535 above, else truncated.
    static uint16_t ClampYCC(double v);
    // One YCbCr pixel (Y, C1, C2) into the blue, green, red of format 48, with the 4096-entry
    // table or (null) the plain conversion.
    static void ConvertYCC(uint16_t* out, int16_t y, int16_t c1, int16_t c2, const uint16_t* table);

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override;

    QelZFileFormatChecker* ZizuvoroNewInstanceSelf() override;
    QelZString ZizuvoroGetFileExtSelf() const override;
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return 512; }
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;

    // m_LineBuffer with bytes bytes; its address, null when it cannot be had.
    uint8_t* MakeBuffer(int64_t bytes);
    void ReleaseDecompressor();
    // Valid rectangle clipped to the image rectangle unless both corners lie inside it.
    static _QELZRECT ClipValid(const _QELZRECT& valid, const _QELZRECT& image);

    _QELZRECT m_rcImage;
    _QELZRECT m_rcValid;
    int32_t m_nColorAddress;
    int32_t m_nRowsPerStrip;
    QelZBuffer<uint32_t> m_StripOffsets;
    int32_t m_nBitsPerSample;
    QelZBuffer<uint32_t> m_StripByteCounts;
    int32_t m_nCompression;
    int32_t m_nPhotometric;
    bool m_bSwapBytes;
    QelZBuffer<uint8_t> m_LineBuffer;
    QelZObjContainer<QelZDecompressorKodak> m_Decompressor;
    int32_t m_nNextLine;
    int32_t m_nSubImageNo;
    QelZBuffer<uint16_t> m_LinearizationTable;

private:
    int16_t ReadCompressed(void* out, _PIXEL_FORMAT format, int32_t width, int32_t x0, int32_t n, int32_t row);
    int16_t ReadUncompressed(QelZStorage* storage, void* out, _PIXEL_FORMAT format, int32_t width, int32_t x0,
                             int32_t n, int32_t row);
};
