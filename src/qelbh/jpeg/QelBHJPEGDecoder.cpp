#include "qelbh/jpeg/QelBHJPEGDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "qelbh/jpeg/QelBHJYCbCr422Decoder.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/runtime/QelZProgress.h"

namespace {

using M = QELBHJPEGINFO;

[[noreturn]] void Err(int32_t code) { QelBHError::Throw(QelBHJXERR(code)); }
[[noreturn]] void Problem(int32_t code) { QelBHError::Throw(QelBHJXPROBLEM(code)); }

inline bool IsRST(uint32_t m) noexcept { return m >= M::RST0 && m <= M::RST7; }

// Markers that stand alone, without a length field.
inline bool HasNoSegment(uint32_t m) noexcept { return IsRST(m) || m == M::SOI || m == M::EOI || m == 0x01; }

// Frame headers of coding processes this decoder does not decode (extended sequential,
// lossless, hierarchical and arithmetic ones).
inline bool IsOtherFrame(uint32_t m) noexcept {
    return m == M::SOF1 || m == M::SOF3 || (m >= M::SOF5 && m <= M::SOF7) || (m >= M::SOF9 && m <= M::SOF11) ||
           (m >= M::SOF13 && m <= M::SOF15);
}

// At most this many blocks in one MCU (the block list of a scan).
constexpr int32_t kMaxMcuBlocks = 10;

bool IsCode(const QelBHError& e, int32_t kind, int32_t code) { return e.m_Kind == kind && e.m_Code == code; }

}  // namespace

std::atomic<int64_t> QelBHJPEGDecoder::ms_WholeImageLimit{QelBHJPEGDecoder::kDefaultWholeImageLimit};

void QelBHJPEGDecoder::SetWholeImageLimit(int64_t pixels) noexcept {
    ms_WholeImageLimit.store(pixels > 0 ? pixels : kDefaultWholeImageLimit);
}

QelBHJPEGDecoder::QelBHJPEGDecoder()
    : QelBHJReadBuffer(nullptr, false),
      m_LastPercent(-1),
      m_ProgressUnits(0),
      m_DCOnly(false),
      m_Info{},
      m_ACTables(nullptr),
      m_DCTables(nullptr),
      m_pReadBuffer(nullptr),
      m_pCoefWriter(nullptr),
      m_ResumeRow(0),
      m_bSuspended(false),
      m_Scan{},
      m_RestartStep(0),
      m_pWriter(nullptr),
      m_LinesRead(0),
      m_pBitBuffer(nullptr),
      m_TotalMCU(0),
      m_NextRestartMCU(0),
      m_RestartCount(0),
      m_RestartBase(0),
      m_State(0),
      m_FrameKind(0xC0),
      m_Scale(1),
      m_bSmoothUpsampling(false),
      m_RemainBytes(0),
      m_bRelativeSelectors(false),
      m_bAdobe(false),
      m_AdobeTransform(0),
      m_bKeepAPP(false),
      m_bCancelled(false),
      m_LineDecoder(nullptr),
      m_SOFMarker(0),
      m_bFrameRead(false),
      m_bJFIFRead(false),
      m_bExifRead(false),
      m_ScansDone(0),
      m_DCSeen(0),
      m_NextMCU(0),
      m_HeldRow(0),
      m_ScanLayout{},
      m_WholeImageLimit(ms_WholeImageLimit.load()),
      m_bScanHeaderRead(false),
      m_pDecodeWriter(nullptr) {}

QelBHJPEGDecoder::~QelBHJPEGDecoder() {
    delete m_LineDecoder;
    delete m_pBitBuffer;
    delete m_pCoefWriter;
    delete m_pReadBuffer;
    delete[] m_ACTables;
    delete[] m_DCTables;
}

// ---------------------------------------------------------------------------------------------
// Virtual hooks

bool QelBHJPEGDecoder::ReportProgression(int32_t) { return true; }

int32_t QelBHJPEGDecoder::GetBufferRemainBytes(bool refresh) {
    if (refresh) m_RemainBytes = m_pReadBuffer ? m_pReadBuffer->Available() : 0;
    return m_RemainBytes;
}

int32_t QelBHJPEGDecoder::GetDataLengthOnReadBuffer() { return m_pReadBuffer ? m_pReadBuffer->Available() : -1; }

void QelBHJPEGDecoder::CheckWholeImage(const QELBHJPEGINFO* info) const {
    const int64_t pixels = int64_t(info->image.width) * int64_t(info->image.height);
    if (pixels > m_WholeImageLimit) Err(QelBHError::kNoMemory);
}

QelBHJCoefWriterBase* QelBHJPEGDecoder::CreateWriteBuffer(QELBHJPEGINFO::MARKER marker, QELBHJPEGINFO* info,
                                                          QelBHJImageWriter* writer, bool dcOnly) {
    if (marker != M::SOF0 && marker != M::SOF2) return nullptr;
    QELBHJIMAGEINFO& image = info->image;
    if (dcOnly) {
        image.outputWidth = info->mcuInfo.mcusPerRow * info->mcuInfo.maxH;
        image.outputHeight = info->mcuInfo.mcuRows * info->mcuInfo.maxV;
    } else {
        image.outputWidth = image.width;
        image.outputHeight = image.height;
    }
    if (dcOnly || marker == M::SOF2) CheckWholeImage(info);
    if (dcOnly) return new QelBHJCoefWriteShrinkBuffer(info, writer);
    if (marker == M::SOF0) return new QelBHJCoefWriteLineBuffer(info, writer);
    return new QelBHJCoefWriteBuffer(info, writer);
}

// ---------------------------------------------------------------------------------------------
// Starting a decode

void QelBHJPEGDecoder::NewChildBuffer() {
    delete m_pBitBuffer;
    m_pBitBuffer = nullptr;
    delete m_pReadBuffer;
    m_pReadBuffer = nullptr;
    m_pReadBuffer = new QelBHJReadBuffer(this, false);
}

