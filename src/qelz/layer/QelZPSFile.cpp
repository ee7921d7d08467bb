#include "qelz/layer/QelZPSFile.h"

#include <cstring>
#include <memory>
#include <new>

#include "qelz/io/QelZEndian.h"
#include "qelz/io/QelZStorage.h"

namespace {

const uint8_t kSignature[4] = {'8', 'B', 'P', 'S'};

// Moves the stream length bytes on from its position.
int16_t SkipSection(QelZStorage* s, int32_t length) {
    if (length == 0) return 0;
    if (!s || length < 0) return -1;
    const int32_t at = s->GetMarker();
    if (at < 0 || int64_t(at) + length > INT32_MAX) return -1;
    return s->SetMarker(at + length, QelZStorage::FROM_BEGIN);
}

}  // namespace

// --- QelZPSFileHead ------------------------------------------------------------------------------

void QelZPSFileHead::Init() noexcept {
    std::memset(&m_Head, 0, sizeof(m_Head));
    std::memcpy(m_Head.m_Signature, kSignature, 4);
    SetVersion(1);
}

QelZPSFileHead::QelZPSFileHead(const QELZPHOTOSHOPFILEHEAD& record) noexcept {
    Init();
    if (std::memcmp(record.m_Signature, kSignature, 4) == 0 &&
        QelZEndianBig::GetWORD(record.m_Version) == 1)
        *this = record;
    else
        SetVersion(0);
}

QelZPSFileHead& QelZPSFileHead::operator=(const QELZPHOTOSHOPFILEHEAD& record) noexcept {
    std::memcpy(m_Head.m_Channels, record.m_Channels, 2);
    std::memcpy(m_Head.m_Rows, record.m_Rows, 4);
    std::memcpy(m_Head.m_Columns, record.m_Columns, 4);
    std::memcpy(m_Head.m_Depth, record.m_Depth, 2);
    std::memcpy(m_Head.m_Mode, record.m_Mode, 2);
    return *this;
}

bool QelZPSFileHead::IsValid() const noexcept {
    return std::memcmp(m_Head.m_Signature, kSignature, 4) == 0 && Version() == 1;
}

int16_t QelZPSFileHead::Read(QelZStorage* s) {
    QELZPHOTOSHOPFILEHEAD record;
    const int16_t st = QelZPSFile::ReadStorage(s, &record, int32_t(sizeof(record)));
    if (st != 0) return st;
    if (std::memcmp(record.m_Signature, kSignature, 4) != 0 ||
        int16_t(QelZEndianBig::GetWORD(record.m_Version)) != 1)
        return -1;
    m_Head = record;
    return 0;
}

uint16_t QelZPSFileHead::Version() const noexcept { return QelZEndianBig::GetWORD(m_Head.m_Version); }
uint16_t QelZPSFileHead::NumberOfChannel() const noexcept {
    return QelZEndianBig::GetWORD(m_Head.m_Channels);
}
uint16_t QelZPSFileHead::Depth() const noexcept { return QelZEndianBig::GetWORD(m_Head.m_Depth); }
uint16_t QelZPSFileHead::ColorMode() const noexcept { return QelZEndianBig::GetWORD(m_Head.m_Mode); }
int32_t QelZPSFileHead::ImageHeight() const noexcept {
    return int32_t(QelZEndianBig::GetDWORD(m_Head.m_Rows));
}
int32_t QelZPSFileHead::ImageWidth() const noexcept {
    return int32_t(QelZEndianBig::GetDWORD(m_Head.m_Columns));
}
void QelZPSFileHead::SetVersion(uint16_t v) noexcept { QelZEndianBig::Set(m_Head.m_Version, v); }
void QelZPSFileHead::SetNumberOfChannel(uint16_t v) noexcept {
    QelZEndianBig::Set(m_Head.m_Channels, v);
}
void QelZPSFileHead::SetDepth(uint16_t v) noexcept { QelZEndianBig::Set(m_Head.m_Depth, v); }
void QelZPSFileHead::SetColorMode(uint16_t v) noexcept { QelZEndianBig::Set(m_Head.m_Mode, v); }
void QelZPSFileHead::SetImageHeight(int32_t v) noexcept {
    QelZEndianBig::Set(m_Head.m_Rows, uint32_t(v));
}
void QelZPSFileHead::SetImageWidth(int32_t v) noexcept {
    QelZEndianBig::Set(m_Head.m_Columns, uint32_t(v));
}

