// QelEImageServer: the pull-model image node from which every source, filter, cache, scan,
// generator and output stage of the engine derives. A consumer asks a node for a rectangle,
// pulls it line by line and closes it:
//
//   OpenSequentialRead(rect, progress)  prepares the rows of rect (null: the valid rectangle)
//   GetLine(buffer)                     the next row, right - left pixels of GetPixelBytes()
//                                       bytes in the node's format; null skips the row;
//                                       0, 1 on cancel, or a negative error
//   CloseSequentialRead()               ends the read in every case
//
// A filter does the same to its own source, so a whole chain is driven from its last node. The
// base does no pixel work: its three read operations fail with -1. It supplies reading a
// rectangle into a tiled image, the pyramid (reduced resolution) choice, the mapping back to
// the full resolution, the access region, progress forwarding with cancel and the engine's
// CPU throttle, the cache key and the render object of a node.
//
// Nodes are shared objects held through QelZObjContainer<QelEImageServer>. Settings are changed
// only while a node is not being read; a read is exclusive through each concrete node's own
// recursive read lock.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageBasicFunctions.h"
#include "qele/node/QelEImageTypeDefine.h"
#include "qelz/geometry/QelZMapping2.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/rawcodec/QelZMV2TypeDefine.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZVector.h"

class QelEImageInfo;
class QelERegion;
class QelYActiveSleep;
class QelZBSBitmap;
class QelZProgress;
class QelZProgressDivide;
class QelZString;
class QelZTccb;
class QelZTiffExif;
class QelZcmsTransform;

class QelEImageServer : public QelEImageBasicFunctions, public QelZObjContents {
public:
    using _PIXEL_FORMAT = QelEImageTypeDefine::_PIXEL_FORMAT;
    using _OBJECT_TYPE = QelEImageTypeDefine::_OBJECT_TYPE;
    using _COLORADDRESS = QelZMV2TypeDefine::_COLORADDRESS;

    // Every field at its default; the image information and TIFF/Exif records are duplicates
    // of the engine's prototypes (null while the engine holds none).
    QelEImageServer();
    QelEImageServer(const QelEImageServer&) = delete;
    QelEImageServer& operator=(const QelEImageServer&) = delete;

    // Disposes a held tiled image, then the base answer (delete the node).
    uint8_t QelZObjContentsAutomaticFinalize() override;
    ~QelEImageServer() override;

    // ---- Out-of-area colour ----
    // Zero into one pixel of formats 17, 24, 32, 48 and 64; nothing for any other format. 0.
    virtual int16_t FillOutOfAreaColor(void* pixel, _PIXEL_FORMAT format);
    // count pixels through the one-pixel form; -1 for a format outside the size table, 0 with
    // nothing written for a count of 0 or less.
    virtual int16_t FillOutOfAreaColor(void* pixels, _PIXEL_FORMAT format, int32_t count);

    // ---- TIFF/Exif record ----
    virtual const QelZTiffExif* GetTiffExifPtr() const { return m_pExif; }
    // Null: a new empty record (-1 when none can be made). The record already held: nothing.
    // Otherwise a duplicate replaces the held record (-1 with the old one kept on failure).
    virtual int16_t SetTiffExif(const QelZTiffExif* exif);

    // ---- Progress ----
    // The second family, for a node that pulls from a source while working: a divided
    // progress that the source reports into, its own row count, an idle tick and the end.
    virtual int16_t ProgressEnd2() const;
    virtual int16_t ProgressIdle2() const;
    virtual int16_t Progress2(int32_t count) const;
    // The first family, for a node that reads its own rows. Progress returns 1 on cancel.
    virtual int16_t ProgressStart(QelZProgress* progress, int32_t total) const;
    virtual int16_t Progress(int32_t count) const;
    virtual int16_t ProgressEnd() const;
    // With a progress object a new divide (share 0.5) started with total; -1 when none can be
    // made, or the divide's start status. With null the divide is dropped.
    virtual int16_t ProgressStart2(QelZProgress* progress, int32_t total) const;

