// QelZTccbElement: the holder of one tiled image inside a bitmap render object (its image, mask
// or appendix image). Render objects showing the same image share one element by reference
// count and get a copy of their own when they change it (GetTccbForModify). The element knows
// whether its image changed since it was read from or written to the container file, writes
// and reads its image as a record of the container file (sharing data already stored through
// the save table), and keeps an optional converter with a converted copy of the image that is
// brought up to date only in the rectangles asked for.
//
// Element record in the container file, signed 32-bit words in the container's byte order:
// version 1, data offset (from the record start; 16 when written here; 0: no image), record
// length (from the record start), data length; then the saved-image record
// (QelZFileFormatTccb.h). A data offset pointing outside the record names the data of an
// element stored earlier.
//
// Threads: an element is used by one thread at a time; the count and flags have no lock. The
// image's lock is held around every section operation on the image.
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZDateTime.h"
#include "qelz/runtime/QelZString.h"

class QelZFileFormat;
class QelZImageFileIOLayerInfo;
class QelZProgress;
class QelZTccb;
class QelZTccbConvertBase;
class QelZTccbConvertElement;
class QelZTccbSaveTbl;

class QelZTccbElement {
public:
    static constexpr int32_t kRecordVersion = 1;
    static constexpr int32_t kRecordHeaderBytes = 16;

    // Count 1, owns image (may be null), dirty, neither file-backed nor loaded, encode method 1,
    // no converter, no converted image, no name, file time -1.
    explicit QelZTccbElement(QelZTccb* image);
    // The same, clean, with the name of the file the image came from and that file's
    // modification time.
    QelZTccbElement(QelZTccb* image, const char* name);
    // Disposes of the image and the converted image and drops the converter holder.
    ~QelZTccbElement();
    QelZTccbElement(const QelZTccbElement&) = delete;
    QelZTccbElement& operator=(const QelZTccbElement&) = delete;

    // Sets every member as the first constructor does; releases nothing held before.
    void Init(QelZTccb* image);
    // One reference more; the same element.
    QelZTccbElement* Dup() noexcept {
        ++m_nRefCount;
        return this;
    }
    // One reference less (the last destroys the element): 0; -1 for a count already below 1 or
    // a null element.
    static int16_t Delete(QelZTccbElement* element);
    int32_t GetRefCount() const noexcept { return m_nRefCount; }

    // ---- Access ----
    QelZTccb* GetTccbForReference() const noexcept { return m_pTccb; }
    // The image the holder of *holder (which holds this element) may change: a shared element
    // is first replaced in *holder by a new one with a duplicate of the image (sharing blocks),
    // the converter holder, a duplicate of the converted image and its rectangles. The element
    // becomes dirty. Null without an image, when the copy cannot be made or for a count below 1.
    QelZTccb* GetTccbForModify(QelZTccbElement** holder);
    uint8_t GetDirtyFlg() const noexcept { return m_bDirty; }
    int16_t SetDirtyFlg(uint8_t flag) noexcept {
        m_bDirty = flag;
        return 0;
    }
    // False only while the image is left in the file and not loaded.
    bool IsExistOnMemory() const noexcept { return !(m_bFileBacked && !m_bLoaded); }
    uint8_t IsFileBacked() const noexcept { return m_bFileBacked; }
    uint8_t IsLoaded() const noexcept { return m_bLoaded; }
    uint32_t GetDataPosition() const noexcept { return m_nDataPosition; }
    int32_t GetDataLength() const noexcept { return m_nDataLength; }
    const QelZString& GetSourceName() const noexcept { return m_strName; }

    // ---- Converter and converted image ----
    // Replaces the converter holder by a new one with a duplicate of convert (none for null).
    // The converted image is left alone. 0.
    int16_t SetTccbConvert(const QelZTccbConvertBase* convert);
    const QelZTccbConvertBase* GetTccbConvertForReference() const;
    // GetTccbForModify, then the converter of the (possibly new) element's holder, made its own.
    QelZTccbConvertBase* GetTccbConvertForModify(QelZTccbElement** holder);
    // The converted image brought up to date within rect (the valid rectangle when null): only
    // the parts not converted yet are converted. Without a converter holder the image itself;
    // null with a holder but no converter, without an image, or when a conversion fails.
    QelZTccb* GetConvertedTccbForReferece(const QelZRect* rect);
    // Takes rect (every rectangle when null) out of the converted area. 0 when nothing remains
    // converted (the converted image is then disposed of), else 1; 1 without a converted image.
    int16_t InvalidateConvertedTccb(const _QELZRECT* rect);
    // The rectangles in which the converted image is up to date.
    const std::vector<QelZRect>& GetConvertedRects() const noexcept { return m_ConvertedRects; }
    QelZTccb* GetConvertedTccb() const noexcept { return m_pConvertedTccb; }

