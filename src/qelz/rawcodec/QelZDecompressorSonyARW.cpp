#include "qelz/rawcodec/QelZDecompressorSonyARW.h"

#include <memory>
#include <new>

#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/rawcodec/QelZRawBits.h"
#include "qelz/rawcodec/QelZRawBlockReader.h"
#include "qelz/runtime/QelZProgress.h"

const int32_t QelZDecompressorSonyARW::nSkipBit[9] = {3, 3, 4, 6, 7, 9, 11, 13, 15};

namespace {

std::mutex g_TableLock;
std::atomic<const int16_t*> g_Table{nullptr};
std::atomic<int32_t> g_TableBuilds{0};

int16_t Entry(int32_t d, int32_t c) { return int16_t(d * 32 + c); }

// The runs of one category: for l = 0 .. 2^h - 1, run entries of d x 32 + h.
int32_t FillCategory(int16_t* t, int32_t at, int32_t h, int32_t run) {
    for (int32_t l = 0; l < (1 << h); ++l) {
        const int32_t d = l < (1 << (h - 1)) ? l - ((1 << h) - 1) : l;
        for (int32_t k = 0; k < run; ++k) t[at++] = Entry(d, h);
    }
    return at;
}

std::unique_ptr<int16_t[]> BuildTable() {
    std::unique_ptr<int16_t[]> t(new int16_t[QelZDecompressorSonyARW::kTableEntries]);
    t[0] = t[1] = int16_t(-32768);  // fifteen leading zero bits: no valid code
    for (int32_t i = 2; i < 512; ++i) {
        int32_t bits = 0;
        for (int32_t v = i; v; v >>= 1) ++bits;
        t[i] = int16_t(18 - bits);  // categories 16 down to 9: the value bits are read apart
    }
    int32_t at = 512;
    for (int32_t h = 8; h >= 4; --h) at = FillCategory(t.get(), at, h, 1 << (17 - 2 * h));
    at = FillCategory(t.get(), at, 3, 1024);  // 0x4000: code 010
    for (; at < 0x8000; ++at) t[at] = 0;      // 0x6000: code 011, category 0
    at = FillCategory(t.get(), at, 2, 4096);  // 0x8000: code 10
    FillCategory(t.get(), at, 1, 8192);       // 0xC000: code 11
    return t;
}

}  // namespace

