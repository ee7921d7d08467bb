// Saved tiled images in the container file: the record writer and reader of QelZTccbSection
// (layout in QelZFileFormatTccb.h).
//
// Lengths: rows are coded as ceil(row bytes / 4) four-byte groups, so that every byte of any
// pixel size is kept; default parts and blocks as the whole store block, on both sides, so that
// pixel sizes whose pixels do not fill a store block (3, 6, 12 bytes) read back what was written
// and a default part can stand for a block and the other way round.
//
// Hostile records: every length is checked against its format bound and against the bytes left
// in the file before anything is allocated or read; references must point to an earlier part;
// the line buffer of row records is bounded. The new image joins the section's list only once
// it is complete, and save-table entries of a read enter the caller's table only then, so that
// a failed read leaves the section and the table as they were (entries naming blocks freed with
// the failed image would make later references share the wrong blocks).
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/runtime/QelZMem.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelZDMH.h"
#include "qelz/tccb/QelZFileFormatTccb.h"
#include "qelz/tccb/QelZTccbSaveTbl.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbSequential.h"
#include "qelz/vm/QelZMemVirtual.h"

void _QELZFILEFORMAT_TCCB::LBConv() noexcept {
    int32_t* words[] = {&m_nVersion, &m_nPixelSize, &m_nBlockWidth,  &m_nBlockHeight,
                        &m_nDefaultForm, &m_nHeaderSize, &m_nLeft, &m_nTop,
                        &m_nWidth, &m_nHeight, &m_nEncodeMethod, &m_nDataOffset};
    for (int32_t* w : words) *w = int32_t(__builtin_bswap32(uint32_t(*w)));
}

