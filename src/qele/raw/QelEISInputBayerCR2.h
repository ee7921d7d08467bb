// QelEISInputBayerCR2: the raw input node for Canon CR2 files (object type 2120): a TIFF whose
// IFD 3 holds one lossless-JPEG stream of the raw samples, cut into vertical slices. The Canon
// open of the CRW input does the metadata; this node adds the low-ISO saturation rule (which
// sets the white level and how the maximum is found, with an extra cache key), and the delivery
// of samples:
//
//   whole-image models  the first sequential read decodes the whole stream, slice by slice, into
//                       a held tiled image (one sample, or three for sRAW, per pixel); every read
//                       after it, and every node that takes it over through ImportCache, reads
//                       copy-on-write duplicates of it without decoding again
//   line-by-line models the lines come from the decoder as in the raw TIFF input
//
// A stream without the slice table is read as one slice of the whole width; a slice table that
// does not tile the frame is refused. The read lock (held from a successful OpenSequentialRead to
// CloseSequentialRead) keeps ImportCache from duplicating an image another thread decodes into.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerCanonRawTiff.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"

class QelZTccb;

class QelEISInputBayerCR2 : public QelEISInputBayerCanonRawTiff {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2120;

    QelEISInputBayerCR2();
    ~QelEISInputBayerCR2() override;

    static QelEISInputBayerCR2* Cast(QelEImageServer* node) noexcept;
    static const QelEISInputBayerCR2* Cast(const QelEImageServer* node) noexcept;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // 2 for 0x02490000, 0x80000188, 0x80000218, 0x80000250 and 0x80000261; else 0.
    _COLORADDRESS GetColorAddress() const override;
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t CloseSequentialRead() override;
    bool IsOverheadPartialGet() const override { return !IsWholeImageModel(); }
    bool CanFastResponsePartialGet() const override;
    // Takes over the decoded image of another CR2 node (copy-on-write duplicates); 0 when taken
    // (or source is this node), -1 otherwise. With tryOnly a busy source gives -1 at once.
    int16_t ImportCache(const QelEImageServer* source, uint8_t tryOnly) override;
    QelEImageServerInput* NewMySelf() const override;
    int16_t GetPixelMaxValueStatus(double* factor) const override;

    // Whether the model is decoded whole (else line by line).
    bool IsWholeImageModel() const;
    static bool IsWholeImageModel(uint32_t modelId, bool cr2Container);
    // How many times this node decoded the whole stream (tests and benchmarks).
    int32_t GetDecodeCount() const noexcept { return m_nDecodeCount; }
    bool HoldsDecodedImage() const noexcept;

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
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return 10; }
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;

private:
    int16_t DecodeWholeImage(QelZProgress* progress);
    void ReleaseImages();

    int32_t m_nMaxValueStatus;
    double m_dScanMaxFactor;
    QelZObjContainer<QelZTccb> m_spDecodedTccb;
    QelZObjContainer<QelZTccb> m_spSharedTccb;
    QelZTccbPixelsIO m_PixelsIO;
    bool m_bAccessOpen;
    int32_t m_nNextTccbLine;
    mutable QelZBlockSemaphore m_ReadLock;
    int32_t m_nDecodeCount;
};
