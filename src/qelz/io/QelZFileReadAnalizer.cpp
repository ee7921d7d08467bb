#include "qelz/io/QelZFileReadAnalizer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>

#include "qelz/io/QelZStorage.h"

namespace {

// Blocks are bounded so that a wild offset cannot ask for an absurd table (2^22 blocks cover
// 256 GiB at the smaller block size in use).
constexpr int32_t kMaxBlocks = 1 << 22;

struct DataBase {
    std::mutex lock;
    std::map<std::string, QelZObjContainer<QelZFileReadAnalizer>> elements;  // byte-wise name order
};

DataBase& TheDataBase() {
    static DataBase db;
    return db;
}

void AppendF(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string* out, const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0) out->append(buf, size_t(std::min(n, int(sizeof buf) - 1)));
}

}  // namespace

QelZFileReadAnalizer::QelZFileReadAnalizer(int32_t blockSize) : m_nBlockSize(1), m_nShift(0), m_nLastBlock(kNoBlock), m_bStarted(0) {
    Reset(blockSize);
}

void QelZFileReadAnalizer::Reset(int32_t blockSize) {
    m_nBlockSize = blockSize > 0 ? blockSize : 65536;
    m_nShift = -1;
    for (int32_t s = 0; s < 31; ++s)
        if ((int32_t(1) << s) == m_nBlockSize) m_nShift = s;
    std::vector<_BLOCK>().swap(m_Blocks);
    m_nLastBlock = kNoBlock;
    m_bStarted = 0;
}

int32_t QelZFileReadAnalizer::CalcBlockNo(int64_t position) const {
    const int64_t b = m_nShift >= 0 ? (position >= 0 ? position >> m_nShift : -((-position) >> m_nShift))
                                    : position / m_nBlockSize;
    return b > INT32_MAX ? INT32_MAX : b < INT32_MIN ? INT32_MIN : int32_t(b);
}

bool QelZFileReadAnalizer::IsRead(int32_t block) const {
    return block >= 0 && block < GetBlockCount() && m_Blocks[size_t(block)].m_nFirst != m_nBlockSize;
}

