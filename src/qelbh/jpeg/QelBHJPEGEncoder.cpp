#include "qelbh/jpeg/QelBHJPEGEncoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJCoefWriter.h"
#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelz/exif/QelZJpegAppContainer.h"
#include "qelz/exif/QelZTiffExif.h"

namespace {

constexpr int32_t kMaxThumbnailBytes = 64000;
constexpr char kComment[] = "QEL JpegLibrary";

using SCAN = QELBHJPEGINFO::SCANINFO;

constexpr SCAN kSequential[] = {{0, 63, 0, 0, -1}};
constexpr SCAN kSpectral[] = {{0, 0, 0, 0, -1}, {1, 2, 0, 0, 0}, {3, 5, 0, 0, 0}, {1, 63, 0, 0, 2},
                              {1, 63, 0, 0, 1}, {6, 9, 0, 0, 0}, {10, 63, 0, 0, 0}};
constexpr SCAN kSuccessive[] = {{0, 0, 0, 1, -1}, {1, 5, 0, 2, 0},  {1, 63, 0, 1, 2}, {1, 63, 0, 1, 1},
                                {6, 63, 0, 2, 0}, {1, 63, 2, 1, 0}, {0, 0, 1, 0, -1}, {1, 63, 1, 0, 2},
                                {1, 63, 1, 0, 1}, {1, 63, 1, 0, 0}};

bool KnownFormat(int32_t f) {
    switch (f) {
    case QelBHJPEGEncoder::FORMAT_AS_SOURCE:
    case QelBHJPEGEncoder::FORMAT_420:
    case QelBHJPEGEncoder::FORMAT_422:
    case QelBHJPEGEncoder::FORMAT_444:
    case QelBHJPEGEncoder::FORMAT_EXIF_422:
    case QelBHJPEGEncoder::FORMAT_BARE_422:
    case QelBHJPEGEncoder::FORMAT_EXIF_420:
    case QelBHJPEGEncoder::FORMAT_EXIF_444:
        return true;
    default:
        return false;
    }
}

int32_t ValueCount(const QELBHJHUFFMANTABLE& t) {
    int32_t n = 0;
    for (int32_t i = 0; i < 16; ++i) n += t.bits[i];
    return std::min(n, 256);
}

// Entry of a table capped for the precision, 0 made 1 (caps compare unsigned).
int16_t CapEntry(int64_t v, int32_t precision) {
    const uint32_t cap = precision == 8 ? 255u : 32767u;
    uint32_t u = uint32_t(v);
    if (u > cap) u = cap;
    return int16_t(u == 0 ? 1 : u);
}

}  // namespace

QelBHJPEGEncoder::QelBHJPEGEncoder(QelBHJImageReader& source) : m_pImageReader(&source) {
    std::memset(&m_Info, 0, sizeof(m_Info));
}

QelBHJPEGEncoder::~QelBHJPEGEncoder() { DropContainer(); }

void QelBHJPEGEncoder::DropContainer() {
    if (m_bOwnAppContainer) delete m_pAppContainer;
    m_pAppContainer = nullptr;
    m_bOwnAppContainer = false;
}

bool QelBHJPEGEncoder::SetQuality(const QELBHJQUALITY& q, QELBHJPEGINFO& info) {
    QELBHJIMAGEINFO& img = info.image;
    if (q.kind == QELBHJQUALITY::kKindQuality) {
        const int32_t v = q.quality;
        const int64_t scale = v <= 0 ? 5000 : v < 50 ? 5000 / v : v <= 100 ? 200 - 2 * v : 0;
        for (int32_t t = 0; t < info.quantTableCount && t < 4; ++t)
            for (int32_t e = 0; e < 64; ++e) {
                int64_t x = (int64_t(img.quantTables[t][e]) * scale + 50) / 100;
                if (e == 0 && uint64_t(x) > 64) x = 64;
                info.quantizeTables[t].value[e] = CapEntry(x, img.precision);
            }
        return true;
    }
    if (q.kind != QELBHJQUALITY::kKindTables || q.componentCount != img.componentCount ||
        q.colourSpace != img.colourSpace || q.tableCount < 1 || q.tableCount > 4)
        return false;
    img.precision = q.precision;
    info.quantTableCount = q.tableCount;
    for (int32_t t = 0; t < q.tableCount; ++t) {
        if (t < img.componentCount) img.components[t].quantTable = q.componentTable[t] & 3;
        for (int32_t e = 0; e < 64; ++e) info.quantizeTables[t].value[e] = CapEntry(q.tables[t].value[e], img.precision);
    }
    return true;
}

