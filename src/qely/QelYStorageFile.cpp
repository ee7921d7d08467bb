#include "qely/QelYStorageFile.h"

#include <algorithm>

#include <cstring>
#include <new>

namespace {

// The process-wide tally of open storages of this class.
struct OpenTally {
    QelZSemaphore m_Lock;
    int32_t m_nOpen = 0;
    int32_t m_nPeak = 0;
};

OpenTally& Tally() {
    static OpenTally t;
    return t;
}

// The pieces of a window left after taking out the ranges of held requests. A window cut by
// four requests leaves at most five pieces.
struct Pieces {
    int64_t a[5];
    int64_t b[5];
    int n = 0;
};

}  // namespace

QelYStorageFile::QelYStorageFile(const QelZFileSpecify4html* file)
    : QelZStorageFile(file),
      m_bPreRead(0),
      m_nAccessPattern(0),
      m_bOpen(0),
      m_nOpenPermission(PERM_NONE),
      m_nBackSpan(0),
      m_nForwardSpan(0),
      m_nPreReadSpan(0),
      m_nPreReadHitCount(0),
      m_nPreReadCount(0),
      m_nReadFirst(-1),
      m_nReadLast(-1),
      m_bReadPatternSet(0),
      m_bAnalize(0) {
    if (file) m_FileSpecify = *file;
}

QelYStorageFile::QelYStorageFile(QelYPathSpecA path) : QelYStorageFile(SpecifyOf(path), path) {}

QelYStorageFile::QelYStorageFile(const QelZFileSpecify4html& file, const QelYPathSpecA& path)
    : QelYStorageFile(&file) {
    m_PathSpec = path;
}

QelZFileSpecify4html QelYStorageFile::SpecifyOf(const QelYPathSpecA& path) {
    const tOSXFileSpec& ref = path.GetOSXFSObject();
    if (ref.IsEmpty()) return QelZFileSpecify4html();
    return QelZFileSpecify4html(ref);
}

QelYStorageFile::~QelYStorageFile() {
    Close();
    ReleaseAll();
}

void QelYStorageFile::InitInternal() {
    m_bPreRead = 0;
    m_nAccessPattern = 0;
    m_nBackSpan = m_nForwardSpan = m_nPreReadSpan = 0;
    m_nPreReadHitCount = m_nPreReadCount = 0;
    m_nReadFirst = m_nReadLast = -1;
    m_bReadPatternSet = 0;
    m_bAnalize = 0;
}

// --- Stream ------------------------------------------------------------------------------------

int16_t QelYStorageFile::SetMarker(int32_t offset, EStorageFrom from) {
    if (!m_bOpen) return kErrSetMarker;
    int64_t p = offset;
    if (from == FROM_END)
        p += m_nLength;
    else if (from == FROM_CURRENT)
        p += m_nMarker;
    if (p < 0 || p > m_nLength) return kErrSetMarker;
    m_nMarker = int32_t(p);
    return 0;
}

int32_t QelYStorageFile::GetMarker() { return m_bOpen ? m_nMarker : -1; }

int32_t QelYStorageFile::GetLength() { return m_bOpen ? m_nLength : -1; }

int16_t QelYStorageFile::SetLength(int32_t /*length*/) { return kErrSetLength; }

int16_t QelYStorageFile::Read(void* data, int32_t& count) {
    QelZStBlock<QelZSemaphore> lock(&m_Lock);
    return ReadInternal(static_cast<unsigned char*>(data), count);
}

int16_t QelYStorageFile::GetItsFileLocation(QelZFileSpecify4html* where) {
    if (!where) return -1;
    *where = m_FileSpecify;
    return 0;
}

int16_t QelYStorageFile::SetFileReadPattern(int32_t backSpan, int32_t forwardSpan,
                                            int32_t preReadSpan) {
    m_nBackSpan = backSpan > 0 ? backSpan : 0;
    m_nForwardSpan = forwardSpan > 0 ? forwardSpan : 0;
    m_nPreReadSpan = preReadSpan > 0 ? preReadSpan : 0;
    m_bReadPatternSet = 1;
    return 0;
}

int16_t QelYStorageFile::ResetAnalizeReadLocation() {
    m_nReadFirst = m_nReadLast = -1;
    return 0;
}

