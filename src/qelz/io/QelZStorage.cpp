#include "qelz/io/QelZStorage.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "qelz/io/QelZEndian.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

namespace {

// Clamps a 64-bit position to [0, length].
int32_t ClampPosition(int64_t target, int32_t length) {
    if (target < 0) return 0;
    if (length < 0) length = 0;
    if (target > length) return length;
    return int32_t(target);
}

constexpr double kMantissaScale = 1e14;
constexpr uint64_t kMantissaMax = 99999999999999ULL;  // 10^14 - 1
constexpr uint64_t kSignBit = uint64_t(1) << 47;
constexpr uint64_t kMagnitudeMask = kSignBit - 1;

// Block size of Read_CString when the stream cannot tell how much it still holds: the string is
// built from what actually arrives, so a hostile length never sizes an allocation by itself.
constexpr int32_t kCStringStep = 65536;

}  // namespace

QelZStorage::~QelZStorage() = default;

int32_t QelZStorage::GetType() const { return TYPE_PLAIN; }

int16_t QelZStorage::SetMarker(int32_t offset, EStorageFrom from) {
    int64_t target;
    switch (from) {
        case FROM_BEGIN: target = offset; break;
        case FROM_END: target = int64_t(GetLength()) - offset; break;
        case FROM_CURRENT: target = int64_t(m_nMarker) + offset; break;
        default: target = m_nMarker; break;
    }
    m_nMarker = ClampPosition(target, GetLength());
    return 0;
}

int32_t QelZStorage::GetMarker() { return m_nMarker; }

int16_t QelZStorage::SetLength(int32_t length) {
    if (length < 0) return kErrSetLength;
    const int32_t old = GetLength();
    m_nLength = length;
    if (length < old) SetMarker(m_nMarker, FROM_BEGIN);
    return 0;
}

int32_t QelZStorage::GetLength() { return m_nLength; }

int16_t QelZStorage::Write(const void*, int32_t&) { return kErrNotSupported; }

int16_t QelZStorage::Read(void*, int32_t& count) {
    count = 0;
    return kErrNotSupported;
}

int16_t QelZStorage::Flush() { return 0; }

uint32_t QelZStorage::GetAttribute() const { return ATTR_ALL; }

int16_t QelZStorage::GetItsFileLocation(QelZFileSpecify4html*) { return -1; }

void* QelZStorage::GetDataPtr(int32_t* remaining) {
    if (remaining) *remaining = 0;
    return nullptr;
}

int16_t QelZStorage::GetCacheManKey(QelZCacheManKey*) {
    QelZDebug::TraceR("QelZStorage::GetCacheManKey() を派生してコーディングしてください。\n");
    return -1;
}

int16_t QelZStorage::SetFileReadPattern(int32_t, int32_t, int32_t) { return -1; }
int16_t QelZStorage::ResetAnalizeReadLocation() { return -1; }
int16_t QelZStorage::GetAnalizeReadLocation(int32_t*, int32_t*, int32_t*, int32_t*) { return -1; }
int16_t QelZStorage::SetFileReadAnalizer(QelZObjContainer<QelZFileReadAnalizer>) { return -1; }
int16_t QelZStorage::SetFileReadAnalize(uint8_t) { return -1; }

// --- QelZStringStream ------------------------------------------------------------------------

int16_t QelZStorage::ReadBlock(void* p, int32_t n) {
    if (n < 0) return kErrRead;
    if (n == 0) return 0;
    int32_t count = n;
    const int16_t st = Read(p, count);
    if (st != 0) return st;
    return count == n ? 0 : kErrEndOfData;
}

int16_t QelZStorage::WriteBlock(const void* p, int32_t n) {
    if (n < 0) return kErrWrite;
    if (n == 0) return 0;
    int32_t count = n;
    const int16_t st = Write(p, count);
    if (st != 0) return st;
    return count == n ? 0 : kErrWrite;
}

int32_t QelZStorage::GetRemaining() {
    if (!(GetAttribute() & ATTR_LENGTH)) return -1;
    const int64_t left = int64_t(GetLength()) - GetMarker();
    return left > 0 ? int32_t(left) : 0;
}

// --- Typed writes ------------------------------------------------------------------------------

int16_t QelZStorage::Write_INT32S(int32_t v) { return Write_INT32U(uint32_t(v)); }

int16_t QelZStorage::Write_INT32U(uint32_t v) {
    uint8_t b[4];
    QelZEndianLittle::Set(b, v);
    return WriteExact(b, 4);
}

