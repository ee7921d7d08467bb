// QelEImageServerFilter: the image node with exactly one source, base of every filter, develop
// stage, scan, cache, stage thread and output conversion. It describes itself by its source
// (every description query not overridden is forwarded), drives the source's pull protocol
// with the requested rectangle clipped to what the source holds (the source writes straight
// into the caller's buffer at the right offset), passes the access region down grown by its own
// margins, converts points through the chain, and starts every computing filter's cache key
// from its source's key.
//
// A filter that computes pixels overrides the three read operations (calling this class's to
// drive its source) and, when its geometry differs, GetImageRect, CnvSrc2Dst and CnvDst2Src.
// The filter writes only the part of a row that its source covers; the rest is the caller's.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServer.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelEImageServerFilter : public QelEImageServer {
public:
    QelEImageServerFilter();
    // Releases the source's holder; an open read is not closed.
    ~QelEImageServerFilter() override;

    // The node as a filter when its object type lies in 3000 to 5999; null otherwise.
    static QelEImageServerFilter* Cast(QelEImageServer* node) noexcept;
    static const QelEImageServerFilter* Cast(const QelEImageServer* node) noexcept;

    // ---- Slots of the node, answered through the source ----
    // The source's chain first, then this node's line.
    void DebugTraceISChain(QelZString* text) const override;
    _QELZRECT GetImageRect() const override;       // all 0 without a source
    _QELZRECT GetImageValidRect() const override;  // all 0 without a source
    _PIXEL_FORMAT GetPixelFormat() const override;  // 0 without a source
    int32_t GetPixelBits() const override;         // -1 without a source
    int32_t GetPixelBytes() const override;        // -1 without a source
    _QELZPIXEL64 GetPixelMinValue() const override;
    _QELZPIXEL64 GetPixelMaxValue() const override;
    _COLORADDRESS GetColorAddress() const override;
    int32_t GetCFALayout() const override;
    int32_t GetAspectType() const override;
    // A filter has no image information of its own: -1.
    int16_t SetImageInfo(const QelEImageInfo* info) override;
    // The source's record; null without a source.
    QelEImageInfo* GetImageInfoPtr() override;
    const QelEImageInfo* GetImageInfoPtr() const override;

    // ---- Pull protocol over the source ----
    // Clips the request to the source's image (and, with regions on, to the rectangle around
    // the source's region) and opens the source on that part; 0 with the read lock held. A
    // request wholly outside the source opens without opening the source.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // Fills the part of the row the source covers (buffer + the offset of the clipped
    // rectangle); rows outside it are left untouched. A source error is returned and the row
    // is not counted.
    int16_t GetLine(void* buffer) override;
    // Closes the source's read when one was opened and releases the read lock.
    int16_t CloseSequentialRead() override;

    // The base behaviour under the read lock.
    int16_t SetAccessRegion(const QelERegion* region) override;
    // The stored mapping, else the source's, else the base's.
    QelZMapping2 GetMappingToOrgResolution() const override;
    // With wholeChain the point goes through every node from the chain's first; otherwise
    // through this node's own step only.
    int16_t ConvertSrc2Dst(_QELZVECTOR2* out, const _QELZVECTOR2& in, uint8_t wholeChain) const override;
    int16_t ConvertDst2Src(_QELZVECTOR2* out, const _QELZVECTOR2& in, uint8_t wholeChain) const override;
    bool IsOverheadPartialGet() const override;
    // A filter that builds no key of its own has none: always -1.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;

    // ---- The filter's own slots ----
    virtual int32_t GetLineAddress() const { return m_LineAddress; }
    // Gives the source this node's access region grown by dx and dy (with regions on and a
    // region held; a failed growth or no region removes the source's). -1 without a source,
    // else the source's status.
    virtual int16_t SetAccessRegionToSrc(int32_t dx, int32_t dy);
    virtual _QELZRECT GetFilteringRect() const { return m_FilteringRect; }
    // Stores the source (no reference taken). 0.
    virtual int16_t SetSrc(QelEImageServer* src);
    // SetSrc with the held node; on 0 the holder shares it. SetSrc's status.
    virtual int16_t SetSrcISContainer(QelZObjContainer<QelEImageServer> holder);
    virtual const QelEImageServer* GetSrc() const { return m_pSrc; }
    virtual QelEImageServer* GetSrc() { return m_pSrc; }
    // out shares the node held through SetSrcISContainer; -1 when none is held or no out.
    virtual int16_t GetSrcISContainer(QelZObjContainer<QelEImageServer>* out);
    // One point from the source's coordinates into this node's, and back; unchanged here.
    virtual _QELZVECTOR2 CnvSrc2Dst(const _QELZVECTOR2& p) const { return p; }
    virtual _QELZVECTOR2 CnvDst2Src(const _QELZVECTOR2& p) const { return p; }

    // ---- Services ----
    // Margins for SetAccessRegionToSrc; a value of 0 or less is stored as 0. 0.
    int16_t SetAccessRegionInflate(int32_t x, int32_t y);
    int32_t GetAccessRegionInflateX() const noexcept { return m_AccessRegionInflateX; }
    int32_t GetAccessRegionInflateY() const noexcept { return m_AccessRegionInflateY; }
    // The source's GetCacheManKey status; -1 without a source. Computing filters start their
    // own key with it and mix in their object type and parameters.
    int16_t GetCacheManKeyFromSrc(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const;
    // A progress object was given to the open read and reports a cancel.
    bool IsProgressCancel() const;
    // Writes pixel x of line (row y, this node's or, with fromSrc, the source's format) to the
    // in-memory trace when y is the current row and x lies in the filtering rectangle.
    void DebugTracePixel(const void* line, int32_t x, int32_t y, uint8_t fromSrc);
    // The rectangle the source is asked for.
    const _QELZRECT& GetReadRect() const noexcept { return m_ReadRect; }

protected:
    _QELZRECT m_FilteringRect;
    _QELZRECT m_ReadRect;
    QelZObjContainer<QelEImageServer> m_SrcContainer;
    int32_t m_LineAddress;
    int32_t m_AccessRegionInflateX;
    int32_t m_AccessRegionInflateY;
    QelZBlockSemaphore m_ReadLock;
    QelZProgress* m_pReadProgress;
    QelEImageServer* m_pSrc;
};