int16_t QelYStorageFile::GetAnalizeReadLocation(int32_t* first, int32_t* last, int32_t* third,
                                                int32_t* fourth) {
    if (first) *first = m_nReadFirst;
    if (last) *last = m_nReadLast;
    if (third) *third = -1;
    if (fourth) *fourth = -1;
    return 0;
}

void QelYStorageFile::MergeRecord(int32_t blockSize) {
    m_Record.End(false);
    if (!m_Analizer.IsEmpty()) {
        auto guard = m_Analizer.LockForModify(0);
        if (guard.Get()) guard->Append(&m_Record);
    }
    m_Record.Reset(blockSize);
}

int16_t QelYStorageFile::SetFileReadAnalizer(QelZObjContainer<QelZFileReadAnalizer> analizer) {
    QelZStBlock<QelZSemaphore> lock(&m_Lock);
    const bool recording = m_Record.IsStarted();
    MergeRecord(analizer.IsEmpty() ? 65536 : analizer->GetBlockSize());
    m_Analizer = analizer;
    if (recording && m_bOpen) m_Record.Start(m_nLength);
    return 0;
}

int16_t QelYStorageFile::SetFileReadAnalize(uint8_t on) {
    QelZStBlock<QelZSemaphore> lock(&m_Lock);
    const uint8_t now = on ? 1 : 0;
    if (now && !m_bAnalize && m_bOpen) m_Record.Start(m_nLength);
    if (!now && m_bAnalize) MergeRecord(m_Record.GetBlockSize());
    m_bAnalize = now;
    return 0;
}

bool QelYStorageFile::AnalyserWindow(int32_t pos, int32_t count, int64_t* start, int64_t* end) {
    if (!m_bAnalize || m_Analizer.IsEmpty()) return false;
    int64_t rs = 0, rb = 0;
    {
        auto guard = m_Analizer.LockForModify(0);
        if (!guard.Get()) return false;
        guard->CalcReadOptimize(pos, count, &rs, &rb, nullptr, nullptr, 4096,
                                int64_t(count) + m_nBackSpan + m_nForwardSpan);
    }
    *start = std::max<int64_t>(0, std::min<int64_t>(rs, pos));
    *end = std::min<int64_t>(m_nLength, std::max<int64_t>(rs + rb, int64_t(pos) + count));
    return true;
}

// --- File --------------------------------------------------------------------------------------

int16_t QelYStorageFile::Open(EOpenPerm perm) {
    QelZStBlock<QelZSemaphore> lock(&m_Lock);
    if (m_AsyncFile.IsOpen() || perm != PERM_READ) return -1;
    if (m_AsyncFile.Open(m_FileSpecify.GetMacFileSpec(), 1) != 0) return -1;
    const int32_t length = m_AsyncFile.GetLength();
    if (length < 0) {
        m_AsyncFile.Close();
        return -1;
    }
    m_nLength = length;
    m_nOpenPermission = PERM_READ;
    m_nMarker = 0;
    m_bOpen = 1;
    if (m_bAnalize) m_Record.Start(m_nLength);
    OpenTally& t = Tally();
    QelZStBlock<QelZSemaphore> tl(&t.m_Lock);
    if (++t.m_nOpen > t.m_nPeak) t.m_nPeak = t.m_nOpen;
    return 0;
}

int16_t QelYStorageFile::CreateOpen(EOpenPerm perm) {
    const int16_t st = Create(perm);
    return st == 0 ? 0 : Open(perm);
}

int16_t QelYStorageFile::Close() {
    QelZStBlock<QelZSemaphore> lock(&m_Lock);
    if (!m_AsyncFile.IsOpen()) return -1;
    if (m_Record.IsStarted()) MergeRecord(m_Record.GetBlockSize());
    ReleaseAll();
    m_AsyncFile.Close();
    m_bOpen = 0;
    OpenTally& t = Tally();
    QelZStBlock<QelZSemaphore> tl(&t.m_Lock);
    --t.m_nOpen;
    return 0;
}

int16_t QelYStorageFile::SetPosition(int32_t offset, ESeekFrom origin) {
    switch (origin) {
        case FILE_FROM_BEGIN: return SetMarker(offset, FROM_BEGIN);
        case FILE_FROM_END: return SetMarker(offset, FROM_END);
        case FILE_FROM_CURRENT: return SetMarker(offset, FROM_CURRENT);
        default: return -1;
    }
}

