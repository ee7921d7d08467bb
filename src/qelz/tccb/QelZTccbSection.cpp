#include "qelz/tccb/QelZTccbSection.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "host/HostWriteFault.h"
#include "qelz/vm/QelZMemVirtual.h"
#include "qelz/vm/QelZMemVirtualFileIO.h"
#include "qelz/vm/QelZMemVirtualManager.h"

namespace {

// Words per image record and per block-row header of the section file.
constexpr int32_t kImageWords = 10;
constexpr int32_t kRowWords = 2;

}  // namespace

QelZTccbSection::QelZTccbSection(QelZMemVirtual* store)
    : m_pVM(store), m_bOpen(0), m_pDecompressor(nullptr), m_pCompressor(nullptr) {
    std::memset(m_szName, 0, sizeof(m_szName));
}

QelZTccbSection::~QelZTccbSection() {
    if (m_bOpen) Dispose();
    // Images left by a failed Open go too; their blocks return to the store when it is there.
    DisposeAll();
    m_pVM = nullptr;
}

QelZTccb* QelZTccbSection::NewTccb(int32_t tag, const char* name) {
    return new (std::nothrow) QelZTccb(this, tag, name);
}

// ---------------------------------------------------------------------------------------------
// Images

bool QelZTccbSection::IsInsertPosition(int32_t position) const noexcept {
    return position <= m_TccbList.GetNum();
}

void QelZTccbSection::Insert(QelZTccb* image, int32_t position) {
    if (position < 0 || m_TccbList.Ins(position, image) != 0) m_TccbList.InsBottom(image);
}

QelZTccb* QelZTccbSection::CreateTccb(int32_t pixelSize, const void* pattern, int32_t patternLength,
                                      int32_t position, int32_t tag, const char* name, int32_t shareHandle) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!IsInsertPosition(position)) return nullptr;
    QelZTccb* image = NewTccb(tag, name);
    if (!image) return nullptr;
    if (image->Init(pixelSize, pattern, patternLength, shareHandle) != 0) {
        delete image;
        return nullptr;
    }
    Insert(image, position);
    return image;
}

QelZTccb* QelZTccbSection::DupTccb(QelZTccb* src, int32_t position, int32_t tag, const char* name) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!IsInsertPosition(position)) return nullptr;
    if (!src) src = m_TccbList.Get(m_TccbList.GetNum() - 1);
    // Blocks are shared only within one store.
    if (!src || src->m_pSection != this) return nullptr;
    if (tag < 1 || !name) {
        tag = src->m_nCreationTag;
        name = src->m_pName;
    }
    QelZTccb* image = NewTccb(tag, name);
    if (!image) return nullptr;
    if (image->Dup(src) != 0) {
        delete image;
        return nullptr;
    }
    Insert(image, position);
    return image;
}

QelZTccb* QelZTccbSection::DupTccb(const QelZRect& rect, QelZTccb* src, uint8_t clearOutside,
                                   int32_t position, int32_t tag, const char* name) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!IsInsertPosition(position)) return nullptr;
    if (!src) src = m_TccbList.Get(m_TccbList.GetNum() - 1);
    if (!src || src->m_pSection != this) return nullptr;
    if (tag < 1 || !name) {
        tag = src->m_nCreationTag;
        name = src->m_pName;
    }
    QelZTccb* image = NewTccb(tag, name);
    if (!image) return nullptr;
    if (image->Dup(src, rect, clearOutside) != 0) {
        delete image;
        return nullptr;
    }
    Insert(image, position);
    return image;
}

int32_t QelZTccbSection::GetTccbNum() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    return m_TccbList.GetNum();
}

QelZTccb* QelZTccbSection::GetTccb(int32_t position) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    const int32_t n = m_TccbList.GetNum();
    if (position < 0) position = n - 1;
    if (position < 0 || position >= n) return nullptr;
    return m_TccbList.Get(position);
}

int16_t QelZTccbSection::DisposeTccb(QelZTccb* image) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!image) return kQelZTccbErrNotInList;
    for (int32_t i = m_TccbList.GetNum() - 1; i >= 0; --i) {
        if (m_TccbList.Get(i) != image) continue;
        m_TccbList.Del(i);
        delete image;
        return 0;
    }
    return kQelZTccbErrNotInList;
}