// --- Sections passed over ------------------------------------------------------------------------

int16_t QelZPSColorModeData::Read(QelZStorage* s, int32_t length) { return SkipSection(s, length); }

int32_t QelZPSLayerInfo::Read(const uint8_t* bytes, int32_t size) {
    if (!bytes || size < 4) return 0;
    const int64_t length = int32_t(QelZEndianBig::GetDWORD(bytes));
    if (length > int64_t(size) - 4) return 0;
    if (length <= 0) return 4;
    if (size < 6) return 0;
    return 6;  // the layer count: examined, not kept
}

QelZPSLayerMaskInformation::~QelZPSLayerMaskInformation() = default;

int16_t QelZPSLayerMaskInformation::Read(QelZStorage* s, int32_t length) {
    if (length == 0) return 0;
    if (!s || length < 0) return -1;
    const int32_t at = s->GetMarker();
    uint8_t head[6] = {0};
    int32_t n = length < 6 ? length : 6;
    const int16_t st = s->Read(head, n);  // a short read is no error: the bytes are dropped
    if (st == 0) QelZPSLayerInfo().Read(head, n);
    if (at < 0 || int64_t(at) + length > INT32_MAX) return -1;
    return s->SetMarker(at + length, QelZStorage::FROM_BEGIN);
}

// --- Row tables ----------------------------------------------------------------------------------

int32_t QelZPSImageRowOffset::SetTopOffset(int32_t offset) noexcept {
    m_nTopOffset = offset;
    return int32_t(int64_t(m_nTopOffset) + m_nRowBytes);
}

int32_t QelZPSImageRowOffset::SetRowBytes(int32_t bytes) noexcept {
    m_nRowBytes = bytes;
    return int32_t(int64_t(m_nTopOffset) + m_nRowBytes);
}

uint8_t* QelZPSImageRowOffset::ReadRawData(QelZStorage* s) const {
    if (!s || m_nRowBytes <= 0) return nullptr;
    if (s->SetMarker(m_nTopOffset, QelZStorage::FROM_BEGIN) != 0) return nullptr;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(m_nRowBytes)]);
    if (!block || QelZPSFile::ReadStorage(s, block.get(), m_nRowBytes) != 0) return nullptr;
    return block.release();
}

QelZPSImageRowOffsetTable::~QelZPSImageRowOffsetTable() { delete[] m_pRows; }

bool QelZPSImageRowOffsetTable::SetRowSize(int32_t count) {
    delete[] m_pRows;
    m_pRows = nullptr;
    m_nRows = 0;
    if (count < 1) return true;
    m_pRows = new (std::nothrow) QelZPSImageRowOffset[size_t(count)];
    if (!m_pRows) return false;
    m_nRows = count;
    return true;
}

// --- QelZPSFile ----------------------------------------------------------------------------------

QelZPSFile::QelZPSFile() : m_nCompression(0), m_pTables(nullptr), m_nTables(0), m_nFileLength(0) {}

QelZPSFile::~QelZPSFile() { purgeOffsetTable(); }

int16_t QelZPSFile::ReadStorage(QelZStorage* s, void* block, int32_t count) {
    if (!s || count < 0) return -1;
    int32_t got = count;
    const int16_t st = s->Read(block, got);
    if (st != 0) return st;
    return got == count ? 0 : -1;
}

int32_t QelZPSFile::ReadFieldLength(QelZStorage* s) {
    uint8_t b[4];
    if (ReadStorage(s, b, 4) != 0) return -1;
    const uint32_t v = QelZEndianBig::GetDWORD(b);
    return v > uint32_t(INT32_MAX) ? -1 : int32_t(v);
}