int16_t QelYStorageFile::GetPosition(uint32_t* position) {
    const int32_t m = GetMarker();
    if (m < 0 || !position) return -1;
    *position = uint32_t(m);
    return 0;
}

bool QelYStorageFile::IsExist() const {
    if (m_AsyncFile.IsOpen()) return true;
    return m_FileSpecify.GetMacFileSpec().IsExistFileOrDirectory();
}

int16_t QelYStorageFile::StartAsyncWrite(QelZObjContainer<QelYStorageFileAsyncWrite>*, int32_t,
                                         uint8_t, int32_t) {
    return -1;
}

int32_t QelYStorageFile::GetOpenCount() {
    OpenTally& t = Tally();
    QelZStBlock<QelZSemaphore> tl(&t.m_Lock);
    return t.m_nOpen;
}

int32_t QelYStorageFile::GetOpenPeak() {
    OpenTally& t = Tally();
    QelZStBlock<QelZSemaphore> tl(&t.m_Lock);
    return t.m_nPeak;
}

// --- Read-ahead and slots ------------------------------------------------------------------------

int16_t QelYStorageFile::SetFileAccessPattern(_ACCESS_PATTERN pattern) {
    m_nAccessPattern = pattern;
    return 0;
}

void QelYStorageFile::CalcDefaultReaderSpanBytes() {
    if (m_bReadPatternSet) return;
    static const int32_t kSpans[4][3] = {
        {0, 131072, 131072},     // sequential
        {32768, 32768, 65536},   // random
        {0, 65536, 65536},       // small
        {32768, 32768, 32768},   // small and random
    };
    const int32_t* s = kSpans[m_nAccessPattern & 3];
    m_nBackSpan = s[0];
    m_nForwardSpan = s[1];
    m_nPreReadSpan = s[2];
}

const QelZObjContainer<QelYStorageFileAsyncRead>* QelYStorageFile::Slot(ESlot slot) const {
    switch (slot) {
        case SLOT_CURRENT: return &m_CurrentRead;
        case SLOT_PREREAD: return &m_PreRead;
        case SLOT_PREVIOUS: return &m_PreviousRead;
        case SLOT_HEAD: return &m_HeadRead;
    }
    return nullptr;
}

bool QelYStorageFile::GetSlotRange(ESlot slot, int32_t* position, int32_t* count) const {
    const QelZObjContainer<QelYStorageFileAsyncRead>* s = Slot(slot);
    const QelYStorageFileAsyncRead* r = s ? s->Get() : nullptr;
    if (!r) return false;
    if (position) *position = r->GetPosition();
    if (count) *count = r->GetCount();
    return true;
}

namespace {

// Takes the range [p, q) out of every piece it overlaps.
void Cut(Pieces& pc, int64_t p, int64_t q) {
    Pieces out;
    for (int i = 0; i < pc.n; ++i) {
        const int64_t a = pc.a[i], b = pc.b[i];
        if (a < q && p < b) {
            if (a < p && out.n < 5) {
                out.a[out.n] = a;
                out.b[out.n++] = p;
            }
            if (q < b && out.n < 5) {
                out.a[out.n] = q;
                out.b[out.n++] = b;
            }
        } else if (out.n < 5) {
            out.a[out.n] = a;
            out.b[out.n++] = b;
        }
    }
    pc = out;
}

}  // namespace

static Pieces Uncovered(const QelZObjContainer<QelYStorageFileAsyncRead>* const* slots,
                        int64_t start, int64_t end) {
    Pieces pc;
    if (start < end) {
        pc.a[0] = start;
        pc.b[0] = end;
        pc.n = 1;
    }
    for (int s = 0; s < 4; ++s) {
        const QelYStorageFileAsyncRead* r = slots[s]->Get();
        // A failed request holds no bytes.
        if (!r || r->GetState() == QelYStorageFileAsyncRead::STATE_FAILED) continue;
        Cut(pc, r->GetPosition(), int64_t(r->GetPosition()) + r->GetCount());
    }
    return pc;
}