void QelZTccbSection::DisposeAll() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    for (int32_t n = m_TccbList.GetNum(); n > 0; --n) {
        QelZTccb* image = m_TccbList.DelTop();
        if (!image) break;
        delete image;
    }
}

// ---------------------------------------------------------------------------------------------
// Temporary images

int32_t QelZTccbSection::CountTemporaryTccb() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    int32_t count = 0;
    const int32_t n = m_TccbList.GetNum();
    for (int32_t i = 0; i < n; ++i)
        if (m_TccbList.Get(i)->m_pDisposeRequestFunc) ++count;
    return count;
}

int16_t QelZTccbSection::RequestDisposeTccb() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    uint32_t threshold = 0;
    for (;;) {
        // The oldest temporary image not asked yet (the list is walked afresh each round, as
        // the function asked may have disposed of images).
        QelZTccb* pick = nullptr;
        const int32_t n = m_TccbList.GetNum();
        for (int32_t i = 0; i < n; ++i) {
            QelZTccb* image = m_TccbList.Get(i);
            if (!image->m_pDisposeRequestFunc || image->m_nDisposePriority < threshold) continue;
            if (!pick || image->m_nDisposePriority < pick->m_nDisposePriority) pick = image;
        }
        if (!pick) return 1;
        const uint32_t priority = pick->m_nDisposePriority;
        if (pick->m_pDisposeRequestFunc(pick->m_pDisposeRequestData, pick) == 0) return 0;
        if (priority == UINT32_MAX) return 1;
        threshold = priority + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Paging

int32_t QelZTccbSection::FlushDirtyBlock(int32_t count) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    return m_pVM ? m_pVM->FlushDirtyBlock(count) : 0;
}

int32_t QelZTccbSection::SwapInBlock(int32_t count) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    return m_pVM ? m_pVM->SwapInBlock(count) : 0;
}

int16_t QelZTccbSection::FlushFileBuffers() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    return m_pVM ? m_pVM->FlushFileBuffers() : kQelZVMErrNoFile;
}

int16_t QelZTccbSection::RefreshFile() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    return m_pVM ? m_pVM->RefreshFile() : kQelZVMErrNoFile;
}

int32_t QelZTccbSection::MaintenanceVMFile() {
    QelZMemVirtual* store = m_pVM;
    return store ? store->MaintenanceVMFile() : -1;
}

int16_t QelZTccbSection::PrepareVirtualMemory(int32_t blocks) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    QelZMemVirtualManager* manager = m_pVM ? m_pVM->GetManager() : nullptr;
    if (!manager) return 0;
    int64_t room = manager->GetPoolBlockNum();
    const int64_t cap = manager->GetGrowthCap();
    if (cap > room) room = cap;
    if (int64_t(blocks) > room - m_pVM->GetDirtyNum()) manager->SetCleanFirst(true);
    return 0;
}

int16_t QelZTccbSection::PrepareVirtualMemory(const QelZRect& rect, int32_t pixelSize) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    QelZMemVirtualManager* manager = m_pVM ? m_pVM->GetManager() : nullptr;
    if (!manager || rect.IsEmpty() || pixelSize <= 0) return 0;
    const int64_t blockBytes = manager->GetBlockSize();
    if (blockBytes <= 0) return 0;
    // Up to 2^32 x 2^32 x 2^31 bytes: beyond 64-bit integers.
    const long double bytes = (long double)(int64_t(rect.right) - rect.left) *
                              (long double)(int64_t(rect.bottom) - rect.top) * pixelSize;
    const long double n = bytes / (long double)blockBytes;
    return PrepareVirtualMemory(n >= (long double)INT32_MAX ? INT32_MAX : int32_t(n));
}

// ---------------------------------------------------------------------------------------------
// Life cycle

int16_t QelZTccbSection::SetNameAndFile(const char* name, const QelZFileSpecify* spec) {
    if (!name || !spec || std::strlen(name) >= size_t(kNameRoom)) return kQelZTccbErrRefused;
    std::memset(m_szName, 0, sizeof(m_szName));
    std::memcpy(m_szName, name, std::strlen(name));
    m_TCSSpec = *spec;
    const QelZString base = spec->GetNameWithoutExtension();
    m_TCSSpec.SetName(base + ".tcs");
    return 0;
}