    // ---- Memory ----
    // A clean element left in the file and loaded gives its pixels back: its image becomes an
    // empty duplicate and it is no longer loaded. 0; 1 when not in that state.
    int16_t InvalidateCache();
    void DisposeImageOnMemory();
    int16_t ResetMultiWriteShrink() noexcept {
        m_bMultiWriteShrink = 0;
        return 0;
    }
    // Loading on demand is not available: kQelZVMErrNotSupported (-10006).
    int16_t ReadTccbIfNot();
    int16_t ReadImageOnMemory();
    int16_t ReadImageOnMemory(const char* name, int32_t, int32_t, const QelZDateTime& time);

    // ---- Container file ----
    // Writes the element record at the container's position (inside an entry the caller
    // began); the image through its section's WriteTccb with method, progress, info and table.
    // -1 without an image (the empty header stays); the writer's or the container's status.
    int16_t WriteTo(QelZFileFormat* file, uint32_t method, QelZProgress* progress, QelZImageFileIOLayerInfo* info,
                    uint8_t, QelZTccbSaveTbl* table, uint8_t, uint8_t);
    // Reads an element record into this element (which must hold an image object, whose
    // section reads the new image with mode, position a, tag b and name). Data of an element
    // registered in the table at that position is shared instead: returned in *shared when
    // asked, else duplicated. With readLater a record not of blocks is left in the file. The
    // element is registered in the table only when the read succeeds. 0; 1 cancelled; -10708
    // for another version; -1 for a damaged header, a missing image object or a failed read
    // (the element keeps its image); the container's status.
    int16_t ReadFrom(QelZFileFormat* file, uint8_t mode, int32_t a, int32_t b, char* nameBuffer, QelZProgress* progress,
                     QelZTccbSaveTbl* table, QelZTccbElement** shared, uint8_t readLater);
    // Progress units of WriteTo: a clean element's data length / 4096, else the height of the
    // valid rectangle (0 without an image or valid rectangle).
    int32_t GetProgressTotalCountForWriteTo() const;
    // Whether two elements hold equal images, after letting a's section share their equal
    // blocks (mode: also among a's own blocks).
    static uint8_t OptimizeAndJudgeEqual(QelZTccbElement* a, QelZTccbElement* b, uint8_t mode, QelZTccbSaveTbl* table);
    // Copies length bytes from offset of the file at path into the container in pieces of at
    // most 65536 bytes; -1 when the file's time cannot be read or differs from time (time -1
    // accepts any), when it cannot be opened or positioned, or a transfer fails. 0.
    static int16_t CopyImageFile(const char* path, int32_t offset, int32_t length, QelZFileFormat* file,
                                 const QelZDateTime& time);
    // path without a final ".tmp" (compared as file names are); empty for null.
    static QelZString MakeTempFileToSaveFile(const char* path);

private:
    // Disposes of an image of any section (null is ignored).
    static void DisposeImage(QelZTccb* image);
    // Appends to out the pieces of rect not covered by the rectangles of cover.
    static void Subtract(std::vector<QelZRect>* list, const QelZRect& cover);

    int32_t m_nRefCount;
    QelZTccb* m_pTccb;
    QelZString m_strName;
    QelZDateTime m_FileTime;
    uint32_t m_nDataPosition;
    int32_t m_nDataLength;
    uint32_t m_nEncodeMethod;
    std::vector<uint8_t> m_ImageOnMemory;
    uint8_t m_bMultiWriteShrink;
    uint8_t m_bDirty;
    uint8_t m_bFileBacked;
    uint8_t m_bLoaded;
    QelZRect m_SavedRect;
    QelZTccbConvertElement* m_pConvert;
    QelZTccb* m_pConvertedTccb;
    std::vector<QelZRect> m_ConvertedRects;
};