void QelBHJPEGDecoder::StartDecode(bool dcOnly) {
    // The fast-path decoder reads the child buffer that is replaced below.
    delete m_LineDecoder;
    m_LineDecoder = nullptr;
    m_LastPercent = -1;
    m_ProgressUnits = 0;
    m_State = 1;
    m_DCOnly = dcOnly;
    m_bCancelled = false;
    if (!m_DCTables) m_DCTables = new (std::nothrow) QelBHJHuffDTable[4];
    if (!m_ACTables) m_ACTables = new (std::nothrow) QelBHJHuffDTable[4];
    if (!m_DCTables || !m_ACTables) Err(QelBHError::kNoMemory);
    QELBHJIMAGEINFO& image = m_Info.image;
    image.xDensity = image.yDensity = 96;
    image.colourSpace = kQelBHColourUnknown;
    m_Info.quantTableCount = m_Info.dcTableCount = m_Info.acTableCount = 0;
    m_Info.restartInterval = 0;
    // The previous frame's writer may refer to an image writer that is gone.
    delete m_pCoefWriter;
    m_pCoefWriter = nullptr;
    m_bSuspended = false;
    m_bFrameRead = m_bJFIFRead = m_bExifRead = false;
    m_bAdobe = false;
    m_ScansDone = 0;
    m_DCSeen = 0;
    m_SOFMarker = 0;
    m_bScanHeaderRead = false;
    m_WholeImageLimit = ms_WholeImageLimit.load();
    NewChildBuffer();
}

bool QelBHJPEGDecoder::ScanSOI() {
    try {
        bool ff = false;
        for (int32_t i = 0; i < 1024; ++i) {
            const int32_t b = m_pReadBuffer->ReadByteP();
            if (ff && b == 0xD8) return true;
            ff = b == 0xFF;
        }
        return false;
    } catch (const QelBHError& e) {
        if (IsCode(e, QelBHError::kProblem, QelBHError::kEndOfData) ||
            IsCode(e, QelBHError::kProblem, QelBHError::kNoMarker))
            m_State = 4;
        return false;
    }
}

void QelBHJPEGDecoder::Progress(int32_t units) {
    m_ProgressUnits += units;
    int32_t percent = m_ProgressUnits >> 8;
    if (percent > 100) percent = 100;
    if (percent != m_LastPercent) {
        if (!ReportProgression(percent)) Err(QelBHError::kCancelled);
        m_LastPercent = percent;
    }
}

// ---------------------------------------------------------------------------------------------
// Segment readers

void QelBHJPEGDecoder::ReadSOF() {
    QelBHJReadMarker seg(m_pReadBuffer);
    QELBHJIMAGEINFO& image = m_Info.image;
    const int32_t precision = seg.ReadByte();
    const int32_t height = seg.Read2Bytes();
    const int32_t width = seg.Read2Bytes();
    const int32_t n = seg.ReadByte();
    if (n < 1 || n > 4) Err(QelBHError::kUnsupported);
    const bool dct = m_SOFMarker == M::SOF0 || m_SOFMarker == M::SOF1 || m_SOFMarker == M::SOF2;
    if (dct && precision != 8) Err(QelBHError::kUnsupported);
    if (width == 0 || height == 0) Err(QelBHError::kUnsupported);
    QELBHJIMAGEINFO::COMPINFO comps[4] = {};
    int32_t h[4] = {}, v[4] = {};
    int32_t maxH = 1, maxV = 1, blocks = 0, quantCount = m_Info.quantTableCount;
    for (int32_t i = 0; i < n; ++i) {
        comps[i].id = seg.ReadByte();
        const int32_t sampling = seg.ReadByte();
        h[i] = sampling >> 4;
        v[i] = sampling & 15;
        if (h[i] < 1 || h[i] > 4 || v[i] < 1 || v[i] > 4) Err(QelBHError::kUnsupported);
        comps[i].quantTable = seg.ReadByte();
        quantCount = std::max(quantCount, comps[i].quantTable + 1);
        maxH = std::max(maxH, h[i]);
        maxV = std::max(maxV, v[i]);
        blocks += h[i] * v[i];
    }
    if (quantCount > 3) Err(QelBHError::kUnsupported);
    if (m_FrameKind != 195 && blocks > kMaxMcuBlocks) Err(QelBHError::kUnsupported);

    image.precision = precision;
    image.width = width;
    image.height = height;
    image.componentCount = n;
    m_Info.quantTableCount = quantCount;
    M::MCUINFO& f = m_Info.mcuInfo;
    f.maxH = maxH;
    f.maxV = maxV;
    f.blocksPerMcu = blocks;
    for (int32_t i = 0; i < 4; ++i) {
        image.components[i] = comps[i];
        f.h[i] = h[i];
        f.v[i] = v[i];
        f.blocks[i] = h[i] * v[i];
        image.components[i].hRatio = i < n ? maxH / h[i] : 0;
        image.components[i].vRatio = i < n ? maxV / v[i] : 0;
    }
    if (m_FrameKind == 192 || m_FrameKind == 194) {
        f.mcusPerRow = (width - 1) / (8 * maxH) + 1;
        f.mcuRows = (height - 1) / (8 * maxV) + 1;
    } else if (m_FrameKind == 195) {
        f.mcusPerRow = (width + maxH - 1) / maxH;
        f.mcuRows = (height + maxV - 1) / maxV;
    }

    int32_t space = kQelBHColourUnknown;
    if (m_bAdobe) {
        if (m_AdobeTransform == 0)
            space = n == 3 ? kQelBHColourRGB : n == 4 ? kQelBHColourCMYK : n == 1 ? kQelBHColourGrey : space;
        else if (m_AdobeTransform == 1 && n == 3)
            space = kQelBHColourYCbCr;
        else if (m_AdobeTransform == 2 && n == 4)
            space = kQelBHColourYCCK;
    } else if (n == 3) {
        const int32_t a = comps[0].id, b = comps[1].id, c = comps[2].id;
        if ((a == 1 && b == 2 && c == 3) || (a == 0 && b == 1 && c == 2))
            space = kQelBHColourYCbCr;
        else if (a == 'R' && b == 'G' && c == 'B')
            space = kQelBHColourRGB;
    } else if (n == 4) {
        space = kQelBHColourCMYK;
    } else if (n == 1) {
        space = kQelBHColourGrey;
    }
    image.colourSpace = space;
}

void QelBHJPEGDecoder::ReadDQT() {
    QelBHJReadMarker seg(m_pReadBuffer);
    while (seg.Remaining() > 0) {
        const int32_t pq = seg.ReadByte();
        const int32_t t = pq & 15, precision = pq >> 4;
        if (t > 3) Err(QelBHError::kBadTableNumber);
        if (precision > 1) Err(QelBHError::kBadTableClass);
        int16_t values[64];
        for (int32_t k = 0; k < 64; ++k)
            values[M::zigzagtable[k]] = int16_t(precision ? seg.Read2Bytes() : seg.ReadByte());
        std::memcpy(m_Info.quantizeTables[t].value, values, sizeof values);
        m_Info.quantTableCount = std::max(m_Info.quantTableCount, t);
    }
}

