// QelEISInputBayerORF: the raw input node for Olympus ORF files (object type 2020). The raw image
// lies in strips: uncompressed 16-bit words (delivered shifted right by 4), 12-bit samples packed
// in big-endian pairs, 12-bit samples packed ten to a 16-byte block, optionally in interlaced
// fields; or, for the newer camera types, in the Olympus compressed stream, decoded in order
// through the lossless decoder's Olympus form. The camera type of the maker note selects the
// sensor crop; the note gives the gain, white balance and presets, black levels (brought to 12
// bits), colour matrix and the lens-distortion curve that go into the raw-info record.
#pragma once

#include <cstdint>
#include <memory>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/runtime/QelZBuffer.h"

class QelBHJLossLessDecoder;

class QelEISInputBayerORF : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2020;

    QelEISInputBayerORF();
    ~QelEISInputBayerORF() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rectValid; }
    _COLORADDRESS GetColorAddress() const override { return _COLORADDRESS(m_nColorAddress); }
    // A compressed file opens its decoder here (the read's lines then come in order only).
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t CloseSequentialRead() override;
    bool IsOverheadPartialGet() const override { return !CanFastResponsePartialGet(); }
    bool CanFastResponsePartialGet() const override { return !m_bCompressed; }
    QelEImageServerInput* NewMySelf() const override;
    // 0.95 and 1 for the camera generation whose white level is scaled; else the base's answer.
    int16_t GetPixelMaxValueStatus(double* factor) const override;

    // What the open found (for tests).
    bool IsCompressed() const noexcept { return m_bCompressed; }
    bool IsPacked10() const noexcept { return m_bPacked10; }
    int32_t GetBitsPerSample() const noexcept { return m_nBitsPerSample; }
    int32_t GetNumOfField() const noexcept { return m_nFields; }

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

private:
    int16_t ReadCompressed(uint16_t* dst, int32_t x0, int32_t n, int32_t y);
    int16_t ReadUncompressed(QelZStorage* storage, uint16_t* dst, int32_t width, int32_t x0, int32_t n, int32_t y);

    _QELZRECT m_rectValid;
    int32_t m_nColorAddress;
    int32_t m_nRowsPerStrip;
    QelZBuffer<uint32_t> m_StripOffsets;
    int32_t m_nBitsPerSample;
    int32_t m_nFields;
    bool m_bBigEndian;
    bool m_bPacked10;
    QelZBuffer<uint8_t> m_LineBytes;
    std::unique_ptr<QelBHJLossLessDecoder> m_pDecoder;
    bool m_bCompressed;
    bool m_bDecoderFailed;
    int32_t m_nNextLine;
    int32_t m_StreamWidth;
    int32_t m_StreamHeight;
    bool m_bScaledMax;
};
