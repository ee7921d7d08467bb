#include "qelz/io/QelZHuffman.h"

#include <cstring>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageTools.h"

namespace {

constexpr bool kMachineBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

uint32_t Load32(const uint8_t* p, bool swap) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}

void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Decoded or coded bytes are collected here and handed to the stream in blocks.
constexpr int32_t kOutBlockBytes = 4096;

}  // namespace

static_assert(sizeof(_QELZFILEFORMAT_HEADER) == QelZFileFormat::kFileHeaderBytes,
              "the container file header is 76 bytes");

QelZHuffman::QelZHuffman()
    : m_nNextFreeNode(0),
      m_pDst(nullptr),
      m_pSrc(nullptr),
      m_nSrcPosition(0),
      m_nWindowStart(0),
      m_nWindowEnd(0),
      m_nWindowBytes(kWindowBytes),
      m_nBitBuffer(0),
      m_nBitCount(0),
      m_nInByte(0),
      m_nInBits(0),
      m_nSrcLimit(INT32_MAX),
      m_nOutCount(0) {
    for (int32_t& l : m_Leaf) l = -1;
    std::memset(m_Nodes, 0, sizeof m_Nodes);
}

QelZHuffman::~QelZHuffman() { DetachSource(); }

// --- Tree ----------------------------------------------------------------------------------------

void QelZHuffman::InitializeTree() {
    m_Nodes[0] = {2, -1, 0, 1};
    m_Nodes[1] = {1, 0, 1, kEndOfStream};
    m_Nodes[2] = {1, 0, 1, kEscape};
    m_nNextFreeNode = 3;
    for (int32_t& l : m_Leaf) l = -1;
    m_Leaf[kEndOfStream] = 1;
    m_Leaf[kEscape] = 2;
}

int16_t QelZHuffman::AddNewNode(int32_t symbol) {
    if (symbol < 0 || symbol >= kSymbolCount || m_Leaf[symbol] != -1) return -1;
    const int32_t last = m_nNextFreeNode - 1;
    if (last < 1 || m_nNextFreeNode + 2 > kNodeCount || !m_Nodes[last].childIsLeaf) return -1;
    const int32_t n = last + 1;
    const int32_t z = last + 2;
    m_nNextFreeNode += 2;
    m_Nodes[n] = m_Nodes[last];
    m_Nodes[n].parent = last;
    m_Leaf[m_Nodes[n].child] = n;
    m_Nodes[last].childIsLeaf = 0;
    m_Nodes[last].child = n;
    m_Nodes[z] = {0, last, 1, symbol};
    m_Leaf[symbol] = z;
    return 0;
}

void QelZHuffman::SwapNodes(int32_t i, int32_t j) {
    // Whoever points at a node's content follows it to the other position.
    auto redirect = [this](int32_t from, int32_t to) {
        const _NODE& node = m_Nodes[from];
        if (node.childIsLeaf) {
            m_Leaf[node.child] = to;
        } else {
            m_Nodes[node.child].parent = to;
            m_Nodes[node.child + 1].parent = to;
        }
    };
    redirect(i, j);
    redirect(j, i);
    const _NODE t = m_Nodes[i];
    m_Nodes[i] = m_Nodes[j];
    m_Nodes[j] = t;
    // Each position keeps its own parent.
    m_Nodes[j].parent = m_Nodes[i].parent;
    m_Nodes[i].parent = t.parent;
}