int16_t QelZTccbSection::Create(const char* name, const QelZFileSpecify* spec) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (int16_t st = SetNameAndFile(name, spec)) return st;
    m_bOpen = 1;
    return 0;
}

int16_t QelZTccbSection::Open(const char* name, const QelZFileSpecify* spec) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (int16_t st = SetNameAndFile(name, spec)) return st;
    const int16_t st = ReadTCSFile();
    if (st == 0) m_bOpen = 1;
    return st;
}

int16_t QelZTccbSection::FlushAll() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (m_pVM) {
        if (int16_t st = m_pVM->FlushAll()) return st;
    }
    return WriteTCSFile(nullptr);
}

int16_t QelZTccbSection::Close() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    const int16_t st = FlushAll();
    DisposeAll();
    m_bOpen = 0;
    return st;
}

int16_t QelZTccbSection::Dispose() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    DisposeAll();
    if (m_TCSSpec.GetFullPathName().GetLength() > 0) {
        QelZMemVirtualFileIO io;
        io.Delete(&m_TCSSpec);
    }
    m_bOpen = 0;
    return 0;
}

int16_t QelZTccbSection::GetTCSPathName(QelZFileSpecify* out) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (out) *out = m_TCSSpec;
    return 0;
}

int16_t QelZTccbSection::CopyToFile(const QelZFileSpecify*) { return kQelZVMErrNotSupported; }

int16_t QelZTccbSection::SetCompressor(Decompressor decompressor, Compressor compressor) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    m_pDecompressor = decompressor;
    m_pCompressor = compressor;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Section file

int16_t QelZTccbSection::WriteTCSFile(const QelZFileSpecify* spec) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    const QelZFileSpecify& target = spec ? *spec : m_TCSSpec;

    // The whole file is built in memory, written beside the target and renamed over it, so
    // that a full disk never leaves a half-written section file in its place.
    std::vector<int32_t> words;
    const int32_t n = m_TccbList.GetNum();
    words.push_back(kTCSVersion);
    words.push_back(n);
    for (int32_t i = 0; i < n; ++i) {
        // No image lock is taken here: an image's lock comes before its section's. Images are
        // not written while their section file is.
        QelZTccb* image = m_TccbList.Get(i);
        const int32_t record[kImageWords] = {image->m_nPixelSize,     image->m_nBlockWidth,
                                             image->m_nBlockHeight,   image->m_nDefaultBlock,
                                             image->m_ValidRect.left, image->m_ValidRect.top,
                                             image->m_ValidRect.right, image->m_ValidRect.bottom,
                                             image->m_nFirstRow,      image->m_nRowNum};
        words.insert(words.end(), record, record + kImageWords);
        for (int32_t r = 0; r < image->m_nRowNum; ++r) {
            const QelZTccbBlockLine& line = image->m_pLine[r];
            words.push_back(line.m_nFirstColumn);
            words.push_back(line.m_nNum);
            words.insert(words.end(), line.m_pHandle, line.m_pHandle + line.m_nNum);
        }
    }
    const uint64_t bytes = uint64_t(words.size()) * sizeof(int32_t);
    if (bytes > QelZMemVirtualFileIO::kMaxFileSize) return kQelZVMErrFileTooLarge;

    QelZFileSpecify temp = target;
    temp.SetName(target.GetName() + ".tmp");
    QelZMemVirtualFileIO io;
    io.Delete(&temp);
    if (int16_t st = io.Create(&temp, 0)) return st;
    int16_t st = io.Write(words.data(), int32_t(bytes), 0);
    if (st == 0) st = io.Flush();  // on the disk before it takes the old file's place
    const int16_t closed = io.Close();
    if (st == 0) st = closed;
    if (st == 0 && HostSysRename(temp.GetFullPathName(), target.GetFullPathName()) != 0) st = kQelZVMErrGeneral;
    if (st != 0) io.Delete(&temp);
    return st;
}

