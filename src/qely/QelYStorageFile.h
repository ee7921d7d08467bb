// QelYStorageFile: a read-only file stream whose reads go through asynchronous read requests
// (QelYStorageFileAsyncRead) into buffers that it keeps. Later reads are served from the buffers
// held; each platform read can be widened by a span before and a span after the bytes asked for;
// with read-ahead on, one further request runs ahead of the reads; and a window never re-reads
// bytes that a held request covers.
//
// Four slots hold requests: the current one (the last miss, or the read-ahead that served a
// read), the read-ahead one, the previous current one, and the head one (an early request of the
// file, starting at or before offset 65536, kept while later parts are read). Read-ahead is off
// unless SetPreRead switches it on.
//
// The stream is read by one thread at a time; Read, Open and Close hold the storage's lock.
// Closing releases every held request, so a reopened storage never serves bytes read before.
#pragma once

#include <cstdint>

#include "qelz/io/QelZFileReadAnalizer.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qely/MacAsyncFileIO.h"
#include "qely/QelYPathSpecA.h"
#include "qely/QelYStorageFileAsyncRead.h"

class QelYStorageFileAsyncWrite;

class QelYStorageFile : public QelZStorageFile {
public:
    // Access-pattern bits that choose the default spans (CalcDefaultReaderSpanBytes).
    enum _ACCESS_PATTERN : uint32_t {
        ACCESS_PATTERN_SEQUENTIAL = 0,
        ACCESS_PATTERN_RANDOM = 1,      // bit 0
        ACCESS_PATTERN_SMALL = 2,       // bit 1
    };

    static constexpr int32_t TYPE_ASYNC_FILE = 20;
    // A request that starts at or before this offset is kept in the head slot.
    static constexpr int32_t kHeadLimit = 65536;

    explicit QelYStorageFile(const QelZFileSpecify4html* file);
    // The storage of the file the path names (kept in GetPathSpec); it opens like the one
    // above.
    explicit QelYStorageFile(QelYPathSpecA path);
    // Closes the file and releases every request.
    ~QelYStorageFile() override;

    using QelZFile::GetLength;
    using QelZFile::Read;
    using QelZFile::SetLength;
    using QelZFile::Write;
    using QelZStorageFile::Write;

    // Back to the construction values: read-ahead off, spans 0, counters 0, read locations -1,
    // analysis off.
    void InitInternal();

    // --- Stream --------------------------------------------------------------------------------
    int32_t GetType() const override { return TYPE_ASYNC_FILE; }
    // kErrSetMarker when closed or when the new position lies outside [0, length].
    int16_t SetMarker(int32_t offset, EStorageFrom from) override;
    // -1 when closed.
    int32_t GetMarker() override;
    int32_t GetLength() override;
    // kErrSetLength: lengths cannot be set.
    int16_t SetLength(int32_t length) override;
    // Reads count bytes at the position. 0; kErrEndOfData when the range reached past the end
    // (count holds the bytes read); kErrRead when no byte could be read (count 0, also when
    // closed or at the end); -1 for a negative count (count 0).
    int16_t Read(void* data, int32_t& count) override;
    int16_t GetItsFileLocation(QelZFileSpecify4html* where) override;
    // Sets the back, forward and read-ahead spans (negative values count as 0); 0.
    int16_t SetFileReadPattern(int32_t backSpan, int32_t forwardSpan, int32_t preReadSpan) override;
    int16_t ResetAnalizeReadLocation() override;
    // The lowest position read and the highest byte index read since construction or the last
    // reset (-1 when none); the third and fourth are always -1.
    int16_t GetAnalizeReadLocation(int32_t* first, int32_t* last, int32_t* third,
                                   int32_t* fourth) override;
    // Read analysis: while it is on, every read served is recorded into a private analyser of
    // the storage. Attaching a shared analyser (or closing the file) first merges the private
    // history into the shared analyser attached before, then empties the private one with the
    // new analyser's block size. With a shared analyser attached, a read the held requests cannot
    // serve reads the window the analyser proposes, and read-ahead reads the range it proposes.
    // 0.
    int16_t SetFileReadAnalizer(QelZObjContainer<QelZFileReadAnalizer> analizer) override;
    // Switches the recording on (started at once on an open file) or off (ended and merged). 0.
    int16_t SetFileReadAnalize(uint8_t on) override;
    uint8_t GetFileReadAnalize() const noexcept { return m_bAnalize; }
    const QelZFileReadAnalizer& GetRecordingAnalizer() const noexcept { return m_Record; }

    // --- File ------------------------------------------------------------------------------
    QelZFileSpecify GetFileSpecify() const override { return m_FileSpecify; }
    EOpenPerm GetOpenPermission() const override { return m_nOpenPermission; }
    // Open and Create do the same (no file is created): -1 when already open, when perm is not
    // PERM_READ, when the file cannot be opened or is 2 GiB or longer; else 0.
    int16_t Open(EOpenPerm perm) override;
    int16_t Create(EOpenPerm perm) override { return Open(perm); }
    int16_t CreateOpen(EOpenPerm perm) override;
    // -1 when not open; otherwise releases every request and closes the file; 0.
    int16_t Close() override;
    // Origin 0 from the start, 1 from the end, 2 from the position; any other -1.
    int16_t SetPosition(int32_t offset, ESeekFrom origin) override;
    int16_t GetPosition(uint32_t* position) override;
    // True while open; otherwise whether the file exists.
    bool IsExist() const override;
    // Not offered on this read-only stream: -1.
    int16_t Delete() override { return -1; }
    int16_t Rename(QelZFile* /*other*/) override { return -1; }
    int16_t Refresh() override { return -1; }
    bool IsOpen() const override { return m_bOpen != 0; }
    int16_t StartAsyncWrite(QelZObjContainer<QelYStorageFileAsyncWrite>* slot, int32_t count,
                            uint8_t flag, int32_t position);