int16_t QelZStorage::Write_INT16S(int16_t v) { return Write_INT16U(uint16_t(v)); }

int16_t QelZStorage::Write_INT16U(uint16_t v) {
    uint8_t b[2];
    QelZEndianLittle::Set(b, v);
    return WriteExact(b, 2);
}

int16_t QelZStorage::Write_INT8S(int8_t v) { return Write_INT8U(uint8_t(v)); }

int16_t QelZStorage::Write_INT8U(uint8_t v) { return WriteExact(&v, 1); }

int16_t QelZStorage::Write_Boolean(uint8_t v) { return WriteExact(&v, 1); }

int16_t QelZStorage::Write_FLT64(double v) {
    int32_t e = 0;
    uint64_t word = 0;
    if (std::isinf(v)) {
        e = 32767;
        word = kMantissaMax;
    } else if (!std::isnan(v) && v != 0.0) {
        int exp = 0;
        const double m = std::frexp(v, &exp);
        e = exp < -32768 ? -32768 : exp > 32767 ? 32767 : exp;
        const double scaled = std::floor(std::fabs(m) * kMantissaScale + 0.5);
        word = scaled >= double(kMantissaMax) ? kMantissaMax : uint64_t(scaled);
    }
    if (std::signbit(v) && word != 0) word |= kSignBit;

    uint8_t eb[2];
    QelZEndianLittle::Set(eb, uint16_t(int16_t(e)));
    uint8_t mb[6];
    for (int i = 0; i < 6; ++i) mb[i] = uint8_t(word >> (8 * i));
    const int16_t st = WriteExact(eb, 2);
    if (st != 0) return st;
    return WriteExact(mb, 6);
}

int16_t QelZStorage::Write_CString(const char* text) {
    const size_t len = text ? std::strlen(text) : 0;
    if (len > size_t(std::numeric_limits<int32_t>::max())) return kErrWrite;
    int16_t st = Write_INT32U(uint32_t(len));
    if (st != 0) return st;
    return WriteExact(text, int32_t(len));
}

int16_t QelZStorage::Write_Point(const QelZPoint& p) {
    const int16_t st = Write_INT32S(p.x);
    if (st != 0) return st;
    return Write_INT32S(p.y);
}

// --- Typed reads -------------------------------------------------------------------------------

int16_t QelZStorage::Read_INT32S(int32_t& v) {
    uint32_t u;
    const int16_t st = Read_INT32U(u);
    if (st == 0) v = int32_t(u);
    return st;
}

int16_t QelZStorage::Read_INT32U(uint32_t& v) {
    uint8_t b[4];
    const int16_t st = ReadExact(b, 4);
    if (st == 0) v = QelZEndianLittle::GetDWORD(b);
    return st;
}

int16_t QelZStorage::Read_INT16S(int16_t& v) {
    uint16_t u;
    const int16_t st = Read_INT16U(u);
    if (st == 0) v = int16_t(u);
    return st;
}

int16_t QelZStorage::Read_INT16U(uint16_t& v) {
    uint8_t b[2];
    const int16_t st = ReadExact(b, 2);
    if (st == 0) v = QelZEndianLittle::GetWORD(b);
    return st;
}

int16_t QelZStorage::Read_INT8S(int8_t& v) {
    uint8_t u;
    const int16_t st = ReadExact(&u, 1);
    if (st == 0) v = int8_t(u);
    return st;
}

int16_t QelZStorage::Read_INT8U(uint8_t& v) {
    uint8_t u;
    const int16_t st = ReadExact(&u, 1);
    if (st == 0) v = u;
    return st;
}

int16_t QelZStorage::Read_Boolean(uint8_t& v) { return Read_INT8U(v); }

int16_t QelZStorage::Read_FLT64(double& v) {
    uint8_t eb[2];
    int16_t st = ReadExact(eb, 2);
    if (st != 0) return st;
    uint8_t mb[6];
    st = ReadExact(mb, 6);
    if (st != 0) return st;
    const int e = int16_t(QelZEndianLittle::GetWORD(eb));
    uint64_t word = 0;
    for (int i = 0; i < 6; ++i) word |= uint64_t(mb[i]) << (8 * i);
    const double magnitude = double(word & kMagnitudeMask) / kMantissaScale;
    const double value = std::ldexp(magnitude, e);
    v = (word & kSignBit) ? -value : value;
    return 0;
}