int32_t QelBHJPEGEncoder::InitParameters(int32_t restartRows) {
    QELBHJIMAGEINFO& img = m_Info.image;
    QELBHJPEGINFO::MCUINFO& m = m_Info.mcuInfo;
    std::memset(&m, 0, sizeof(m));
    int32_t qmax = 0, dmax = 0;
    m.maxH = m.maxV = 1;
    for (int32_t i = 0; i < img.componentCount; ++i) {
        qmax = std::max(qmax, img.components[i].quantTable);
        dmax = std::max(dmax, img.components[i].dcTable);
        m.maxH = std::max(m.maxH, img.components[i].hRatio);
        m.maxV = std::max(m.maxV, img.components[i].vRatio);
    }
    m_Info.quantTableCount = qmax + 1;
    m_Info.dcTableCount = dmax + 1;
    for (int32_t i = 0; i < img.componentCount; ++i) {
        m.h[i] = m.maxH / img.components[i].hRatio;
        m.v[i] = m.maxV / img.components[i].vRatio;
        m.blocks[i] = m.h[i] * m.v[i];
        m.blocksPerMcu += m.blocks[i];
    }
    m.mcusPerRow = img.width > 0 ? (img.width - 1) / (8 * m.maxH) + 1 : 0;
    m.mcuRows = img.height > 0 ? (img.height - 1) / (8 * m.maxV) + 1 : 0;
    m_Info.restartInterval = restartRows * m.mcusPerRow;
    return m_Info.restartInterval;
}

bool QelBHJPEGEncoder::MakeScanRecord(int32_t scanType) {
    switch (scanType) {
    case 1:
        SetScanInfo(kSequential, 1);
        m_Info.scanCount = 1;
        return true;
    case 2:
        SetScanInfo(kSpectral, 7);
        m_Info.scanCount = 7;
        return true;
    case 4:
        SetScanInfo(kSuccessive, 10);
        m_Info.scanCount = 10;
        return true;
    default:
        return false;
    }
}

void QelBHJPEGEncoder::SetScanInfo(const SCAN* scans, int32_t count) {
    for (int32_t i = 0; i < count && i < 256; ++i) m_Info.scans[i] = scans[i];
}

void QelBHJPEGEncoder::MakeSingleCompMCUInfo(QELBHJPEGINFO::MCUINFO* info, int32_t c) const {
    const QELBHJPEGINFO::MCUINFO& m = m_Info.mcuInfo;
    std::memset(info, 0, sizeof(*info));
    info->blocksPerMcu = 1;
    info->maxH = info->maxV = 1;
    info->blocks[c] = info->h[c] = info->v[c] = 1;
    const int64_t w = (int64_t(m_Info.image.width) * m.h[c] + m.maxH - 1) / m.maxH;
    const int64_t h = (int64_t(m_Info.image.height) * m.v[c] + m.maxV - 1) / m.maxV;
    info->mcusPerRow = int32_t((w + 7) / 8);
    info->mcuRows = int32_t((h + 7) / 8);
}

void QelBHJPEGEncoder::ScanLayout(int32_t scan, QELBHJPEGINFO::MCUINFO* layout) const {
    const int32_t c = m_Info.scans[scan].components;
    if (c < 0)
        *layout = m_Info.mcuInfo;
    else
        MakeSingleCompMCUInfo(layout, c);
}

void QelBHJPEGEncoder::SetHuffman(QELBHJHUFFMANTABLE* table, const int32_t* counts, const uint8_t* values) {
    int32_t n = 0;
    for (int32_t i = 0; i < 16; ++i) {
        table->bits[i] = counts[i];
        n += counts[i] > 0 ? counts[i] : 0;
    }
    std::memcpy(table->huffval, values, size_t(std::min(n, 256)));
}

bool QelBHJPEGEncoder::SetAppData(int32_t n, const void* data, int32_t length, QelZBuffer<uint8_t>* prefix) {
    if (!m_pAppContainer) {
        m_pAppContainer = new (std::nothrow) QelZJpegAppContainer();
        if (!m_pAppContainer) return false;
        m_bOwnAppContainer = true;
    }
    m_pAppContainer->SetAppData(n, data, length, prefix);
    return true;
}

