// The pixel-copy element block: retouching data stored as a lossless JPEG stream (ITU-T T.81
// Annex H, SOF3, one 16-bit component, predictor 1).
//
// Layout:
//   SOI
//   APP9, payload of 56 bytes, numbers big-endian:
//     0  "QEL PixelCopyElm" (16 bytes)
//    16  version (1)           17  form: 0 blocks of a table, 1 a plain element list
//    18  delta flag            19  0
//    20  columns   24  rows   28  first column   32  first row          (u32 each)
//    36  block count   40  element count (sum of the block headers)
//    44  record count (elements)   48  source count   52  value count    (u32 each)
//   the lossless frame (SOF3, DHT, SOS, entropy-coded data), EOI.
// The frame's samples are the running sums, modulo 2^16 and starting from 32768, of the coded
// values, so that the predictor's differences along a line are the values themselves. The frame
// is min(values, 4096) samples wide and as many lines high as the values need (at least 1 x 1);
// padding repeats the last sample.
// Values, each modulo 2^16:
//   form 0, per block in row-major order: column and row as differences to the previous block's,
//     the header's element count and the number of records (low and high 16 bits each),
//     then the block's records;
//   per record (form 1: per element): x and y as differences to the previous record's, the source
//     count as a difference to the previous count, and per source k its offset from the
//     destination (dx, dy) and its weight, each as a difference to source k of the previous
//     record (0 where it had none).
// Removal markers and blocks without elements are blocks with no records, so they come back
// where they were; every key is recomputed from the records on reading.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "qelbh/jpeg/QelBHJImageReader.h"
#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qelbh/jpeg/QelBHJLossLessEncoder.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"
#include "qelz/pixelcopy/QelZPixelCopyPacked.h"

using namespace qelzpixelcopy;
using FastAccess = QelZPixelCopyMgr::QelZPixelCopyFastAccess;