    // --- Read-ahead ------------------------------------------------------------------------
    // Switches read-ahead on or off.
    void SetPreRead(uint8_t on) noexcept { m_bPreRead = on ? 1 : 0; }
    uint8_t GetPreRead() const noexcept { return m_bPreRead; }
    // Stores the access pattern; 0.
    int16_t SetFileAccessPattern(_ACCESS_PATTERN pattern);
    // Derives the spans from the access pattern unless SetFileReadPattern has set them.
    void CalcDefaultReaderSpanBytes();
    int32_t GetBackSpan() const noexcept { return m_nBackSpan; }
    int32_t GetForwardSpan() const noexcept { return m_nForwardSpan; }
    int32_t GetPreReadSpan() const noexcept { return m_nPreReadSpan; }
    int32_t GetPreReadHitCount() const noexcept { return m_nPreReadHitCount; }
    int32_t GetPreReadCount() const noexcept { return m_nPreReadCount; }

    // The slots, for diagnostics and tests.
    enum ESlot { SLOT_CURRENT, SLOT_PREREAD, SLOT_PREVIOUS, SLOT_HEAD };
    // False when the slot is empty; otherwise its request's range.
    bool GetSlotRange(ESlot slot, int32_t* position, int32_t* count) const;

    // Narrows [*start, *start + *size) to the smallest range covering what the held requests
    // (current, read-ahead, previous, head; failed ones excluded) do not cover: a request in the
    // middle of the window does not split it, only the ends shrink. Nothing left gives 0, 0.
    void ExcludeRange(int32_t* start, int32_t* size) const;

    const QelYPathSpecA& GetPathSpec() const noexcept { return m_PathSpec; }

    // Storages of this class open now and the most there were at once.
    static int32_t GetOpenCount();
    static int32_t GetOpenPeak();

protected:
    // Reads [position, position + count) into slot (position < 0: from the marker). -1 unless
    // 0 <= position, count > 0 and position + count <= length, or when the request has no
    // buffer; otherwise the slot holds the request, the marker moves to its end, and 0.
    // background: the read may run on the read worker.
    virtual int16_t StartAsyncRead(QelZObjContainer<QelYStorageFileAsyncRead>* slot,
                                   int32_t count, int32_t position, uint8_t background);
    // Starts the read-ahead request (when read-ahead is on).
    void CreatePreReadAsyncReader();

private:
    QelYStorageFile(const QelZFileSpecify4html& file, const QelYPathSpecA& path);
    static QelZFileSpecify4html SpecifyOf(const QelYPathSpecA& path);

    int16_t ReadInternal(unsigned char* buffer, int32_t& count);
    // One pass: serves what one request holds at the marker, reading it first on a miss. Sets
    // got to the bytes copied; a status other than 0 ends the read.
    int16_t ReadPass(unsigned char* buffer, int32_t pos, int32_t count, int32_t& got);
    // The part of the uncovered window [start, end) that contains pos (pos is not covered).
    void ExcludeAround(int32_t pos, int32_t* start, int32_t* end) const;
    // Moves the previous request into the head slot when it starts at or before kHeadLimit;
    // returns false (previous left alone) otherwise.
    bool MovePreviousToHead();
    void ReleaseAll();
    const QelZObjContainer<QelYStorageFileAsyncRead>* Slot(ESlot slot) const;
    // Ends the recording, merges it into the attached shared analyser and empties it with the
    // block size given.
    void MergeRecord(int32_t blockSize);
    // The shared analyser's window for a miss of count bytes at pos, within the file; false
    // without an attached analyser or analysis off.
    bool AnalyserWindow(int32_t pos, int32_t count, int64_t* start, int64_t* end);

    uint8_t m_bPreRead;
    QelZSemaphore m_Lock;
    QelZFileSpecify4html m_FileSpecify;
    QelYPathSpecA m_PathSpec;
    uint32_t m_nAccessPattern;
    uint8_t m_bOpen;
    EOpenPerm m_nOpenPermission;
    QelZObjContainer<QelYStorageFileAsyncRead> m_CurrentRead;
    int32_t m_nBackSpan;
    int32_t m_nForwardSpan;
    QelZObjContainer<QelYStorageFileAsyncRead> m_PreRead;
    int32_t m_nPreReadSpan;
    QelZObjContainer<QelYStorageFileAsyncRead> m_PreviousRead;
    QelZObjContainer<QelYStorageFileAsyncRead> m_HeadRead;
    int32_t m_nPreReadHitCount;
    int32_t m_nPreReadCount;
    int32_t m_nReadFirst;
    int32_t m_nReadLast;
    uint8_t m_bReadPatternSet;
    QelZObjContainer<QelZFileReadAnalizer> m_Analizer;
    uint8_t m_bAnalize;
    QelZFileReadAnalizer m_Record;
    MacAsyncFileIO m_AsyncFile;
};