bool QelBHJPEGEncoder::Compress(const QELBHJQUALITY& quality, int32_t scanType, bool writeNow, int32_t restartRows,
                                JPEG_FORMAT format, QelZTiffExif* exif, const QelZBuffer<uint8_t>* thumbnail,
                                bool centredChroma, bool standardTables) {
    if (!exif)
        return Compress2(quality, scanType, writeNow, restartRows, format, nullptr, thumbnail, centredChroma,
                         standardTables);
    QelZJpegAppContainer apps;
    apps.SetApp1From(exif);
    const bool ok = Compress2(quality, scanType, false, restartRows, format, &apps, thumbnail, centredChroma,
                              standardTables);
    // The container lives only for this call: write now or never.
    const bool result = ok && writeNow ? WriteJPEGImage() : ok;
    if (m_pAppContainer == &apps) m_pAppContainer = nullptr;
    return result;
}

bool QelBHJPEGEncoder::Compress2(const QELBHJQUALITY& quality, int32_t scanType, bool writeNow, int32_t restartRows,
                                 JPEG_FORMAT format, QelZJpegAppContainer* apps, const QelZBuffer<uint8_t>* thumbnail,
                                 bool centredChroma, bool standardTables) {
    m_bContinue = true;
    if (thumbnail && thumbnail->GetCount() > kMaxThumbnailBytes) {
        m_Status = kStatusThumbnailTooLarge;
        return false;
    }
    // A format outside the table is refused before any ratio (a divisor) is set.
    if (!KnownFormat(format) || restartRows < 0 || restartRows > 65535) {
        m_Status = kStatusBadArgument;
        return false;
    }
    m_Format = format;
    m_bExif = false;
    m_bStdHuffman = standardTables;
    DropContainer();
    m_pAppContainer = apps;
    m_pThumbnail = thumbnail && thumbnail->GetCount() > 0 ? thumbnail : nullptr;
    m_pCoefReader.reset();

    std::memset(&m_Info, 0, sizeof(m_Info));
    m_pImageReader->GetImageInfo(&m_Info.image);
    QELBHJIMAGEINFO& img = m_Info.image;
    if (img.componentCount < 1 || img.componentCount > 4 || img.width < 1 || img.height < 1 || img.width > 65535 ||
        img.height > 65535) {
        m_Status = kStatusBadArgument;
        return false;
    }
    if (format != FORMAT_AS_SOURCE && img.colourSpace == kQelBHColourYCbCr && img.componentCount == 3) {
        int32_t r[2] = {1, 1};
        if (format == FORMAT_420 || format == FORMAT_EXIF_420) r[0] = r[1] = 2;
        if (format == FORMAT_422 || format == FORMAT_EXIF_422 || format == FORMAT_BARE_422) r[0] = 2;
        img.components[0].hRatio = img.components[0].vRatio = 1;
        for (int32_t i = 1; i < 3; ++i) {
            img.components[i].hRatio = r[0];
            img.components[i].vRatio = r[1];
        }
        m_bExif = format == FORMAT_EXIF_422 || format == FORMAT_EXIF_420 || format == FORMAT_EXIF_444;
    }
    for (int32_t i = 0; i < img.componentCount; ++i) {
        const QELBHJIMAGEINFO::COMPINFO& c = img.components[i];
        if (c.hRatio < 1 || c.hRatio > 4 || c.vRatio < 1 || c.vRatio > 4 || c.dcTable < 0 || c.dcTable > 3 ||
            c.acTable < 0 || c.acTable > 3 || c.quantTable < 0 || c.quantTable > 3) {
            m_Status = kStatusNoCoefficients;
            return false;
        }
    }
    if (m_bExif && !apps) {
        QelZTiffExif empty;
        std::unique_ptr<QelZTiffExif> exif(empty.DupForJPEG(
            img.width, img.height, img.xDensity, img.yDensity, 1, 1, m_pThumbnail, 1, 1,
            QelZTiffExifTypeDefine::COLORSPACE_sRGB, QelZTiffExifTypeDefine::YCBCRPOSITIONING_CENTERED, 544, nullptr));
        m_pAppContainer = new QelZJpegAppContainer();
        m_bOwnAppContainer = true;
        if (exif) m_pAppContainer->SetApp1From(exif.get());
    }
    // The scan script must name only components the frame has.
    if (!MakeScanRecord(scanType)) {
        m_Status = kStatusBadArgument;
        return false;
    }
    for (int32_t s = 0; s < m_Info.scanCount; ++s)
        if (m_Info.scans[s].components >= img.componentCount ||
            (scanType != 1 && img.componentCount != 3)) {
            m_Status = kStatusBadArgument;
            return false;
        }
    // The bare form has no DRI segment, so restart markers would make its stream unreadable.
    InitParameters(format == FORMAT_BARE_422 && !m_bExif ? 0 : restartRows);
    if (m_Info.restartInterval > 65535) {
        m_Status = kStatusBadArgument;
        return false;
    }
    if (!SetQuality(quality)) {
        m_Status = kStatusBadQuality;
        return false;
    }
    // The single DQT segment of the Exif and bare forms holds 8-bit entries only.
    if (!IsJfif())
        for (int32_t t = 0; t < m_Info.quantTableCount; ++t)
            for (int32_t e = 0; e < 64; ++e)
                if (m_Info.quantizeTables[t].value[e] > 255) {
                    m_Status = kStatusBadQuality;
                    return false;
                }

    m_ProgressTotal = 0;
    for (int32_t s = 0; s < m_Info.scanCount; ++s) {
        QELBHJPEGINFO::MCUINFO layout;
        ScanLayout(s, &layout);
        m_ProgressTotal += int64_t(layout.mcusPerRow) * layout.mcuRows;
    }
    m_ProgressCount = 0;
    m_ProgressLast = 0;
    m_ProgressStep = std::max<int64_t>(1, m_ProgressTotal / 100);

    ResetProgress();
    try {
        m_pCoefReader = std::make_unique<QelBHJCoefReadBuffer>(&m_Info, *m_pImageReader, this,
                                                               centredChroma ? 1 : 2, false);
    } catch (const QelBHError&) {
        m_pCoefReader.reset();
    } catch (const std::bad_alloc&) {
        m_pCoefReader.reset();
    }
    if (m_pCoefReader && !m_pCoefReader->m_bReady) {
        m_pCoefReader.reset();
        if (!m_bLastAnswer) {
            m_bContinue = false;
            m_Status = kStatusCancelled;
            return false;
        }
    }
    if (!m_pCoefReader) {
        m_Status = kStatusNoCoefficients;
        return false;
    }
    return writeNow ? WriteImage(*m_pCoefReader) : true;
}