int16_t QelZFileReadAnalizer::ReallocBuffer(std::vector<_BLOCK>& blocks, int32_t index) const {
    if (index < 0) return 0;
    if (index >= kMaxBlocks) return kNoMemory;
    if (size_t(index) < blocks.size()) return 0;
    _BLOCK unread;
    unread.m_nFirst = m_nBlockSize;
    unread.m_nLast = 0;
    unread.m_nMaxSpan = 0;
    for (_NEXT& n : unread.m_Next) n = _NEXT{kEmptySlot, 0};
    try {
        blocks.resize(size_t(index) + 1, unread);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return 0;
}

int16_t QelZFileReadAnalizer::Start(int64_t fileLength) {
    if (m_bStarted) return 1;
    if (fileLength > 0) {
        const int16_t st = ReallocBuffer(m_Blocks, CalcBlockNo(fileLength - 1));
        if (st != 0) return st;
    }
    m_bStarted = 1;
    return 0;
}

void QelZFileReadAnalizer::UpdateBlock4Next(int32_t block, int32_t next, int32_t count) {
    if (block < 0 || block >= GetBlockCount()) return;
    _NEXT* slots = m_Blocks[size_t(block)].m_Next;
    for (int i = 0; i < 4; ++i)
        if (slots[i].m_nBlock == next) {
            slots[i].m_nCount += count;
            return;
        }
    int chosen = -1;
    for (int i = 0; i < 4 && chosen < 0; ++i)
        if (slots[i].m_nBlock == kEmptySlot) chosen = i;
    if (chosen < 0) {
        chosen = 0;
        for (int i = 1; i < 4; ++i)
            if (slots[i].m_nCount < slots[chosen].m_nCount) chosen = i;
    }
    slots[chosen] = _NEXT{next, count};
}

int16_t QelZFileReadAnalizer::Log(int64_t position, int64_t bytes) {
    if (!m_bStarted) return 1;
    // A read of no bytes visits no block.
    if (bytes <= 0 || position < 0) return 0;
    const int64_t last = position + bytes - 1;
    const int32_t first = CalcBlockNo(position), end = CalcBlockNo(last);
    if (end < first || first < 0) return 0;
    for (int32_t b = first; b <= end; ++b) {
        const int16_t st = ReallocBuffer(m_Blocks, b);
        if (st != 0) return st;
        _BLOCK& blk = m_Blocks[size_t(b)];
        const int64_t start = int64_t(b) * m_nBlockSize;
        blk.m_nFirst = position > start ? std::min<int32_t>(blk.m_nFirst, int32_t(position - start)) : 0;
        blk.m_nLast = last < start + m_nBlockSize - 1 ? std::max<int32_t>(blk.m_nLast, int32_t(last - start))
                                                      : m_nBlockSize - 1;
        if (b != m_nLastBlock && m_nLastBlock != kNoBlock) UpdateBlock4Next(m_nLastBlock, b, 1);
        m_nLastBlock = b;
    }
    return 0;
}

int16_t QelZFileReadAnalizer::End(bool recordClose) {
    if (!m_bStarted) return 1;
    m_bStarted = 0;
    if (recordClose && m_nLastBlock != kNoBlock) UpdateBlock4Next(m_nLastBlock, kClosed, 1);
    return 0;
}

int16_t QelZFileReadAnalizer::Append(const QelZFileReadAnalizer* other) {
    if (!other || other == this || other->m_nBlockSize != m_nBlockSize) return -1;
    if (other->m_Blocks.empty()) return 0;
    const int16_t st = ReallocBuffer(m_Blocks, other->GetBlockCount() - 1);
    if (st != 0) return st;
    for (int32_t b = 0; b < other->GetBlockCount(); ++b) {
        const _BLOCK& o = other->m_Blocks[size_t(b)];
        if (o.m_nFirst == m_nBlockSize) continue;
        _BLOCK& mine = m_Blocks[size_t(b)];
        mine.m_nFirst = std::min(mine.m_nFirst, o.m_nFirst);
        mine.m_nLast = std::max(mine.m_nLast, o.m_nLast);
        mine.m_nMaxSpan = std::max(mine.m_nMaxSpan, o.m_nLast - o.m_nFirst + 1);
        for (const _NEXT& n : o.m_Next)
            if (n.m_nBlock != kEmptySlot) UpdateBlock4Next(b, n.m_nBlock, n.m_nCount);
    }
    return 0;
}

int64_t QelZFileReadAnalizer::CalcReadOptimizeStartPos(int64_t position, double threshold) const {
    const int32_t count = GetBlockCount();
    int32_t b = CalcBlockNo(position);
    if (b >= 1 && b < count && IsRead(b)) {
        double p = 1.0;
        for (;;) {
            int64_t t = 0, k = 0;
            for (const _NEXT& n : m_Blocks[size_t(b)].m_Next) {
                if (n.m_nBlock == kEmptySlot) continue;
                t += n.m_nCount;
                if (n.m_nBlock == b - 1) k += n.m_nCount;
            }
            if (k < 1) break;
            p = p * double(k) / double(t);
            if (p < threshold) break;
            --b;
            if (b == 0 || !IsRead(b)) break;
        }
    }
    const int64_t start = int64_t(b) * m_nBlockSize + (IsRead(b) ? m_Blocks[size_t(b)].m_nFirst : 0);
    return std::min(start, position);
}

int64_t QelZFileReadAnalizer::CalcReadOptimizeEndPos(int64_t lastPosition, double threshold) const {
    const int32_t count = GetBlockCount();
    int32_t b = CalcBlockNo(lastPosition);
    double p = 1.0;
    // Unknown territory costs 0.8 a block, so the walk ends; known chains are bounded by the
    // table, but a cycle of certain transitions is not, hence the step limit.
    for (int32_t steps = 0; steps <= count + 64; ++steps) {
        if (b >= 0 && b < count && IsRead(b)) {
            int64_t t = 0, k = 0;
            for (const _NEXT& n : m_Blocks[size_t(b)].m_Next) {
                if (n.m_nBlock == kEmptySlot) continue;
                t += n.m_nCount;
                if (n.m_nBlock == b + 1) k += n.m_nCount;
            }
            if (t < 1 || k < 1) break;
            p = p * double(k) / double(t);
        } else {
            p *= 0.8;
        }
        if (p < threshold || b == INT32_MAX) break;
        ++b;
    }
    const int64_t end = b < count - 1 && IsRead(b) ? int64_t(b) * m_nBlockSize + m_Blocks[size_t(b)].m_nLast
                                                   : (int64_t(b) + 1) * m_nBlockSize - 1;
    return std::max(end, lastPosition);
}

int16_t QelZFileReadAnalizer::CalcReadOptimize(int64_t position, int64_t size, int64_t* readStart, int64_t* readBytes,
                                               int64_t* preReadStart, int64_t* preReadBytes, int64_t minimum,
                                               int64_t maximum) const {
    const int32_t count = GetBlockCount();
    const int64_t last = position + size - 1;
    int64_t s = CalcReadOptimizeStartPos(position, 0.4);
    int64_t e = CalcReadOptimizeEndPos(last, 0.4);
    const int32_t bs = CalcBlockNo(s);
    if (bs == CalcBlockNo(e) && bs < count - 1 && IsRead(bs)) {
        const int64_t span = m_Blocks[size_t(bs)].m_nMaxSpan;
        if (span > 0 && span >= size) {
            s = std::max(s, position - span);
            e = std::min(e, position + span - 1);
        }
    }
    const int64_t width = e - s + 1;
    int64_t rs = s, re = e, ps = -1, pb = 0;
    bool split = false;
    if (width < minimum) {
        re = s + minimum - 1;
    } else if (width > maximum) {
        rs = std::min(s + (width - maximum), position);
        if (e - rs + 1 > maximum) {
            rs = position;
            re = std::max(position + maximum - 1, last);
            if (re < e) {
                ps = re + 1;
                pb = e - re;
            }
            split = true;
        }
    }
    if ((preReadStart || preReadBytes) && !split) {
        const int32_t b0 = CalcBlockNo(rs), b1 = CalcBlockNo(re);
        if (b1 >= 0 && b1 < count) {
            const _NEXT* slots = m_Blocks[size_t(b1)].m_Next;
            auto outside = [&](int32_t n) { return n < b0 || n > b1; };
            int64_t t = 0;
            for (int i = 0; i < 4; ++i)
                if (slots[i].m_nBlock != kEmptySlot && outside(slots[i].m_nBlock)) t += slots[i].m_nCount;
            if (t >= 1) {
                int best = -1;
                double bestShare = 0;
                for (int i = 0; i < 4; ++i) {
                    const int32_t n = slots[i].m_nBlock;
                    if (n < 0 || n >= count || !outside(n) || !IsRead(n)) continue;
                    const double share = double(slots[i].m_nCount) / double(t);
                    if (share >= 0.4 && share > bestShare) {
                        best = i;
                        bestShare = share;
                    }
                }
                if (best >= 0) {
                    const _BLOCK& nb = m_Blocks[size_t(slots[best].m_nBlock)];
                    CalcReadOptimize(int64_t(slots[best].m_nBlock) * m_nBlockSize + nb.m_nFirst,
                                     int64_t(nb.m_nLast) - nb.m_nFirst + 1, &ps, &pb, nullptr, nullptr, minimum,
                                     maximum);
                }
            }
        }
    }
    if (ps >= 0) pb = std::max(std::min(pb, maximum), minimum);
    if (readStart) *readStart = rs;
    if (readBytes) *readBytes = re - rs + 1;
    if (preReadStart) *preReadStart = ps;
    if (preReadBytes) *preReadBytes = ps >= 0 ? pb : 0;
    return 0;
}

int16_t QelZFileReadAnalizer::DumpText(std::string* out) const {
    if (!out) return -1;
    out->clear();
    if (m_Blocks.empty()) return 1;
    AppendF(out, "BlockSize=%d\n", m_nBlockSize);
    out->append("Idx: StartPos- EndPos|  Start-  End| Bytes    Max NXT Reading Block(s).\n");
    out->append("   :    absolute     |   relative  |\n");
    bool any = false;
    const int32_t count = GetBlockCount();
    int32_t i = 0;
    while (i < count) {
        const _BLOCK& b = m_Blocks[size_t(i)];
        if (IsRead(i)) {
            const int64_t base = int64_t(i) * m_nBlockSize;
            AppendF(out, "%3d:0x%07" PRIx64 "-%07" PRIx64 "|0x%05x-%05x|%6d %6d NXT=", i, uint64_t(base + b.m_nFirst),
                   uint64_t(base + b.m_nLast), unsigned(b.m_nFirst), unsigned(b.m_nLast), b.m_nLast - b.m_nFirst + 1,
                   b.m_nMaxSpan);
            for (const _NEXT& n : b.m_Next) {
                if (n.m_nBlock == kEmptySlot) out->append("   [   ] ");
                else if (n.m_nBlock == kClosed) AppendF(out, "CLS[%3d] ", n.m_nCount);
                else if (n.m_nBlock == i + 1) AppendF(out, "%3d(%3d) ", n.m_nBlock, n.m_nCount);
                else AppendF(out, "%3d[%3d] ", n.m_nBlock, n.m_nCount);
            }
            out->append("\n");
            any = true;
        } else {
            AppendF(out, "%3d:         -       |       -     |              NXT=   [   ]    [   ]    [   ]    [   ] \n", i);
        }
        ++i;
        if (i < count && !IsRead(i)) {
            while (i < count && !IsRead(i)) ++i;
            out->append("...\n");
        }
    }
    return any ? 0 : 1;
}

QelZObjContainer<QelZFileReadAnalizer> QelZFileReadAnalizer::GetShared(const char* name, int32_t blockSize) {
    DataBase& db = TheDataBase();
    std::lock_guard<std::mutex> lock(db.lock);
    QelZObjContainer<QelZFileReadAnalizer>& holder = db.elements[std::string(name ? name : "Default")];
    if (holder.IsEmpty()) {
        QelZFileReadAnalizer* a = new (std::nothrow) QelZFileReadAnalizer(blockSize);
        if (a) holder = a;
    }
    return holder;
}

int16_t QelZFileReadAnalizer::AttachAnalizer4RAWFile(QelZStorage* storage, const char* name, int32_t blockSize) {
    if (!storage) return -1;
    QelZObjContainer<QelZFileReadAnalizer> shared = GetShared(name, blockSize);
    if (shared.IsEmpty()) return -1;
    storage->SetFileReadAnalize(1);
    storage->SetFileReadAnalizer(shared);
    return 0;
}

int32_t QelZFileReadAnalizer::WriteAnalizer4RAWFile(std::string* out) {
    if (!out) return -1;
    DataBase& db = TheDataBase();
    std::lock_guard<std::mutex> lock(db.lock);
    out->clear();
    int32_t written = 0;
    for (auto& element : db.elements) {
        if (element.second.IsEmpty()) continue;
        auto guard = element.second.LockForReference(0);
        std::string text;
        if (!guard.Get() || guard->Write(&text) != 0) continue;
        AppendF(out, "CameraName=%s\n", element.first.c_str());
        out->append(text);
        ++written;
    }
    return written;
}
