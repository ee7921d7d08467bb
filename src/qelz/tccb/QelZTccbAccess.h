// QelZTccbAccess: the parameters with which 32-bit pixels (bytes blue, green, red, alpha) are
// written into a tiled image: a blend mode with its channel tables (the colour blender it is
// built on), a weight table that turns mask bytes into blend weights (units of 2^-23, full weight
// 8388735), and a channel mask that selects the bytes that may change (0xFF lets a channel change,
// 0 locks it). Pixels are blended one by one, as runs, as a repeating pattern, or written as a
// rectangle into a tiled image block by block, each through an optional mask.
//
// Of its own it keeps the table of channel 3 (alpha, 65536 bytes like the colour tables) and
// the alpha source and destination ranges (256 bytes each). After Init the alpha table refers to
// the channel-0 table and both alpha ranges to the channel-0 source range.
//
// Mask kinds (mode & 0xF000), for a channel with source s, destination d, table T and weight w of
// its mask byte: 0x1000 mixes the table's result with the destination, (T[d, s] w + (F - w) d)
// >> 23; 0x2000 feeds the source faded to 0, T[d, (s w) >> 23]; 0x3000 the inverted source faded
// to 0; 0x4000 the source faded to 255. Bit 0x800 switches blending off: the destination stays.
// A channel locked by the channel mask keeps its destination byte in every kind.
//
// The single-pixel blends, the channel mask and the set-up are virtual, and every other operation
// reaches them through the virtual calls, so a derived class can change one pixel's blend and
// have runs, patterns and rectangle writes follow. The blends only read the object: any number of
// threads may blend through one object while nobody changes it.
#pragma once

#include <cstdint>

#include "qelz/colour/QelZColorBlend.h"
#include "qelz/colour/QelZLookUpTable.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZVector.h"

class QelZFileFormat;
class QelZTccb;

class QelZTccbAccess : public QelZColorBlend {
public:
    // Bytes of the container record: mode, channel mask and eight range tables of 256 bytes.
    static constexpr uint32_t kRecordBytes = 8 + 8 * 256;
    static constexpr uint32_t kChannelMaskFull = 0xFFFFFFFFu;

    // Mode 0x1001 (mix kind, plain copy tables), identity weights, full channel mask.
    QelZTccbAccess();
    // The other's mode, tables, weights, channel mask and ranges; tables the other shares
    // between channels are shared the same way here.
    QelZTccbAccess(const QelZTccbAccess& other);
    QelZTccbAccess& operator=(const QelZTccbAccess&) = delete;
    virtual ~QelZTccbAccess();

    // Weight table: entry i = floor(i x value / 255) x 32897.
    virtual bool InitAlphaLUT(uint8_t value);
    // kind 0 as above; kind 1 a step, value x 32897 above threshold and 0 up to it.
    virtual bool InitAlphaLUT(uint32_t kind, uint8_t threshold, uint8_t value);
    // A copy of a 256-entry weight table; false for null.
    virtual bool InitAlphaLUT(const QelZLookUpTable* table);
    // The blender's Init; then the alpha table refers to the channel-0 table and the alpha ranges
    // to the channel-0 source range, and the channel-0 destination range is cleared (the table
    // built holds none). Init(0x1000) builds no table and keeps the tables held.
    virtual bool Init(uint32_t mode);
    // Range tables of 256 bytes or null, channels 0-2 and 3 (alpha). False with bit 0x800 or when
    // memory runs out; with bit 0x800 nothing but the mode changes. The alpha table and ranges
    // become the object's own (a missing alpha range holds 255 everywhere, meaning none).
    virtual bool InitIndividualRange(uint32_t mode, const uint8_t* src0, const uint8_t* src1,
                                     const uint8_t* src2, const uint8_t* src3, const uint8_t* dst0,
                                     const uint8_t* dst1, const uint8_t* dst2, const uint8_t* dst3);
    // The mode word last given to Init or InitIndividualRange.
    virtual uint32_t GetLastMode() const;
    // Frees the channel tables, the weight table and the alpha table.
    virtual bool End();

