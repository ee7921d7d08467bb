// QelEISInputBayerNEF: the raw input node for Nikon NEF files (object type 2060) of the D-series
// bodies and the Coolpix E5000, E5700, E8700, E5400, E8400, E8800 and P6000. It reads geometry,
// levels, white balance and colour from the Nikon maker note into the raw-info record and
// delivers 16-bit Bayer samples line by line from these storage forms:
//
//   line format 1      uncompressed 12-bit pairs in three bytes (P6000: 32-bit words stored in
//                      reverse byte order), or 14-bit samples in 16-bit words
//   line format 34714  ten 12-bit samples in each 16 bytes
//   34713 / 34717 / 34716 / 34715  Huffman-coded data of the Nikon sample decompressor,
//                      selectors 0 (12-bit lossy), 1 (12-bit lossless), 2 (14-bit lossy),
//                      3 (14-bit lossless): decoded strictly from the top, through a reader
//                      bounded by the strip's byte count
//   -1                 not readable (opens, fails its sequential read)
//
// The Coolpix E5000 to E8800 store the image as two fields, even rows first. The white balance
// comes from an installed hook when there is one, else from the maker note.
#pragma once

#include <atomic>
#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/makernote/QelZTiffExifNikon.h"
#include "qelz/rawcodec/QelZDecompressorNikon.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"

// The white-balance hook an application may install: red and blue gains relative to green and
// the green level of a file; 0 on success.
class QelEISInputBayerNEFGetWB {
public:
    virtual ~QelEISInputBayerNEFGetWB() = default;
    virtual int16_t GetWB(int32_t cameraID, QelZStorage* storage, double* gainR, double* gainB, double* level) = 0;
};

class QelEISInputBayerNEF : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2060;
    // Null unless the application installs a hook; the hook must outlive every NEF node.
    static std::atomic<QelEISInputBayerNEFGetWB*> m_pClassGetWB;
    // The E8700's tone table (0..255).
    static const uint8_t s_ToneTbl_E8700[256];

    QelEISInputBayerNEF();
    ~QelEISInputBayerNEF() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rcValid; }
    _COLORADDRESS GetColorAddress() const override { return m_nColorAddress; }
    // 1 for the D1X (sensor pixels not square), else 0.
    int32_t GetAspectType() const override;
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t CloseSequentialRead() override;
    bool IsOverheadPartialGet() const override;
    QelEImageServerInput* NewMySelf() const override;
    // 2; factor 0.9 for the D3, D300, D700, D3X and D3S, else 1.0.
    int16_t GetPixelMaxValueStatus(double* factor) const override;

    int32_t GetLineFormat() const noexcept { return m_nLineFormat; }
    int32_t GetCameraID() const noexcept { return m_nCameraID; }
    // The line format of a maker-note raw format (GetRawFormat).
    static int32_t LineFormatOf(int32_t rawFormat);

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
    void ReleaseDecompressor();
    bool TwoFields() const noexcept { return m_nCameraID >= 100 && m_nCameraID <= 105; }
    int16_t ReadCompressed(void* out, int32_t width, int32_t x0, int32_t n, int32_t row);

    _QELZRECT m_rcValid;
    int32_t m_nColorAddress;
    int32_t m_nRowsPerStrip;
    QelZBuffer<uint32_t> m_StripOffsets;
    QelZBuffer<uint32_t> m_StripByteCounts;
    int32_t m_nBitsPerSample;
    int32_t m_nLineFormat;
    QelZObjContainer<QelZDecompressorNikon> m_Decompressor;
    uint8_t m_bBigEndian;
    QelZBuffer<uint8_t> m_LineBuffer;
    QelZTiffExifNikonDecodeData m_DecodeData;
    int32_t m_nNextLine;
    int32_t m_nCameraID;
};
