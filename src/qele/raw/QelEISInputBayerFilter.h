// QelEISInputBayerFilter: a raw input without a file of its own. It wraps another image node
// (its source) and presents it to the develop chain as a camera raw input: lines, format,
// rectangles, minimum, colour address and cache key are the source's; the wrapper adds a
// raw-info record with neutral or computed white balance and colour matrices, a fixed TIFF/Exif
// model (camera "ISGenerator") and a maximum level of its own. The develop manager wraps its
// synthetic test charts in one, so that a chart develops like a raw file; for a colorimetric
// chart generator the record carries the XYZ-to-sRGB matrix and the sRGB white's gains.
//
// The source is shared through a holder; SetSrcISContainer and GetSrcISContainer take the locks
// of both holders with back-off, so threads exchanging sources cannot deadlock. A sequential read
// holds the wrapper's read lock and works on the source taken when it opened.
#pragma once

#include <cstdint>
#include <memory>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelZStorageMemBrowse;

class QelEISInputBayerFilter : public QelEISInputBayerBase {
public:
    QelEISInputBayerFilter();
    ~QelEISInputBayerFilter() override;

    _OBJECT_TYPE GetObjectType() const override { return 2500; }
    _QELZRECT GetImageValidRect() const override;
    _COLORADDRESS GetColorAddress() const override;
    int32_t GetAspectType() const override { return m_nAspectType; }
    bool IsOverheadPartialGet() const override;
    QelEImageServerInput* NewMySelf() const override;

    // The wrapper reads no file: a null stream stands for an empty one of its own.
    int16_t Open(QelZStorage* storage, _PIXEL_FORMAT format) override;
    using QelEISInputBayerBase::Open;
    // Takes the read lock, opens the source's read over rect (clipped to the image like the
    // wrapper's own), then its own; the lock stays held
    // on success. -1 without source; a failing status releases the lock (and closes the source's
    // read again when the wrapper's own open failed).
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // Closes the source's read, then its own (also when the source's close failed), and releases
    // the read lock: the source's failing status, else the own one; -1 without an open read.
    int16_t CloseSequentialRead() override;
    // The source's key and status; -1 without source.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;

    // The holder takes a reference to the given holder's object (an empty one clears it). 0.
    virtual int16_t SetSrcISContainer(const QelZObjContainer<QelEImageServer>& source);
    // out takes a reference to the source: 0; -1 for a null out or without source.
    virtual int16_t GetSrcISContainer(QelZObjContainer<QelEImageServer>* out);
    // The maximum to report (null: zeros, meaning the source's own). 0.
    virtual int16_t SetPixelMaxValue(const _QELZPIXEL64* max);
    using QelEImageServerInputStorage::SetPixelMaxValue;

protected:
    // The base's open, then the source's format, description, rectangle and range, the
    // raw-info record and the fixed TIFF/Exif model. -1 without source or for a format other than
    // -2 and the source's.
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;
    // The source's line and status; -1 without source.
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override { return 0; }
    // The wrapper has no sub-images.
    QelZObjContainer<QelEImageServer> CreateSubImageISInternal(QelZStorage* storage, const QelZTiffExif* model,
                                                               _SUBIMAGE_KIND kind, int32_t pyramid) override;

    // A reference to the current source (empty without one).
    QelZObjContainer<QelEImageServer> Source() const;

    QelZObjContainer<QelEImageServer> m_SrcISContainer;
    int32_t m_nAspectType;
    _QELZPIXEL64 m_PixelMaxValue;
    QelZBlockSemaphore m_ReadLock;
    // The source of the open sequential read.
    QelZObjContainer<QelEImageServer> m_ReadSrc;
    std::unique_ptr<QelZStorageMemBrowse> m_EmptyStream;
};