    // The container record (kRecordBytes): mode and channel mask in the machine's byte order,
    // then source and destination ranges of channels 0, 1, 2 and alpha (a table without bytes
    // is written as 256 bytes of 255). The writer's status, else 0.
    virtual int16_t WriteTo(QelZFileFormat* file) const;
    // Reads a record and rebuilds the tables from it. The file's status for a short record, -1
    // for one whose mode has bit 0x800 or that cannot be built; the object is unchanged then.
    virtual int16_t ReadFrom(QelZFileFormat* file);
    // A new object made by the copy constructor; null when memory runs out.
    virtual QelZTccbAccess* Dup() const;

    // One pixel blended by the kind through mask (ANDed with the channel mask): the new dst.
    virtual _QELZPIXEL32 Blend(const _QELZPIXEL32& src, const _QELZPIXEL32& dst, const _QELZPIXEL32& mask) const;
    // A run. Without a mask: a full channel mask copies the source, else each pixel is blended
    // with a full mask. With a mask, pixel by pixel. Returns 0.
    virtual uint8_t Blend(const _QELZPIXEL32* src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask, int32_t count) const;
    // One source pixel over a run (a full mask without one). 1; 0 for count < 1 or no dst.
    virtual uint8_t Blend(const _QELZPIXEL32& src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask, int32_t count) const;
    // A repeating pattern over a run: offsetPeriod.x is the pattern pixel of dst[0] (taken
    // modulo the period), offsetPeriod.y the period. 1; 0 for count or period < 1 or no arrays.
    virtual uint8_t Blend(const _QELZPIXEL32* pattern, const QelZPoint& offsetPeriod, _QELZPIXEL32* dst,
                          int32_t count, const _QELZPIXEL32* mask) const;

    // One pixel composited over dst by its own alpha (weighted through the weight table) and the
    // mask; only bit 0x800 of the mode is consulted. A source or mask alpha of 0 keeps dst.
    virtual _QELZPIXEL32 BlendWithAlpha(const _QELZPIXEL32& src, const _QELZPIXEL32& dst,
                                        const _QELZPIXEL32& mask) const;
    // The run forms: as Blend without a mask (no compositing), BlendWithAlpha pixel by pixel
    // with one. The source run form returns 1 after a masked run and 0 otherwise; the others
    // as the Blend forms.
    virtual uint8_t BlendWithAlpha(const _QELZPIXEL32* src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask,
                                   int32_t count) const;
    virtual uint8_t BlendWithAlpha(const _QELZPIXEL32& src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask,
                                   int32_t count) const;
    virtual uint8_t BlendWithAlpha(const _QELZPIXEL32* pattern, const QelZPoint& offsetPeriod, _QELZPIXEL32* dst,
                                   int32_t count, const _QELZPIXEL32* mask) const;

    virtual void SetChannelMask(uint32_t mask);
    virtual uint32_t GetChannelMask() const;
    virtual bool IsChannelMaskFull() const;
    virtual bool IsChannelMaskZero() const;

    // Writes srcRect of a source buffer (srcSize: pixels per row and rows) to dstRect of a
    // 4-byte tiled image through the mask buffer's maskRect (rows passed to the run Blend), or
    // through the channel mask alone without a mask; parts whose source or mask lies outside its
    // buffer are not written. Without a mask and with a full channel mask it is the image's own
    // rectangle write. The valid rectangle grows by dstRect when every block was written.
    // kQelZTccbErrRectSize when srcRect or maskRect differs from dstRect in size (maskRect is
    // always given), kQelZTccbErrPixelSize for another pixel size, -1 without an image, a lock's
    // or unlock's status (blocks written before stay written).
    virtual int16_t SetPixel(QelZTccb* tccb, const QelZRect& dstRect, const QelZRect& srcRect,
                             const _QELZPIXEL32* src, const QelZPoint& srcSize, const QelZRect& maskRect,
                             const _QELZPIXEL32* mask, const QelZPoint& maskSize);