bool QelBHJPEGEncoder::WriteJPEGImage() { return m_pCoefReader ? WriteImage(*m_pCoefReader) : false; }

QELBHJPEGINFO::MARKER QelBHJPEGEncoder::FrameMarker() const {
    if (m_Info.scanCount > 0 && m_Info.scans[0].spectralEnd == 0) return QELBHJPEGINFO::SOF2;
    if (m_Info.image.precision == 8 && m_Info.dcTableCount <= 2 && m_Info.quantTableCount <= 3 && !m_bHas16BitTable)
        return QELBHJPEGINFO::SOF0;
    return QELBHJPEGINFO::SOF1;
}

bool QelBHJPEGEncoder::WriteImage(QelBHJCoefReader& source) {
    bool result = false;
    try {
        m_Buffer.SetOutput(this);
        WriteSOI();
        if (m_bExif) {
            WriteAPPx(1, 15);
        } else if (IsJfif()) {
            WriteJFIFAPP0();
            if (m_pThumbnail) WriteJFXXAPP0();
            WriteAPPx(2, 15);
            WriteCOM(kComment);
        }
        if (IsJfif() || m_bExif) WriteDRI();
        m_bHas16BitTable = WriteQuantizeTable();
        if (IsJfif()) WriteFrameHeader();
        result = WriteScans(source);
        WriteEOI();
        m_Buffer.Flush();
    } catch (const QelBHError& e) {
        if (!(e.GetKind() == QelBHError::kProblem && e.GetCode() == QelBHError::kWriteRefused)) m_Status = -1;
        return false;
    }
    if (!result && !m_bContinue) m_Status = kStatusCancelled;
    return result;
}

void QelBHJPEGEncoder::WriteDRI() {
    if (m_Info.restartInterval == 0) return;
    m_Buffer.WriteMarker(QELBHJPEGINFO::DRI);
    m_Buffer.Write2Bytes(4);
    m_Buffer.Write2Bytes(uint32_t(m_Info.restartInterval));
}

void QelBHJPEGEncoder::WriteCOM(const char* text) {
    const size_t n = std::min<size_t>(std::strlen(text), 65520);
    m_Buffer.WriteMarker(QELBHJPEGINFO::COM);
    m_Buffer.Write2Bytes(uint32_t(n + 2));
    for (size_t i = 0; i < n; ++i) m_Buffer.WriteByte(uint8_t(text[i]));
}

