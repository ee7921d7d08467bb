// QelZTccbSection: a group of tiled images living in one block store. Every image is made,
// duplicated, looked up and disposed of through its section and sits in the section's image
// list; as all images of a section use the same store, duplicating an image or a rectangle of
// it shares blocks instead of copying pixels. The section also forwards paging requests to its
// store, warns the store manager before large writes, asks temporary images to go away when
// memory runs short, and describes its images in a section file (".tcs") beside the store's
// swap files, so that a section closed with its store can be opened again.
//
// Section file, in the machine's byte order, all signed 32-bit words: version 1, image count;
// per image in list order: pixel size, W, H, default block, valid rectangle left, top, right,
// bottom, first block row, block row count; then per block row: first block column, column
// count and that many block handles (-1: no block of its own). Names and tags are not kept.
//
// Sections are made and destroyed by the section manager (QelZTccbManager), which owns the
// stores. A platform derives its own section to make its own image class (NewTccb).
//
// Locks: every operation takes the section's recursive lock for its whole duration (except
// MaintenanceVMFile) and calls the store inside it, so a store's lock always comes after a
// section's. The image list's own short lock is never held while anything else is taken. An
// image's lock comes before its section's: DisposeTccb is entered with the image's lock held.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZListMT.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/tccb/QelZTccb.h"

class QelZFileFormat;
class QelZImageFileIOLayerInfo;
class QelZMemVirtual;
class QelZProgress;
class QelZTccbSaveTbl;
class QelZTccbManager;

// A block of an image that block sharing may merge: its block column, row and store handle.
struct _QELZTCCBSECTION_OPTIMIZE_TMP_BUFF {
    int32_t column;
    int32_t row;
    int32_t handle;
};

class QelZTccbSection : public QelZListElement {
public:
    // Decodes compressed colour data of a saved image into image, top left corner at (x, y).
    using Decompressor = int16_t (*)(QelZTccb* image, const void* data, uint32_t length, int32_t x,
                                     int32_t y, uint8_t flag);
    // Encodes an image's colour into a buffer the caller releases with operator delete.
    using Compressor = int16_t (*)(QelZTccb* image, void** data, uint32_t* length,
                                   QelZImageFileIOLayerInfo* info);

    // Room of the name, terminating zero included.
    static constexpr int32_t kNameRoom = 515;
    static constexpr int32_t kTCSVersion = 1;

    // A closed section over a store it does not own.
    explicit QelZTccbSection(QelZMemVirtual* store);
    // An open section is disposed of first; images still listed are destroyed in any case.
    ~QelZTccbSection() override;
    QelZTccbSection(const QelZTccbSection&) = delete;
    QelZTccbSection& operator=(const QelZTccbSection&) = delete;

    // A new image bound to this section, neither initialised nor listed. Subclasses return
    // their own image class.
    virtual QelZTccb* NewTccb(int32_t tag, const char* name);

    // Positions: a position above the number of images gives null; a negative one appends;
    // p >= 0 puts the new image at position p.
    //
    // A new initialised image (QelZTccb::Init), listed; null on failure.
    QelZTccb* CreateTccb(int32_t pixelSize, const void* pattern, int32_t patternLength, int32_t position,
                         int32_t tag, const char* name, int32_t shareHandle);
    // An image sharing every block of src (the last image when null), which must be an image of
    // this section. Tag and name are the given ones when tag >= 1 and a name is given, else the
    // source's.
    QelZTccb* DupTccb(QelZTccb* src, int32_t position, int32_t tag, const char* name);
    // The same for the blocks meeting rect (QelZTccb::Dup with a rectangle). An empty rect gives
    // an empty image compatible with src.
    QelZTccb* DupTccb(const QelZRect& rect, QelZTccb* src, uint8_t clearOutside, int32_t position,
                      int32_t tag, const char* name);
    int32_t GetTccbNum();
    // The image at a position (the last for a negative one), or null.
    QelZTccb* GetTccb(int32_t position);
    // Unlists and destroys an image of this section: 0, or kQelZTccbErrNotInList.
    int16_t DisposeTccb(QelZTccb* image);

    // Images with a dispose-request function.
    int32_t CountTemporaryTccb();
    // Asks temporary images, lowest dispose priority first, to go away until one agrees: 0 when
    // one did, 1 when none did. The functions run with the section's lock held, so an image's
    // lock they take must not be held by a thread waiting for this section.
    int16_t RequestDisposeTccb();