int16_t QelZTccbSection::ReadTCSFile() {
    if (!m_pVM) return kQelZTccbErrRefused;
    QelZMemVirtualFileIO io;
    if (int16_t st = io.Open(&m_TCSSpec, QelZMemVirtualFileIO::kAnySize)) return st;
    const uint64_t fileSize = io.GetFileSize();
    uint64_t position = 0;
    // Reads n words at the current position, never past the end of the file.
    auto read = [&](int32_t* to, int64_t n) -> int16_t {
        if (n < 0 || position + uint64_t(n) * 4 > fileSize) return kQelZTccbErrMakeImage;
        if (n == 0) return 0;
        const int16_t st = io.Read(to, int32_t(n * 4), QelZMemVirtualFileIO::kCurrentPosition);
        if (st == 0) position += uint64_t(n) * 4;
        return st;
    };
    auto fail = [&](int16_t st) {
        io.Close();
        return st;
    };

    int32_t header[2];
    if (int16_t st = io.Read(header, 8, 0)) return fail(st);
    position = 8;
    if (header[0] != kTCSVersion) return fail(kQelZTccbErrVersion);
    const int32_t count = header[1];
    if (count < 0 || uint64_t(count) * kImageWords * 4 > fileSize - position) return fail(kQelZTccbErrMakeImage);

    // Every handle must be a block in use, held no more often than the store counts it.
    QelZMemVirtual* store = m_pVM;
    const uint32_t blockBytes = store->GetBlockSize();
    std::vector<int32_t> uses(size_t(store->GetBlockNum() > 0 ? store->GetBlockNum() : 0), 0);
    auto take = [&](int32_t handle) -> bool {
        QelZStBlock<QelZBlockSemaphore> storeLock(&store->GetLock());
        const QelZMemVirtualHandle* h = store->GetHandle(handle);
        if (!h || h->GetRefCount() <= uses[size_t(handle)]) return false;
        ++uses[size_t(handle)];
        return true;
    };

    std::vector<int32_t> handles;
    for (int32_t i = 0; i < count; ++i) {
        int32_t rec[kImageWords];
        if (int16_t st = read(rec, kImageWords)) return fail(st);
        const int32_t pixelSize = rec[0], firstRow = rec[8], rows = rec[9];
        int32_t w = 0, h = 0;
        // The geometry must be the one this store gives the pixel size, or pixel access would
        // leave the blocks.
        if (!QelZTccb::CalcBlockSize(blockBytes, pixelSize, &w, &h) || w != rec[1] || h != rec[2] || rows < 0 ||
            int64_t(firstRow) + rows - 1 > INT32_MAX || uint64_t(rows) * kRowWords * 4 > fileSize - position)
            return fail(kQelZTccbErrMakeImage);
        QelZTccb* image = NewTccb(0, nullptr);
        if (!image) return fail(kQelZTccbErrMakeImage);
        image->SetGeometry(pixelSize, w, h);
        image->m_ValidRect = QelZRect(rec[4], rec[5], rec[6], rec[7]);
        // Until every handle is checked the image holds none, so that a rejected image gives
        // nothing back to the store.
        auto reject = [&](int16_t st) {
            image->ForgetBlocks();
            delete image;
            return fail(st);
        };
        if (!take(rec[3])) return reject(kQelZTccbErrMakeImage);
        image->m_nDefaultBlock = rec[3];
        if (rows > 0) {
            image->m_pLine = new (std::nothrow) QelZTccbBlockLine[size_t(rows)];
            if (!image->m_pLine) return reject(kQelZVMErrNoMemory);
            image->m_nFirstRow = firstRow;
            image->m_nRowNum = rows;
        }
        for (int32_t r = 0; r < rows; ++r) {
            int32_t rowHeader[kRowWords];
            if (int16_t st = read(rowHeader, kRowWords)) return reject(st);
            const int32_t first = rowHeader[0], num = rowHeader[1];
            if (num < 0 || int64_t(first) + num - 1 > INT32_MAX || uint64_t(num) * 4 > fileSize - position)
                return reject(kQelZTccbErrMakeImage);
            QelZTccbBlockLine& line = image->m_pLine[r];
            line.m_nFirstColumn = first;
            if (num == 0) continue;
            line.m_pHandle = new (std::nothrow) int32_t[size_t(num)];
            if (!line.m_pHandle) return reject(kQelZVMErrNoMemory);
            line.m_nNum = num;
            if (int16_t st = read(line.m_pHandle, num)) return reject(st);
            for (int32_t k = 0; k < num; ++k)
                if (line.m_pHandle[k] != -1 && (line.m_pHandle[k] < 0 || !take(line.m_pHandle[k])))
                    return reject(kQelZTccbErrMakeImage);
        }
        m_TccbList.InsBottom(image);
    }
    return io.Close();
}