void QelBHJPEGEncoder::WriteJFIFAPP0() {
    static const uint8_t head[] = {'J', 'F', 'I', 'F', 0, 1, 1, 1};
    m_Buffer.WriteMarker(QELBHJPEGINFO::APP0);
    m_Buffer.Write2Bytes(16);
    for (uint8_t b : head) m_Buffer.WriteByte(b);
    m_Buffer.Write2Bytes(uint32_t(m_Info.image.xDensity));
    m_Buffer.Write2Bytes(uint32_t(m_Info.image.yDensity));
    m_Buffer.WriteByte(0);
    m_Buffer.WriteByte(0);
}

void QelBHJPEGEncoder::WriteJFXXAPP0() {
    if (!m_pThumbnail) return;
    static const uint8_t head[] = {'J', 'F', 'X', 'X', 0, 0x10};
    m_Buffer.WriteMarker(QELBHJPEGINFO::APP0);
    m_Buffer.Write2Bytes(uint32_t(m_pThumbnail->GetCount() + 8));
    for (uint8_t b : head) m_Buffer.WriteByte(b);
    for (int32_t i = 0; i < m_pThumbnail->GetCount(); ++i) m_Buffer.WriteByte((*m_pThumbnail)[i]);
}

bool QelBHJPEGEncoder::WriteAPPx(int32_t first, int32_t last) {
    if (!m_pAppContainer) return true;
    for (int32_t n = first; n <= last; ++n) {
        const int32_t count = m_pAppContainer->GetAppDataCount(n);
        for (int32_t i = 0; i < count; ++i) {
            QelZBuffer<uint8_t> payload;
            if (m_pAppContainer->GetAppData(n, &payload, i) != 0 || payload.GetCount() > 65533) continue;
            m_Buffer.WriteMarker(QELBHJPEGINFO::APP0 + n);
            m_Buffer.Write2Bytes(uint32_t(payload.GetCount() + 2));
            for (int32_t k = 0; k < payload.GetCount(); ++k) m_Buffer.WriteByte(payload[k]);
        }
    }
    return true;
}

bool QelBHJPEGEncoder::WriteQuantizeTable() {
    const auto* zz = QELBHJPEGINFO::zigzagtable;
    if (!IsJfif()) {
        m_Buffer.WriteMarker(QELBHJPEGINFO::DQT);
        m_Buffer.Write2Bytes(uint32_t(65 * m_Info.quantTableCount + 2));
        for (int32_t t = 0; t < m_Info.quantTableCount; ++t) {
            m_Buffer.WriteByte(uint32_t(t));
            for (int32_t k = 0; k < 64; ++k) m_Buffer.WriteByte(uint32_t(m_Info.quantizeTables[t].value[zz[k]]));
        }
        return false;
    }
    bool wide = false;
    for (int32_t t = 0; t < m_Info.quantTableCount; ++t) {
        const QELBHJQUANTIZETABLE& q = m_Info.quantizeTables[t];
        const bool sixteen = std::any_of(q.value, q.value + 64, [](int16_t v) { return v > 255; });
        m_Buffer.WriteMarker(QELBHJPEGINFO::DQT);
        m_Buffer.Write2Bytes(sixteen ? 131 : 67);
        m_Buffer.WriteByte(uint32_t(sixteen ? 0x10 + t : t));
        for (int32_t k = 0; k < 64; ++k) {
            if (sixteen)
                m_Buffer.Write2Bytes(uint32_t(uint16_t(q.value[zz[k]])));
            else
                m_Buffer.WriteByte(uint32_t(q.value[zz[k]]));
        }
        wide = wide || sixteen;
    }
    return wide;
}

void QelBHJPEGEncoder::WriteSOF(QELBHJPEGINFO::MARKER marker) {
    const QELBHJIMAGEINFO& img = m_Info.image;
    m_Buffer.WriteMarker(marker);
    m_Buffer.Write2Bytes(uint32_t(8 + 3 * img.componentCount));
    m_Buffer.WriteByte(uint32_t(img.precision));
    m_Buffer.Write2Bytes(uint32_t(img.height));
    m_Buffer.Write2Bytes(uint32_t(img.width));
    m_Buffer.WriteByte(uint32_t(img.componentCount));
    for (int32_t i = 0; i < img.componentCount; ++i) {
        m_Buffer.WriteByte(uint32_t(img.components[i].id));
        m_Buffer.WriteByte(uint32_t(m_Info.mcuInfo.h[i] * 16 + m_Info.mcuInfo.v[i]));
        m_Buffer.WriteByte(uint32_t(img.components[i].quantTable));
    }
}