void QelZHuffman::UpdateTree(int32_t symbol) {
    int32_t current = m_Leaf[symbol];
    while (current != -1) {
        const uint32_t w = ++m_Nodes[current].weight;
        if (current > kRootNode && m_Nodes[current - 1].weight < w) {
            // Weights never increase with the index, so the nodes lighter than w before this
            // one form one run: find its start (never the root) and move there. Runs are mostly
            // short: a few steps back first, then a binary search.
            int32_t lo = 1, hi = current - 1;
            for (int step = 0; step < 4 && hi > lo && m_Nodes[hi - 1].weight < w; ++step) --hi;
            if (hi > lo && m_Nodes[hi - 1].weight >= w) lo = hi;
            while (lo < hi) {
                const int32_t mid = lo + (hi - lo) / 2;
                if (m_Nodes[mid].weight < w)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            SwapNodes(current, lo);
            current = lo;
        }
        current = m_Nodes[current].parent;
    }
}

void QelZHuffman::RebuildTree() {
    const int32_t last = m_nNextFreeNode - 1;
    // Every leaf to the end of the table, in order, with its count halved (rounding up).
    int32_t j = last;
    for (int32_t i = last; i >= kRootNode; --i) {
        if (m_Nodes[i].childIsLeaf) {
            m_Nodes[j] = m_Nodes[i];
            m_Nodes[j].weight = (m_Nodes[j].weight + 1) / 2;
            --j;
        }
    }
    // The inner nodes again from the end towards the root, each placed before the first node
    // not heavier than itself.
    for (int32_t i = last - 1; j >= kRootNode; i -= 2, --j) {
        const uint32_t sum = m_Nodes[i].weight + m_Nodes[i + 1].weight;
        int32_t k = j + 1;
        while (k <= last && m_Nodes[k].weight > sum) ++k;
        --k;
        std::memmove(&m_Nodes[j], &m_Nodes[j + 1], size_t(k - j) * sizeof(_NODE));
        m_Nodes[k].weight = sum;
        m_Nodes[k].childIsLeaf = 0;
        m_Nodes[k].child = i;
    }
    // Leaf table and parents from the final positions.
    for (int32_t i = last; i >= kRootNode; --i) {
        const int32_t c = m_Nodes[i].child;
        if (m_Nodes[i].childIsLeaf) {
            m_Leaf[c] = i;
        } else {
            m_Nodes[c].parent = i;
            m_Nodes[c + 1].parent = i;
        }
    }
    m_Nodes[kRootNode].parent = -1;
}

// --- Bits out ------------------------------------------------------------------------------------

int16_t QelZHuffman::OutputBits(uint32_t bits, int32_t count) {
    // At most 8 bits are pending between calls; longer codes go in two parts around a flush.
    while (count > 0) {
        const int32_t take = count > 24 ? 24 : count;
        count -= take;
        const uint32_t part = (bits >> count) & ((1u << take) - 1u);
        m_nBitBuffer |= part << (32 - m_nBitCount - take);
        m_nBitCount += take;
        const int16_t st = FlushBuffer();
        if (st != 0) return st;
    }
    return 0;
}

int16_t QelZHuffman::WriteOutBlock() {
    const int32_t n = m_nOutCount;
    m_nOutCount = 0;
    return n > 0 ? QelZStorageTools::WriteStorage(m_pDst, m_OutBlock, n) : 0;
}

int16_t QelZHuffman::FlushBuffer() {
    while (m_nBitCount > 8) {
        m_OutBlock[m_nOutCount++] = uint8_t(m_nBitBuffer >> 24);
        m_nBitBuffer <<= 8;
        m_nBitCount -= 8;
        if (m_nOutCount == kWindowBytes) {
            const int16_t st = WriteOutBlock();
            if (st != 0) return st;
        }
    }
    return 0;
}

int16_t QelZHuffman::FlushBufferAll() {
    int16_t st = FlushBuffer();
    if (st == 0 && m_nBitCount > 0) m_OutBlock[m_nOutCount++] = uint8_t(m_nBitBuffer >> 24);
    if (st == 0)
        st = WriteOutBlock();
    else
        m_nOutCount = 0;
    m_nBitBuffer = 0;
    m_nBitCount = 0;
    return st;
}

void QelZHuffman::SetDstStorage(QelZStorage* destination) {
    m_pDst = destination;
    m_nBitBuffer = 0;
    m_nBitCount = 0;
    m_nOutCount = 0;
}

int16_t QelZHuffman::EncodeSymbol(int32_t symbol) {
    int32_t node = m_Leaf[symbol];
    const bool isNew = node == -1;
    if (isNew) node = m_Leaf[kEscape];
    // The code from the leaf up: bit 1 for an even index, 0 for an odd one; sent root first.
    // Codes of up to 64 bits are gathered in one word, longer ones (only possible with huge
    // rebuild intervals) bit by bit.
    uint64_t code = 0;
    int32_t n = 0;
    for (; node != kRootNode && n < 64; node = m_Nodes[node].parent, ++n)
        code |= uint64_t((node & 1) ^ 1) << n;
    int16_t st = 0;
    if (node != kRootNode) {
        uint8_t path[kNodeCount];
        int32_t deep = 0;
        for (; node != kRootNode; node = m_Nodes[node].parent) path[deep++] = uint8_t((node & 1) ^ 1);
        while (deep > 0 && st == 0) st = OutputBits(path[--deep], 1);
    }
    while (n > 0 && st == 0) {
        const int32_t take = n > 24 ? 24 : n;
        n -= take;
        st = OutputBits(uint32_t(code >> n) & ((1u << take) - 1u), take);
    }
    if (st != 0) return st;
    if (isNew) {
        st = OutputBits(uint32_t(symbol), 8);
        if (st != 0) return st;
        AddNewNode(symbol);
    }
    return 0;
}

// --- Bits in ----------------------------------------------------------------------------------------

void QelZHuffman::SetSrcStorage(QelZStorage* source) {
    DetachSource();
    m_pSrc = source;
    m_nSrcPosition = source ? source->GetMarker() : 0;
    m_nWindowStart = m_nWindowEnd = m_nSrcPosition;
    m_nBitBuffer = 0;
    m_nBitCount = 0;
    m_nInBits = 0;
}

void QelZHuffman::DetachSource() {
    if (m_pSrc) m_pSrc->SetMarker(m_nSrcPosition, QelZStorage::FROM_BEGIN);
    m_pSrc = nullptr;
}

int32_t QelZHuffman::ReadByte() {
    if (m_nSrcPosition < m_nWindowStart || m_nSrcPosition >= m_nWindowEnd) {
        if (!m_pSrc || m_nSrcPosition >= m_nSrcLimit) return -1;
        if (!m_Window.GetData() && !m_Window.New(m_nWindowBytes)) return -1;
        if (m_pSrc->GetMarker() != m_nSrcPosition &&
            m_pSrc->SetMarker(m_nSrcPosition, QelZStorage::FROM_BEGIN) != 0)
            return -1;
        const int32_t want = m_nSrcLimit - m_nSrcPosition < m_nWindowBytes
                                 ? m_nSrcLimit - m_nSrcPosition
                                 : m_nWindowBytes;
        int32_t count = want;
        m_pSrc->Read(m_Window.GetData(), count);
        if (count <= 0 || count > want) return -1;
        m_nWindowStart = m_nSrcPosition;
        m_nWindowEnd = m_nSrcPosition + count;
    }
    return m_Window[m_nSrcPosition++ - m_nWindowStart];
}

int32_t QelZHuffman::ReadBit() {
    if (m_nInBits == 0) {
        const int32_t b = ReadByte();
        if (b < 0) return -1;
        m_nInByte = uint32_t(b);
        m_nInBits = 8;
    }
    --m_nInBits;
    return int32_t((m_nInByte >> m_nInBits) & 1u);
}

int16_t QelZHuffman::DecodeSymbol(int32_t* symbol) {
    if (m_Nodes[kRootNode].childIsLeaf) return -1;
    int32_t node = kRootNode;
    while (!m_Nodes[node].childIsLeaf) {
        const int32_t bit = ReadBit();
        if (bit < 0) return -1;
        node = m_Nodes[node].child + bit;
    }
    int32_t s = m_Nodes[node].child;
    if (s == kEscape) {
        s = 0;
        for (int k = 0; k < 8; ++k) {
            const int32_t bit = ReadBit();
            if (bit < 0) return -1;
            s = (s << 1) | bit;
        }
        // A value the tree already holds, or one for which there is no room: damaged input.
        if (AddNewNode(s) != 0) return -1;
    }
    *symbol = s;
    return 0;
}

// --- One stream ------------------------------------------------------------------------------------

void QelZHuffman::AfterByte(int32_t symbol, int32_t interval, int32_t& countdown) {
    if (interval <= 0) return;
    if (countdown == 0) {
        RebuildTree();
        countdown = interval;
    }
    --countdown;
    UpdateTree(symbol);
}

int16_t QelZHuffman::Encode(QelZStorage* source, QelZStorage* destination, int32_t interval,
                            const int32_t* frequencyTable) {
    if (interval == 0 && !frequencyTable) return -1;
    if (!source || !destination) return -1;
    InitializeTree();
    SetSrcStorage(source);
    SetDstStorage(destination);
    // The bytes from the source's position to its end.
    const int32_t total = source->GetLength() - m_nSrcPosition;
    int32_t countdown = interval;
    int16_t st = 0;
    for (int32_t i = 0; i < total && st == 0; ++i) {
        const int32_t c = ReadByte();
        if (c < 0) {
            st = -1;
            break;
        }
        st = EncodeSymbol(c);
        if (st == 0) AfterByte(c, interval, countdown);
    }
    if (st == 0) st = EncodeSymbol(kEndOfStream);
    if (st == 0) st = FlushBufferAll();
    m_nOutCount = 0;
    DetachSource();
    m_nBitBuffer = 0;
    m_nBitCount = 0;
    return st;
}

int16_t QelZHuffman::Decode(QelZStorage* source, QelZStorage* destination, int32_t interval,
                            const int32_t* frequencyTable) {
    if (interval == 0 && !frequencyTable) return -1;
    if (!source || !destination) return -1;
    InitializeTree();
    SetSrcStorage(source);
    uint8_t out[kOutBlockBytes];
    int32_t pending = 0;
    int32_t countdown = interval;
    int16_t st = 0;
    for (;;) {
        int32_t s = 0;
        st = DecodeSymbol(&s);
        if (st != 0 || s == kEndOfStream) break;
        out[pending++] = uint8_t(s);
        if (pending == kOutBlockBytes) {
            st = QelZStorageTools::WriteStorage(destination, out, pending);
            pending = 0;
            if (st != 0) break;
        }
        AfterByte(s, interval, countdown);
    }
    if (pending > 0) {
        // Also after a failure: the destination receives what was decoded.
        const int16_t w = QelZStorageTools::WriteStorage(destination, out, pending);
        if (st == 0) st = w;
    }
    DetachSource();
    m_nBitBuffer = 0;
    m_nBitCount = 0;
    m_nInBits = 0;
    return st;
}

int16_t QelZHuffman::MakeFrequencyTable(QelZStorage* stream, int32_t* table) {
    if (!stream || !table) return -1;
    for (int32_t i = 0; i < 256; ++i) table[i] = 0;
    int32_t remaining = 0;
    const uint8_t* p = static_cast<const uint8_t*>(stream->GetDataPtr(&remaining));
    const int32_t pos = stream->GetMarker();
    const int32_t length = stream->GetLength();
    if (p && pos >= 0 && pos <= length) {
        const uint8_t* base = p - pos;
        for (int32_t i = 0; i < length; ++i) ++table[base[i]];
        return 0;
    }
    uint8_t buffer[kWindowBytes];
    for (;;) {
        int32_t count = kWindowBytes;
        const int16_t st = stream->Read(buffer, count);
        for (int32_t i = 0; i < count && i < kWindowBytes; ++i) ++table[buffer[i]];
        if (st == QelZStorage::kErrEndOfData || (st == 0 && count == 0)) return 0;
        if (st != 0) return st;
    }
}

// --- The whole job ------------------------------------------------------------------------------------

int16_t QelZHuffman::CompressAdaptiveHuffman(QelZStorage* source, QelZStorage* destination,
                                             uint8_t force, int32_t interval, uint32_t type,
                                             uint32_t parameter, uint8_t fileHeader) {
    if (!source || !destination) return -1;
    const int32_t start = source->GetMarker();
    QelZStorageMemoryWrite coded;
    {
        QelZHuffman coder;
        const int16_t st = coder.Encode(source, &coded, interval);
        if (st != 0) return st;
    }
    const int32_t codedLength = coded.GetLength();
    const int32_t sourceLength = source->GetMarker() - start;
    const bool method1 = force || int64_t(sourceLength) > int64_t(codedLength) + 4;

    uint8_t head[QelZFileFormat::kFileHeaderBytes + 25];
    int32_t n = 0;
    if (fileHeader) {
        _QELZFILEFORMAT_HEADER h;
        QelZFileFormat::InitFileHeader(&h);
        std::memcpy(head, &h, sizeof h);
        n = int32_t(sizeof h);
    }
    const uint32_t sessionLength =
        method1 ? 25u + uint32_t(codedLength) : 21u + uint32_t(sourceLength);
    Store32(head + n, sessionLength);
    Store32(head + n + 4, 1);
    Store32(head + n + 8, type);
    Store32(head + n + 12, parameter);
    Store32(head + n + 16, QelZFileFormat::kSessionHeaderBytes);
    n += 20;
    head[n++] = method1 ? 1 : 0;
    if (method1) {
        std::memcpy(head + n, &interval, 4);
        n += 4;
    }
    int16_t st = QelZStorageTools::WriteStorage(destination, head, n);
    if (st != 0) return st;
    if (method1) {
        coded.SetMarker(0, QelZStorage::FROM_BEGIN);
        return QelZStorageTools::CopyStorage(&coded, destination, codedLength, kCopyChunkBytes);
    }
    st = source->SetMarker(start, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    if (sourceLength <= 0) return 0;
    return QelZStorageTools::CopyStorage(source, destination, sourceLength, kCopyChunkBytes);
}

int16_t QelZHuffman::UncompressHuffman(QelZStorage* source, QelZStorage* destination,
                                       uint32_t type, uint32_t parameter, uint8_t* byteOrder,
                                       uint32_t* outParameter, uint8_t fileHeader) {
    if (!source || !destination) return -1;
    const int32_t start = source->GetMarker();
    auto fail = [&](int16_t st) {
        source->SetMarker(start, QelZStorage::FROM_BEGIN);
        return st;
    };
    bool swap = false;
    int64_t sessionStart = start;
    if (fileHeader) {
        uint8_t h[QelZFileFormat::kFileHeaderBytes];
        const int16_t st = QelZStorageTools::ReadStorage(source, h, int32_t(sizeof h));
        if (st != 0) return fail(st);
        if (std::memcmp(h, "QEL ", 4) != 0) return fail(-1);
        const uint32_t order = Load32(h + 64, false);
        if (byteOrder) *byteOrder = uint8_t(order & 0xFFu);
        swap = (order != 0) != kMachineBigEndian;
        if (Load32(h + 68, swap) != QelZFileFormat::kVersion) return fail(-1);
        sessionStart = int64_t(start) + Load32(h + 72, swap);
    } else {
        if (!byteOrder) return fail(-1);
        swap = (*byteOrder != 0) != kMachineBigEndian;
    }

    const int64_t streamLength = source->GetLength();
    uint32_t w[5];
    for (;;) {
        // A session that would start beyond the stream ends the search.
        if (sessionStart > streamLength) return fail(-1);
        int16_t st = source->SetMarker(int32_t(sessionStart), QelZStorage::FROM_BEGIN);
        if (st != 0) return fail(st);
        uint8_t raw[20];
        st = QelZStorageTools::ReadStorage(source, raw, 20);
        if (st != 0) return fail(st);
        for (int i = 0; i < 5; ++i) w[i] = Load32(raw + 4 * i, swap);
        if (w[1] == 1 && w[2] == type && (parameter == kMatchAnyParameter || w[3] == parameter))
            break;
        if (w[0] <= 19) return fail(-1);
        sessionStart += w[0];
    }

    const uint32_t sessionLength = w[0];
    const uint32_t headerLength = w[4];
    if (headerLength > sessionLength) return fail(-1);
    const int64_t payloadStart = sessionStart + headerLength;
    const int64_t sessionEnd = sessionStart + sessionLength;
    if (payloadStart > streamLength) return fail(-1);
    const uint32_t payloadLength = sessionLength - headerLength;
    int16_t st = source->SetMarker(int32_t(payloadStart), QelZStorage::FROM_BEGIN);
    if (st != 0) return fail(st);
    uint8_t method = 0;
    st = QelZStorageTools::ReadStorage(source, &method, 1);
    if (st != 0) return fail(st);
    if (method == 1) {
        if (payloadLength <= 4) return fail(-1);
        uint8_t raw[4];
        st = QelZStorageTools::ReadStorage(source, raw, 4);
        if (st != 0) return fail(st);
        const int32_t interval = int32_t(Load32(raw, swap));
        // The decoder reads nothing beyond the session.
        QelZHuffman decoder;
        decoder.m_nSrcLimit = int32_t(sessionEnd < streamLength ? sessionEnd : streamLength);
        st = decoder.Decode(source, destination, interval);
        if (st != 0) return fail(st);
    } else if (method == 0) {
        if (payloadLength < 1) return fail(-1);
        const uint32_t stored = payloadLength - 1;
        if (int64_t(stored) > streamLength - (payloadStart + 1)) return fail(-1);
        if (stored > 0) {
            st = QelZStorageTools::CopyStorage(source, destination, int32_t(stored), kCopyChunkBytes);
            if (st != 0) return fail(st);
        }
    } else {
        return fail(-1);
    }
    if (outParameter) *outParameter = w[3];
    // The end of the session; a session that claims more than the stream holds ends there.
    source->SetMarker(int32_t(sessionEnd < streamLength ? sessionEnd : streamLength),
                      QelZStorage::FROM_BEGIN);
    return 0;
}