int32_t QelZPSFile::ReadWord(QelZStorage* s) {
    uint8_t b[2];
    if (ReadStorage(s, b, 2) != 0) return -1;
    return int16_t(QelZEndianBig::GetWORD(b));
}

void QelZPSFile::purgeOffsetTable() noexcept {
    delete[] m_pTables;
    m_pTables = nullptr;
    m_nTables = 0;
}

bool QelZPSFile::makeOffsetTable() {
    purgeOffsetTable();
    const int32_t channels = NumberOfChannel();
    const int32_t height = ImageHeight();
    if (channels == 0 || height <= 0) return false;
    m_pTables = new (std::nothrow) QelZPSImageRowOffsetTable[size_t(channels)];
    if (!m_pTables) return false;
    m_nTables = channels;
    for (int32_t c = 0; c < channels; ++c) {
        if (!m_pTables[c].SetRowSize(height)) {
            purgeOffsetTable();
            return false;
        }
    }
    return true;
}

int32_t QelZPSFile::RowStoredBytes() const noexcept {
    return int32_t(int64_t(ImageWidth()) * (Depth() / 8));
}

int16_t QelZPSFile::Read(QelZStorage* s) {
    purgeOffsetTable();
    m_Resource.RemoveAll();
    m_nCompression = 0;
    if (!s) return -1;
    int16_t st = m_Head.Read(s);
    if (st != 0) return st;
    if (Depth() != 8 && Depth() != 16) return -1;
    // Refuse impossible sizes before anything is made for them.
    if (NumberOfChannel() == 0 || NumberOfChannel() > kMaxChannels) return -1;
    if (ImageWidth() <= 0 || ImageWidth() > kMaxSize || ImageHeight() <= 0 ||
        ImageHeight() > kMaxSize)
        return -1;
    m_nFileLength = s->GetLength();
    if (m_nFileLength < 0) return -1;

    // The three sections before the image data; each must end within the file.
    for (int section = 0; section < 3; ++section) {
        const int32_t length = ReadFieldLength(s);
        const int32_t at = s->GetMarker();
        if (length < 0 || at < 0 || int64_t(at) + length > m_nFileLength) return -1;
        if (section == 0) st = m_ColorModeData.Read(s, length);
        if (section == 1) st = m_Resource.Read(s, length);
        if (section == 2) st = m_LayerMask.Read(s, length);
        if (st != 0) return st;
    }
    return ReadImageOffset(s);
}

int16_t QelZPSFile::ReadImageOffset(QelZStorage* s) {
    const int32_t word = ReadWord(s);
    m_nCompression = int16_t(word);
    if (word == 0) return ReadRawImageOffset(s);
    if (word == 1) return ReadRLEImageOffset(s);
    return -1;
}

int16_t QelZPSFile::ReadRawImageOffset(QelZStorage* s) {
    const int32_t at = s ? s->GetMarker() : -1;
    const int64_t rowBytes = RowStoredBytes();
    const int64_t total = int64_t(NumberOfChannel()) * ImageHeight() * rowBytes;
    if (at < 0 || rowBytes <= 0 || int64_t(at) + total > m_nFileLength) return -1;
    if (!makeOffsetTable()) return -1;
    int32_t p = at;
    for (int32_t c = 0; c < m_nTables; ++c) {
        QelZPSImageRowOffsetTable& t = m_pTables[c];
        for (int32_t r = 0; r < t.RowSize(); ++r) {
            t[r].SetTopOffset(p);
            p = t[r].SetRowBytes(int32_t(rowBytes));
        }
    }
    return 0;
}