namespace {

constexpr int32_t kRecordVersion = 1;
constexpr int32_t kHeaderBytes = int32_t(sizeof(_QELZFILEFORMAT_TCCB));
// Row records are written and read through a line buffer of one row of blocks across the valid
// rectangle; beyond this size neither side makes one.
constexpr int64_t kMaxLineBufferBytes = int64_t(1) << 28;
// Rows between progress reports.
constexpr int32_t kProgressRows = 32;
// Compressed colour of a record in a container whose length is unknown.
constexpr int64_t kMaxUnknownLengthBytes = int64_t(1) << 30;

inline int64_t FloorDiv(int64_t a, int64_t d) noexcept {
    int64_t q = a / d;
    if (a % d < 0) --q;
    return q;
}

// Four-byte groups of a run of bytes, and the largest coded length of that many groups.
inline int64_t Groups(int64_t bytes) noexcept { return (bytes + 3) / 4; }
inline int64_t CodedRoom(int64_t bytes) noexcept { return 4 * Groups(bytes) + 1; }

// A reference word: bit 31 set, the offset in the other 31 bits. Written only for offsets
// whose bits 31 and 30 agree.
inline bool FitsReference(int64_t offset) noexcept { return offset >= -(int64_t(1) << 30) && offset < (int64_t(1) << 30); }
inline int32_t ReferenceWord(int64_t offset) noexcept { return int32_t(uint32_t(offset) | 0x80000000u); }
inline int64_t ReferenceOffset(int32_t word) noexcept {
    const uint32_t u = uint32_t(word) & 0x7FFFFFFFu;
    return (u & 0x40000000u) ? int64_t(u) - (int64_t(1) << 31) : int64_t(u);
}

// A work area of QelZMem::AllocTemp, given back at the end of the scope.
class TempArea {
public:
    explicit TempArea(int64_t bytes) noexcept
        : m_p(bytes >= 0 && bytes <= INT32_MAX ? static_cast<uint8_t*>(QelZMem::AllocTemp(int32_t(bytes))) : nullptr) {}
    ~TempArea() { QelZMem::FreeTemp(m_p); }
    TempArea(const TempArea&) = delete;
    TempArea& operator=(const TempArea&) = delete;
    uint8_t* get() const noexcept { return m_p; }

private:
    uint8_t* m_p;
};

// Codes bytes (any length) as four-byte groups into out (room CodedRoom(bytes)); a length not a
// multiple of 4 goes through pad with zero bytes after it. The coded length, 0 on failure.
int32_t EncodeGroups(const void* data, int32_t bytes, uint8_t* out, std::vector<uint8_t>& pad) {
    const int32_t groups = int32_t(Groups(bytes));
    const void* from = data;
    if (bytes % 4 != 0) {
        pad.assign(size_t(groups) * 4, 0);
        std::memcpy(pad.data(), data, size_t(bytes));
        from = pad.data();
    }
    return QelZDMH::Encode(static_cast<const _QELZPIXEL32*>(from), out, groups);
}

// Decodes n coded bytes into bytes bytes of dst; true when exactly n bytes were consumed.
bool DecodeGroups(void* dst, int32_t bytes, const uint8_t* code, int32_t n, std::vector<uint8_t>& pad) {
    const int32_t groups = int32_t(Groups(bytes));
    if (bytes % 4 == 0) return QelZDMH::Decode(static_cast<_QELZPIXEL32*>(dst), code, groups, n) == n;
    pad.assign(size_t(groups) * 4, 0);
    if (QelZDMH::Decode(reinterpret_cast<_QELZPIXEL32*>(pad.data()), code, groups, n) != n) return false;
    std::memcpy(dst, pad.data(), size_t(bytes));
    return true;
}

// The writing side: words in the machine's order, positions as the container reports them.
class RecordOut {
public:
    explicit RecordOut(QelZFileFormat* file) noexcept : m_File(file) {}
    int16_t Tell(int64_t* position) {
        uint32_t p = 0;
        const int16_t st = m_File->GetFilePointer(&p);
        *position = p;
        return st;
    }
    int16_t Seek(int64_t position) {
        if (position < 0 || position > INT32_MAX) return kQelZTccbErrRefused;
        return m_File->SetFilePointer(uint32_t(position));
    }
    int16_t Word(int32_t v) { return m_File->Write(&v, 4); }
    int16_t Bytes(const void* p, int64_t n) {
        if (n < 0 || n > INT32_MAX) return kQelZTccbErrRefused;
        return n == 0 ? 0 : m_File->Write(p, uint32_t(n));
    }
    // A length word and n coded bytes.
    int16_t Part(const uint8_t* code, int32_t n) {
        if (int16_t st = Word(n)) return st;
        return Bytes(code, n);
    }

private:
    QelZFileFormat* m_File;
};

// The reading side: the position is followed here, words are swapped when the file's order is
// not the machine's, and nothing is read past the end of the file.
class RecordIn {
public:
    explicit RecordIn(QelZFileFormat* file)
        : m_File(file), m_bSwap(file->IsNeedLBConv() != 0), m_nSize(file->GetFileSize()), m_nPos(0) {}
    bool Start() {
        uint32_t p = 0;
        if (m_File->GetFilePointer(&p) != 0) return false;
        m_nPos = p;
        return true;
    }
    int64_t Pos() const noexcept { return m_nPos; }
    bool Swap() const noexcept { return m_bSwap; }
    // Bytes left after the position (a container of unknown length: bounded by its own rule).
    int64_t Left() const noexcept { return m_nSize < 0 ? INT64_MAX : m_nSize - m_nPos; }
    bool Seek(int64_t position) {
        if (position < 0 || position > INT32_MAX) return false;
        if (m_nSize >= 0 && position > m_nSize) return false;
        if (m_File->SetFilePointer(uint32_t(position)) != 0) return false;
        m_nPos = position;
        return true;
    }
    bool Bytes(void* p, int64_t n) {
        if (n < 0 || n > INT32_MAX || n > Left()) return false;
        if (n > 0 && m_File->Read(p, uint32_t(n)) != 0) return false;
        m_nPos += n;
        return true;
    }
    bool Word(int32_t* v) {
        if (!Bytes(v, 4)) return false;
        if (m_bSwap) *v = int32_t(__builtin_bswap32(uint32_t(*v)));
        return true;
    }

private:
    QelZFileFormat* m_File;
    bool m_bSwap;
    int64_t m_nSize;
    int64_t m_nPos;
};

// The save-table entries of one read: positions of coded parts and the blocks made from them,
// looked up before the caller's table and handed to it when the read succeeds.
class ReadEntries {
public:
    explicit ReadEntries(QelZTccbSaveTbl* table) noexcept : m_pTable(table) {}
    bool Find(int64_t position, int32_t* handle) const {
        const auto it = m_Map.find(position);
        if (it != m_Map.end()) {
            *handle = it->second;
            return true;
        }
        return m_pTable && position <= INT32_MAX && m_pTable->ScanHandle(int32_t(position), handle) == 0;
    }
    void Add(int64_t position, int32_t handle) {
        if (m_Map.emplace(position, handle).second) m_Order.emplace_back(position, handle);
    }
    void Commit() {
        if (!m_pTable) return;
        for (const auto& [position, handle] : m_Order) m_pTable->SetElement(handle, int32_t(position));
    }

private:
    QelZTccbSaveTbl* m_pTable;
    std::unordered_map<int64_t, int32_t> m_Map;
    std::vector<std::pair<int64_t, int32_t>> m_Order;
};

// Reads a coded part's length word and bytes at the reader's position: true with the length
// when it lies in 1 .. room and the bytes are there.
bool ReadPart(RecordIn& in, int64_t room, uint8_t* code, int32_t* n) {
    int32_t v = 0;
    if (!in.Word(&v) || v < 1 || v > room) return false;
    if (!in.Bytes(code, v)) return false;
    *n = v;
    return true;
}

// Reads the coded part a reference points to (at p, before the word at wordPos) and comes back.
bool ReadReferredPart(RecordIn& in, int64_t p, int64_t wordPos, int64_t room, uint8_t* code, int32_t* n) {
    if (p < 0 || p + 4 > wordPos) return false;
    const int64_t back = in.Pos();
    if (!in.Seek(p)) return false;
    const bool ok = ReadPart(in, room, code, n);
    return in.Seek(back) && ok;
}

// Whether the line buffer for rows across rect of an image of this geometry stays in bounds.
bool LineBufferFits(const QelZRect& rect, int32_t blockWidth, int32_t blockHeight, int32_t pixelSize) {
    const int64_t columns = FloorDiv(int64_t(rect.right) - 1, blockWidth) - FloorDiv(rect.left, blockWidth) + 1;
    const int64_t width = columns * blockWidth;
    return width <= INT32_MAX && width * blockHeight <= kMaxLineBufferBytes / pixelSize;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Default parts

int16_t WriteTccbDefaultColorPart(QelZFileFormat* file, const void* data, int32_t length) {
    if (!file || !data || length < 1 || length > QelZDMH::kMaxPixels) return kQelZTccbErrRefused;
    const int64_t room = CodedRoom(length);
    TempArea code(room);
    if (!code.get()) return kQelZTccbErrNoMemory;
    std::vector<uint8_t> pad;
    const int32_t n = EncodeGroups(data, length, code.get(), pad);
    if (n <= 0 || n > room) return kQelZTccbErrRefused;
    return RecordOut(file).Part(code.get(), n);
}

int16_t QelZTccbSection::WriteTccbDefaultColorPart(QelZTccb* image, QelZFileFormat* file, uint8_t coded) {
    if (!image || !file) return kQelZTccbErrRefused;
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    QelZMemVirtual* store = m_pVM;
    if (!store) return kQelZTccbErrRefused;
    const int32_t handle = image->m_nDefaultBlock;
    const void* block = handle >= 0 ? store->LockForReference(handle) : nullptr;
    if (!block) return kQelZTccbErrNoMemory;
    const int32_t bytes = int32_t(store->GetBlockSize());
    const int16_t st = coded ? ::WriteTccbDefaultColorPart(file, block, bytes) : RecordOut(file).Bytes(block, bytes);
    store->UnlockForReference(handle);
    return st;
}

// ---------------------------------------------------------------------------------------------
// Writing a record

int16_t QelZTccbSection::WriteTccb(QelZTccb* image, QelZFileFormat* file, uint32_t encodeType, QelZProgress* progress,
                                   QelZImageFileIOLayerInfo* info, QelZTccbSaveTbl* table) {
    if (!image || !file || image->m_pSection != this) return kQelZTccbErrRefused;
    // The image's lock first: the order every caller of the store keeps.
    QelZStBlock<QelZBlockSemaphore> imageLock(&image->m_TccbLock);
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    QelZMemVirtual* store = m_pVM;
    if (!store || image->m_nPixelSize <= 0 || image->m_nBlockWidth <= 0) return kQelZTccbErrRefused;
    const int32_t blockBytes = int32_t(store->GetBlockSize());
    const int32_t ps = image->m_nPixelSize;

    uint32_t method = encodeType <= kQelZTccbEncodeColorAlpha ? encodeType : kQelZTccbEncodeBlocks;
    // Compressed colour with coded alpha is a form of 4-byte pixels made by the compressor; the
    // coded rows keep every byte of any image.
    if (method == kQelZTccbEncodeColorAlpha && (ps != 4 || !m_pCompressor)) method = kQelZTccbEncodeRows;

    const QelZRect valid = image->m_ValidRect;
    const bool hasData = !valid.IsEmpty();
    if (hasData && (valid.Width() > INT32_MAX || valid.Height() > INT32_MAX)) return kQelZTccbErrRefused;
    _QELZFILEFORMAT_TCCB header = {kRecordVersion,
                                   ps,
                                   image->m_nBlockWidth,
                                   image->m_nBlockHeight,
                                   method == kQelZTccbEncodeBlocks ? kQelZTccbDefaultShared : kQelZTccbDefaultCoded,
                                   kHeaderBytes,
                                   hasData ? valid.left : 0,
                                   hasData ? valid.top : 0,
                                   hasData ? int32_t(valid.Width()) : 0,
                                   hasData ? int32_t(valid.Height()) : 0,
                                   int32_t(method),
                                   0};
    // Rows go through a line buffer: refused before anything is written when it would be too big.
    if (hasData && method != kQelZTccbEncodeBlocks &&
        !LineBufferFits(valid, image->m_nBlockWidth, image->m_nBlockHeight, ps))
        return kQelZTccbErrSequential;

    RecordOut out(file);
    int64_t start = 0;
    if (int16_t st = out.Tell(&start)) return st;
    if (int16_t st = out.Bytes(&header, kHeaderBytes)) return st;

    // Blocks are shared through a save table: the caller's, or one for this record.
    std::unique_ptr<QelZTccbSaveTbl> ownTable;
    if (method == kQelZTccbEncodeBlocks && !table) {
        ownTable.reset(new (std::nothrow) QelZTccbSaveTbl());
        if (!ownTable) return kQelZTccbErrNoMemory;
        table = ownTable.get();
    }
    // A part already in the file is written as a reference when its offset fits.
    auto writeReference = [&](int32_t handle, bool* written) -> int16_t {
        *written = false;
        int32_t location = 0;
        if (table->ScanLocation(handle, &location) != 0) return 0;
        const int64_t offset = int64_t(location) - start;
        if (!FitsReference(offset)) return 0;
        *written = true;
        return out.Word(ReferenceWord(offset));
    };

    // Default part.
    const int32_t def = image->m_nDefaultBlock;
    if (method == kQelZTccbEncodeBlocks) {
        bool done = false;
        if (int16_t st = writeReference(def, &done)) return st;
        if (!done) {
            int64_t position = 0;
            if (int16_t st = out.Tell(&position)) return st;
            if (int16_t st = WriteTccbDefaultColorPart(image, file, 1)) return st;
            table->SetElement(def, int32_t(position));
        }
    } else if (int16_t st = WriteTccbDefaultColorPart(image, file, 1)) {
        return st;
    }
    int64_t dataStart = 0;
    if (int16_t st = out.Tell(&dataStart)) return st;
    header.m_nDataOffset = int32_t(dataStart - start);

    if (hasData && method == kQelZTccbEncodeBlocks) {
        const int64_t W = image->m_nBlockWidth, H = image->m_nBlockHeight;
        const int64_t c0 = FloorDiv(valid.left, W), c1 = FloorDiv(int64_t(valid.right) - 1, W);
        const int64_t r0 = FloorDiv(valid.top, H), r1 = FloorDiv(int64_t(valid.bottom) - 1, H);
        const int64_t room = CodedRoom(blockBytes);
        TempArea code(room);
        if (!code.get()) return kQelZTccbErrNoMemory;
        std::vector<uint8_t> pad;
        for (int64_t r = r0; r <= r1; ++r) {
            for (int64_t c = c0; c <= c1; ++c) {
                int32_t handle = image->GetBlock(int32_t(c), int32_t(r));
                if (handle < 0) handle = def;
                if (handle < 0) return int16_t(handle);
                bool done = false;
                if (int16_t st = writeReference(handle, &done)) return st;
                if (done) continue;
                int64_t position = 0;
                if (int16_t st = out.Tell(&position)) return st;
                const void* block = store->LockForReference(handle);
                if (!block) return kQelZTccbErrRefused;
                const int32_t n = EncodeGroups(block, blockBytes, code.get(), pad);
                store->UnlockForReference(handle);
                if (n <= 0 || n > room) return kQelZTccbErrRefused;
                if (int16_t st = out.Part(code.get(), n)) return st;
                table->SetElement(handle, int32_t(position));
            }
        }
    } else if (hasData) {
        if (method == kQelZTccbEncodeColorAlpha) {
            void* data = nullptr;
            uint32_t length = 0;
            if (int16_t st = m_pCompressor(image, &data, &length, info)) return st;
            int16_t st = length > uint32_t(INT32_MAX) ? kQelZTccbErrRefused : out.Word(int32_t(length));
            if (st == 0) st = out.Bytes(data, length);
            ::operator delete(data);
            if (st != 0) return st;
        }
        const int32_t width = header.m_nWidth, height = header.m_nHeight;
        const int64_t rowBytes = int64_t(width) * ps;
        const int64_t room = method == kQelZTccbEncodeColorAlpha ? CodedRoom(int64_t(width) * 4) : CodedRoom(rowBytes);
        TempArea code(method == kQelZTccbEncodeRaw ? 0 : room);
        if (method != kQelZTccbEncodeRaw && !code.get()) return kQelZTccbErrNoMemory;
        std::vector<uint8_t> pad;
        QelZTccbSequential* access =
            image->BeginSequentialAccess(valid, 0, 0, 0, QelZTccbSequential::kModeCopy, nullptr, nullptr);
        if (!access) return kQelZTccbErrSequential;
        int16_t st = 0;
        for (int32_t i = 0; i < height && st == 0; ++i) {
            const auto* line = static_cast<const uint8_t*>(access->GetLine());
            if (!line) {
                st = kQelZTccbErrSequential;
                break;
            }
            if (method == kQelZTccbEncodeRaw) {
                st = out.Bytes(line, rowBytes);
            } else {
                const int32_t n = method == kQelZTccbEncodeRows
                                      ? EncodeGroups(line, int32_t(rowBytes), code.get(), pad)
                                      : QelZDMH::EncodeAlpha(reinterpret_cast<const _QELZPIXEL32*>(line), code.get(), width);
                st = (n <= 0 || n > room) ? kQelZTccbErrRefused : out.Part(code.get(), n);
            }
            if (st == 0 && progress && i % kProgressRows == 0) {
                progress->Progress(kProgressRows, 1);
                if (progress->IsCancel()) st = kQelZTccbCancelled;
            }
        }
        QelZTccb::EndSequentialAccess(access);
        if (st != 0) return st;
    }

    // The header again, now with the data offset.
    int64_t end = 0;
    if (int16_t st = out.Tell(&end)) return st;
    if (int16_t st = out.Seek(start)) return st;
    if (int16_t st = out.Bytes(&header, kHeaderBytes)) return st;
    return out.Seek(end);
}

int16_t QelZTccbSection::WriteEncodedImage(QelZFileFormat* file, uint32_t method, const void* data, uint32_t length,
                                           int32_t width, int32_t height) {
    if (!file) return kQelZTccbErrRefused;
    constexpr int32_t kSide = 32, kPixel = 4, kBytes = kSide * kSide * kPixel;
    _QELZFILEFORMAT_TCCB header = {kRecordVersion, kPixel, kSide, kSide, kQelZTccbDefaultCoded, kHeaderBytes, 0, 0,
                                   width, height, int32_t(method), 0};
    const bool hasData = width != 0 && height != 0;
    if (hasData && (length > uint32_t(INT32_MAX) || (length > 0 && !data))) return kQelZTccbErrRefused;
    RecordOut out(file);
    int64_t start = 0;
    if (int16_t st = out.Tell(&start)) return st;
    if (int16_t st = out.Bytes(&header, kHeaderBytes)) return st;
    {
        std::unique_ptr<uint8_t[]> zeros(new (std::nothrow) uint8_t[kBytes]());
        if (!zeros) return kQelZTccbErrNoMemory;
        if (int16_t st = ::WriteTccbDefaultColorPart(file, zeros.get(), kBytes)) return st;
    }
    int64_t dataStart = 0;
    if (int16_t st = out.Tell(&dataStart)) return st;
    header.m_nDataOffset = int32_t(dataStart - start);
    if (hasData) {
        if (int16_t st = out.Word(int32_t(length))) return st;
        if (int16_t st = out.Bytes(data, length)) return st;
        if (int16_t st = out.Word(0)) return st;
    }
    int64_t end = 0;
    if (int16_t st = out.Tell(&end)) return st;
    if (int16_t st = out.Seek(start)) return st;
    if (int16_t st = out.Bytes(&header, kHeaderBytes)) return st;
    return out.Seek(end);
}

int16_t QelZTccbSection::ReadTccbEncodeMethod(QelZFileFormat* file, uint32_t* method, QelZRect* rect) {
    if (!file || !method) return kQelZTccbErrRefused;
    uint32_t position = 0;
    if (int16_t st = file->GetFilePointer(&position)) return st;
    _QELZFILEFORMAT_TCCB header;
    const int16_t st = file->Read(&header, kHeaderBytes);
    const int16_t back = file->SetFilePointer(position);
    if (st != 0) return st;
    if (back != 0) return back;
    if (file->IsNeedLBConv()) header.LBConv();
    *method = uint32_t(header.m_nEncodeMethod);
    if (rect) {
        // Edges beyond the coordinate range are held at its end.
        auto edge = [](int64_t v) { return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); };
        *rect = QelZRect(header.m_nLeft, header.m_nTop, edge(int64_t(header.m_nLeft) + header.m_nWidth),
                         edge(int64_t(header.m_nTop) + header.m_nHeight));
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading a record

QelZTccb* QelZTccbSection::ReadTccb(QelZFileFormat* file, uint8_t optimize, int32_t position, int32_t tag,
                                    const char* name, QelZProgress* progress, QelZTccbSaveTbl* table) {
    if (!file) return nullptr;
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    QelZMemVirtual* store = m_pVM;
    if (!store || !IsInsertPosition(position)) return nullptr;
    const int64_t blockBytes = store->GetBlockSize();

    RecordIn in(file);
    if (!in.Start()) return nullptr;
    const int64_t start = in.Pos();
    _QELZFILEFORMAT_TCCB h;
    if (!in.Bytes(&h, kHeaderBytes)) return nullptr;
    if (in.Swap()) h.LBConv();
    if (h.m_nVersion != kRecordVersion) return nullptr;

    // Geometry: the pixel size must fit this store's blocks. The default colour is one whole
    // store block when the record's geometry is this store's (as its writer coded it); a record
    // of another geometry brings W x H pixels, which must fit a block here.
    const int32_t ps = h.m_nPixelSize;
    int32_t W = 0, H = 0;
    if (!QelZTccb::CalcBlockSize(uint32_t(blockBytes), ps, &W, &H)) return nullptr;
    // Each side within a block's bytes keeps the product below 2^48.
    if (h.m_nBlockWidth < 1 || h.m_nBlockHeight < 1 || h.m_nBlockWidth > blockBytes || h.m_nBlockHeight > blockBytes)
        return nullptr;
    const bool sameGeometry = h.m_nBlockWidth == W && h.m_nBlockHeight == H;
    const int64_t defaultBytes =
        sameGeometry ? blockBytes : int64_t(h.m_nBlockWidth) * int64_t(h.m_nBlockHeight) * int64_t(ps);
    if (defaultBytes > blockBytes) return nullptr;
    if (h.m_nHeaderSize < kHeaderBytes || h.m_nWidth < 0 || h.m_nHeight < 0) return nullptr;
    if (int64_t(h.m_nLeft) + h.m_nWidth > INT32_MAX || int64_t(h.m_nTop) + h.m_nHeight > INT32_MAX) return nullptr;
    const bool hasData = h.m_nWidth > 0 && h.m_nHeight > 0;
    const QelZRect rect(h.m_nLeft, h.m_nTop, h.m_nLeft + h.m_nWidth, h.m_nTop + h.m_nHeight);
    const uint32_t method = uint32_t(h.m_nEncodeMethod);
    if (hasData) {
        // What no writer makes: another method, colour and alpha rows of other pixels, blocks of
        // another store, rows too wide for a line buffer.
        if (method > kQelZTccbEncodeBlocks) return nullptr;
        if (method == kQelZTccbEncodeColorAlpha && ps != 4) return nullptr;
        if (method == kQelZTccbEncodeBlocks && !sameGeometry) return nullptr;
        if (method != kQelZTccbEncodeBlocks && !LineBufferFits(rect, W, H, ps)) return nullptr;
    }

    // Default part.
    if (!in.Seek(start + h.m_nHeaderSize)) return nullptr;
    ReadEntries entries(table);
    const int64_t defaultRoom = CodedRoom(defaultBytes);
    std::unique_ptr<uint8_t[]> defaultColour(new (std::nothrow) uint8_t[size_t(defaultBytes)]());
    std::unique_ptr<uint8_t[]> code(new (std::nothrow) uint8_t[size_t(CodedRoom(blockBytes))]);
    if (!defaultColour || !code) return nullptr;
    std::vector<uint8_t> pad;
    int32_t shareHandle = -1;
    int64_t defaultPosition = -1;  // the position of a default part decoded for a table
    switch (h.m_nDefaultForm) {
    case kQelZTccbDefaultRaw:
        if (!in.Bytes(defaultColour.get(), defaultBytes)) return nullptr;
        break;
    case kQelZTccbDefaultCoded: {
        int32_t n = 0;
        if (!ReadPart(in, defaultRoom, code.get(), &n)) return nullptr;
        if (!DecodeGroups(defaultColour.get(), int32_t(defaultBytes), code.get(), n, pad)) return nullptr;
        break;
    }
    case kQelZTccbDefaultShared: {
        const int64_t wordPos = in.Pos();
        int32_t v = 0;
        if (!in.Word(&v)) return nullptr;
        int32_t n = 0;
        if (v < 0) {
            const int64_t p = start + ReferenceOffset(v);
            if (!entries.Find(p, &shareHandle)) {
                if (!ReadReferredPart(in, p, wordPos, defaultRoom, code.get(), &n)) return nullptr;
                defaultPosition = p;
            }
        } else {
            if (v < 1 || v > defaultRoom || !in.Bytes(code.get(), v)) return nullptr;
            n = v;
            defaultPosition = wordPos;
        }
        if (shareHandle < 0 && !DecodeGroups(defaultColour.get(), int32_t(defaultBytes), code.get(), n, pad))
            return nullptr;
        break;
    }
    default:
        return nullptr;
    }

    QelZTccb* image = NewTccb(tag, name);
    if (!image) return nullptr;
    if (image->Init(ps, defaultColour.get(), int32_t(defaultBytes), shareHandle) != 0) {
        delete image;
        return nullptr;
    }
    defaultColour.reset();
    if (defaultPosition >= 0) entries.Add(defaultPosition, image->m_nDefaultBlock);

    // The image is listed only when complete; until then nobody else can reach it.
    auto finish = [&]() {
        Insert(image, position);
        entries.Commit();
        return image;
    };
    auto fail = [&]() -> QelZTccb* {
        delete image;
        return nullptr;
    };
    if (!hasData || h.m_nDataOffset < 0 || !in.Seek(start + h.m_nDataOffset)) return finish();

    auto cancelled = [&]() {
        if (!progress) return false;
        progress->Progress(int32_t(in.Pos()), 0);
        return progress->IsCancel() != 0;
    };

    if (method == kQelZTccbEncodeBlocks) {
        const int64_t c0 = FloorDiv(rect.left, W), c1 = FloorDiv(int64_t(rect.right) - 1, W);
        const int64_t r0 = FloorDiv(rect.top, H), r1 = FloorDiv(int64_t(rect.bottom) - 1, H);
        const int64_t room = CodedRoom(blockBytes);
        for (int64_t r = r0; r <= r1; ++r) {
            for (int64_t c = c0; c <= c1; ++c) {
                const int64_t wordPos = in.Pos();
                int32_t v = 0;
                if (!in.Word(&v)) return fail();
                int32_t n = 0;
                int64_t partPos = wordPos;
                if (v < 0) {
                    partPos = start + ReferenceOffset(v);
                    int32_t shared = -1;
                    if (entries.Find(partPos, &shared)) {
                        const int32_t d = store->Dup(shared);
                        if (d < 0) return fail();
                        if (image->SetBlock(int32_t(c), int32_t(r), d) != 0) {
                            store->Free(d);
                            return fail();
                        }
                        continue;
                    }
                    if (!ReadReferredPart(in, partPos, wordPos, room, code.get(), &n)) return fail();
                } else {
                    if (v < 1 || v > room || !in.Bytes(code.get(), v)) return fail();
                    n = v;
                }
                QelZTccbPixelBlock block;
                if (image->LockPixelBlockForModify(&block, int32_t(c), int32_t(r), 1) != 0) return fail();
                if (!DecodeGroups(block.memory, int32_t(blockBytes), code.get(), n, pad)) {
                    image->UnlockPixelBlock(&block, 0);
                    return fail();
                }
                if (image->UnlockPixelBlock(&block, 1) != 0) return fail();
                entries.Add(partPos, image->GetBlock(int32_t(c), int32_t(r)));
            }
            if (cancelled()) return fail();
        }
        image->UpdateValidRect(rect);
        return finish();
    }

    if (method == kQelZTccbEncodeColorAlpha) {
        // Without the colour the image is returned as far as it got.
        int32_t n = 0;
        if (!in.Word(&n) || n < 0 || n > in.Left() || n > kMaxUnknownLengthBytes || !m_pDecompressor) return finish();
        std::unique_ptr<uint8_t[]> colour(new (std::nothrow) uint8_t[size_t(n) + 1]);
        if (!colour || !in.Bytes(colour.get(), n)) return finish();
        if (m_pDecompressor(image, colour.get(), uint32_t(n), rect.left, rect.top, 1) != 0) return finish();
    }

    // Rows.
    const int32_t width = h.m_nWidth, height = h.m_nHeight;
    const int64_t rowBytes = method == kQelZTccbEncodeColorAlpha ? int64_t(width) * 4 : int64_t(width) * ps;
    const int64_t room = CodedRoom(rowBytes);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size_t(4 * Groups(rowBytes))]());
    std::unique_ptr<uint8_t[]> rowCode(method == kQelZTccbEncodeRaw ? nullptr : new (std::nothrow) uint8_t[size_t(room)]);
    if (!row || (method != kQelZTccbEncodeRaw && !rowCode)) return fail();
    const uint32_t mode = method == kQelZTccbEncodeColorAlpha ? QelZTccbSequential::kModeCopyAlpha : QelZTccbSequential::kModeCopy;
    QelZTccbSequential* access = image->BeginSequentialAccess(rect, 1, optimize, 0, mode, nullptr, nullptr);
    if (!access) return fail();
    bool ok = true;
    for (int32_t i = 0; i < height && ok; ++i) {
        if (method == kQelZTccbEncodeRaw) {
            ok = in.Bytes(row.get(), rowBytes);
        } else if (method == kQelZTccbEncodeRows) {
            int32_t n = 0;
            ok = ReadPart(in, room, rowCode.get(), &n) && DecodeGroups(row.get(), int32_t(rowBytes), rowCode.get(), n, pad);
        } else {
            int32_t n = 0;
            if (!in.Word(&n)) {
                ok = false;
                break;
            }
            if (n == 0) break;  // the remaining rows keep the decompressor's alpha
            ok = n >= 1 && n <= room && in.Bytes(rowCode.get(), n) &&
                 QelZDMH::DecodeAlpha(reinterpret_cast<_QELZPIXEL32*>(row.get()), rowCode.get(), width, n) == n;
        }
        if (ok) ok = access->SetLine(row.get()) == 0;
        if (ok && i % kProgressRows == 0 && cancelled()) ok = false;
    }
    int16_t ended = 0;
    QelZTccb::EndSequentialAccess(access, &ended);
    if (!ok || ended != 0) return fail();
    return finish();
}