    // ---- Pyramid ----
    virtual int32_t GetNowPyramidResolutionFact() const { return m_NowPyramidResolutionFact; }
    // 1 while the automatic minimum is negative, else CalcPyramidResolutionFact(size, minimum).
    virtual int32_t CalcPyramidAutomaticResolutionFact(int32_t size) const;

    // ---- Description ----
    virtual _OBJECT_TYPE GetObjectType() const = 0;
    // The class name of GetObjectType(); null for a number without a name.
    virtual const char* GetClassNameString() const;
    // This node's chain-trace line, appended to text or, with null, to the in-memory trace.
    virtual void DebugTraceISChain(QelZString* text) const;
    virtual _QELZRECT GetImageRect() const = 0;
    virtual _QELZRECT GetImageValidRect() const { return GetImageRect(); }
    virtual _PIXEL_FORMAT GetPixelFormat() const = 0;
    virtual int32_t GetPixelBits() const = 0;
    virtual int32_t GetPixelBytes() const = 0;
    virtual _QELZPIXEL64 GetPixelMinValue() const = 0;
    virtual _QELZPIXEL64 GetPixelMaxValue() const = 0;
    virtual _COLORADDRESS GetColorAddress() const { return 0; }
    virtual int32_t GetCFALayout() const { return 1; }
    virtual int32_t GetAspectType() const { return 0; }
    // With a record: a duplicate replaces the held one; with null: the held record is reset. 0.
    virtual int16_t SetImageInfo(const QelEImageInfo* info);
    virtual QelEImageInfo* GetImageInfoPtr() { return m_pInfo; }
    virtual const QelEImageInfo* GetImageInfoPtr() const { return m_pInfo; }