void QelYStorageFile::ExcludeRange(int32_t* start, int32_t* size) const {
    const QelZObjContainer<QelYStorageFileAsyncRead>* slots[4] = {&m_CurrentRead, &m_PreRead,
                                                                   &m_PreviousRead, &m_HeadRead};
    const int64_t s = *start;
    const int64_t e = *size > 0 ? s + *size : s;
    const Pieces pc = Uncovered(slots, s, e);
    if (pc.n == 0) {
        *start = 0;
        *size = 0;
        return;
    }
    int64_t lo = pc.a[0], hi = pc.b[0];
    for (int i = 1; i < pc.n; ++i) {
        if (pc.a[i] < lo) lo = pc.a[i];
        if (pc.b[i] > hi) hi = pc.b[i];
    }
    *start = int32_t(lo);
    *size = int32_t(hi - lo);
}

void QelYStorageFile::ExcludeAround(int32_t pos, int32_t* start, int32_t* end) const {
    const QelZObjContainer<QelYStorageFileAsyncRead>* slots[4] = {&m_CurrentRead, &m_PreRead,
                                                                   &m_PreviousRead, &m_HeadRead};
    const Pieces pc = Uncovered(slots, *start, *end);
    for (int i = 0; i < pc.n; ++i) {
        if (pc.a[i] <= pos && pos < pc.b[i]) {
            *start = int32_t(pc.a[i]);
            *end = int32_t(pc.b[i]);
            return;
        }
    }
    // The position is held after all: read only the bytes asked for.
    *start = pos;
}

bool QelYStorageFile::MovePreviousToHead() {
    const QelYStorageFileAsyncRead* r = m_PreviousRead.Get();
    if (!r || r->GetPosition() > kHeadLimit) return false;
    m_HeadRead = m_PreviousRead;
    return true;
}

void QelYStorageFile::ReleaseAll() {
    m_CurrentRead.Release();
    m_PreRead.Release();
    m_PreviousRead.Release();
    m_HeadRead.Release();
}