const int16_t* QelZDecompressorSonyARW::GetHuffmanTable() {
    const int16_t* t = g_Table.load(std::memory_order_acquire);
    if (t) return t;
    std::lock_guard<std::mutex> lock(g_TableLock);
    t = g_Table.load(std::memory_order_acquire);
    if (!t) {
        // Built once and kept for the life of the process.
        static std::unique_ptr<int16_t[]> s_Table;
        try {
            s_Table = BuildTable();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        t = s_Table.get();
        g_TableBuilds.fetch_add(1);
        g_Table.store(t, std::memory_order_release);
    }
    return t;
}

int32_t QelZDecompressorSonyARW::GetHuffmanTableBuildCount() { return g_TableBuilds.load(); }

QelZDecompressorSonyARW::QelZDecompressorSonyARW()
    : m_pStream(nullptr),
      m_nDataOffset(-1),
      m_nWidth(0),
      m_nPaddedHeight(0),
      m_bOpen(false),
      m_bFailed(false),
      m_bDecoded(false),
      m_pTable(nullptr),
      m_pProgress(nullptr) {}

QelZDecompressorSonyARW::~QelZDecompressorSonyARW() {
    if (m_bOpen) Close();
}

int16_t QelZDecompressorSonyARW::Open(QelZStorage* stream, const QelZSize& size, int32_t offset,
                                      QelZProgress* progress) {
    std::lock_guard<std::mutex> lock(m_DecodeLock);
    if (m_bOpen) return -1;
    if (!stream || size.cx <= 0 || size.cy <= 0 || size.cx > 65535 || size.cy > 65535 || offset < 0) return -1;
    const int32_t padded = (size.cy + 15) / 16 * 16;
    // Every sample takes at least three bits: a plane larger than that is not in the file.
    const int64_t length = stream->GetLength();
    if (length < 0 || offset > length) return -1;
    if (int64_t(size.cx) * padded * 3 > (length - offset) * 8) return -1;
    const int16_t st = QelZStorageTools::SeekStorage(stream, offset, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    const int16_t* table = GetHuffmanTable();
    if (!table) return -1;
    m_pStream = stream;
    m_nWidth = size.cx;
    m_nPaddedHeight = padded;
    m_nDataOffset = offset;
    m_pProgress = progress;
    m_pTable = table;
    m_Plane.clear();
    m_bDecoded = false;
    m_bFailed = false;
    m_bOpen = true;
    return 0;
}

int16_t QelZDecompressorSonyARW::Close() {
    std::lock_guard<std::mutex> lock(m_DecodeLock);
    if (!m_bOpen) return -1;
    m_pStream = nullptr;
    std::vector<uint16_t>().swap(m_Plane);
    m_pTable = nullptr;
    m_pProgress = nullptr;
    m_bDecoded = false;
    m_bOpen = false;
    return 0;
}

const uint16_t* QelZDecompressorSonyARW::GetLineDatePtr(int32_t row) {
    if (m_bFailed.load()) return nullptr;
    if (!m_bDecoded.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(m_DecodeLock);
        if (!m_bOpen || row < 0 || row >= m_nPaddedHeight) return nullptr;
        if (!m_bDecoded.load() && !m_bFailed.load()) {
            if (CreateReadBuffer() != 0) m_bFailed = true;
        }
    }
    if (m_bFailed.load() || !m_bDecoded.load(std::memory_order_acquire)) return nullptr;
    if (row < 0 || row >= m_nPaddedHeight) return nullptr;
    return m_Plane.data() + size_t(row) * size_t(m_nWidth);
}

int16_t QelZDecompressorSonyARW::CreateReadBuffer() {
    if (!m_bOpen || !m_pTable) return -1;
    try {
        m_Plane.assign(size_t(m_nWidth) * size_t(m_nPaddedHeight), 0);
    } catch (const std::bad_alloc&) {
        return -3;
    }
    QelZRawBlockReader reader;
    if (reader.Open(m_pStream, m_nDataOffset, -1) != 0) {
        std::vector<uint16_t>().swap(m_Plane);
        m_bFailed = true;
        return 0;
    }
    QelZRawBitsMSB<false> bits;
    bits.Reset(&reader);
    const int16_t* table = m_pTable;
    const int32_t w = m_nWidth, h = m_nPaddedHeight;
    uint16_t* plane = m_Plane.data();
    int32_t sum = 0;
    bool corrupt = false;
    for (int32_t col = w - 1; col >= 0 && !corrupt; --col) {
        if (m_pProgress && m_pProgress->IsCancel()) {
            std::vector<uint16_t>().swap(m_Plane);
            m_bFailed = true;
            return 1;
        }
        for (int32_t pass = 0; pass < 2; ++pass) {
            for (int32_t row = pass; row < h; row += 2) {
                if (bits.Bits() < 32) bits.Refill();
                const int32_t e = table[bits.Peek(16)];
                const int32_t c = e & 31;
                int32_t d;
                if (e == -32768) {
                    corrupt = true;  // no valid stream holds fifteen zero bits in a row
                    break;
                } else if (c <= 8) {
                    d = e >> 5;
                    bits.Skip(nSkipBit[c]);
                } else {
                    bits.Skip(c - 1);
                    const int32_t v = int32_t(bits.Peek(c));
                    bits.Skip(c);
                    d = (v >> (c - 1)) & 1 ? v : v - ((1 << c) - 1);
                }
                sum += d;
                // The last padded row is stored too: for a height that is a multiple of 16 it is
                // the image's own last row.
                plane[size_t(row) * size_t(w) + size_t(col)] = uint16_t(sum);
            }
            if (corrupt) break;
        }
    }
    // Codes that took bits from beyond the data, or a corrupt code: every line fails.
    if (corrupt || bits.Overrun() || reader.StreamStatus() != 0) m_bFailed = true;
    m_bDecoded.store(true, std::memory_order_release);
    return 0;
}
