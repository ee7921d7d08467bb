// QelEImageServerInputJpegBase: the storage input that delivers the pixels of a baseline or
// progressive JPEG stream line by line through the system's own JPEG codec.
//
//   - Decoding at 1/1, 1/2, 1/4 or 1/8 of the full size (the node's pyramid factor); with
//     automatic selection on, the factor is chosen from the stream's size at open. Output sizes
//     are the codec's: truncated at 1/2 and 1/4, whole MCUs at 1/8.
//   - 8-bit mode: format 32 (blue, green, red, alpha = the maximum's alpha); lines asked for in
//     format 48 are scaled to the node's maximum.
//   - 16-bit YCbCr mode (m_bYCbCr16, set by subclasses before opening): format 50, three signed
//     16-bit values blue, green, red converted from the codec's 16-bit Y, Cb, Cr samples and
//     scaled to the maximum, not limited to it. The codec hands out these samples at full size
//     only: a reduced factor falls back to full size under automatic selection, else the open
//     fails.
//   - Whole-image mode (m_bWholeImageCache, set by subclasses): the first read decodes the whole
//     image once into a tiled image and every read is served from it; nodes of the same file
//     share the decoded image through the engine's global cache (SetGlobalCache).
//
// Without the whole-image mode each read decodes from the stream's first line downwards: lines
// above the read rectangle are decoded and dropped, and lines cannot be read backwards.
//
// Streams whose colour type is not three-component YCbCr are refused unless SetIgnoreColorSpace
// is on (embedded previews); frames the codec does not decode (12-bit, arithmetic, lossless)
// are refused at open.
#pragma once

#include <atomic>
#include <cstdint>

#include "qele/input/QelEImageServerInputStorage.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"

class QelBHJImageWriter;
class QelBHJpegReadStorage;
class QelEGlobalTccbCacheElement;
class QelZTccb;
struct QELBHJIMAGEINFO;

class QelEImageServerInputJpegBase : public QelEImageServerInputStorage {
public:
    QelEImageServerInputJpegBase();
    ~QelEImageServerInputJpegBase() override;

    // The node when its object type is one of the JPEG and TIFF inputs' (1100, 1110, 1200, 1210,
    // 2310, 2320); null otherwise.
    static QelEImageServerInputJpegBase* Cast(QelEImageServer* node) noexcept;
    static const QelEImageServerInputJpegBase* Cast(const QelEImageServer* node) noexcept;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_INPUT_JPEGBASE; }
    QelEImageServerInput* NewMySelf() const override;

    // Takes the read lock (held until CloseSequentialRead) and prepares the read: the decoder
    // re-opened at the stream's start, or (whole-image mode) the decoded image, decoding it
    // first when nobody has. 1 on a cancel; the failing status otherwise, with everything the
    // open took released.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // -1 without an open read.
    int16_t CloseSequentialRead() override;
    // {1, 2, 4, 8, 0}.
    const int32_t* GetPyramidAbility() const override;
    // True unless the whole-image mode is on.
    bool IsOverheadPartialGet() const override;
    // Whole-image mode: whether a decoded image is held; otherwise the node's answer.
    bool CanFastResponsePartialGet() const override;
    // Whole-image mode: takes over other's decoded image (duplicates, no pixel copy) when this
    // node holds none. With tryLock, a busy lock gives -1 at once. 0 when taken; -1 otherwise.
    int16_t ImportCache(const QelEImageServer* other, uint8_t tryLock) override;

    // Accepts streams of any colour type; before the open. 0.
    virtual int16_t SetIgnoreColorSpace(uint8_t ignore);

    // Process-wide default of the codec's fancy chroma upsampling for nodes made afterwards.
    static std::atomic<uint8_t> ms_bFancyUpsampleDefault;
    static const int32_t PyramidAbility[5];

    // Test hook: whole-image decodes run by any node of this class since start.
    static int32_t GetWholeImageDecodeCount() noexcept { return ms_WholeImageDecodes.load(); }

    // The held decoded image and its pristine copy (whole-image mode); null when none.
    QelZTccb* GetDecodedTccb() const noexcept;
    QelZTccb* GetPristineTccb() const noexcept;

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format, _QELZRECT* imageRect,
                         _QELZPIXEL64* min, _QELZPIXEL64* max, QelEImageInfo* info) override;
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override;

    // A new reader on storage at the node's factor (one retry at full size under automatic
    // selection), its image information and writer, the line buffer. 0 or -1.
    int16_t OpenJpeg(QelZStorage* storage);
    // Closes and deletes the reader, writer and image information. 0, or -1 when none was open.
    int16_t CloseJpeg();
    // Consumes count lines without copying them, polling the read's progress for a cancel
    // before each: 0, 1 on cancel, -1 on failure.
    int16_t Skip(int32_t count);
    // Bytes of a decoded pixel: 6 in 16-bit YCbCr mode, else 3.
    int32_t DecodedPixelBytes() const noexcept { return m_bYCbCr16 ? 6 : 3; }

    QelBHJpegReadStorage* m_pDecoder;
    uint8_t m_bOwnDecoder;
    QelBHJImageWriter* m_pWriter;
    uint8_t m_bOwnWriter;
    QELBHJIMAGEINFO* m_pJpegInfo;
    uint8_t m_bOwnJpegInfo;
    QelZBuffer<uint8_t> m_LineBuffer;
    uint8_t m_bOpened;
    int32_t m_nCurrentLine;  // the next line the decoder (or the decoded image's access) hands out
    uint8_t m_bIgnoreColorSpace;
    uint8_t m_bDecoderOpen;
    int32_t m_nStartMarker;
    uint8_t m_bFancyUpsample;
    uint8_t m_bYCbCr16;
    uint8_t m_bWholeImageCache;
    QelZObjContainer<QelZTccb> m_DecodedTccb;
    QelZTccbPixelsIO m_PixelsIO;
    QelZObjContainer<QelZTccb> m_PristineTccb;
    mutable QelZBlockSemaphore m_ReadLock;
    QelZObjContainer<QelEGlobalTccbCacheElement> m_CacheElement;
    QelZObjContainerModify<QelEGlobalTccbCacheElement> m_CacheElementModify;

private:
    // The whole-image part of OpenSequentialRead; on failure the caller releases the read.
    int16_t OpenWholeImageRead(const _QELZRECT& r, QelZProgress* progress);
    // Takes the global cache's entry for this node's image: a decoded image, the right to fill
    // the entry, or neither (no key, registration failed). 1 on a cancel while another node
    // fills the entry, -1 when this node holds the entry's modify hold already.
    int16_t TakeGlobalCacheEntry(QelZProgress* progress);
    int16_t DecodeWholeImage(const _QELZRECT& r, QelZProgress* progress);
    void PublishGlobalCacheEntry();
    void ReleaseDecodedImages();
    // Ends what the read opened: the pixel access, the decoder, the storage read, the second
    // progress family.
    int16_t EndRead();

    uint8_t m_bStorageReadOpen;  // the storage input's sequential read is open
    uint8_t m_bAccessOpen;       // m_PixelsIO is open on the decoded image
    uint8_t m_bReadOpen;         // a sequential read is open (the read lock is held for it)

    static std::atomic<int32_t> ms_WholeImageDecodes;
};