namespace {

const char kTag[17] = "QEL PixelCopyElm";
constexpr uint32_t kMarkerApp = 0xE9;  // APP9
constexpr int32_t kHeaderPayload = 56;
constexpr int32_t kLineSamples = 4096;
constexpr int32_t kMaxColumns = 32767 / kBlockWidth + 1;
constexpr int32_t kMaxRows = 32767 / kBlockHeight + 1;

struct Header {
    uint8_t form = 0;
    uint8_t delta = 0;
    uint32_t columns = 0, rows = 0, firstColumn = 0, firstRow = 0;
    uint32_t blocks = 0, elements = 0, records = 0, sources = 0, values = 0;
};

void Put32BE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint32_t Get32BE(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Codes records as differences to the previous one.
class RecordCoder {
public:
    explicit RecordCoder(std::vector<uint16_t>& out) : m_Out(out) {}
    void Begin(int32_t x, int32_t y, int32_t n) {
        Put(x - m_X);
        Put(y - m_Y);
        Put(n - m_N);
        m_X = x;
        m_Y = y;
        m_N = n;
        m_K = 0;
        if (m_Prev.size() < size_t(n) * 3) m_Prev.resize(size_t(n) * 3, 0);
    }
    void Source(int32_t sx, int32_t sy, int32_t w) {
        int32_t* p = &m_Prev[size_t(m_K) * 3];
        const int32_t v[3] = {sx - m_X, sy - m_Y, w};
        for (int i = 0; i < 3; ++i) {
            Put(v[i] - p[i]);
            p[i] = v[i];
        }
        ++m_K;
    }
    void End() {
        // Sources the previous record had beyond this one's count are compared with 0 next time.
        for (size_t i = size_t(m_K) * 3; i < m_Prev.size(); ++i) m_Prev[i] = 0;
    }

private:
    void Put(int32_t v) { m_Out.push_back(uint16_t(v)); }
    std::vector<uint16_t>& m_Out;
    std::vector<int32_t> m_Prev;
    int32_t m_X = 0, m_Y = 0, m_N = 0, m_K = 0;
};

// Reads records coded by RecordCoder; every value is a 16-bit field.
class RecordDecoder {
public:
    RecordDecoder(const uint16_t* v, size_t count) : m_V(v), m_Count(count) {}
    bool Take(uint16_t* out) {
        if (m_Pos >= m_Count) return false;
        *out = m_V[m_Pos++];
        return true;
    }
    // The next record's destination and source count.
    bool Begin(int16_t* x, int16_t* y, int16_t* n) {
        uint16_t a, b, c;
        if (!Take(&a) || !Take(&b) || !Take(&c)) return false;
        m_X = int16_t(uint16_t(m_X + a));
        m_Y = int16_t(uint16_t(m_Y + b));
        m_N = int16_t(uint16_t(m_N + c));
        if (m_N < 0) return false;
        *x = m_X;
        *y = m_Y;
        *n = m_N;
        m_K = 0;
        if (m_Prev.size() < size_t(m_N) * 3) m_Prev.resize(size_t(m_N) * 3, 0);
        return true;
    }
    bool Source(int16_t* sx, int16_t* sy, int16_t* w) {
        uint16_t d[3];
        if (!Take(&d[0]) || !Take(&d[1]) || !Take(&d[2])) return false;
        uint16_t* p = &m_Prev[size_t(m_K) * 3];
        for (int i = 0; i < 3; ++i) p[i] = uint16_t(p[i] + d[i]);
        *sx = int16_t(uint16_t(m_X + p[0]));
        *sy = int16_t(uint16_t(m_Y + p[1]));
        *w = int16_t(p[2]);
        ++m_K;
        return true;
    }
    void End() {
        for (size_t i = size_t(m_K) * 3; i < m_Prev.size(); ++i) m_Prev[i] = 0;
    }
    bool Done() const { return m_Pos == m_Count; }

private:
    const uint16_t* m_V;
    size_t m_Count;
    size_t m_Pos = 0;
    std::vector<uint16_t> m_Prev;
    int16_t m_X = 0, m_Y = 0, m_N = 0;
    int32_t m_K = 0;
};

// The frame's lines: running sums of the values.
class ValueSource : public QelBHJImageReader {
public:
    explicit ValueSource(const std::vector<uint16_t>& values) {
        const size_t n = values.size();
        m_Width = int32_t(std::max<size_t>(1, std::min<size_t>(n, kLineSamples)));
        m_Height = int32_t(std::max<size_t>(1, (n + size_t(m_Width) - 1) / size_t(m_Width)));
        m_Samples.resize(size_t(m_Width) * size_t(m_Height));
        uint16_t s = 32768;
        for (size_t i = 0; i < m_Samples.size(); ++i) {
            if (i < n) s = uint16_t(s + values[i]);
            m_Samples[i] = s;
        }
    }
    void GetImage(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*) override {}
    void GetImageInfo(QELBHJIMAGEINFO* info) override {
        std::memset(info, 0, sizeof(*info));
        info->precision = 16;
        info->width = info->outputWidth = m_Width;
        info->height = info->outputHeight = m_Height;
        info->componentCount = 1;
    }
    int32_t GetLineData(int32_t line, void* dst) override {
        if (line < 0 || line >= m_Height) return -1;
        std::memcpy(dst, &m_Samples[size_t(line) * size_t(m_Width)], size_t(m_Width) * 2);
        return 0;
    }
    QelBHJImageReader* Dup4Reference() const override { return new (std::nothrow) ValueSource(*this); }
    int32_t Height() const { return m_Height; }

private:
    int32_t m_Width = 1, m_Height = 1;
    std::vector<uint16_t> m_Samples;
};

bool WriteBlock(const Header& h, const std::vector<uint16_t>& values, QelZStorage* storage) {
    if (!storage || values.size() != h.values || values.size() > size_t(kLineSamples) * 65535) return false;
    uint8_t payload[kHeaderPayload] = {};
    std::memcpy(payload, kTag, 16);
    payload[16] = 1;
    payload[17] = h.form;
    payload[18] = h.delta;
    const uint32_t words[9] = {h.columns, h.rows, h.firstColumn, h.firstRow, h.blocks,
                               h.elements, h.records, h.sources, h.values};
    for (int i = 0; i < 9; ++i) Put32BE(payload + 20 + 4 * i, words[i]);
    ValueSource source(values);
    QelBHJLossLessEncoder enc(source);
    if (!enc.SetAppData(int32_t(kMarkerApp - 0xE0), payload, kHeaderPayload, nullptr) || !enc.Open(storage))
        return false;
    const bool ok = enc.WriteLosslessJpeg(QelBHJLossLessEncoder::EECODE_TYPE_COMPONENTS);
    enc.Close();
    return ok;
}

// Reads the SOI and the tagged APP9 header at the storage's position; leaves the position there.
bool ReadHeader(QelZStorage* storage, Header* h) {
    if (!storage) return false;
    const int32_t start = storage->GetMarker();
    const int32_t length = storage->GetLength();
    if (start < 0 || length < start) return false;
    uint8_t head[6 + kHeaderPayload];
    int32_t count = int32_t(sizeof head);
    storage->Read(head, count);
    storage->SetMarker(start, QelZStorage::FROM_BEGIN);
    if (count != int32_t(sizeof head)) return false;
    if (head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF || head[3] != kMarkerApp) return false;
    if ((int32_t(head[4]) << 8 | head[5]) != kHeaderPayload + 2) return false;
    const uint8_t* p = head + 6;
    if (std::memcmp(p, kTag, 16) != 0 || p[16] != 1 || p[17] > 1 || p[18] > 1 || p[19] != 0) return false;
    h->form = p[17];
    h->delta = p[18];
    uint32_t* words[9] = {&h->columns, &h->rows, &h->firstColumn, &h->firstRow, &h->blocks,
                          &h->elements, &h->records, &h->sources, &h->values};
    for (int i = 0; i < 9; ++i) *words[i] = Get32BE(p + 20 + 4 * i);
    // Counts against what the stream can hold: every coded value takes at least one bit.
    const uint64_t bytesLeft = uint64_t(length - start) - sizeof head;
    if (h->values > bytesLeft * 8 || h->values > uint64_t(kLineSamples) * 65535) return false;
    const uint64_t perBlock = h->form == 0 ? 6 : 0;
    if (uint64_t(h->blocks) * perBlock + 3 * uint64_t(h->records) + 3 * uint64_t(h->sources) != h->values)
        return false;
    if (h->form == 1 && (h->blocks != 0 || h->columns != 0 || h->rows != 0)) return false;
    if (h->columns > uint32_t(kMaxColumns) || h->rows > uint32_t(kMaxRows)) return false;
    if (h->blocks > h->columns * h->rows) return false;
    return true;
}

// Decodes the frame's values.
bool ReadValues(QelBHJLossLessDecoder& dec, QelZStorage* storage, const Header& h, std::vector<uint16_t>* values) {
    if (!dec.Open(storage, QelBHJLossLessDecoder::DECODE_TYPE_0, 1)) return false;
    int32_t width = 0, height = 0;
    dec.GetImageSize(&width, &height);
    const uint64_t n = h.values;
    const uint64_t expectWidth = std::max<uint64_t>(1, std::min<uint64_t>(n, kLineSamples));
    const uint64_t expectHeight = std::max<uint64_t>(1, (n + expectWidth - 1) / expectWidth);
    if (dec.GetPrecision() != 16 || dec.GetComponentCount() != 1 || uint64_t(width) != expectWidth ||
        uint64_t(height) != expectHeight) {
        dec.Close();
        return false;
    }
    values->resize(size_t(n));
    std::vector<uint16_t> line(static_cast<size_t>(width));
    uint16_t last = 32768;
    size_t k = 0;
    for (int32_t y = 0; y < height; ++y) {
        if (!dec.ReadLine(line.data(), 0, width)) {
            dec.Close();
            return false;
        }
        for (int32_t x = 0; x < width && k < n; ++x, ++k) {
            (*values)[k] = uint16_t(line[size_t(x)] - last);
            last = line[size_t(x)];
        }
    }
    dec.Close();
    return true;
}

// One decoded block of the table form.
struct BlockInfo {
    int32_t column, row, headerCount, records;
};

// Walks the table form's values, calling onBlock(info) and onRecord(x, y, n, sources) per
// record (sources as x, y, weight triples). False on any inconsistency with the header.
template <typename OnBlock, typename OnRecord>
bool WalkTableValues(const Header& h, const std::vector<uint16_t>& values, OnBlock&& onBlock, OnRecord&& onRecord) {
    RecordDecoder dec(values.data(), values.size());
    int32_t col = 0, row = 0, prevCell = -1;
    uint64_t records = 0, sources = 0, elements = 0;
    uint32_t minC = UINT32_MAX, minR = UINT32_MAX, maxC = 0, maxR = 0;
    std::vector<int16_t> src;
    for (uint32_t b = 0; b < h.blocks; ++b) {
        uint16_t v[6];
        for (auto& w : v)
            if (!dec.Take(&w)) return false;
        col = int16_t(uint16_t(col + v[0]));
        row = int16_t(uint16_t(row + v[1]));
        const uint32_t headerCount = uint32_t(v[2]) | uint32_t(v[3]) << 16;
        const uint32_t recordCount = uint32_t(v[4]) | uint32_t(v[5]) << 16;
        if (col < 0 || row < 0 || uint32_t(col) >= h.columns || uint32_t(row) >= h.rows) return false;
        const int32_t cell = col + row * int32_t(h.columns);
        if (cell <= prevCell) return false;  // row-major order, one block per cell
        prevCell = cell;
        if (recordCount > 0 ? headerCount != recordCount : headerCount > uint32_t(h.delta)) return false;
        if (recordCount > h.records - records) return false;
        BlockInfo info{col, row, int32_t(headerCount), int32_t(recordCount)};
        if (!onBlock(info)) return false;
        for (uint32_t r = 0; r < recordCount; ++r) {
            int16_t x, y, n;
            if (!dec.Begin(&x, &y, &n)) return false;
            if (x < col * kBlockWidth || x >= (col + 1) * kBlockWidth || y < row * kBlockHeight ||
                y >= (row + 1) * kBlockHeight)
                return false;
            src.resize(size_t(n) * 3);
            for (int32_t k = 0; k < n; ++k)
                if (!dec.Source(&src[size_t(k) * 3], &src[size_t(k) * 3 + 1], &src[size_t(k) * 3 + 2])) return false;
            dec.End();
            sources += uint64_t(n);
            if (sources > h.sources) return false;
            if (!onRecord(x, y, n, src.data())) return false;
        }
        records += recordCount;
        elements += headerCount;
        minC = std::min(minC, uint32_t(col));
        minR = std::min(minR, uint32_t(row));
        maxC = std::max(maxC, uint32_t(col));
        maxR = std::max(maxR, uint32_t(row));
    }
    if (!dec.Done() || records != h.records || sources != h.sources || elements != h.elements) return false;
    if (h.blocks == 0) return h.columns == 0 && h.rows == 0 && h.firstColumn == 0 && h.firstRow == 0;
    return h.columns == maxC + 1 && h.rows == maxR + 1 && h.firstColumn == minC && h.firstRow == minR;
}

// Walks the list form's values, calling onRecord per element.
template <typename OnRecord>
bool WalkListValues(const Header& h, const std::vector<uint16_t>& values, OnRecord&& onRecord) {
    RecordDecoder dec(values.data(), values.size());
    std::vector<int16_t> src;
    uint64_t sources = 0;
    for (uint32_t r = 0; r < h.records; ++r) {
        int16_t x, y, n;
        if (!dec.Begin(&x, &y, &n) || x < 0 || y < 0) return false;
        sources += uint64_t(n);
        if (sources > h.sources) return false;
        src.resize(size_t(n) * 3);
        for (int32_t k = 0; k < n; ++k)
            if (!dec.Source(&src[size_t(k) * 3], &src[size_t(k) * 3 + 1], &src[size_t(k) * 3 + 2])) return false;
        dec.End();
        if (!onRecord(x, y, n, src.data())) return false;
    }
    return dec.Done() && sources == h.sources;
}

}  // namespace

bool QelBHJLossLessEncoder::WritePixelCopyElm(const QelZPixelCopyMgr::QelZPixelCopyFastAccess& table,
                                              QelZStorage* storage) {
    Header h;
    h.form = 0;
    h.delta = table.m_bDelta ? 1 : 0;
    std::vector<uint16_t> values;
    RecordCoder coder(values);
    int32_t prevC = 0, prevR = 0;
    uint64_t blocks = 0, records = 0, sources = 0, elements = 0;
    int32_t minC = INT32_MAX, minR = INT32_MAX, maxC = -1, maxR = -1;
    try {
        for (int32_t r = 0; r < table.m_nRows; ++r)
            for (int32_t c = 0; c < table.m_nColumns; ++c) {
                const uint8_t* hd = table.GetPixelCopyDataPtr(c, r);
                if (!hd) continue;
                std::vector<const uint8_t*> recs;
                RecordWalker walk(hd);
                while (const uint8_t* rec = walk.Next()) recs.push_back(rec);
                const uint32_t headerCount = recs.empty() ? uint32_t(std::max(0, std::min(BlockCount(hd), 1)))
                                                          : uint32_t(recs.size());
                values.push_back(uint16_t(c - prevC));
                values.push_back(uint16_t(r - prevR));
                values.push_back(uint16_t(headerCount));
                values.push_back(uint16_t(headerCount >> 16));
                values.push_back(uint16_t(recs.size()));
                values.push_back(uint16_t(recs.size() >> 16));
                prevC = c;
                prevR = r;
                for (const uint8_t* rec : recs) {
                    const int32_t n = RecordSources(rec);
                    coder.Begin(Get16(rec), Get16(rec + 2), n);
                    for (int32_t k = 0; k < n; ++k)
                        coder.Source(Get16(rec + 6 + 6 * k), Get16(rec + 8 + 6 * k), Get16(rec + 10 + 6 * k));
                    coder.End();
                    sources += uint64_t(n);
                }
                ++blocks;
                records += recs.size();
                elements += headerCount;
                minC = std::min(minC, c);
                minR = std::min(minR, r);
                maxC = std::max(maxC, c);
                maxR = std::max(maxR, r);
            }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (records > UINT32_MAX || sources > UINT32_MAX || values.size() > UINT32_MAX) return false;
    if (blocks > 0) {
        h.columns = uint32_t(maxC + 1);
        h.rows = uint32_t(maxR + 1);
        h.firstColumn = uint32_t(minC);
        h.firstRow = uint32_t(minR);
    }
    h.blocks = uint32_t(blocks);
    h.elements = uint32_t(elements);
    h.records = uint32_t(records);
    h.sources = uint32_t(sources);
    h.values = uint32_t(values.size());
    return WriteBlock(h, values, storage);
}

bool QelBHJLossLessEncoder::WritePixelCopyElm(const QelZPixelCopyElmList& list, QelZStorage* storage) {
    Header h;
    h.form = 1;
    std::vector<uint16_t> values;
    RecordCoder coder(values);
    uint64_t sources = 0;
    try {
        for (int32_t i = 0; i < list.GetNum(); ++i) {
            const QelZPixelCopyElm* e = list.Get(i);
            if (!e || e->x < 0 || e->y < 0 || e->x > 32767 || e->y > 32767 || e->GetSrcCount() > 32767) return false;
            const int32_t n = e->GetSrcCount();
            coder.Begin(e->x, e->y, n);
            for (int32_t k = 0; k < n; ++k) {
                QelZPixelCopyElm::_QELZPIXELCOPY_SOURCE s;
                if (!e->sources.GetAt(k, &s) || s.x < -32768 || s.x > 32767 || s.y < -32768 || s.y > 32767)
                    return false;
                coder.Source(s.x, s.y, s.weight);
            }
            coder.End();
            sources += uint64_t(n);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (sources > UINT32_MAX || values.size() > UINT32_MAX) return false;
    h.records = uint32_t(list.GetNum());
    h.sources = uint32_t(sources);
    h.values = uint32_t(values.size());
    return WriteBlock(h, values, storage);
}

bool QelBHJLossLessDecoder::ReadPixelCopyElm(QelZStorage* storage, QelZPixelCopyElmList* list) {
    Header h;
    if (!list || !ReadHeader(storage, &h)) return false;
    try {
        std::vector<uint16_t> values;
        if (!ReadValues(*this, storage, h, &values)) return false;
        // Elements are collected first: the caller's list gets nothing from a damaged block.
        QelZPixelCopyElmList got;
        auto onRecord = [&](int16_t x, int16_t y, int16_t n, const int16_t* s) {
            QelZPixelCopyElm e(QelZPoint(x, y));
            for (int32_t k = 0; k < n; ++k) e.AddSrcElm({s[3 * k], s[3 * k + 1], s[3 * k + 2]});
            got.InsBottom(e);
            return true;
        };
        bool ok;
        if (h.form == 0) {
            ok = WalkTableValues(
                h, values,
                [&](const BlockInfo& b) {
                    if (b.records == 0)
                        got.InsBottom(QelZPixelCopyElm(QelZPoint(b.column * kBlockWidth, b.row * kBlockHeight)));
                    return true;
                },
                onRecord);
        } else {
            ok = WalkListValues(h, values, onRecord);
        }
        if (!ok) return false;
        for (int32_t i = 0; i < got.GetNum(); ++i) list->InsBottom(*got.Get(i));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool QelBHJLossLessDecoder::ReadPixelCopyElm(QelZStorage* storage, QelZPixelCopyMgr::QelZPixelCopyFastAccess* table) {
    Header h;
    if (!table || !ReadHeader(storage, &h)) return false;
    try {
        if (h.form == 1) {
            // A plain element list becomes a table when it is in block order.
            QelZPixelCopyElmList list;
            if (!ReadPixelCopyElm(storage, &list)) return false;
            FastAccess fresh;
            if (fresh.Import(list, 1, nullptr, h.delta) != 0) return false;
            return table->Set(fresh, 1, nullptr, 0) == 0;
        }
        std::vector<uint16_t> values;
        if (!ReadValues(*this, storage, h, &values)) return false;
        const uint64_t size = 16 * uint64_t(h.blocks) + 6 * uint64_t(h.records) + 6 * uint64_t(h.sources);
        if (size > INT32_MAX) return false;
        QelZObjContainer<QelZPixelCopyMgr::QelZPixelCopyFastAccessElm> data;
        uint8_t* out = nullptr;
        if (size > 0) {
            data = new (std::nothrow) QelZPixelCopyMgr::QelZPixelCopyFastAccessElm();
            if (!data.Get() || !(out = data->NewFunc(int32_t(size), 1))) return false;
        }
        QelZPixelCopyMgr::QelZPixelCopyAccessTable offsets;
        int32_t* cells = nullptr;
        if (h.blocks > 0 && !(cells = offsets.New(int32_t(h.columns * h.rows), 1))) return false;
        int32_t pos = 0, headerPos = 0, blockCount = 0, blockRecords = 0;
        QelZCacheManKey blockKey, tableKey;
        auto close = [&]() {
            if (blockCount == 0) return;
            PutHeader(out + headerPos, blockRecords == 0 ? BlockCount(out + headerPos) : blockRecords, pos - headerPos,
                      blockKey);
            tableKey += blockKey;
        };
        const bool ok = WalkTableValues(
            h, values,
            [&](const BlockInfo& b) {
                close();
                headerPos = pos;
                PutHeader(out + pos, b.headerCount, kHeaderBytes, QelZCacheManKey());
                cells[b.column + b.row * int32_t(h.columns)] = pos;
                pos += kHeaderBytes;
                ++blockCount;
                blockRecords = 0;
                blockKey = QelZCacheManKey();
                return true;
            },
            [&](int16_t x, int16_t y, int16_t n, const int16_t* s) {
                if (int64_t(pos) + 6 + 6 * int64_t(n) > int64_t(size)) return false;
                uint8_t* r = out + pos;
                Put16(r, x);
                Put16(r + 2, y);
                Put16(r + 4, n);
                for (int32_t k = 0; k < n; ++k) {
                    Put16(r + 6 + 6 * k, s[3 * k]);
                    Put16(r + 8 + 6 * k, s[3 * k + 1]);
                    Put16(r + 10 + 6 * k, s[3 * k + 2]);
                }
                KeyAppendRecord(blockKey, r);
                pos += 6 + 6 * n;
                ++blockRecords;
                return true;
            });
        if (!ok || uint64_t(pos) != size) return false;
        close();
        table->Install(data.Get(), offsets.Get(), int32_t(h.columns), int32_t(h.rows), int32_t(h.firstColumn),
                       int32_t(h.firstRow), blockCount, int32_t(h.elements), tableKey, h.delta);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