int16_t QelZPSFile::ReadRLEImageOffset(QelZStorage* s) {
    const int32_t at = s ? s->GetMarker() : -1;
    const int64_t rows = int64_t(NumberOfChannel()) * ImageHeight();
    const int64_t tableBytes = 2 * rows;
    if (at < 0 || rows <= 0 || int64_t(at) + tableBytes > m_nFileLength) return -1;
    // The count table lies within the file, so its size is bounded by the file's.
    std::unique_ptr<uint8_t[]> counts(new (std::nothrow) uint8_t[size_t(tableBytes)]);
    if (!counts) return -1;
    const int16_t st = ReadStorage(s, counts.get(), int32_t(tableBytes));
    if (st != 0) return st;
    if (!makeOffsetTable()) return -1;
    int64_t p = int64_t(at) + tableBytes;
    const uint8_t* q = counts.get();
    for (int32_t c = 0; c < m_nTables; ++c) {
        QelZPSImageRowOffsetTable& t = m_pTables[c];
        for (int32_t r = 0; r < t.RowSize(); ++r, q += 2) {
            const int32_t n = QelZEndianBig::GetWORD(q);
            t[r].SetTopOffset(int32_t(p));
            t[r].SetRowBytes(n);
            p += n;
        }
    }
    if (p > m_nFileLength) {
        purgeOffsetTable();
        return -1;
    }
    return 0;
}

const QelZPSImageRowOffset* QelZPSFile::RowOffset(int32_t channel, int32_t row) const noexcept {
    if (!m_pTables || channel < 0 || channel >= m_nTables) return nullptr;
    const QelZPSImageRowOffsetTable& t = m_pTables[channel];
    if (row < 0 || row >= t.RowSize()) return nullptr;
    return &t.RowInfo(row);
}

int16_t QelZPSFile::ReadLine(QelZStorage* s, int32_t channel, int32_t row, uint8_t*& out) {
    if (!s || channel >= NumberOfChannel() || row >= ImageHeight() || !RowOffset(channel, row))
        return -1;
    if (m_nCompression == 0) return ReadLineRaw(s, channel, row, out);
    if (m_nCompression == 1) return ReadLineRLE(s, channel, row, out);
    return -1;
}

int16_t QelZPSFile::ReadLineRaw(QelZStorage* s, int32_t channel, int32_t row, uint8_t*& out) {
    out = nullptr;
    const QelZPSImageRowOffset* e = RowOffset(channel, row);
    if (!s || !e || e->RowBytes() <= 0) return -1;
    int16_t st = s->SetMarker(e->TopOffset(), QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(e->RowBytes())]);
    if (!block) return -1;
    st = ReadStorage(s, block.get(), e->RowBytes());
    if (st != 0) return st;
    out = block.release();
    return 0;
}

int16_t QelZPSFile::ReadLineRLE(QelZStorage* s, int32_t channel, int32_t row, uint8_t*& out) {
    const QelZPSImageRowOffset* e = RowOffset(channel, row);
    const int32_t rowBytes = RowStoredBytes();
    if (!s || !e || e->RowBytes() < 0 || rowBytes <= 0) return -1;
    uint8_t* stored = nullptr;
    if (e->RowBytes() > 0) {
        const int16_t st = ReadLineRaw(s, channel, row, stored);
        if (st != 0) return st;
    }
    std::unique_ptr<uint8_t[]> packed(stored);
    // Bytes the compressed data does not produce stay zero.
    uint8_t* line = new (std::nothrow) uint8_t[size_t(rowBytes)]();
    if (!line) return -1;
    UnpackBits(line, rowBytes, packed.get(), e->RowBytes());
    out = line;
    return 0;
}

int32_t QelZPSFile::UnpackBits(uint8_t* dst, int32_t size, const uint8_t* src,
                               int32_t sourceSize) noexcept {
    if (!dst || !src || size <= 0) return 0;
    int32_t o = size;
    int32_t i = sourceSize;
    while (i > 1 && o > 0) {
        const int32_t h = int8_t(*src++);
        if (h >= 0) {
            int32_t n = h + 1;
            if (n > o) n = o;
            if (n > i - 1) n = i - 1;
            std::memcpy(dst, src, size_t(n));
            dst += n;
            src += n;
            o -= n;
            i -= n + 1;
        } else {
            int32_t n = 1 - h;
            if (n > o) n = o;
            std::memset(dst, *src++, size_t(n));
            dst += n;
            o -= n;
            i -= 2;
        }
    }
    return size - o;
}
