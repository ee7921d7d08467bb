// QelZFileReadAnalizer: learns, per kind of file, which byte ranges are read and in which order,
// and turns that history into read windows for a stream that reads ahead.
//
// A file is divided into blocks of a fixed size. Per block the analyser keeps the smallest and
// largest offset read in it, the largest span read in it while one file was open, and the four
// blocks most often read next (or the file being closed next), with counts. A stream records
// the reads it serves into a private analyser (Start, Log, End) and merges that history into a
// shared one (Append); the shared one answers window requests (CalcReadOptimize): how far before
// and after a request to read in one go, and which range to read ahead, following chains of
// likely blocks while the product of their transition frequencies stays at or above 0.4.
//
// Shared analysers live in a process-wide database by name ("OpenImg-<reader>",
// "ReadImg-<reader>-<camera>"), made on first use and kept for the whole run.
//
// One stream owns a recording analyser; a shared analyser is used under its holder's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"

class QelZStorage;

class QelZFileReadAnalizer : public QelZObjContents {
public:
    static constexpr int32_t kNoBlock = -1;
    static constexpr int32_t kEmptySlot = -2;
    static constexpr int32_t kClosed = -1;
    static constexpr int16_t kNoMemory = -10003;

    struct _NEXT {
        int32_t m_nBlock;  // kEmptySlot, kClosed, or the block read next
        int32_t m_nCount;
    };
    struct _BLOCK {
        int32_t m_nFirst;    // smallest offset read in the block; the block size while unread
        int32_t m_nLast;     // largest offset read in the block
        int32_t m_nMaxSpan;  // largest span of a merged history
        _NEXT m_Next[4];
    };

    explicit QelZFileReadAnalizer(int32_t blockSize = 65536);
    ~QelZFileReadAnalizer() override = default;

    // ---- Recording ----
    // 1 when already started; else grows the blocks to cover the file (its status on failure)
    // and starts: 0.
    int16_t Start(int64_t fileLength);
    // Records a read of bytes at position: 1 when not started, kNoMemory when the blocks cannot
    // grow, else 0.
    int16_t Log(int64_t position, int64_t bytes);
    // 1 when not started; else stops, counting a close after the last block when asked: 0.
    int16_t End(bool recordClose);
    // Merges other's history: -1 without other, for another block size or no blocks on either
    // side; kNoMemory; else 0.
    int16_t Append(const QelZFileReadAnalizer* other);

    // ---- Windows ----
    // The read window for size bytes at position, and (when asked) a window to read ahead; every
    // out may be null. minimum and maximum bound the windows' lengths. 0.
    int16_t CalcReadOptimize(int64_t position, int64_t size, int64_t* readStart, int64_t* readBytes,
                             int64_t* preReadStart, int64_t* preReadBytes, int64_t minimum, int64_t maximum) const;
    int64_t CalcReadOptimizeStartPos(int64_t position, double threshold) const;
    int64_t CalcReadOptimizeEndPos(int64_t lastPosition, double threshold) const;
    int32_t CalcBlockNo(int64_t position) const;
    // Grows blocks to hold index + 1 records, new ones unread: 0 or kNoMemory.
    int16_t ReallocBuffer(std::vector<_BLOCK>& blocks, int32_t index) const;
    void UpdateBlock4Next(int32_t block, int32_t next, int32_t count);

    // ---- Text ----
    // The analyser as text: -1 for a null string, 1 without blocks or read blocks, else 0.
    int16_t DumpText(std::string* out) const;
    int16_t Write(std::string* out) const { return DumpText(out); }

    // ---- The shared database ----
    // Gives storage the shared analyser of name (null: "Default"), made with blockSize on first
    // use, and switches its analysis on: 0, or -1 without storage or analyser.
    static int16_t AttachAnalizer4RAWFile(QelZStorage* storage, const char* name, int32_t blockSize);
    // The shared analyser of name, made on first use; empty when none could be made.
    static QelZObjContainer<QelZFileReadAnalizer> GetShared(const char* name, int32_t blockSize);
    // Every shared analyser with history, in name order, each after "CameraName=<name>\n": the
    // number written, or -1 for a null string.
    static int32_t WriteAnalizer4RAWFile(std::string* out);

    int32_t GetBlockSize() const noexcept { return m_nBlockSize; }
    int32_t GetBlockCount() const noexcept { return int32_t(m_Blocks.size()); }
    const _BLOCK& GetBlock(int32_t i) const { return m_Blocks[size_t(i)]; }
    int32_t GetLastBlock() const noexcept { return m_nLastBlock; }
    bool IsStarted() const noexcept { return m_bStarted != 0; }
    bool IsRead(int32_t block) const;
    // Empties the history and takes a new block size (a stream's private analyser after a merge).
    void Reset(int32_t blockSize);

private:
    int32_t m_nBlockSize;
    int32_t m_nShift;  // log2 of the block size when it is a power of two, else -1
    std::vector<_BLOCK> m_Blocks;
    int32_t m_nLastBlock;
    uint8_t m_bStarted;
};