void QelBHJPEGDecoder::ReadDHT() {
    QelBHJReadMarker seg(m_pReadBuffer);
    while (seg.Remaining() > 0) {
        const int32_t tc = seg.ReadByte();
        const int32_t cls = tc >> 4, t = tc & 15;
        if (cls > 1) Err(QelBHError::kBadTableClass);
        if (t > 3) Err(QelBHError::kBadTableNumber);
        QELBHJHUFFMANTABLE table{};
        int32_t total = 0;
        for (int32_t i = 0; i < 16; ++i) total += table.bits[i] = seg.ReadByte();
        if (total > 256) Err(QelBHError::kBadSegment);
        seg.ReadNBytes(table.huffval, total);
        QelBHJHuffDTable& decoding = cls ? m_ACTables[t] : m_DCTables[t];
        if (!decoding.Expand(table)) Err(QelBHError::kBadSegment);
        (cls ? m_Info.acTables : m_Info.dcTables)[t] = table;
        int32_t& count = cls ? m_Info.acTableCount : m_Info.dcTableCount;
        count = std::max(count, t + 1);
    }
}

void QelBHJPEGDecoder::ReadDRI() {
    QelBHJReadMarker seg(m_pReadBuffer);
    m_Info.restartInterval = seg.Read2Bytes();
}

void QelBHJPEGDecoder::ReadSOS(QELBHJPEGINFO::SCANINFO* scan) {
    QelBHJReadMarker seg(m_pReadBuffer);
    const int32_t ns = seg.ReadByte();
    scan->components = 0;
    int32_t first = 0;
    for (int32_t i = 0; i < ns; ++i) {
        const int32_t selector = seg.ReadByte();
        if (i == 0) first = selector;
        const int32_t key = m_bRelativeSelectors ? (i == 0 ? 0 : selector - first) : selector;
        int32_t c = -1;
        for (int32_t j = 0; j < m_Info.image.componentCount && j < 4; ++j)
            if (m_Info.image.components[j].id == key) {
                c = j;
                break;
            }
        if (c < 0) Problem(QelBHError::kUnknownComponent);
        scan->components |= 1 << c;
        const int32_t tables = seg.ReadByte();
        QELBHJIMAGEINFO::COMPINFO& comp = m_Info.image.components[c];
        comp.dcTable = tables >> 4;
        comp.acTable = tables & 15;
        if ((m_Info.dcTableCount && comp.dcTable >= m_Info.dcTableCount) ||
            (m_Info.acTableCount && comp.acTable >= m_Info.acTableCount))
            Problem(QelBHError::kUndefinedTable);
    }
    scan->spectralStart = seg.ReadByte();
    scan->spectralEnd = seg.ReadByte();
    const int32_t a = seg.ReadByte();
    scan->approxHigh = a >> 4;
    scan->approxLow = a & 15;
}

bool QelBHJPEGDecoder::ReadAPPData(const QelBHJReadMarker& segment, int32_t appNumber) {
    if (!m_bKeepAPP) return true;
    const int32_t length = int32_t(segment.m_End - segment.m_Cur);
    if (length <= 0) return false;
    if (!m_AppContainer.Get()) {
        QelZJpegAppContainer* container = new (std::nothrow) QelZJpegAppContainer();
        if (!container) return false;
        m_AppContainer = container;
    }
    return m_AppContainer->SetAppData(appNumber, segment.m_Cur, length, nullptr) == 0;
}

void QelBHJPEGDecoder::ReadAPP14() {
    QelBHJReadMarker seg(m_pReadBuffer);
    ReadAPPData(seg, 14);
    if (seg.Remaining() >= 12 && std::memcmp(seg.m_Cur, "Adobe", 5) == 0) {
        m_AdobeTransform = seg.m_Cur[11];
        m_bAdobe = true;
    }
}

bool QelBHJPEGDecoder::ReadJFIFAPP0(QelBHJReadMarker* segment) {
    const uint8_t* p = segment->m_Cur;
    // "JFIF\0", version (2), units (1), densities (2 + 2)
    if (segment->Remaining() < 12 || std::memcmp(p, "JFIF", 5) != 0 || p[5] != 1) return false;
    const int32_t units = p[7];
    const int32_t x = (p[8] << 8) | p[9], y = (p[10] << 8) | p[11];
    if (units == 2) {
        m_Info.image.xDensity = int32_t(std::lround(x * 2.54));
        m_Info.image.yDensity = int32_t(std::lround(y * 2.54));
    } else {
        m_Info.image.xDensity = x;
        m_Info.image.yDensity = y;
    }
    return true;
}

