// QelEImageServerInputStorage: the input over a seekable byte stream, base of every file input
// (JPEG, TIFF, PSD, raw). It owns the open sequence, the key that identifies the file's content
// for the caches, the sequential read with its recursive input lock and the line loop; a
// concrete format supplies three hooks and a description of its pixels:
//
//   OpenInternal     reads the stream from its position, reports format, rectangle, value range
//                    and description (into a working copy that becomes the node's on success)
//   GetLineInternal  writes one image row of the read rectangle
//   CloseInternal    releases what OpenInternal made
//
// The engine calls the hooks only through Open, GetLine and Close. A concrete input calls
// Close() in its own destructor (the hooks are its own); the base only resets its fields.
//
// Sub-images (thumbnails and previews a file carries) are looked up in the file's TIFF/Exif
// record and its maker note and handed out as nodes of their own: decoded into memory when the
// picture can be collected into a buffer, else read straight from the stream (such a node keeps
// a shared reference to a stream held by holders; a caller's own stream must outlive it).
#pragma once

#include <cstdint>

#include "qele/input/QelEImageServerInput.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelZStorageFile;
class QelZTiffExif;
class QelZTiffExifIFD;

class QelEImageServerInputStorage : public QelEImageServerInput {
public:
    QelEImageServerInputStorage();
    // Resets the fields of an open node (the concrete class has closed it) and lets go of the
    // node's own file.
    ~QelEImageServerInputStorage() override;

    // The node when its object type is one of the storage inputs' that the engine reads as
    // file inputs; null otherwise.
    static QelEImageServerInputStorage* Cast(QelEImageServer* node) noexcept;
    static const QelEImageServerInputStorage* Cast(const QelEImageServer* node) noexcept;