    // Paging, forwarded to the store (counts are 0 without a store).
    int32_t FlushDirtyBlock(int32_t count);
    int32_t SwapInBlock(int32_t count);
    int16_t FlushFileBuffers();
    int16_t RefreshFile();
    // The store's maintenance (1), or -1 without a store; takes no section lock.
    int32_t MaintenanceVMFile();
    // Announces a write of blocks blocks (or of a rectangle of pixels): when they exceed the
    // pool's room less this store's dirty blocks, the store manager prefers dropping clean
    // blocks. 0.
    int16_t PrepareVirtualMemory(int32_t blocks);
    int16_t PrepareVirtualMemory(const QelZRect& rect, int32_t pixelSize);

    // Block sharing (QelZTccbSectionOptimize.cpp): blocks with equal bytes become one store
    // block with several references. With no second image, the blocks of first within rect
    // (its valid rectangle when null) are shared among themselves. With a second image, each
    // block of first within rect is merged with the corresponding block of second (at the same
    // coordinates, or at secondRect's corner when given), the default blocks too, and with
    // collect the blocks of first that stayed apart are then shared among themselves. Without
    // includeSwapped, blocks only in the swap file take no part. A save table given is told of
    // every merge. Holds the section's lock; callers hold the locks of the images changed.
    // 0, or kQelZVMErrNoMemory when the candidate buffer cannot be had.
    int16_t Optimize(QelZTccb* first, QelZTccb* second, const _QELZRECT* rect, uint8_t collect,
                     uint8_t includeSwapped, const _QELZRECT* secondRect, QelZTccbSaveTbl* table);
    // Order of the hashed pass: the first entry's handle minus the second's.
    static int CompareFunc(const void* a, const void* b);

    // Names the section (kQelZTccbErrRefused for a null name or one longer than the room) and
    // names its section file after spec's file name without extension, with ".tcs". Opens it.
    int16_t Create(const char* name, const QelZFileSpecify* spec);
    // As Create, then rebuilds the image list from the section file. The store must be the one
    // closed together with that file: every block handle read must be a block in use of the
    // store, used no more often than the store counts, and every geometry must be the store's.
    int16_t Open(const char* name, const QelZFileSpecify* spec);
    // Flushes the store entirely and writes the section file.
    int16_t FlushAll();
    // FlushAll, then destroys every image; the section file stays. FlushAll's status.
    int16_t Close();
    // Destroys every image and deletes the section file. 0.
    int16_t Dispose();
    // Writes the section file (spec null: the section's own) through a temporary file renamed
    // over it. The block tables are read under the section's lock only: no image of the
    // section may be written meanwhile.
    int16_t WriteTCSFile(const QelZFileSpecify* spec);
    // Copies the section file's specification. 0.
    int16_t GetTCSPathName(QelZFileSpecify* out);
    // Not supported: kQelZVMErrNotSupported.
    int16_t CopyToFile(const QelZFileSpecify* spec);
    // Stores the image codec functions (either may be null). 0.
    int16_t SetCompressor(Decompressor decompressor, Compressor compressor);