bool QelBHJPEGDecoder::ReadExifAPP1(QelBHJReadMarker* segment) {
    if (segment->Remaining() < 6 || std::memcmp(segment->m_Cur, "Exif\0\0", 6) != 0) return false;
    QelZStorageMemBrowse stream(segment->m_Cur + 6, uint32_t(segment->Remaining() - 6));
    QelZTiffExif exif;
    exif.EnableReadMakerNote(0);
    if (exif.Read(&stream) != 0) return false;
    // A resolution that is missing (the model's -1e10) or has no positive 32-bit value keeps the
    // density held so far.
    auto take = [](double v, int32_t& density) {
        if (std::isfinite(v) && v >= 1.0 && v < 2147483648.0) density = int32_t(v);
    };
    take(exif.GetXResolution(0), m_Info.image.xDensity);
    take(exif.GetYResolution(0), m_Info.image.yDensity);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Scans

const QELBHJPEGINFO::MCUINFO* QelBHJPEGDecoder::MakeMCUInfo(QELBHJPEGINFO::SCANINFO* scan,
                                                            QELBHJPEGINFO::MCUINFO* work) {
    if (scan->spectralStart < 0) Problem(QelBHError::kBadScanComponents);
    const int32_t n = m_Info.image.componentCount;
    const int32_t all = (1 << n) - 1;
    if (scan->components == all) return &m_Info.mcuInfo;
    int32_t c = -1;
    for (int32_t i = 0; i < n; ++i)
        if (scan->components == (1 << i)) c = i;
    if (c < 0) Problem(QelBHError::kBadScanComponents);
    const QELBHJIMAGEINFO::COMPINFO& comp = m_Info.image.components[c];
    *work = M::MCUINFO{};
    work->blocksPerMcu = 1;
    work->maxH = work->maxV = 1;
    work->h[c] = work->v[c] = work->blocks[c] = 1;
    work->mcusPerRow = (m_Info.image.width - 1) / (8 * comp.hRatio) + 1;
    work->mcuRows = (m_Info.image.height - 1) / (8 * comp.vRatio) + 1;
    return work;
}

int32_t QelBHJPEGDecoder::SkipToMarker() {
    if (m_pBitBuffer) {
        m_pBitBuffer->m_Bits = 0;
        m_pBitBuffer->m_BitCount = 0;
        m_pBitBuffer->m_Marker = 0;
    }
    QelBHJReadBuffer* src = m_pReadBuffer;
    if (src->m_PendingMarker) {
        const int32_t m = src->m_PendingMarker;
        if (IsRST(uint32_t(m))) src->m_PendingMarker = 0;
        return m;
    }
    for (;;) {
        if (src->ReadByteP() != 0xFF) continue;
        int32_t c;
        while ((c = src->ReadByteP()) == 0xFF) {
        }
        if (c == 0) continue;
        if (!IsRST(uint32_t(c))) src->m_PendingMarker = uint8_t(c);
        return c;
    }
}

void QelBHJPEGDecoder::RestartAt(int32_t marker, int32_t* mcu) {
    // The interval the marker ends is the one nearest to the expected interval with that number
    // modulo 8; decoding goes on with the interval after it, predictors and runs cleared.
    const int32_t R = m_Info.restartInterval;
    int32_t delta = (marker - int32_t(M::RST0) - m_RestartCount) & 7;
    if (delta >= 6) delta -= 8;
    int64_t interval = int64_t(m_RestartCount) + delta;
    if (interval < 0) interval = m_RestartCount;
    for (QelBHJHuffmanDecoder& d : m_HuffDecoder) d.Restart();
    m_pBitBuffer->Flush();
    m_pReadBuffer->m_PendingMarker = 0;
    const int64_t next = (interval + 1) * R;
    m_RestartCount = int32_t(std::min<int64_t>(interval + 1, INT32_MAX / 2));
    *mcu = int32_t(std::min<int64_t>(next, m_TotalMCU));
    m_NextRestartMCU = int32_t(std::min<int64_t>(next + R - 1, INT32_MAX));
    m_RestartBase = int32_t(std::min<int64_t>(next, INT32_MAX));
}

void QelBHJPEGDecoder::ReadScan(bool newScan, QelZProgress* progress) {
    if (!m_pCoefWriter) Problem(QelBHError::kNoDestination);
    if (newScan && !m_bScanHeaderRead) ReadSOS(&m_Scan);
    m_bScanHeaderRead = false;
    if (m_DCOnly && m_Scan.spectralStart > 0) Problem(QelBHError::kEndOfData);
    const M::MCUINFO* layout = MakeMCUInfo(&m_Scan, &m_ScanLayout);
    const int32_t R = m_Info.restartInterval;
    const int32_t n = m_Info.image.componentCount;
    if (newScan) {
        delete m_pBitBuffer;
        m_pBitBuffer = nullptr;
        m_pBitBuffer = new QelBHJReadBitBuffer(m_pReadBuffer);
        const bool sequential = m_Scan.spectralStart == 0 && m_Scan.spectralEnd == 63 && m_Scan.approxHigh == 0 &&
                                m_Scan.approxLow == 0;
        int32_t inScan = 0;
        for (int32_t c = 0; c < n; ++c) {
            if (!(m_Scan.components & (1 << c))) continue;
            ++inScan;
            const QELBHJIMAGEINFO::COMPINFO& comp = m_Info.image.components[c];
            if ((m_Info.dcTableCount && comp.dcTable >= m_Info.dcTableCount) ||
                (m_Info.acTableCount && comp.acTable >= m_Info.acTableCount) ||
                (m_Info.quantTableCount && comp.quantTable >= m_Info.quantTableCount))
                Problem(QelBHError::kUndefinedTable);
            if (comp.dcTable > 3 || comp.acTable > 3 || comp.quantTable > 3) Problem(QelBHError::kUndefinedTable);
            const QelBHJHuffDTable* dc = &m_DCTables[comp.dcTable];
            const QelBHJHuffDTable* ac = &m_ACTables[comp.acTable];
            // Every table a scan decodes with must have been defined: the sequential rule of
            // both, and for progressive scans the one table the scan reads.
            const bool needDC = sequential || (m_Scan.spectralStart == 0 && m_Scan.approxHigh == 0);
            const bool needAC = sequential || (m_Scan.spectralStart > 0 && !m_DCOnly);
            if ((needDC && !dc->m_bDefined) || (needAC && !ac->m_bDefined) || (sequential && m_DCOnly && !ac->m_bDefined))
                Problem(QelBHError::kNoMarker);
            const QELBHJQUANTIZETABLE& q = m_Info.quantizeTables[comp.quantTable];
            if (m_Info.image.precision == 8)
                for (int16_t value : q.value)
                    if (uint16_t(value) > 255) Err(QelBHError::kUnsupported);
            m_HuffDecoder[c].Configure(m_pBitBuffer, m_Scan, dc, ac, m_DCOnly);
            m_pCoefWriter->SetQuantizeTable(c, q);
        }
        const int64_t weight = int64_t(4) * (m_Scan.spectralEnd - m_Scan.spectralStart + 1) * inScan / std::max(n, 1);
        const int64_t total = int64_t(layout->mcusPerRow) * layout->mcuRows;
        const int64_t q = R != 1 && R != 0 ? total / (R - 1) : 0;
        int64_t step = weight;
        if (R == 1)
            step = weight * 100 + 1;
        else if (q != 0)
            step = weight * 100 / q + 1;
        m_RestartStep = int32_t(std::clamp<int64_t>(step, 0, 25600));
        m_TotalMCU = int32_t(std::min<int64_t>(total, INT32_MAX));
        m_RestartCount = 0;
        m_RestartBase = R;
        m_NextRestartMCU = R - 1;
        m_ResumeRow = 0;
        m_NextMCU = 0;
        m_HeldRow = 0;
        if (progress && progress->IsCancel()) {
            m_bCancelled = true;
            return;
        }
    }
    m_bSuspended = false;

    QelBHJCoefWriterBase* const writer = m_pCoefWriter;
    const bool rowBuffer = writer->IsEveryLine();
    const int32_t perRow = layout->mcusPerRow;
    const int32_t total = m_TotalMCU;
    const int32_t blocks = std::min(layout->blocksPerMcu, kMaxMcuBlocks);
    QELBHJCOEFBLOCK* slots[40];
    QELBHJCOEFBLOCK scratch[kMaxMcuBlocks];
    int32_t counts[4] = {};
    for (int32_t c = 0; c < n; ++c) counts[c] = layout->blocks[c];
    // The decoder of each block of an MCU, for decoding an MCU's blocks in one go.
    QelBHJHuffmanDecoder* blockDecoders[40];
    int32_t mcuBlocks = 0;
    for (int32_t c = 0; c < n; ++c)
        for (int32_t b = 0; b < counts[c] && mcuBlocks < 40; ++b) blockDecoders[mcuBlocks++] = &m_HuffDecoder[c];
    // Runs of MCUs: every block decoder set for sequential blocks on the one bit reader.
    bool sequential = mcuBlocks > 0;
    for (int32_t i = 0; i < mcuBlocks; ++i)
        sequential = sequential && blockDecoders[i]->m_Decode == &QelBHJHuffmanDecoder::DecodeSequencial &&
                     blockDecoders[i]->m_pBitBuffer == blockDecoders[0]->m_pBitBuffer;
    QELBHJCOEFBLOCK* rowFirst[40];
    QELBHJCOEFBLOCK* runFirst[40];
    int32_t rowStep[40];
    int32_t mcu = m_NextMCU;
    while (mcu < total) {
        const int32_t row = mcu / perRow;
        while (m_HeldRow < row) {
            if (progress && progress->IsCancel()) {
                m_bCancelled = true;
                m_NextMCU = mcu;
                return;
            }
            if (!rowBuffer) {
                m_HeldRow = row;
                break;
            }
            writer->Flush(nullptr);
            ++m_HeldRow;
            if (writer->UseLRead()) {
                m_bSuspended = true;
                m_ResumeRow = m_HeldRow;
                m_NextMCU = mcu;
                return;
            }
        }
        // Data placed before the row held (after a restart marker that points back) is decoded
        // and dropped: that row has gone out already.
        const bool discard = rowBuffer && row < m_HeldRow;
        // The MCUs from here to the end of the row, the next restart marker or the scan's end go
        // as one run when the writer places them by column (sequential scans).
        int32_t run = 0;
        if (!discard && sequential) {
            int32_t slotCount = 0, columns = 0;
            if (writer->GetRowSlots(layout, rowFirst, rowStep, &slotCount, &columns) && slotCount == mcuBlocks) {
                const int32_t column = mcu - row * perRow;
                int32_t count = std::min(columns, perRow) - column;
                if (R != 0 && m_NextRestartMCU >= mcu) count = std::min(count, m_NextRestartMCU - mcu + 1);
                count = std::min(count, total - mcu);
                if (count >= 2) {
                    run = count;
                    for (int32_t i = 0; i < mcuBlocks; ++i) runFirst[i] = rowFirst[i] + int64_t(column) * rowStep[i];
                }
            }
        }
        if (discard) {
            std::memset(scratch, 0, sizeof scratch);
            for (int32_t i = 0; i < blocks; ++i) slots[i] = &scratch[i];
        } else if (run == 0) {
            writer->PrepareMCU(layout, mcu, slots);
        }
        int32_t marker = -1;
        try {
            int32_t done = 0;
            if (run > 0) {
                try {
                    if (!QelBHJHuffmanDecoder::DecodeSequentialRun(blockDecoders, runFirst, rowStep, mcuBlocks, run,
                                                                   &done))
                        Problem(QelBHError::kBadScanComponents);  // the decoders were checked above
                } catch (const QelBHError&) {
                    // The MCU that raised is the one handled below.
                    mcu += done;
                    run = 0;
                    writer->PrepareMCU(layout, mcu, slots);
                    throw;
                }
                mcu += run - 1;
            } else if (!QelBHJHuffmanDecoder::DecodeSequentialBlocks(blockDecoders, slots, mcuBlocks)) {
                QELBHJCOEFBLOCK** s = slots;
                for (int32_t c = 0; c < n; ++c)
                    for (int32_t b = 0; b < counts[c]; ++b) m_HuffDecoder[c].Decode(**s++);
            }
        } catch (const QelBHError& e) {
            if (e.m_Kind == QelBHError::kMarker) {
                marker = e.m_Code;
            } else if (IsCode(e, QelBHError::kProblem, QelBHError::kBadHuffmanCode) && R != 0) {
                // Damaged data: on to the next marker, which decides how decoding goes on.
                marker = SkipToMarker();
            } else {
                throw;
            }
        }
        if (marker >= 0) {
            if (!discard) writer->StoreMCU(layout, mcu, slots);
            if (!IsRST(uint32_t(marker)) || R == 0) QelBHError::Throw(QelBHJXMARKER(marker));
            Progress(m_RestartStep);
            RestartAt(marker, &mcu);
            continue;
        }
        if (R != 0 && mcu == m_NextRestartMCU && mcu != total - 1) {
            m_pBitBuffer->Flush();
            const uint32_t m = m_pReadBuffer->ReadMarker();
            if (!IsRST(m)) {
                m_pReadBuffer->m_PendingMarker = uint8_t(m);
                QelBHError::Throw(QelBHJXMARKER(int32_t(m)));
            }
            Progress(m_RestartStep);
            RestartAt(int32_t(m), &mcu);
            continue;
        }
        ++mcu;
    }
    m_NextMCU = mcu;
    ++m_ScansDone;
    if (m_Scan.spectralStart == 0 && m_Scan.approxHigh == 0) m_DCSeen = uint8_t(m_DCSeen | m_Scan.components);
}

// ---------------------------------------------------------------------------------------------
// The decoding loops

void QelBHJPEGDecoder::EndOfDecoding(bool flush) {
    if (m_pCoefWriter && flush) {
        m_pCoefWriter->Flush(nullptr);
        Progress(25600);
    }
    m_State = 2;
}

void QelBHJPEGDecoder::FlushSoFar() {
    // The data ended or lost its markers: what was decoded goes out.
    if (!m_pCoefWriter) return;
    try {
        m_pCoefWriter->Flush(nullptr);
    } catch (const QelBHError&) {
    }
}

void QelBHJPEGDecoder::SwitchToWholeImage() {
    CheckWholeImage(&m_Info);
    QelBHJCoefWriteBuffer* whole = new QelBHJCoefWriteBuffer(&m_Info, m_pDecodeWriter);
    whole->m_bSmoothUpsample = m_bSmoothUpsampling;
    delete m_pCoefWriter;
    m_pCoefWriter = whole;
}

void QelBHJPEGDecoder::AtSOS(QelZProgress* progress) {
    if (!m_pCoefWriter) Problem(QelBHError::kNoDestination);
    ReadSOS(&m_Scan);
    const int32_t all = (1 << m_Info.image.componentCount) - 1;
    if (m_DCOnly && m_ScansDone > 0 &&
        ((m_DCSeen & all) == all || m_Scan.spectralStart != 0 || m_Scan.approxHigh != 0)) {
        // DC-only decoding ends once every component's DC values are in.
        EndOfDecoding(true);
        return;
    }
    if (m_pCoefWriter->IsEveryLine()) {
        if (m_ScansDone == 0 && m_Scan.components != all) {
            SwitchToWholeImage();
        } else if (m_ScansDone > 0) {
            // The row buffer has output the frame's rows: a further scan is passed over.
            while (IsRST(uint32_t(SkipToMarker()))) {
            }
            return;
        }
    }
    m_bScanHeaderRead = true;
    ReadScan(true, progress);
}

bool QelBHJPEGDecoder::HandleMarker(uint32_t marker, QelBHJImageWriter* writer, QelZProgress* progress,
                                    bool noFinish, bool* done) {
    *done = false;
    QelBHJReadBuffer* const src = m_pReadBuffer;
    auto fail = [&]() {
        m_State = 4;
        *done = true;
        return false;
    };
    switch (marker) {
    case M::SOF0:
    case M::SOF2: {
        if (m_bFrameRead) return fail();
        m_SOFMarker = int32_t(marker);
        m_FrameKind = int32_t(marker);
        m_Info.image.frameMarker = int32_t(marker);
        ReadSOF();
        m_bFrameRead = true;
        delete m_pCoefWriter;
        m_pCoefWriter = nullptr;
        m_pCoefWriter = CreateWriteBuffer(QELBHJPEGINFO::MARKER(marker), &m_Info, writer, m_DCOnly);
        if (m_pCoefWriter) m_pCoefWriter->m_bSmoothUpsample = m_bSmoothUpsampling;
        return true;
    }
    case M::DHT:
        ReadDHT();
        return true;
    case M::DQT:
        ReadDQT();
        return true;
    case M::DRI:
        ReadDRI();
        return true;
    case M::EOI:
        EndOfDecoding(!noFinish || (m_pCoefWriter && m_pCoefWriter->IsEveryLine()));
        *done = true;
        return true;
    case M::SOS:
        AtSOS(progress);
        if (m_State == 2 || m_bSuspended || m_bCancelled) {
            *done = true;
            return !m_bCancelled;
        }
        return true;
    case M::APP0:
    case M::APP1: {
        QelBHJReadMarker seg(src);
        const int32_t n = int32_t(marker - M::APP0);
        if (m_bKeepAPP) ReadAPPData(seg, n);
        if (n == 0 && !m_bJFIFRead) m_bJFIFRead = ReadJFIFAPP0(&seg);
        if (n == 1 && !m_bExifRead) m_bExifRead = ReadExifAPP1(&seg);
        return true;
    }
    case M::APP14:
        ReadAPP14();
        return true;
    case M::COM:
        QelBHJReadMarker::SkipMarker(src);
        return true;
    default:
        break;
    }
    if (IsRST(marker)) return true;
    if (marker >= M::APP2 && marker <= M::APP15) {
        if (m_bKeepAPP) {
            QelBHJReadMarker seg(src);
            ReadAPPData(seg, int32_t(marker - M::APP0));
        } else {
            QelBHJReadMarker::SkipMarker(src);
        }
        return true;
    }
    // Other frame types, JPG, DAC, SOI, DNL, DHP, EXP, JPGn and unknown codes.
    return fail();
}

bool QelBHJPEGDecoder::Decompress(QelBHJImageWriter& writer, bool dcOnly, bool noFinish, QelZProgress* progress) {
    try {
        m_pDecodeWriter = &writer;
        StartDecode(dcOnly);
        m_FrameKind = 0xC0;
        if (!ScanSOI()) {
            m_State = 4;
            return false;
        }
        Progress(0);
        for (;;) {
            if (progress && progress->IsCancel()) {
                m_bCancelled = true;
                return false;
            }
            try {
                const uint32_t marker = m_pReadBuffer->ReadMarker();
                bool done = false;
                const bool result = HandleMarker(marker, &writer, progress, noFinish, &done);
                if (m_bCancelled) return false;
                if (done) return result;
            } catch (const QelBHError& e) {
                if (IsCode(e, QelBHError::kError, QelBHError::kCancelled)) {
                    m_bCancelled = true;
                    return false;
                }
                if (IsCode(e, QelBHError::kProblem, QelBHError::kEndOfData) ||
                    IsCode(e, QelBHError::kProblem, QelBHError::kNoMarker)) {
                    if (!noFinish || (m_pCoefWriter && m_pCoefWriter->IsEveryLine())) FlushSoFar();
                    m_State = 4;
                    return false;
                }
                // A frame this decoder refuses, no memory for it, or a scan before any frame.
                if (IsCode(e, QelBHError::kError, QelBHError::kUnsupported) ||
                    IsCode(e, QelBHError::kError, QelBHError::kNoMemory) ||
                    IsCode(e, QelBHError::kProblem, QelBHError::kNoDestination)) {
                    m_State = 4;
                    return false;
                }
                // Anything else: the loop goes on with the next marker.
            }
        }
    } catch (const QelBHError& e) {
        if (IsCode(e, QelBHError::kError, QelBHError::kCancelled)) m_bCancelled = true;
        m_State = 4;
        return false;
    } catch (...) {
        m_State = 4;
        return false;
    }
}

bool QelBHJPEGDecoder::Decompress2(int32_t mode, QelZDIB* dib, QelZTccb* tccb, int32_t outScale,
                                   bool anyColourSpace) {
    try {
        m_pDecodeWriter = nullptr;
        StartDecode(false);
        if (m_bShared) {
            // The whole stream is in memory: the scaled decoder reads it in place.
            delete m_pReadBuffer;
            m_pReadBuffer = nullptr;
            m_pReadBuffer = new QelBHJReadBuffer(this, true);
        }
        m_FrameKind = -1;
        if (!ScanSOI()) {
            m_State = 4;
            return false;
        }
        Progress(0);
        auto remain = [&]() { GetBufferRemainBytes(true); };
        for (;;) {
            try {
                const uint32_t marker = m_pReadBuffer->ReadMarker();
                switch (marker) {
                case M::SOF0:
                case M::SOF3:
                    if (m_bFrameRead) {
                        remain();
                        return false;
                    }
                    m_SOFMarker = int32_t(marker);
                    m_FrameKind = int32_t(marker);
                    m_Info.image.frameMarker = int32_t(marker);
                    ReadSOF();
                    m_bFrameRead = true;
                    continue;
                case M::SOF2:
                    remain();
                    return false;
                case M::DHT:
                    ReadDHT();
                    continue;
                case M::DQT:
                    ReadDQT();
                    continue;
                case M::DRI:
                    ReadDRI();
                    continue;
                case M::EOI:
                    m_State = 2;
                    remain();
                    return true;
                case M::APP14:
                    ReadAPP14();
                    continue;
                case M::COM:
                    QelBHJReadMarker::SkipMarker(m_pReadBuffer);
                    continue;
                case M::SOS:
                    break;
                default:
                    if (IsRST(marker)) continue;
                    if (marker >= M::APP0 && marker <= M::APP15) {
                        QelBHJReadMarker seg(m_pReadBuffer);
                        const int32_t n = int32_t(marker - M::APP0);
                        if (m_bKeepAPP) ReadAPPData(seg, n);
                        if (n == 0 && !m_bJFIFRead) m_bJFIFRead = ReadJFIFAPP0(&seg);
                        if (n == 1 && !m_bExifRead) m_bExifRead = ReadExifAPP1(&seg);
                        continue;
                    }
                    m_State = 4;
                    return false;
                }
                // SOS
                ReadSOS(&m_Scan);
                if (m_FrameKind != int32_t(M::SOF0)) {
                    // Scans of frames the fast path does not decode are passed over.
                    while (IsRST(uint32_t(SkipToMarker()))) {
                    }
                    continue;
                }
                delete m_LineDecoder;
                m_LineDecoder = nullptr;
                m_LineDecoder = new QelBHJYCbCrLineDecoder();
                bool result;
                if (m_Scale <= 1) {
                    // A bitmap is allocated whole: the same bound as for whole-image stores.
                    if (dib) CheckWholeImage(&m_Info);
                    result = m_LineDecoder->Configure(m_pReadBuffer, &m_Scan, &m_Info, m_DCTables, m_ACTables, mode,
                                                      dib, tccb, outScale, nullptr, anyColourSpace);
                    if (result) {
                        try {
                            result = m_LineDecoder->ReadScan();
                        } catch (const QelBHError&) {
                            result = false;
                        }
                    }
                    // The output is finished here (a marker error leaves the reader without
                    // it): the bitmap or tiled image may be gone before this decoder is.
                    m_LineDecoder->End();
                    m_LineDecoder->m_pTccb = nullptr;
                    m_LineDecoder->m_pDIB = nullptr;
                } else {
                    result = m_LineDecoder->Configure2(m_pReadBuffer, &m_Scan, &m_Info, m_DCTables, m_ACTables, mode,
                                                       m_Scale, anyColourSpace);
                }
                remain();
                return result;
            } catch (const QelBHError& e) {
                if (IsCode(e, QelBHError::kError, QelBHError::kCancelled)) {
                    m_bCancelled = true;
                    return false;
                }
                if (IsCode(e, QelBHError::kProblem, QelBHError::kEndOfData) ||
                    IsCode(e, QelBHError::kProblem, QelBHError::kNoMarker)) {
                    m_State = 4;
                    return false;
                }
                if (IsCode(e, QelBHError::kError, QelBHError::kNoMemory) ||
                    IsCode(e, QelBHError::kError, QelBHError::kUnsupported)) {
                    m_State = 4;
                    return false;
                }
                // Anything else: the loop goes on with the next marker.
            }
        }
    } catch (const QelBHError& e) {
        if (IsCode(e, QelBHError::kError, QelBHError::kCancelled)) m_bCancelled = true;
        m_State = 4;
        return false;
    } catch (...) {
        m_State = 4;
        return false;
    }
}

bool QelBHJPEGDecoder::LRead2(uint8_t* dst) {
    if (!m_LineDecoder) return false;
    try {
        return m_LineDecoder->GetLine(dst) != nullptr;
    } catch (...) {
        return false;
    }
}

QelZRect QelBHJPEGDecoder::GetUpdateRect() const {
    return m_LineDecoder ? m_LineDecoder->m_UpdateRect : QelZRect(0, 0, 0, 0);
}

bool QelBHJPEGDecoder::ContinueScan() {
    while (m_State == 1) {
        try {
            const uint32_t marker = m_pReadBuffer->ReadMarker();
            if (marker == M::EOI) {
                EndOfDecoding(true);
                return true;
            }
            if (marker == M::SOS) {
                // The row buffer has output the frame: a further scan is passed over.
                QelBHJReadMarker::SkipMarker(m_pReadBuffer);
                while (IsRST(uint32_t(SkipToMarker()))) {
                }
                continue;
            }
            if (marker == M::SOF0 || marker == M::SOF2 || marker == M::JPG || IsOtherFrame(marker))
                Err(QelBHError::kUnsupported);
            if (!HasNoSegment(marker)) QelBHJReadMarker::SkipMarker(m_pReadBuffer);
        } catch (const QelBHError& e) {
            if (IsCode(e, QelBHError::kError, QelBHError::kCancelled)) {
                m_bCancelled = true;
                return false;
            }
            if (IsCode(e, QelBHError::kProblem, QelBHError::kEndOfData)) {
                FlushSoFar();
                m_State = 4;
                return false;
            }
            if (IsCode(e, QelBHError::kProblem, QelBHError::kNoMarker)) {
                m_State = 4;
                return false;
            }
        } catch (...) {
            m_State = 4;
            return false;
        }
    }
    return false;
}

bool QelBHJPEGDecoder::LRead(uint8_t* dst) {
    if (m_Scale > 1) return LRead2(dst);
    if (!m_pWriter) return false;
    try {
        if (m_LinesRead == 0 && !(m_State == 1 || m_State == 2) ) {
            if (!Decompress(*m_pWriter, false, true, nullptr) && !m_pWriter->IsNextLineReady()) return false;
        }
        if (m_LinesRead >= m_Info.image.height) return false;
        if (!m_pWriter->IsNextLineReady()) {
            if (m_State == 1) {
                if (m_bSuspended) {
                    ReadScan(false, nullptr);
                    if (!m_bSuspended && m_State == 1) ContinueScan();
                } else {
                    ContinueScan();
                }
            } else if (m_State == 2 && m_pCoefWriter) {
                const M::MCUINFO& f = m_Info.mcuInfo;
                const int32_t band = 8 * f.maxV;
                if (band > 0 && m_LinesRead % band == 0) {
                    const int32_t r = m_LinesRead / band;
                    m_pCoefWriter->FlushPartial(nullptr, r * f.mcusPerRow, (r + 1) * f.mcusPerRow);
                }
            }
        }
        if (!m_pWriter->IsNextLineReady()) return false;
        if (!m_pWriter->LRead(dst)) return false;
        ++m_LinesRead;
        return true;
    } catch (const QelBHError& e) {
        if (IsCode(e, QelBHError::kError, QelBHError::kCancelled)) m_bCancelled = true;
        // The lines decoded before the error can still be taken.
        if (e.m_Kind == QelBHError::kMarker || IsCode(e, QelBHError::kProblem, QelBHError::kEndOfData)) {
            m_State = 4;
            FlushSoFar();
        }
        return false;
    } catch (...) {
        m_State = 4;
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Header inspection

bool QelBHJPEGDecoder::GetImageInfo(QELBHJIMAGEINFO* info, bool withTables, QELBHFORMATTYPE* format,
                                    bool* hasJFIF, bool* hasExif) {
    if (!info) return false;
    QELBHJIMAGEINFO& image = m_Info.image;
    image.precision = image.width = image.height = image.componentCount = 0;
    image.xDensity = image.yDensity = 72;
    image.colourSpace = image.frameMarker = 0;
    m_Info.quantTableCount = m_Info.dcTableCount = m_Info.acTableCount = 0;
    m_Info.restartInterval = 0;
    *info = image;
    m_bJFIFRead = m_bExifRead = false;
    m_bAdobe = false;
    bool found = false;
    try {
        if (!m_DCTables) m_DCTables = new (std::nothrow) QelBHJHuffDTable[4];
        if (!m_ACTables) m_ACTables = new (std::nothrow) QelBHJHuffDTable[4];
        NewChildBuffer();
        if (!ScanSOI()) return false;
        bool done = false;
        while (!done) {
            const uint32_t marker = m_pReadBuffer->ReadMarker();
            switch (marker) {
            case M::SOF0:
            case M::SOF1:
            case M::SOF2:
                image.frameMarker = int32_t(marker);
                m_SOFMarker = int32_t(marker);
                ReadSOF();
                *info = image;
                found = true;
                done = !withTables;
                break;
            case M::EOI:
            case M::SOS:
                done = true;
                break;
            case M::DQT:
                if (withTables)
                    ReadDQT();
                else
                    QelBHJReadMarker::SkipMarker(m_pReadBuffer);
                break;
            case M::APP0:
            case M::APP1: {
                QelBHJReadMarker seg(m_pReadBuffer);
                if (marker == M::APP0 && !m_bJFIFRead) m_bJFIFRead = ReadJFIFAPP0(&seg);
                if (marker == M::APP1 && !m_bExifRead) m_bExifRead = ReadExifAPP1(&seg);
                break;
            }
            case M::APP14:
                ReadAPP14();
                break;
            default:
                if (IsOtherFrame(marker)) {
                    image.frameMarker = int32_t(marker);
                    *info = image;
                    found = true;
                    done = true;
                } else if (!HasNoSegment(marker)) {
                    QelBHJReadMarker::SkipMarker(m_pReadBuffer);
                }
                break;
            }
        }
        if (!found) return false;
        *info = image;
        if (withTables)
            for (int32_t t = 0; t < 4; ++t) std::memcpy(info->quantTables[t], m_Info.quantizeTables[t].value, 128);
        const M::MCUINFO& f = m_Info.mcuInfo;
        if (m_Scale == 8) {
            info->outputWidth = f.mcusPerRow * f.maxH;
            info->outputHeight = f.mcuRows * f.maxV;
        } else {
            const int32_t s = m_Scale > 0 ? m_Scale : 1;
            info->outputWidth = image.width / s;
            info->outputHeight = image.height / s;
        }
        if (hasJFIF) *hasJFIF = m_bJFIFRead;
        if (hasExif) *hasExif = m_bExifRead;
        if (format) {
            int32_t type = QELBHFORMATTYPE::kOther;
            const int32_t n = image.componentCount;
            const auto& c = image.components;
            switch (image.colourSpace) {
            case kQelBHColourYCbCr:
                if (n == 3 && c[0].hRatio == 1 && c[0].vRatio == 1 && c[1].hRatio == c[2].hRatio &&
                    c[1].vRatio == c[2].vRatio) {
                    const int32_t hr = c[1].hRatio, vr = c[1].vRatio;
                    if (hr == 2 && vr == 1) type = QELBHFORMATTYPE::kYCC21;
                    else if (hr == 1 && vr == 2) type = QELBHFORMATTYPE::kYCC12;
                    else if (hr == 2 && vr == 2) type = QELBHFORMATTYPE::kYCC22;
                    else if (hr == 1 && vr == 1) type = QELBHFORMATTYPE::kYCC11;
                }
                break;
            case kQelBHColourGrey:
                if (n == 1) type = QELBHFORMATTYPE::kGrey;
                break;
            case kQelBHColourRGB:
                type = QELBHFORMATTYPE::kRGB;
                break;
            case kQelBHColourCMYK:
                type = QELBHFORMATTYPE::kCMYK;
                break;
            case kQelBHColourRaw2:
                type = QELBHFORMATTYPE::kRaw2;
                break;
            case kQelBHColourYCCK:
                type = QELBHFORMATTYPE::kYCCK;
                break;
            default:
                break;
            }
            format->type = type;
        }
        return true;
    } catch (...) {
        return found;
    }
}

bool QelBHJPEGDecoder::GetMarker(QELBHJPEGINFO::MARKER marker, QelZBuffer<uint8_t>& out, const char* signature) {
    try {
        NewChildBuffer();
        if (!ScanSOI()) return false;
        for (;;) {
            const uint32_t m = m_pReadBuffer->ReadMarker();
            if (m == M::EOI || m == M::SOS) return false;
            if (HasNoSegment(m)) continue;
            if (m != uint32_t(marker)) {
                QelBHJReadMarker::SkipMarker(m_pReadBuffer);
                continue;
            }
            QelBHJReadMarker seg(m_pReadBuffer);
            const int32_t length = seg.Remaining();
            if (signature) {
                const int32_t s = int32_t(std::strlen(signature));
                if (length <= s || std::memcmp(seg.m_Cur, signature, size_t(s) + 1) != 0) continue;
            }
            if (length <= 0 || !out.New(length, 1)) return false;
            std::memcpy(out.GetData(), seg.m_Cur, size_t(length));
            return true;
        }
    } catch (...) {
        return false;
    }
}

int32_t QelBHJPEGDecoder::SkipHaffmanDataUntilEOI(int32_t maxBytes) {
    if (!m_pReadBuffer) return -1;
    QelBHJReadBuffer* src = m_pReadBuffer;
    if (src->m_PendingMarker) {
        const uint32_t m = src->m_PendingMarker;
        if (!IsRST(m)) return m == M::EOI ? 0 : -3;
        src->m_PendingMarker = 0;
    }
    int32_t count = 0;
    int32_t result = -1;
    try {
        for (;;) {
            int32_t b = src->ReadByteP();
            ++count;
            while (b != 0xFF) {
                if (maxBytes > 0 && count > maxBytes) {
                    result = -2;
                    break;
                }
                b = src->ReadByteP();
                ++count;
            }
            int32_t c;
            do {
                c = src->ReadByteP();
                ++count;
            } while (c == 0xFF);
            if (c == 0 || IsRST(uint32_t(c))) continue;
            if (c == M::EOI) return count;
            return -3;
        }
    } catch (...) {
        return result;
    }
}