int16_t QelZStorage::Read_CString(QelZString& s) {
    int32_t len;
    int16_t st = Read_INT32S(len);
    if (st != 0) return st;
    if (len < 0) return kErrRead;
    const int32_t remaining = GetRemaining();
    if (remaining >= 0 && len > remaining) return kErrEndOfData;

    // With a known remaining count the length is already bounded by the stream; otherwise the
    // block grows only as bytes arrive.
    std::vector<char> block;
    try {
        int32_t have = 0;
        int32_t step = remaining >= 0 ? len : (len < kCStringStep ? len : kCStringStep);
        block.reserve(size_t(step) + 1);
        while (have < len) {
            const int32_t want = len - have < step ? len - have : step;
            block.resize(size_t(have) + size_t(want));
            st = ReadExact(block.data() + have, want);
            if (st != 0) return st;
            have += want;
            if (step < len) step = step > len / 2 ? len : step * 2;
        }
        block.push_back('\0');
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    s = block.data();
    return 0;
}

int16_t QelZStorage::Read_Point(QelZPoint& p) {
    int16_t st = Read_INT32S(p.x);
    if (st != 0) return st;
    return Read_INT32S(p.y);
}

// --- Copies ------------------------------------------------------------------------------------

uint8_t QelZStorage::canCopy(const QelZStorage& source) {
    const uint32_t need = ATTR_READ | ATTR_POSITION | ATTR_LENGTH;
    return (source.GetAttribute() & need) == need ? 1 : 0;
}

int16_t QelZStorage::CopyFrom(QelZStorage& source, int32_t chunk) {
    const uint32_t mine = ATTR_WRITE | ATTR_POSITION | ATTR_RESIZE;
    if (!canCopy(source) || (GetAttribute() & mine) != mine) return 1;

    const int32_t total = source.GetLength();
    if (total < 1) return 0;
    if (GetLength() != total) {
        const int16_t st = SetLength(total);
        if (st != 0) return st;
    }

    const int32_t myPos = GetMarker();
    const int32_t srcPos = source.GetMarker();
    int16_t result = SetMarker(0, FROM_BEGIN);
    if (result == 0) result = source.SetMarker(0, FROM_BEGIN);

    if (result == 0) {
        const int32_t blockSize = (chunk < 1 || chunk > total) ? total : chunk;
        QelZBuffer<uint8_t> block;
        if (!block.New(blockSize)) {
            result = 1;
        } else {
            int32_t copied = 0;
            int16_t last = 0;
            for (;;) {
                int32_t got = blockSize;
                last = source.Read(block.GetData(), got);
                if (got <= 0) {
                    if (last == 0) last = kErrEndOfData;
                    break;
                }
                int32_t put = got;
                const int16_t ws = Write(block.GetData(), put);
                if (put > 0) copied += put;
                if (ws != 0) {
                    last = ws;
                    break;
                }
                if (put != got) {
                    last = kErrWrite;
                    break;
                }
                if (copied >= total || got != blockSize) break;
            }
            if (copied == total)
                result = 0;
            else
                result = last != 0 ? last : kErrEndOfData;
        }
    }

    const int16_t r1 = SetMarker(myPos, FROM_BEGIN);
    const int16_t r2 = source.SetMarker(srcPos, FROM_BEGIN);
    if (result != 0) return result;
    if (r1 != 0) return r1;
    return r2;
}

int16_t QelZStorage::WriteFrom(QelZStorage& source, int32_t count, int32_t chunk) {
    if (count < 0) return -1;
    const int64_t available = int64_t(source.GetLength()) - source.GetMarker();
    if (available < count) return -1;
    int32_t amount = count != 0 ? count : int32_t(available > 0 ? available : 0);
    if (amount == 0) return 0;
    const int32_t blockSize = (chunk > 0 && chunk <= amount) ? chunk : amount;
    QelZBuffer<uint8_t> block;
    if (!block.New(blockSize)) return kErrNoMemory;

    int16_t st = 0;
    int32_t next = blockSize;
    while (st == 0 && next > 0) {
        int32_t got = next;
        st = source.Read(block.GetData(), got);
        if (got <= 0) break;
        int32_t put = got;
        const int16_t ws = Write(block.GetData(), put);
        if (ws != 0) {
            st = ws;
            break;
        }
        if (put != got) {
            st = kErrWrite;
            break;
        }
        amount -= got;
        next = amount < blockSize ? amount : got;
    }
    // A source that stops delivering without a failing status has still not given everything.
    if (st == 0 && amount > 0) st = kErrEndOfData;
    return st;
}