    // ---- Saved images (QelZTccbSaveLoad.cpp, QelZTccbImageFile.cpp) ----
    // Record layout: QelZFileFormatTccb.h. Lock order: the image's lock, then this section's.
    //
    // Appends image's record at the container's position (inside an entry the caller began).
    // encodeType 0, 1, 2 choose rows (raw, coded, compressed colour with coded alpha) with a
    // coded default part; any other value chooses blocks, each distinct store block stored once
    // through the save table (the given one, or one of the call's own). Compressed colour needs
    // 4-byte pixels and a compressor: without them the rows are coded instead (method 1). info
    // goes to the compressor only. Statuses: 1 cancelled; -1 a coding that fails, a rectangle
    // too large for a record or a block that cannot be locked; kQelZTccbErrSequential when rows
    // cannot be read (also for rows too wide for a line buffer); kQelZTccbErrNoMemory; the
    // container's and the compressor's statuses. The header is not completed after a failure.
    int16_t WriteTccb(QelZTccb* image, QelZFileFormat* file, uint32_t encodeType, QelZProgress* progress,
                      QelZImageFileIOLayerInfo* info, QelZTccbSaveTbl* table);
    // Reads the record at the container's position into a new image of this section, listed at
    // position (CreateTccb's rule) with tag and name once it is complete; null when the record
    // is damaged, does not fit this store, cannot be read or is cancelled (the section and the
    // save table are then as before). optimize goes to the row writer (0 nothing, 1 share
    // identical blocks after each block row, 2 also swapped ones). An image whose data part
    // cannot be reached, or whose compressed colour cannot be read or decoded, is returned with
    // what it holds (its default colour and what the decompressor wrote).
    QelZTccb* ReadTccb(QelZFileFormat* file, uint8_t optimize, int32_t position, int32_t tag, const char* name,
                       QelZProgress* progress, QelZTccbSaveTbl* table);
    // A single-image file: a thumbnail entry (fitted into 200 x 200) and the image's entry. The
    // file is written beside spec and renamed over it, so that a failed save leaves an earlier
    // file as it was and no partial file. Holds the image's lock throughout.
    int16_t WriteTccb(QelZTccb* image, const QelZFileSpecify* spec, uint32_t encodeType, QelZProgress* progress,
                      QelZImageFileIOLayerInfo* info);
    // The image of a single-image file, or null.
    QelZTccb* ReadTccb(const QelZFileSpecify* spec, uint8_t optimize, int32_t position, int32_t tag,
                       const char* name, QelZProgress* progress);
    // The valid rectangle stored in a single-image file, pixels unread: 0, the container's
    // status, QelZFileFormat::kErrRead without an image entry, QelZFileFormat::kErrVersion for
    // another record version.
    static int16_t ReadTccbValidRect(QelZRect* out, const QelZFileSpecify* spec);
    // The encode method (and, when asked, the valid rectangle) of the record at the container's
    // position, which does not move. 0 or the container's status.
    static int16_t ReadTccbEncodeMethod(QelZFileFormat* file, uint32_t* method, QelZRect* rect);
    // A record of 4-byte pixels at (0, 0) of width x height around data coded elsewhere: a zero
    // default colour of 32 x 32 pixels, then (both sizes nonzero) a length word, the data and a
    // length word 0. With method 2 that is a complete record of compressed colour.
    static int16_t WriteEncodedImage(QelZFileFormat* file, uint32_t method, const void* data, uint32_t length,
                                     int32_t width, int32_t height);
    // The image's default block as a coded part (coded set: form 1) or raw (form 0), whole store
    // block. kQelZTccbErrNoMemory when the block cannot be locked.
    int16_t WriteTccbDefaultColorPart(QelZTccb* image, QelZFileFormat* file, uint8_t coded);

    // Observers.
    QelZMemVirtual* GetMemVirtual() const noexcept { return m_pVM; }
    QelZBlockSemaphore& GetLock() noexcept { return m_Lock; }
    const char* GetName() const noexcept { return m_szName; }
    bool IsOpen() const noexcept { return m_bOpen != 0; }
    Decompressor GetDecompressor() const noexcept { return m_pDecompressor; }
    Compressor GetCompressor() const noexcept { return m_pCompressor; }

private:
    friend class QelZTccbManager;

    // Whether a list position can take a new image.
    bool IsInsertPosition(int32_t position) const noexcept;
    // Lists a made image at a position (checked before).
    void Insert(QelZTccb* image, int32_t position);
    // Copies the name and derives the section file.
    int16_t SetNameAndFile(const char* name, const QelZFileSpecify* spec);
    // Destroys every listed image, first to last.
    void DisposeAll();
    // Reads the section file into the list.
    int16_t ReadTCSFile();
    // The store is gone (closed by the manager): images are released without touching blocks.
    void DetachMemVirtual() noexcept { m_pVM = nullptr; }

    QelZMemVirtual* m_pVM;
    QelZListPtrMT<QelZTccb> m_TccbList;
    uint8_t m_bOpen;
    char m_szName[kNameRoom];
    QelZBlockSemaphore m_Lock;
    Decompressor m_pDecompressor;
    Compressor m_pCompressor;
    QelZFileSpecify m_TCSSpec;
};

// Writes length bytes of data (a multiple of 4) as a coded part: a length word and the bytes
// coded as four-byte groups. -1 when the coding fails, kQelZTccbErrNoMemory without a work area,
// or the container's status.
int16_t WriteTccbDefaultColorPart(QelZFileFormat* file, const void* data, int32_t length);
