// QelEImageServerInput: the interface every file input offers to the engine. A file input is a
// source node: it has no source of its own and delivers the pixels of a file. Besides the image
// node's protocol it opens a file, a byte stream or a path and closes again, reports the active
// rectangle (the part of the image that holds picture data), hands out the pictures a file
// carries beside its main image (thumbnails and previews, as nodes of their own), and carries
// the hooks through which camera inputs take part in development. It keeps no pixel state; the
// storage input (QelEImageServerInputStorage) is the one class that implements it.
#pragma once

#include <atomic>
#include <cstdint>

#include "qele/node/QelEImageServer.h"
#include "qelz/exif/QelZTiffExifTypeDefine.h"

class QelBRawReadParam;
class QelEGlobalTccbCacheElement;
class QelYPathSpecA;
class QelZCnvPolyLine;
class QelZStorage;
template <class T>
class QelZCacheMan;

class QelEImageServerInput : public QelEImageServer {
public:
    using _SUBIMAGE_KIND = QelEImageTypeDefine::_SUBIMAGE_KIND;
    using _ORIENTATION = QelZTiffExifTypeDefine::_ORIENTATION;
    using _COLORSPACE = QelZTiffExifTypeDefine::_COLORSPACE;
    using GlobalCache = QelZCacheMan<QelEGlobalTccbCacheElement>;

    QelEImageServerInput();
    ~QelEImageServerInput() override;

    // The read analysis of input streams (off; nothing in the system turns it on): while on, the
    // storage input attaches shared read analysers, named by reader and camera, to every stream
    // it opens.
    static std::atomic<bool> m_bFileReadAnalize;

    // An input's description comes only from its file: -1.
    int16_t SetImageInfo(const QelEImageInfo* info) override;
    // Reading part of a file costs as much as reading it from its top: true.
    bool IsOverheadPartialGet() const override { return true; }

    // False; 1.0 into factor when given. Raw inputs answer otherwise.
    virtual bool IsNeedScanMax(double* factor) const;
    // A new, unopened node of the concrete class.
    virtual QelEImageServerInput* NewMySelf() const = 0;
    // A sub-image of the file the node is open on; empty here.
    virtual QelZObjContainer<QelEImageServer> CreateSubImageIS(_SUBIMAGE_KIND kind, int32_t pyramid);
    // Keeps a copy of path, then OpenFile on its file.
    virtual int16_t OpenPath(const QelYPathSpecA& path, _PIXEL_FORMAT format);
    // Opens a file (a platform file reference, tOSXFileSpec) and the node on it.
    virtual int16_t OpenFile(const void* file, _PIXEL_FORMAT format, uint8_t flag) = 0;
    virtual int16_t CloseFile() = 0;
    // A sub-image of a file: here the file is opened, asked and closed again.
    virtual QelZObjContainer<QelEImageServer> CreateSubImageIS(const void* file, _SUBIMAGE_KIND kind,
                                                               int32_t pyramid);
    virtual QelZObjContainer<QelEImageServer> CreateSubImageIS(const QelYPathSpecA& path, _SUBIMAGE_KIND kind,
                                                               int32_t pyramid);
    // CreateSubImageIS(file, ...) and then InsertRotateIS; its status.
    virtual int16_t CreateSubImageISWithRotateFromFile(QelZObjContainer<QelEImageServer>* out, const void* file,
                                                       _SUBIMAGE_KIND kind, int32_t pyramid,
                                                       uint8_t useOwnOrientation, _ORIENTATION orientation);
    virtual int16_t CreateSubImageISWithRotateFromFile(QelZObjContainer<QelEImageServer>* out,
                                                       const QelYPathSpecA& path, _SUBIMAGE_KIND kind,
                                                       int32_t pyramid, uint8_t useOwnOrientation,
                                                       _ORIENTATION orientation);
    // Puts a rotate-and-mirror filter in front of node when the total turn (the node's own
    // orientation when asked for, then orientation) is not 1; otherwise out holds node itself.
    // -1 for an empty node or when the filter cannot be made.
    virtual int16_t InsertRotateIS(QelZObjContainer<QelEImageServer>* out, QelZObjContainer<QelEImageServer> node,
                                   uint8_t useOwnOrientation, _ORIENTATION orientation);
    // -1 here; the storage input opens on a stream.
    virtual int16_t Open(QelZStorage* storage, _PIXEL_FORMAT format);
    virtual int16_t Close();
    virtual QelZStorage* GetStorage() { return nullptr; }
    // -1: only the develop inputs of camera formats carry linearisation curves.
    virtual int16_t GetLinearizationCurve(QelZCnvPolyLine* curve, _COLORSPACE* space) const;
    virtual int16_t SetLinearizationCurve(const QelZCnvPolyLine& curve);
    // A sub-image of a stream with a rotation in front; empty here (-1).
    virtual int16_t CreateSubImageISWithRotate(QelZObjContainer<QelEImageServer>* out, QelZStorage* storage,
                                               _SUBIMAGE_KIND kind, int32_t pyramid, uint8_t useOwnOrientation,
                                               _ORIENTATION orientation);
    // 0 for 0, -1 otherwise: the base produces no intermediate sub-image.
    virtual int16_t SetIntermediateSubImageNo(int32_t n);
    virtual int32_t GetIntermediateSubImageNo(_SUBIMAGE_KIND kind) const;
    // -1: no embedded file to extract.
    virtual int16_t GetExtractedSubImage(QelZBuffer<uint8_t>* out, _SUBIMAGE_KIND kind);
    // The active rectangle when it has width and height, else GetImageRect().
    virtual _QELZRECT GetImageActiveRect() const;
    // 0, param unchanged.
    virtual int16_t ModifyIndivisualParam(QelBRawReadParam* param);
    // The engine's global cache of tiled images (not owned). 0.
    virtual int16_t SetGlobalCache(GlobalCache* cache);

    // Copies rect into the active rectangle (null: all zeros). 0.
    int16_t SetImageActiveRect(const _QELZRECT* rect);
    // The path of OpenPath into out when one is held and valid: 0; otherwise -1.
    int16_t GetOpenPath(QelYPathSpecA* out) const;
    GlobalCache* GetGlobalCache() const noexcept { return m_pGlobalCache; }

    // Set by the develop manager on raw inputs; the raw inputs read it.
    uint8_t m_bEditionMode;

protected:
    _QELZRECT m_ActiveRect;
    QelYPathSpecA* m_pOpenPath;  // owned copy of the path of OpenPath
    GlobalCache* m_pGlobalCache;
};