    // ---- Pull protocol (the base fails) ----
    virtual int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress);
    virtual int16_t GetLine(void* buffer);
    virtual int16_t CloseSequentialRead();

    // ---- Reading a rectangle into a tiled image ----
    // Reads rect (null: the valid rectangle) through the node's own pull protocol into a new
    // tiled image held by the node (48-bit rows widened to 8 bytes, the fourth component the
    // maximum's). filled, when given, receives the rows written; a read cancelled after at
    // least one row then returns 0 with the partial image held. Any other failure holds no
    // image and is returned.
    virtual int16_t OpenTccbRead(const _QELZRECT* rect, QelZProgress* progress, _QELZRECT* filled);
    virtual QelZTccb* GetTccb() { return m_pTccbRead; }
    // Disposes the image of OpenTccbRead. 0.
    virtual int16_t CloseTccbRead();

    // ---- Access region ----
    // A region of more than two points is duplicated and held (-1 and none held when that
    // fails); null or a smaller region removes it. 0.
    virtual int16_t SetAccessRegion(const QelERegion* region);

    // ---- Pyramid ----
    // The supported reduction factors, ascending, ending with 0; the base lists only 1.
    virtual const int32_t* GetPyramidAbility() const;
    // 0 when fact is listed before the end of the table; -1 and no change otherwise.
    virtual int16_t SetPyramid(int32_t fact);
    virtual int16_t SetPyramidAutomatic(int32_t minimum);
    virtual int32_t GetPyramidAutomatic() const { return m_PyramidAutomatic; }

    // ---- Mapping to the full resolution ----
    // The stored mapping once one was set; otherwise scale = the current pyramid factor.
    virtual QelZMapping2 GetMappingToOrgResolution() const;
    virtual int16_t SetMappingToOrgResolution(const QelZMapping2& mapping);
    // Points from source to this node's coordinates and back; the identity here.
    virtual int16_t ConvertSrc2Dst(_QELZVECTOR2* out, const _QELZVECTOR2& in, uint8_t wholeChain) const;
    virtual int16_t ConvertDst2Src(_QELZVECTOR2* out, const _QELZVECTOR2& in, uint8_t wholeChain) const;

    virtual bool IsOverheadPartialGet() const { return false; }
    virtual bool CanFastResponsePartialGet() const { return !IsOverheadPartialGet(); }
    virtual int16_t ImportCache(const QelEImageServer* other, uint8_t flag);

    // ---- Cache key ----
    // The stored key (rectKey cleared, rect emptied) and 0; -1 without a stored key or without
    // key. A node other than a tiled-image node then writes a request to derive the operation
    // and its chain trace to the in-memory trace.
    virtual int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const;
    // A key with a non-zero word is stored; null or all-zero clears the stored key. 0.
    virtual int16_t SetCacheManKey(const QelZCacheManKey* key);

    // ---- Render object ----
    // A new render bitmap of rect of the node (the caller owns it), colour-converted by the
    // transform when given; null on every failure.
    virtual QelZBSBitmap* CreateBS(const _QELZRECT* rect, const QelZcmsTransform* transform, QelZProgress* progress);

    // ---- Monitoring (nothing turns it on) ----
    virtual int16_t SetMonitoring(uint8_t on);
    virtual int16_t GetMonitoringResult(QelZObjContainer<QelZTccb>* out) const;
    virtual int16_t DisposeMonitoringResult();

    // ---- Pyramid factor choice ----
    // The largest listed factor c with size / c >= minimum (with a divisor only multiples of
    // it, and 2); 1 when none or the table is missing.
    virtual int32_t CalcPyramidResolutionFact(int32_t size, int32_t minimum, const int32_t* divisor) const;
    // The same with size = the larger side of the valid rectangle.
    virtual int32_t CalcPyramidResolutionFact(int32_t minimum, const int32_t* divisor) const;

    // ---- Non-virtual services ----
    // No rect: the valid rectangle. With clip: rect within the image rectangle (all 0 when
    // empty). Otherwise rect unchanged.
    _QELZRECT CalcDefaultRect(const _QELZRECT* rect, uint8_t clip) const;
    // out shares the divide of the second progress family (empty when none). 0.
    int16_t GetProgressDivide(QelZObjContainer<QelZProgressDivide>* out) const;
    // A copy of the held region; empty when none.
    QelERegion GetAccessRegion() const;
    // Regions are switched on process-wide and one is held.
    bool HasValidAccessRegion() const;
    // The inside spans of row y of the region within bounds (the image rectangle when null):
    // pairs of inclusive x bounds into spans; the number of values written, 0 for a row outside
    // the bounds or not meeting the region, -1 when they do not fit capacity. Without a region
    // the whole row of the bounds.
    int32_t CalcAccessRegionCrossPoint(int32_t y, int32_t* spans, int32_t capacity, const _QELZRECT* bounds) const;
    // The two halves of OpenTccbRead's image: an empty image for the valid rectangle's pixel
    // size (-1 for size 0 or a failed creation), and its disposal.
    int16_t CreateTccbCache();
    int16_t DisposeTccbCache();

    // The base table of pyramid factors, {1, 0}.
    static const int32_t PyramidAblityArrary[2];

protected:
    // The bytes a tiled image of this node's pixels has: 2, 4 or 8 by the pixel bits (48 is
    // widened to 8), else GetPixelBytes().
    int32_t TccbPixelBytes() const;
    // Disposes an owned tiled image under its lock.
    static void DisposeTccb(QelZTccb*& image);
    // One throttle step of a holder.
    static void ActiveSleepStep(const QelZObjContainer<QelYActiveSleep>& holder);

    QelZTccb* m_pTccbRead;
    QelEImageInfo* m_pInfo;
    QelZCacheManKey m_CacheManKey;
    QelZTiffExif* m_pExif;
    mutable QelZProgress* m_pProgress;
    mutable QelZObjContainer<QelYActiveSleep> m_ActiveSleep;
    mutable QelZObjContainer<QelZProgressDivide> m_ProgressDivide;
    mutable QelZObjContainer<QelYActiveSleep> m_ActiveSleep2;
    int32_t m_NowPyramidResolutionFact;
    int32_t m_PyramidAutomatic;
    QelZMapping2 m_MappingToOrgResolution;
    uint8_t m_bMappingToOrgResolution;
    QelZObjContainer<QelERegion> m_AccessRegion;
    uint8_t m_bMonitoring;
    QelZObjContainer<QelZTccb> m_MonitoringResult;
};