int32_t QelBHJPEGEncoder::WriteDHT(int32_t classAndId, const QELBHJHUFFMANTABLE& table, int32_t mode) {
    const int32_t n = ValueCount(table);
    if (mode >= 2) return n;
    if (mode == 0) {
        m_Buffer.WriteMarker(QELBHJPEGINFO::DHT);
        m_Buffer.Write2Bytes(uint32_t(n + 19));
    }
    m_Buffer.WriteByte(uint32_t(classAndId));
    for (int32_t i = 0; i < 16; ++i) m_Buffer.WriteByte(uint32_t(table.bits[i]));
    for (int32_t i = 0; i < n; ++i) m_Buffer.WriteByte(table.huffval[i]);
    return n;
}

void QelBHJPEGEncoder::WriteHuffmanTable(int32_t scan, bool allDcOnly) {
    const int32_t count = std::min(m_Info.dcTableCount, 4);
    if (allDcOnly) {
        for (int32_t t = 0; t < count; ++t) WriteDHT(t, m_Info.dcTables[t], 0);
        return;
    }
    if (!IsJfif() && scan == 0) {
        int32_t values = 0;
        for (int32_t t = 0; t < count; ++t) values += ValueCount(m_Info.dcTables[t]) + ValueCount(m_Info.acTables[t]);
        m_Buffer.WriteMarker(QELBHJPEGINFO::DHT);
        m_Buffer.Write2Bytes(uint32_t(2 + 34 * count + values));
        for (int32_t t = 0; t < count; ++t) {
            WriteDHT(t, m_Info.dcTables[t], 1);
            WriteDHT(0x10 + t, m_Info.acTables[t], 1);
        }
        return;
    }
    const SCAN& s = m_Info.scans[scan];
    for (int32_t t = 0; t < count; ++t) {
        bool dc = false, ac = false;
        for (int32_t i = 0; i < m_Info.image.componentCount; ++i) {
            if (s.components >= 0 && s.components != i) continue;
            dc = dc || m_Info.image.components[i].dcTable == t;
            ac = ac || m_Info.image.components[i].acTable == t;
        }
        if (dc && s.spectralStart == 0 && s.approxHigh == 0) WriteDHT(t, m_Info.dcTables[t], 0);
        if (ac && s.spectralEnd > 0) WriteDHT(0x10 + t, m_Info.acTables[t], 0);
    }
}

void QelBHJPEGEncoder::WriteSOS(int32_t scan, bool lossless) {
    const SCAN& s = m_Info.scans[scan];
    const int32_t n = s.components >= 0 ? 1 : m_Info.image.componentCount;
    m_Buffer.WriteMarker(QELBHJPEGINFO::SOS);
    m_Buffer.Write2Bytes(uint32_t(6 + 2 * n));
    m_Buffer.WriteByte(uint32_t(n));
    for (int32_t i = 0; i < m_Info.image.componentCount; ++i) {
        if (s.components >= 0 && s.components != i) continue;
        const QELBHJIMAGEINFO::COMPINFO& c = m_Info.image.components[i];
        int32_t tables;
        if (lossless)
            tables = c.dcTable * 16;
        else if (s.spectralStart == 0)
            tables = c.dcTable * 16 + (s.spectralEnd > 0 ? c.acTable : 0);
        else
            tables = c.acTable;
        m_Buffer.WriteByte(uint32_t(c.id));
        m_Buffer.WriteByte(uint32_t(tables));
    }
    m_Buffer.WriteByte(uint32_t(s.spectralStart));
    m_Buffer.WriteByte(uint32_t(s.spectralEnd));
    m_Buffer.WriteByte(uint32_t(s.approxHigh * 16 + s.approxLow));
}

void QelBHJPEGEncoder::LoadStdHuffTable() {
    for (int32_t t = 0; t < 4; ++t) {
        // Table numbers above 1 take the chrominance tables.
        m_Info.dcTables[t] = *QelBHJStandardHuffmanTable(0, t == 0 ? 0 : 1);
        m_Info.acTables[t] = *QelBHJStandardHuffmanTable(1, t == 0 ? 0 : 1);
    }
}

bool QelBHJPEGEncoder::CountMCU() {
    ++m_ProgressCount;
    // The step can change only at the next multiple of the step size (or after the counters
    // were set anew): no division for the MCUs between.
    if (m_ProgressCount < m_ProgressNext && m_ProgressCount > m_ProgressNext - m_ProgressStep) return m_bContinue;
    const int64_t step = m_ProgressCount / m_ProgressStep;
    m_ProgressNext = (step + 1) * m_ProgressStep;
    if (step != m_ProgressLast) {
        m_ProgressLast = step;
        m_bContinue = ReportProgression(int32_t(step));
    }
    return m_bContinue;
}