    // Copies srcRect of a source buffer to dstPoint of a destination buffer (sizes in pixels,
    // rows without padding). Without a mask each pixel becomes (src AND channel mask) OR (dst
    // AND NOT channel mask); with one, each row goes to the run Blend with the mask row that
    // starts at maskPoint. Parts outside any of the buffers are left out. Returns the number of
    // rows written.
    int32_t BlockBitBltWithMask(const _QELZPIXEL32* src, const QelZPoint& srcSize, const QelZRect& srcRect,
                                const _QELZPIXEL32* mask, const QelZPoint& maskSize, const QelZPoint& maskPoint,
                                _QELZPIXEL32* dst, const QelZPoint& dstSize, const QelZPoint& dstPoint) const;

    // Mixes the base pixel toward the filtered one through a mask pixel K, for the channels whose
    // byte of channels is nonzero: colour c by t = floor(K_c x K_3 / 255), alpha by K_3; other
    // channels keep the base byte.
    static _QELZPIXEL32 FilterMaskBlend(const _QELZPIXEL32& filtered, const _QELZPIXEL32& base,
                                        const _QELZPIXEL32& mask, uint32_t channels);
    // base[i] = FilterMaskBlend(filtered[i], base[i], mask[i], channels). 1; 0 for count < 1
    // or a missing array.
    static uint8_t FilterMaskBlend(const _QELZPIXEL32* filtered, _QELZPIXEL32* base, const _QELZPIXEL32* mask,
                                   int32_t count, uint32_t channels);
    // Whether FilterMaskBlend with this mask pixel can change anything: false for alpha 0, true
    // when alpha is enabled, else true when some enabled colour has K_c x K_3 >= 255.
    static bool IsEffectiveMaskBlend(const _QELZPIXEL32& mask, uint32_t channels);
    // Every mask pixel of the run effective; true for count < 1, false for a missing array.
    static bool IsEffectiveMaskBlend(const _QELZPIXEL32* mask, int32_t count, uint32_t channels);

    // The alpha table and ranges (for inspection).
    const QelZLookUpTable& GetAlphaChannelLUT() const noexcept { return m_AlphaChannelLUT; }
    const QelZLookUpTable& GetAlphaSrcRange() const noexcept { return m_AlphaSrcRange; }
    const QelZLookUpTable& GetAlphaDstRange() const noexcept { return m_AlphaDstRange; }

private:
    struct Kernel;

    // True when the single-pixel blends and the channel mask are this class's own, so that runs
    // may blend through the kernel without a virtual call per pixel.
    bool IsPlain() const noexcept;
    void MakeKernel(Kernel* kernel) const noexcept;
    template <bool WithAlpha, class SourceAt, class MaskAt>
    void BlendRun(SourceAt source, _QELZPIXEL32* dst, MaskAt mask, int32_t count) const;
    // A clipped copy as BlockBitBltWithMask; *changed tells whether any destination byte moved.
    int32_t BlitWithMask(const _QELZPIXEL32* src, const QelZPoint& srcSize, const QelZRect& srcRect,
                         const _QELZPIXEL32* mask, const QelZPoint& maskSize, const QelZPoint& maskPoint,
                         _QELZPIXEL32* dst, const QelZPoint& dstSize, const QelZPoint& dstPoint,
                         bool* changed) const;
    // One row of the masked write; true when a destination pixel changed.
    bool BlendRowTracked(const _QELZPIXEL32* src, _QELZPIXEL32* dst, const _QELZPIXEL32* mask, int32_t count,
                         _QELZPIXEL32* scratch) const;

    uint32_t m_nChannelMask = kChannelMaskFull;
    QelZLookUpTable m_AlphaChannelLUT;
    QelZLookUpTable m_AlphaSrcRange;
    QelZLookUpTable m_AlphaDstRange;
};