int16_t QelYStorageFile::StartAsyncRead(QelZObjContainer<QelYStorageFileAsyncRead>* slot,
                                        int32_t count, int32_t position, uint8_t background) {
    if (position < 0) position = m_nMarker;
    if (!slot || position < 0 || count <= 0 || int64_t(position) + count > m_nLength) return -1;
    unsigned char* buffer = nullptr;
    QelZObjContainer<QelYStorageFileAsyncRead> local;
    try {
        local = new QelYStorageFileAsyncRead(position, count, &buffer, m_AsyncFile.GetParamBlock(),
                                             background);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (!buffer) return -1;
    *slot = local;
    m_nMarker = position + count;
    return 0;
}

void QelYStorageFile::CreatePreReadAsyncReader() {
    if (!m_bPreRead) return;
    if (int64_t(m_nPreReadHitCount) + 3 <= (3 * int64_t(m_nPreReadCount)) / 4) {
        // Read-ahead does not pay for this storage: give it up.
        m_nPreReadHitCount = 0;
        m_nPreReadCount = 65535;
        m_nPreReadSpan = 0;
        return;
    }
    const QelYStorageFileAsyncRead* cur = m_CurrentRead.Get();
    int64_t start = cur ? int64_t(cur->GetPosition()) + cur->GetCount() : m_nMarker;
    int64_t size = m_nLength - start;
    if (m_nPreReadSpan < size) size = m_nPreReadSpan;
    if (size <= 0) return;
    if (m_bAnalize && !m_Analizer.IsEmpty() && cur) {
        // The range the history says is read next after the last request, when it knows one.
        int64_t ps = -1, pb = 0;
        {
            auto guard = m_Analizer.LockForModify(0);
            if (guard.Get())
                guard->CalcReadOptimize(cur->GetPosition(), cur->GetCount(), nullptr, nullptr, &ps, &pb, 4096, size);
        }
        if (ps >= 0 && ps < m_nLength && pb > 0) {
            start = ps;
            size = std::min<int64_t>(pb, m_nLength - ps);
        }
    }

    QelZObjContainer<QelYStorageFileAsyncRead> old = m_PreRead;
    m_PreRead.Release();
    const QelZObjContainer<QelYStorageFileAsyncRead>* slots[4] = {&m_CurrentRead, &m_PreRead,
                                                                   &m_PreviousRead, &m_HeadRead};
    // The first uncovered piece of the window: the bytes that follow the held ones.
    const Pieces pc = Uncovered(slots, start, start + size);
    int64_t s = 0, e = 0;
    for (int i = 0; i < pc.n; ++i) {
        if (e == 0 || pc.a[i] < s) {
            s = pc.a[i];
            e = pc.b[i];
        }
    }
    if (e <= s) {
        m_PreRead = old;
        return;
    }
    const int32_t marker = m_nMarker;
    StartAsyncRead(&m_PreRead, int32_t(e - s), int32_t(s), 1);
    m_nMarker = marker;
    // The old request is let go of here unless it was put back.
}

// --- Reading ---------------------------------------------------------------------------------------

int16_t QelYStorageFile::ReadInternal(unsigned char* buffer, int32_t& count) {
    if (count == 0) return 0;
    if (count < 0) {
        count = 0;
        return -1;
    }
    if (!m_bOpen || !buffer) {
        count = 0;
        return kErrRead;
    }
    const int32_t pos = m_nMarker;
    int16_t status = 0;
    if (int64_t(pos) + count > m_nLength) {
        count = m_nLength - pos;
        status = kErrEndOfData;
    }
    if (count <= 0) {
        count = 0;
        return kErrRead;
    }
    if (m_bAnalize) m_Record.Log(pos, count);
    if (m_nReadFirst == -1 || m_nReadFirst > pos) m_nReadFirst = pos;
    if (pos + count - 1 > m_nReadLast) m_nReadLast = pos + count - 1;

    int32_t total = 0;
    while (total < count) {
        int32_t got = 0;
        const int16_t st = ReadPass(buffer + total, pos + total, count - total, got);
        if (st != 0) {
            count = total;
            return st;
        }
        total += got;
    }
    return status;
}

int16_t QelYStorageFile::ReadPass(unsigned char* buffer, int32_t pos, int32_t count,
                                  int32_t& got) {
    got = 0;
    m_nMarker = pos;
    int32_t avail = 0;
    unsigned char* data = nullptr;
    for (QelYStorageFileAsyncRead* r : {m_CurrentRead.Get(), m_PreviousRead.Get(), m_HeadRead.Get()}) {
        if (r && (data = r->GetResult(pos, count, &avail, nullptr)) != nullptr) break;
    }
    if (!data && !m_PreRead.IsEmpty()) {
        data = m_PreRead->GetResult(pos, count, &avail, nullptr);
        if (data) {
            // The read-ahead request served the read: it becomes the current one.
            QelZObjContainer<QelYStorageFileAsyncRead> aside;
            if (!MovePreviousToHead()) aside = m_PreviousRead;
            m_PreviousRead = m_CurrentRead;
            m_CurrentRead = m_PreRead;
            m_PreRead = aside;
            ++m_nPreReadHitCount;
            ++m_nPreReadCount;
            CreatePreReadAsyncReader();
        }
    }
    if (!data) {
        // A miss: read a window around the bytes asked for.
        int64_t start = int64_t(pos) - m_nBackSpan;
        if (start < 0) start = 0;
        int64_t end = int64_t(pos) + count + m_nForwardSpan;
        if (end > m_nLength) end = m_nLength;
        AnalyserWindow(pos, count, &start, &end);
        if (!MovePreviousToHead()) m_PreRead = m_PreviousRead;
        m_PreviousRead = m_CurrentRead;
        m_CurrentRead.Release();
        int32_t s = int32_t(start), e = int32_t(end);
        ExcludeAround(pos, &s, &e);
        if (StartAsyncRead(&m_CurrentRead, e - s, s, 0) != 0) return kErrRead;
        data = m_CurrentRead->GetResult(pos, count, &avail, nullptr);
        if (!m_PreRead.IsEmpty()) ++m_nPreReadCount;
        CreatePreReadAsyncReader();
        if (!data) {
            // A failed read holds nothing worth keeping.
            m_CurrentRead.Release();
            return kErrRead;
        }
    }
    if (avail < 1) return kErrRead;
    std::memcpy(buffer, data, size_t(avail));
    m_nMarker = pos + avail;
    got = avail;
    return 0;
}