bool QelBHJPEGEncoder::MakeHuffmanTable(QelBHJCoefReader& source, int32_t scan) {
    const SCAN& s = m_Info.scans[scan];
    QelBHJHuffmanCollector collectors[4];
    for (auto& c : collectors) c.Configure(s);
    QelBHJHuffmanCollector::QelBHWork work[4];
    std::memset(work, 0, sizeof(work));
    QELBHJPEGINFO::MCUINFO layout;
    ScanLayout(scan, &layout);
    source.m_pMCUInfo = &layout;
    const int32_t n = m_Info.image.componentCount;
    const int64_t mcus = int64_t(layout.mcusPerRow) * layout.mcuRows;
    const auto flush = [&] {
        for (int32_t i = 0; i < n; ++i) {
            work[i].m_LastDC = 0;
            collectors[m_Info.image.components[i].dcTable & 3].FlushEOBRUN(work[i]);
        }
    };
    QELBHJCOEFBLOCK scratch;
    for (int64_t mcu = 0; mcu < mcus; ++mcu) {
        for (int32_t i = 0; i < n; ++i) {
            if (s.components >= 0 && s.components != i) continue;
            QelBHJHuffmanCollector& col = collectors[m_Info.image.components[i].dcTable & 3];
            for (int32_t b = 0; b < layout.blocks[i]; ++b)
                col.Count(*source.GetCoef(&scratch, i, int32_t(mcu), b), work[i]);
        }
        if (m_Info.restartInterval && (mcu + 1) % m_Info.restartInterval == 0 && mcu + 1 < mcus) flush();
        if (!CountMCU()) return false;
    }
    flush();
    for (int32_t t = 0; t < m_Info.dcTableCount && t < 4; ++t) collectors[t].CreateTable(m_Info.dcTables[t], m_Info.acTables[t]);
    return true;
}