    // CloseFile(), then the node's finalize.
    uint8_t QelZObjContentsAutomaticFinalize() override;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_INPUT_STORAGE; }
    _QELZRECT GetImageRect() const override { return m_ImageRect; }
    _PIXEL_FORMAT GetPixelFormat() const override { return m_PixelFormat; }
    int32_t GetPixelBits() const override { return GetPixelBytes() * 8; }
    int32_t GetPixelBytes() const override { return PixelFormat2PixelBytes(m_PixelFormat); }
    _QELZPIXEL64 GetPixelMinValue() const override { return m_MinPixel; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return m_MaxPixel; }

    // -1 when not open. Takes the input lock (recursive for the task; held until
    // CloseSequentialRead), clips rect (null: the image rectangle) to the image and starts the
    // progress; a progress status releases the lock and is returned.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // The next row of the read rectangle through GetLineInternal; a row below the read is
    // filled with the out-of-area colour. A failing row is not advanced past.
    int16_t GetLine(void* out) override;
    // -1 when not open or when the calling task holds no read; otherwise ends the progress and
    // releases the input lock once.
    int16_t CloseSequentialRead() override;
    // -1 while open (the reduction is chosen before opening).
    int16_t SetPyramid(int32_t fact) override;
    // The file key for the whole image (rectKey zeroed, rect emptied): 0; -1 when not open,
    // without key or without a file key.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;

    QelZObjContainer<QelEImageServer> CreateSubImageIS(_SUBIMAGE_KIND kind, int32_t pyramid) override;
    // CloseFile(); a file stream of the node's own for file; Open on it. The stream's status,
    // or the open's (the file is let go again on any failure). flag has no effect.
    int16_t OpenFile(const void* file, _PIXEL_FORMAT format, uint8_t flag) override;
    // Close(), then lets go of the node's own file. 0.
    int16_t CloseFile() override;
    QelZObjContainer<QelEImageServer> CreateSubImageIS(const void* file, _SUBIMAGE_KIND kind,
                                                       int32_t pyramid) override;
    using QelEImageServerInput::CreateSubImageIS;
    // Opens the node on storage at its position: the hooks' status, or -1 when already open, for
    // a null stream or without a description record.
    int16_t Open(QelZStorage* storage, _PIXEL_FORMAT format) override;
    // -1 when not open; otherwise waits for a read in progress, runs CloseInternal (its status
    // is the result) and resets the node, all under the input lock.
    int16_t Close() override;
    QelZStorage* GetStorage() override { return m_pStorage; }
    int16_t CreateSubImageISWithRotate(QelZObjContainer<QelEImageServer>* out, QelZStorage* storage,
                                       _SUBIMAGE_KIND kind, int32_t pyramid, uint8_t useOwnOrientation,
                                       _ORIENTATION orientation) override;

    virtual QelZStorage* GetInputStoragePtr() { return m_pStorage; }
    virtual int16_t SetPixelMaxValue(const _QELZPIXEL64& max);
    // The record's own MakeUpImageInfo; subclasses add their steps.
    virtual int16_t MakeUpImageInfo(QelEImageInfo* info);
    // A sub-image of any stream, read with a duplicate of the node's TIFF/Exif record.
    virtual QelZObjContainer<QelEImageServer> CreateSubImageIS(QelZStorage* storage, _SUBIMAGE_KIND kind,
                                                               int32_t pyramid);

    // The JPEG factory: a JPEG input on the stream at offset (any colour space), with the
    // orientation in its description; null on any failure. The caller takes it into a holder.
    static QelEImageServer* CreateSubImageISFromJPEG(QelZStorage* storage, _ORIENTATION orientation, int32_t offset,
                                                     int32_t pyramid);
    // The directory factory: a node for one image directory whose offsets count from base;
    // null when the directory cannot be read.
    static QelEImageServer* CreateSubImageISFromIFD(QelZStorage* storage, _ORIENTATION orientation,
                                                    const QelZTiffExifIFD* ifd, int32_t base, uint8_t bigEndian,
                                                    int32_t pyramid, _PIXEL_FORMAT format);

    // The content key of the stream as Open computes it (the stream position is kept). Exposed
    // for tests and benchmarks.
    static QelZCacheManKey CalcFileKey(QelZStorage* storage, const QelZTiffExif* exif);

    const QelZCacheManKey& GetFileKey() const noexcept { return m_FileKey; }
    bool IsOpen() const noexcept { return m_bOpen != 0; }

protected:
    // The format hooks (see the top of this file).
    virtual int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                 _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                 QelEImageInfo* info) = 0;
    virtual int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                                    const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                                    int32_t y) = 0;
    virtual int16_t CloseInternal() = 0;
    // The lookup of an embedded picture; format inputs extend it.
    virtual QelZObjContainer<QelEImageServer> CreateSubImageISInternal(QelZStorage* storage, const QelZTiffExif* model,
                                                                       _SUBIMAGE_KIND kind, int32_t pyramid);
    // -1: no identity of the shot here.
    virtual int16_t GetUniqKomaInfo(QelZCacheManKey* key, uint8_t* flag, const QelZTiffExif* exif, int32_t n);

    // Keeps storage alive for as long as this node lives when holders own it (a node reading a
    // stream it did not open); nothing for a stream no holder owns.
    void ShareStorage(QelZStorage* storage);

    _QELZRECT m_ImageRect;
    _QELZRECT m_ReadRect;
    _PIXEL_FORMAT m_PixelFormat;
    _QELZPIXEL64 m_MinPixel;
    _QELZPIXEL64 m_MaxPixel;
    int32_t m_nCurrentLine;
    QelZStorage* m_pStorage;
    uint8_t m_bOpen;
    QelZObjContainer<QelZStorageFile> m_OwnFile;  // the file stream of OpenFile
    QelZBlockSemaphore m_InputLock;
    QelZCacheManKey m_FileKey;
    QelZCacheManKey m_ExtraKey;
    QelZObjContainer<QelZStorage> m_SharedStorage;

private:
    void ResetOpenState();
};