bool QelBHJPEGEncoder::WriteScans(QelBHJCoefReader& source) {
    bool result = true;
    const int32_t n = m_Info.image.componentCount;
    QelBHJHuffCTable codes[4];
    for (int32_t scan = 0; scan < m_Info.scanCount && result; ++scan) {
        const SCAN& s = m_Info.scans[scan];
        if (s.spectralEnd > 0 || s.approxHigh == 0) {
            // The standard tables hold no end-of-band run codes, which progressive AC scans use;
            // such scans get tables of their own statistics.
            const bool standard = m_bStdHuffman && s.spectralStart == 0;
            if (standard)
                LoadStdHuffTable();
            else if (!MakeHuffmanTable(source, scan))
                result = false;
            if (result) {
                for (int32_t t = 0; t < m_Info.dcTableCount && t < 4; ++t) codes[t].Expand(m_Info.dcTables[t], m_Info.acTables[t]);
                WriteHuffmanTable(scan, false);
                if (!IsJfif() && scan == 0) WriteFrameHeader();
            }
        }
        WriteSOS(scan, false);
        if (!result) break;
        QELBHJPEGINFO::MCUINFO layout;
        ScanLayout(scan, &layout);
        source.m_pMCUInfo = &layout;
        QelBHJWriteBitBuffer bits(&m_Buffer);
        QelBHJHuffmanEncoder enc[4];
        for (int32_t i = 0; i < n; ++i) enc[i].Configure(&bits, s, &codes[m_Info.image.components[i].dcTable & 3]);
        const auto endInterval = [&] {
            for (int32_t i = 0; i < n; ++i) {
                enc[i].m_LastDC = 0;
                enc[i].FlushEOBRUN();
            }
            bits.Flush();
        };
        const int64_t mcus = int64_t(layout.mcusPerRow) * layout.mcuRows;
        int32_t restarts = 0;
        QELBHJCOEFBLOCK scratch;
        // A filled store is read directly, without a call and a lock per block.
        QelBHJCoefReadBuffer* const store = dynamic_cast<QelBHJCoefReadBuffer*>(&source);
        // Block b of an MCU lies at (column, row) offsets b mod h, b div h within it.
        int32_t offX[4][QelBHJCoefReader::MAX_BLOCK_IN_MCU], offY[4][QelBHJCoefReader::MAX_BLOCK_IN_MCU];
        for (int32_t i = 0; i < n; ++i)
            for (int32_t b = 0; b < layout.blocks[i] && b < QelBHJCoefReader::MAX_BLOCK_IN_MCU; ++b) {
                offX[i][b] = b % layout.h[i];
                offY[i][b] = b / layout.h[i];
            }
        constexpr int32_t kMaxMcuBlocks = 64;
        const bool sequential = store && s.spectralStart == 0 && s.spectralEnd == 63;
        int64_t mcu = 0;
        int32_t sinceRestart = 0;
        for (int32_t my = 0; my < layout.mcuRows && result; ++my)
            for (int32_t mx = 0; mx < layout.mcusPerRow; ++mx, ++mcu) {
                // A sequential scan over a filled store codes the MCU's blocks in one go.
                bool done = false;
                if (sequential) {
                    const QELBHJCOEFBLOCK* blocks[kMaxMcuBlocks];
                    QelBHJHuffmanEncoder* coders[kMaxMcuBlocks];
                    int32_t count = 0;
                    bool stored = true;
                    for (int32_t i = 0; i < n && stored; ++i) {
                        if (s.components >= 0 && s.components != i) continue;
                        for (int32_t b = 0; b < layout.blocks[i] && stored; ++b) {
                            const QELBHJCOEFBLOCK* p =
                                b < QelBHJCoefReader::MAX_BLOCK_IN_MCU && count < kMaxMcuBlocks
                                    ? store->StoredBlock(i, mx * layout.h[i] + offX[i][b], my * layout.v[i] + offY[i][b])
                                    : nullptr;
                            stored = p != nullptr;
                            blocks[count] = p;
                            coders[count++] = &enc[i];
                        }
                    }
                    if (stored) {
                        QelBHJHuffmanEncoder::EncodeSequentialBlocks(coders, blocks, count);
                        done = true;
                    }
                }
                for (int32_t i = 0; i < n && !done; ++i) {
                    if (s.components >= 0 && s.components != i) continue;
                    for (int32_t b = 0; b < layout.blocks[i]; ++b) {
                        const QELBHJCOEFBLOCK* p = nullptr;
                        if (store && b < QelBHJCoefReader::MAX_BLOCK_IN_MCU)
                            p = store->StoredBlock(i, mx * layout.h[i] + offX[i][b], my * layout.v[i] + offY[i][b]);
                        enc[i].Encode(p ? *p : *source.GetCoef(&scratch, i, int32_t(mcu), b));
                    }
                }
                if (m_Info.restartInterval && ++sinceRestart == m_Info.restartInterval && mcu + 1 < mcus) {
                    sinceRestart = 0;
                    endInterval();
                    m_Buffer.WriteMarker(QELBHJPEGINFO::RST0 + (restarts++ & 7));
                }
                if (!CountMCU()) {
                    result = false;
                    break;
                }
            }
        endInterval();
    }
    return result;
}

bool QelBHJPEGEncoder::WriteDecodedImage(QelBHJImageWriter& writer) {
    if (!m_pCoefReader) return false;
    try {
        const QELBHJPEGINFO::MCUINFO& m = m_Info.mcuInfo;
        QelBHJCoefWriter out(&m_Info, &writer);
        const int32_t n = m_Info.image.componentCount;
        for (int32_t i = 0; i < n; ++i) out.SetQuantizeTable(i, m_Info.quantizeTables[m_Info.image.components[i].quantTable & 3]);
        writer.SetMCUInfo(m.mcusPerRow, m.mcuRows, m.maxH, m.maxV);
        m_pCoefReader->m_pMCUInfo = &m;
        QELBHJCOEFBLOCK blocks[40];
        QELBHJCOEFBLOCK* slots[40];
        for (int32_t k = 0; k < 40; ++k) slots[k] = &blocks[k];
        const int64_t mcus = int64_t(m.mcusPerRow) * m.mcuRows;
        for (int64_t mcu = 0; mcu < mcus; ++mcu) {
            out.PrepareMCU(&m, int32_t(mcu), slots);
            // Slot order: component by component, within a component row by row.
            int32_t k = 0;
            for (int32_t i = 0; i < n; ++i)
                for (int32_t b = 0; b < m.blocks[i] && k < 40; ++b, ++k) {
                    QELBHJCOEFBLOCK scratch;
                    *slots[k] = *m_pCoefReader->GetCoef(&scratch, i, int32_t(mcu), b);
                }
            out.StoreMCU(&m, int32_t(mcu), slots);
        }
        out.Flush(nullptr);
    } catch (const QelBHError&) {
        m_Status = -1;
        return false;
    }
    return true;
}
