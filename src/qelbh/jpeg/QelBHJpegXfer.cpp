#include "qelbh/jpeg/QelBHJpegXfer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJCoefWriter.h"
#include "qelbh/jpeg/QelBHJHuffman.h"
#include "qelbh/jpeg/QelBHJWriteBuffer.h"
#include "qelbh/jpeg/QelBHJpegWriteStorage.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageMemory.h"

namespace {

using M = QELBHJPEGINFO;

[[noreturn]] void Err(int32_t code) { QelBHError::Throw(QelBHJXERR(code)); }

bool IsRST(uint32_t m) { return m >= M::RST0 && m <= M::RST7; }

// Markers that stand alone, without a segment.
bool HasNoSegment(uint32_t m) { return IsRST(m) || m == M::SOI || m == 0x01; }

bool IsOtherFrame(uint32_t m) {
    return (m >= M::SOF1 && m <= M::SOF3) || (m >= M::SOF5 && m <= M::SOF7) || m == M::JPG ||
           (m >= M::SOF9 && m <= M::SOF11) || (m >= M::SOF13 && m <= M::SOF15);
}

bool IsQuarter(QELBHXFERTYPE t) { return t == XFER_ROTATE90 || t == XFER_ROTATE270; }

int32_t PatternOf(QELBHXFERTYPE t) {
    switch (t) {
    case XFER_ROTATE90: return QelBHXferTable::kTurn90;
    case XFER_ROTATE180: return QelBHXferTable::kTurn180;
    case XFER_ROTATE270: return QelBHXferTable::kTurn270;
    default: return QelBHXferTable::kKeep;
    }
}

// The block turns of QelBHXferTable::XferBlockData as tables: output coefficient i is the
// source coefficient from[i] times sign[i]. The rotations turn every block of the image, so the
// turn runs without a branch per coefficient.
struct TurnTable {
    uint8_t from[64];
    int8_t sign[64];
};

const TurnTable* TurnTables() {
    static const auto tables = [] {
        std::array<TurnTable, 4> t{};
        for (int32_t p = 0; p < 4; ++p)
            for (int32_t i = 0; i < 64; ++i) {
                // Probe the reference turn with a unit coefficient at every position.
                QELBHJCOEFBLOCK probe{};
                probe.coef[i] = 1;
                QelBHXferTable::XferBlockData(&probe, p);
                for (int32_t j = 0; j < 64; ++j)
                    if (probe.coef[j] != 0) {
                        t[size_t(p)].from[j] = uint8_t(i);
                        t[size_t(p)].sign[j] = int8_t(probe.coef[j]);
                    }
            }
        return t;
    }();
    return tables.data();
}

void Turn(QELBHJCOEFBLOCK* block, const TurnTable& t) noexcept {
    int16_t g[64];
    for (int32_t i = 0; i < 64; ++i) g[i] = int16_t(block->coef[t.from[i]] * t.sign[i]);
    std::memcpy(block->coef, g, sizeof g);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// QelBHJpegXferBase

QelBHJpegXferBase::QelBHJpegXferBase() : m_TargetInfo{} {}

QelBHJpegXferBase::~QelBHJpegXferBase() { Release(); }

void QelBHJpegXferBase::Release() {
    m_pStage.reset();
    delete m_pOutput;
    m_pOutput = nullptr;
}

bool QelBHJpegXferBase::OpenOutput(QelZStorage* target) {
    Release();
    if (!target) return false;
    try {
        m_pOutput = new QelBHJpegWriteStorage(*this);
        m_pStage = std::make_unique<QelBHJWriteSimpleBuffer>();
    } catch (...) {
        Release();
        return false;
    }
    m_pStage->SetOutput(m_pOutput);
    if (!m_pOutput->Open(target)) {
        Release();
        return false;
    }
    return true;
}

void QelBHJpegXferBase::FlushOutput() {
    if (m_pStage) m_pStage->Flush();
}

void QelBHJpegXferBase::NewReadBuffer() {
    delete m_pBitBuffer;
    m_pBitBuffer = nullptr;
    delete m_pReadBuffer;
    m_pReadBuffer = nullptr;
    m_pReadBuffer = new QelBHJReadBuffer(this, false);
}

bool QelBHJpegXferBase::ScanSOI() {
    bool ff = false;
    for (int32_t i = 0; i < 1024; ++i) {
        const int32_t b = m_pReadBuffer->ReadByteP();
        if (ff && b == 0xD8) return true;
        ff = b == 0xFF;
    }
    return false;
}

void QelBHJpegXferBase::ResetHeader() {
    QELBHJIMAGEINFO& image = m_Info.image;
    image.precision = image.width = image.height = image.componentCount = 0;
    image.xDensity = image.yDensity = 72;
    image.colourSpace = kQelBHColourUnknown;
    image.frameMarker = 0;
    m_Info.quantTableCount = m_Info.dcTableCount = m_Info.acTableCount = 0;
    m_Info.restartInterval = 0;
    m_bAdobe = false;
    m_bJFIFSeen = false;
    m_bFrame = false;
}

void QelBHJpegXferBase::GetImageInfo(QELBHJIMAGEINFO* info) { GetImageInfo(info, nullptr, XFER_TABLE); }

bool QelBHJpegXferBase::GetImageInfo(QELBHJIMAGEINFO* source, QELBHJIMAGEINFO* target, QELBHXFERTYPE type) {
    try {
        if (source) *source = QELBHJIMAGEINFO{};
        ResetHeader();
        NewReadBuffer();
        if (!ScanSOI()) return false;
        for (;;) {
            const uint32_t m = m_pReadBuffer->ReadMarker();
            if (m == M::SOF0) {
                m_SOFMarker = M::SOF0;
                m_FrameKind = M::SOF0;
                m_Info.image.frameMarker = M::SOF0;
                QelBHJPEGDecoder::ReadSOF();
                if (source) *source = m_Info.image;
                if (target) {
                    auto scratch = std::make_unique<QELBHJPEGINFO>();
                    CreateRotatedSOF(scratch.get(), type);
                    *target = scratch->image;
                }
                return true;
            }
            if (IsOtherFrame(m) || m == M::SOF2) {
                m_Info.image.frameMarker = int32_t(m);
                if (source) *source = m_Info.image;
                return target == nullptr;
            }
            if (m == M::EOI || m == M::SOS) return false;
            if (HasNoSegment(m)) continue;
            if (m == M::APP0 && !m_bJFIFSeen) {
                QelBHJReadMarker seg(m_pReadBuffer);
                m_bJFIFSeen = ReadJFIFAPP0(&seg);
                continue;
            }
            if (m == M::APP14) {
                ReadAPP14();
                continue;
            }
            QelBHJReadMarker::SkipMarker(m_pReadBuffer);
        }
    } catch (...) {
        return false;
    }
}

// QelBHJPEGDecoder::ReadSOF under its own name, so that the class's name does not hide it.
void QelBHJpegXferBase::ReadFrame() {
    m_SOFMarker = M::SOF0;
    m_FrameKind = M::SOF0;
    m_Info.image.frameMarker = M::SOF0;
    QelBHJPEGDecoder::ReadSOF();
}

void QelBHJpegXferBase::CreateRotatedSOF(QELBHJPEGINFO* target, QELBHXFERTYPE type) const {
    *target = m_Info;
    QELBHJIMAGEINFO& t = target->image;
    const QELBHJIMAGEINFO& s = m_Info.image;
    const int32_t n = std::min(s.componentCount, 4);
    int32_t hr = 1, vr = 1;
    for (int32_t i = 0; i < n; ++i) {
        hr = std::max(hr, s.components[i].hRatio);
        vr = std::max(vr, s.components[i].vRatio);
    }
    const int32_t mw = 8 * hr, mh = 8 * vr;
    M::MCUINFO& f = target->mcuInfo;
    auto swapSampling = [&]() {
        for (int32_t i = 0; i < n; ++i) {
            std::swap(f.h[i], f.v[i]);
            std::swap(t.components[i].hRatio, t.components[i].vRatio);
        }
    };
    switch (type) {
    case XFER_ROTATE90:
        t.width = s.height / mh * mh;
        t.height = s.width;
        swapSampling();
        break;
    case XFER_ROTATE180:
        t.width = s.width / mw * mw;
        t.height = s.height / mh * mh;
        break;
    case XFER_ROTATE270:
        t.width = s.height;
        t.height = s.width / mw * mw;
        swapSampling();
        break;
    default:
        break;
    }
    f.maxH = f.maxV = 1;
    for (int32_t i = 0; i < n; ++i) {
        f.maxH = std::max(f.maxH, f.h[i]);
        f.maxV = std::max(f.maxV, f.v[i]);
    }
    const int32_t p = s.precision > 0 ? s.precision : 8;
    f.mcusPerRow = t.width > 0 ? (t.width + p * f.maxH - 1) / (p * f.maxH) : 0;
    f.mcuRows = t.height > 0 ? (t.height + p * f.maxV - 1) / (p * f.maxV) : 0;
    target->restartInterval = 0;
}

int32_t QelBHJpegXferBase::GetRotatedIndex(int32_t k) const {
    const int32_t W = m_Info.mcuInfo.mcusPerRow;
    const int32_t Wt = m_TargetInfo.mcuInfo.mcusPerRow, Ht = m_TargetInfo.mcuInfo.mcuRows;
    if (Wt <= 0) return -1 - W;
    const int32_t x = k % Wt, y = k / Wt;
    switch (m_XferType) {
    case XFER_ROTATE90: return y + (Wt - 1 - x) * W;
    case XFER_ROTATE180: return (Wt - 1 - x) + (Ht - 1 - y) * W;
    case XFER_ROTATE270: return (Ht - 1 - y) + x * W;
    case XFER_TABLE: return m_pTable && k < m_pTable->m_nSize ? m_pTable->m_pItems[k] : k;
    default: return -1 - W;
    }
}

void QelBHJpegXferBase::Put(const uint8_t* data, int32_t count) {
    if (m_pStage && count > 0) m_pStage->WriteNBytes(data, count);
}

void QelBHJpegXferBase::PutMarker(int32_t marker, int32_t payloadLength) {
    if (!m_pStage) return;
    if (payloadLength + 2 > 0xFFFF) Err(QelBHError::kBadSegment);
    const uint8_t head[4] = {0xFF, uint8_t(marker), uint8_t((payloadLength + 2) >> 8), uint8_t(payloadLength + 2)};
    Put(head, 4);
}

bool QelBHJpegXferBase::WriteXferFile(int32_t marker, QelBHJReadMarker& segment) {
    if (!m_pStage) return true;
    PutMarker(marker, segment.Remaining());
    Put(segment.m_Cur, segment.Remaining());
    return true;
}

void QelBHJpegXferBase::CopyOrTransposeDQT() {
    QelBHJReadMarker seg(m_pReadBuffer);
    const uint8_t* const begin = seg.m_Cur;
    const int32_t length = seg.Remaining();
    // Read and check every table first: nothing of a bad segment reaches the output.
    while (seg.Remaining() > 0) {
        const int32_t pq = seg.ReadByte();
        const int32_t t = pq & 15, precision = pq >> 4;
        if (t > 3) Err(QelBHError::kBadTableNumber);
        if (precision > 1) Err(QelBHError::kBadTableClass);
        if (seg.Remaining() < 64 * (precision + 1)) Err(QelBHError::kBadSegment);
        int16_t values[64];
        for (int32_t k = 0; k < 64; ++k)
            values[M::zigzagtable[k]] = int16_t(precision ? seg.Read2Bytes() : seg.ReadByte());
        std::memcpy(m_Info.quantizeTables[t].value, values, sizeof values);
        m_Info.quantTableCount = std::max(m_Info.quantTableCount, t);
    }
    if (!m_pStage) return;
    std::vector<uint8_t> out(begin, begin + length);
    if (IsQuarter(m_XferType)) {
        // Each table at its own precision: natural (r, c) takes the source's (c, r).
        size_t at = 0;
        while (at < out.size()) {
            const int32_t size = (out[at] >> 4) ? 2 : 1;
            const uint8_t* src = begin + at + 1;
            uint8_t* dst = out.data() + at + 1;
            for (int32_t n = 0; n < 64; ++n) {
                const int32_t r = n / 8, c = n % 8;
                const int32_t from = M::zigzagtableR[c * 8 + r], to = M::zigzagtableR[n];
                std::memcpy(dst + to * size, src + from * size, size_t(size));
            }
            at += 1 + 64 * size_t(size);
        }
    }
    PutMarker(M::DQT, length);
    Put(out.data(), length);
}

void QelBHJpegXferBase::HandleAPP0(bool replaceThumbnails, const QelZBuffer<uint8_t>* thumbnail) {
    QelBHJReadMarker seg(m_pReadBuffer);
    if (!m_bJFIFSeen) {
        const int32_t x0 = m_Info.image.xDensity, y0 = m_Info.image.yDensity;
        if (ReadJFIFAPP0(&seg)) {
            m_bJFIFSeen = true;
            if (m_pStage) {
                const int32_t x = std::clamp(m_Info.image.xDensity, 0, 65535);
                const int32_t y = std::clamp(m_Info.image.yDensity, 0, 65535);
                const uint8_t jfif[14] = {'J', 'F', 'I', 'F', 0, 1, 1, 1, uint8_t(x >> 8), uint8_t(x),
                                          uint8_t(y >> 8), uint8_t(y), 0, 0};
                PutMarker(M::APP0, 14);
                Put(jfif, 14);
            }
            return;
        }
        m_Info.image.xDensity = x0;
        m_Info.image.yDensity = y0;
        WriteXferFile(M::APP0, seg);
        return;
    }
    if (seg.Remaining() > 6 && std::memcmp(seg.m_Cur, "JFXX", 5) == 0 && replaceThumbnails) {
        if (thumbnail && thumbnail->GetCount() > 0 && m_pStage) {
            const uint8_t head[6] = {'J', 'F', 'X', 'X', 0, 0x10};
            PutMarker(M::APP0, 6 + thumbnail->GetCount());
            Put(head, 6);
            Put(thumbnail->GetData(), thumbnail->GetCount());
        }
        return;
    }
    WriteXferFile(M::APP0, seg);
}

bool QelBHJpegXferBase::WriteEXIFAPP1(QelBHJReadMarker& segment, const QelZBuffer<uint8_t>* thumbnail,
                                      bool replaceThumbnails) {
    try {
        QelZStorageMemory memory(const_cast<uint8_t*>(segment.m_Cur + 6), segment.Remaining() - 6);
        QelZTiffExif exif;
        exif.SetCustomize(1);
        if (exif.Read(&memory) != 0) return false;
        const bool rotated = m_XferType != XFER_TABLE;
        std::unique_ptr<QelZTiffExif> copy(exif.DupForJPEG(
            rotated ? m_HeaderTarget.width : -1, rotated ? m_HeaderTarget.height : -1, -1, -1, -1, -1,
            nullptr, 1, 1, QelZTiffExifTypeDefine::COLORSPACE_sRGB, QelZTiffExifTypeDefine::YCBCRPOSITIONING_CENTERED,
            0x220, nullptr));
        if (!copy) return false;
        if (copy->ReplaceOrientation(QelZTiffExifTypeDefine::ORIENTATION_NORMAL, 0) < 0) return false;
        const bool replace = rotated ? replaceThumbnails : true;
        if (replace && copy->GetIFD1ImageSize() != 0)
            copy->SetIFD1JpegImage(thumbnail && thumbnail->GetCount() > 0 ? thumbnail : nullptr, 72, 72);
        QelZBuffer<uint8_t> bytes;
        if (copy->Write(&bytes) != 0 || bytes.GetCount() <= 0 || bytes.GetCount() + 8 > 0xFFFF) return false;
        if (m_pStage) {
            const uint8_t head[6] = {'E', 'x', 'i', 'f', 0, 0};
            PutMarker(M::APP1, bytes.GetCount() + 6);
            Put(head, 6);
            Put(bytes.GetData(), bytes.GetCount());
        }
        return true;
    } catch (const QelBHError&) {
        throw;
    } catch (...) {
        return false;
    }
}

void QelBHJpegXferBase::HandleAPP1(bool replaceThumbnails, const QelZBuffer<uint8_t>* thumbnail) {
    QelBHJReadMarker seg(m_pReadBuffer);
    if (!m_bExifWritten && seg.Remaining() > 5 && std::memcmp(seg.m_Cur, "Exif", 5) == 0) {
        m_bExifWritten = true;
        if (seg.Remaining() > 6) WriteEXIFAPP1(seg, thumbnail, replaceThumbnails);
        return;
    }
    WriteXferFile(M::APP1, seg);
}

void QelBHJpegXferBase::OutputMCU(int32_t k, QELBHJCOEFBLOCK** slots, bool transform) {
    const M::MCUINFO& sf = m_Info.mcuInfo;
    const int32_t src = GetRotatedIndex(k);
    QELBHJCOEFBLOCK* in[40];
    m_pStore->PrepareMCU(&sf, src, in);
    const int32_t n = m_Info.image.componentCount;
    const TurnTable& turn = TurnTables()[PatternOf(m_XferType)];
    int32_t base = 0;
    for (int32_t c = 0; c < n; ++c) {
        const int32_t h = sf.h[c], v = sf.v[c];
        // Output component c is v blocks wide and h high after a quarter turn.
        const int32_t oh = IsQuarter(m_XferType) ? v : h, ov = IsQuarter(m_XferType) ? h : v;
        for (int32_t r2 = 0; r2 < ov; ++r2)
            for (int32_t c2 = 0; c2 < oh; ++c2) {
                int32_t r = r2, cc = c2;  // the source block of output block (r2, c2)
                switch (m_XferType) {
                case XFER_ROTATE90:
                    r = v - 1 - c2;
                    cc = r2;
                    break;
                case XFER_ROTATE180:
                    r = v - 1 - r2;
                    cc = h - 1 - c2;
                    break;
                case XFER_ROTATE270:
                    r = c2;
                    cc = h - 1 - r2;
                    break;
                default:
                    break;
                }
                QELBHJCOEFBLOCK* b = in[base + r * h + cc];
                slots[base + r2 * oh + c2] = b;
                if (transform) {
                    if (m_XferType == XFER_TABLE)
                        QelBHXferTable::XferBlockData(b, m_pTable ? m_pTable->GetRandBlockPattern() : 0);
                    else
                        Turn(b, turn);
                }
            }
        base += h * v;
    }
}

void QelBHJpegXferBase::MakeHuffmanTable() {
    const int32_t n = m_Info.image.componentCount;
    // One optimised pair of tables per DC table number the components use.
    for (int32_t i = 0; i < 4; ++i) m_TableUsed[i] = false;
    for (int32_t c = 0; c < n; ++c) {
        m_TableOf[c] = m_Info.image.components[c].dcTable & 3;
        m_TableUsed[m_TableOf[c]] = true;
    }
    M::SCANINFO scan{0, 63, 0, 0, -1};
    m_TargetInfo.scanCount = 1;
    m_TargetInfo.scans[0] = scan;
    QelBHJHuffmanCollector collectors[4];
    for (QelBHJHuffmanCollector& c : collectors) c.Configure(m_TargetInfo.scans[0]);
    QelBHJHuffmanCollector::QelBHWork work[4] = {};
    const M::MCUINFO& tf = m_TargetInfo.mcuInfo;
    const int64_t total = int64_t(tf.mcusPerRow) * tf.mcuRows;
    const int32_t R = m_TargetInfo.restartInterval;
    const M::MCUINFO& sf = m_Info.mcuInfo;
    QELBHJCOEFBLOCK* slots[40];
    for (int64_t k = 0; k < total; ++k) {
        OutputMCU(int32_t(k), slots, true);
        QELBHJCOEFBLOCK** s = slots;
        for (int32_t c = 0; c < n; ++c)
            for (int32_t b = 0; b < sf.blocks[c]; ++b) collectors[m_TableOf[c]].Count(**s++, work[c]);
        if ((R > 0 && (k + 1) % R == 0) || k + 1 == total)
            for (int32_t c = 0; c < n; ++c) {
                work[c].m_LastDC = 0;
                collectors[m_TableOf[c]].FlushEOBRUN(work[c]);
            }
    }
    for (int32_t i = 0; i < 4; ++i)
        if (m_TableUsed[i] && !collectors[i].CreateTable(m_TargetInfo.dcTables[i], m_TargetInfo.acTables[i]))
            Err(QelBHError::kUnsupported);
}

void QelBHJpegXferBase::WriteHuffmanTable() {
    auto count = [](const QELBHJHUFFMANTABLE& t) {
        int32_t s = 0;
        for (int32_t v : t.bits) s += v;
        return std::min(s, 256);
    };
    auto put = [&](const QELBHJHUFFMANTABLE& t, int32_t classAndNumber) {
        uint8_t head[17];
        head[0] = uint8_t(classAndNumber);
        for (int32_t i = 0; i < 16; ++i) head[i + 1] = uint8_t(t.bits[i]);
        Put(head, 17);
        Put(t.huffval, count(t));
    };
    if (m_bExifWritten) {
        int32_t length = 0;
        for (int32_t i = 0; i < 4; ++i)
            if (m_TableUsed[i]) length += 34 + count(m_TargetInfo.dcTables[i]) + count(m_TargetInfo.acTables[i]);
        PutMarker(M::DHT, length);
        for (int32_t i = 0; i < 4; ++i)
            if (m_TableUsed[i]) {
                put(m_TargetInfo.dcTables[i], i);
                put(m_TargetInfo.acTables[i], 0x10 + i);
            }
        return;
    }
    for (int32_t i = 0; i < 4; ++i) {
        if (!m_TableUsed[i]) continue;
        PutMarker(M::DHT, 17 + count(m_TargetInfo.dcTables[i]));
        put(m_TargetInfo.dcTables[i], i);
        PutMarker(M::DHT, 17 + count(m_TargetInfo.acTables[i]));
        put(m_TargetInfo.acTables[i], 0x10 + i);
    }
}

void QelBHJpegXferBase::WriteSOF() {
    const QELBHJIMAGEINFO& t = m_TargetInfo.image;
    const int32_t n = t.componentCount;
    std::vector<uint8_t> p = {uint8_t(t.precision), uint8_t(t.height >> 8), uint8_t(t.height), uint8_t(t.width >> 8),
                              uint8_t(t.width), uint8_t(n)};
    for (int32_t c = 0; c < n; ++c) {
        p.push_back(uint8_t(t.components[c].id));
        p.push_back(uint8_t((m_TargetInfo.mcuInfo.h[c] << 4) | m_TargetInfo.mcuInfo.v[c]));
        p.push_back(uint8_t(t.components[c].quantTable));
    }
    PutMarker(M::SOF0, int32_t(p.size()));
    Put(p.data(), int32_t(p.size()));
}

void QelBHJpegXferBase::WriteScan() {
    const int32_t n = m_Info.image.componentCount;
    QelBHJHuffCTable tables[4];
    for (int32_t i = 0; i < 4; ++i)
        if (m_TableUsed[i] && !tables[i].Expand(m_TargetInfo.dcTables[i], m_TargetInfo.acTables[i]))
            Err(QelBHError::kUnsupported);
    QelBHJWriteBitBuffer bits(m_pStage.get());
    QelBHJHuffmanEncoder encoders[4];
    for (int32_t c = 0; c < n; ++c) encoders[c].Configure(&bits, m_TargetInfo.scans[0], &tables[m_TableOf[c]]);
    // SOS: every component, its tables named by its DC table number, the whole band.
    std::vector<uint8_t> sos = {uint8_t(n)};
    for (int32_t c = 0; c < n; ++c) {
        sos.push_back(uint8_t(m_TargetInfo.image.components[c].id));
        sos.push_back(uint8_t(m_TableOf[c] * 17));
    }
    sos.push_back(0);
    sos.push_back(63);
    sos.push_back(0);
    PutMarker(M::SOS, int32_t(sos.size()));
    Put(sos.data(), int32_t(sos.size()));

    const M::MCUINFO& tf = m_TargetInfo.mcuInfo;
    const M::MCUINFO& sf = m_Info.mcuInfo;
    const int64_t total = int64_t(tf.mcusPerRow) * tf.mcuRows;
    const int32_t R = m_TargetInfo.restartInterval;
    QELBHJCOEFBLOCK* slots[40];
    int32_t rst = 0;
    for (int64_t k = 0; k < total; ++k) {
        if (R > 0 && k > 0 && k % R == 0) {
            for (int32_t c = 0; c < n; ++c) {
                encoders[c].FlushEOBRUN();
                encoders[c].m_LastDC = 0;
                encoders[c].m_CorrectionBitCount = 0;
            }
            bits.Flush();
            const uint8_t marker[2] = {0xFF, uint8_t(M::RST0 + rst)};
            Put(marker, 2);
            rst = (rst + 1) & 7;
        }
        OutputMCU(int32_t(k), slots, false);
        QELBHJCOEFBLOCK** s = slots;
        for (int32_t c = 0; c < n; ++c)
            for (int32_t b = 0; b < sf.blocks[c]; ++b) encoders[c].Encode(**s++);
    }
    for (int32_t c = 0; c < n; ++c) encoders[c].FlushEOBRUN();
    bits.Flush();
}

void QelBHJpegXferBase::EndOfSource() {
    if (!m_bFrame) Err(QelBHError::kUnsupported);
    const int32_t R = m_Info.restartInterval;
    const int32_t W = m_Info.mcuInfo.mcusPerRow, Wt = m_TargetInfo.mcuInfo.mcusPerRow;
    int64_t Rt = 0;
    if (R > 0) Rt = (W > 0 && R % W == 0) ? int64_t(R / W) * Wt : R;
    if (Rt > 65535) Rt = R;  // a mapped interval that the DRI cannot hold keeps the source's
    m_TargetInfo.restartInterval = int32_t(Rt);
    if (m_XferType == XFER_TABLE && m_pTable) m_pTable->m_nCursor = 0;
    MakeHuffmanTable();
    WriteHuffmanTable();
    if (Rt > 0) {
        const uint8_t dri[2] = {uint8_t(Rt >> 8), uint8_t(Rt)};
        PutMarker(M::DRI, 2);
        Put(dri, 2);
    }
    if (m_bSOFHeld) WriteSOF();
    WriteScan();
    const uint8_t eoi[2] = {0xFF, 0xD9};
    Put(eoi, 2);
    m_pStage->Flush();
}

bool QelBHJpegXferBase::Decompress(QelBHJImageWriter& writer, const char* key, bool write, QELBHXFERTYPE type,
                                   QelZBuffer<uint8_t>* thumbnail, bool replaceThumbnails) {
    m_LastPercent = -1;
    m_ProgressUnits = 0;
    m_XferType = type;
    m_bWrite = write;
    m_bCancelled = false;
    bool result = false;
    try {
        {
            m_KeyLock.Lock();
            m_Key = key ? key : "";
            m_KeyLock.Unlock();
        }
        m_pTable.reset();
        m_pStore.reset();
        if (write) {
            if (!m_pOutput || !m_pStage) return false;
            if (type != XFER_TABLE) {
                QELBHJIMAGEINFO s{};
                if (!GetImageInfo(&s, &m_HeaderTarget, type)) {
                    Release();
                    return false;
                }
                Rewind();
            }
        }
        if (!m_DCTables) m_DCTables = new QelBHJHuffDTable[4];
        if (!m_ACTables) m_ACTables = new QelBHJHuffDTable[4];
        ResetHeader();
        m_WholeImageLimit = GetWholeImageLimit();
        m_DCOnly = false;
        m_bScanHeaderRead = false;
        delete m_pCoefWriter;
        m_pCoefWriter = nullptr;
        NewReadBuffer();
        if (!ScanSOI()) {
            Release();
            return false;
        }
        const uint8_t soi[2] = {0xFF, 0xD8};
        Put(soi, 2);
        m_bExifWritten = false;
        m_bSOFHeld = false;
        Progress(0);
        for (bool done = false; !done;) {
            uint32_t m = 0;
            try {
                m = m_pReadBuffer->ReadMarker();
                if (m == M::SOF0 && m_bFrame) m = M::EOI;
                switch (m) {
                case M::SOF0: {
                    ReadFrame();
                    m_bFrame = true;
                    if (write && (m_Info.image.colourSpace != kQelBHColourYCbCr || m_Info.image.componentCount != 3))
                        Err(QelBHError::kUnsupported);
                    if (int64_t(m_Info.image.width) * m_Info.image.height > m_WholeImageLimit)
                        Err(QelBHError::kNoMemory);
                    CreateRotatedSOF(&m_TargetInfo, type);
                    if (write && (m_TargetInfo.image.width <= 0 || m_TargetInfo.image.height <= 0))
                        Err(QelBHError::kUnsupported);
                    if (write) {
                        if (m_bExifWritten)
                            m_bSOFHeld = true;
                        else
                            WriteSOF();
                    }
                    m_pStore = std::make_unique<QelBHJCoefWriteBuffer>(&m_Info, &writer);
                    m_pCoefWriter = m_pStore.get();
                    writer.SetMCUInfo(m_Info.mcuInfo.mcusPerRow, m_Info.mcuInfo.mcuRows, m_Info.mcuInfo.maxH,
                                      m_Info.mcuInfo.maxV);
                    if (type == XFER_TABLE && write) {
                        m_pTable = std::make_unique<QelBHXferTable>();
                        std::string k;
                        m_KeyLock.Lock();
                        k = m_Key;
                        m_KeyLock.Unlock();
                        if (!m_pTable->Initialize(k.c_str(), m_Info.mcuInfo.mcusPerRow * m_Info.mcuInfo.mcuRows))
                            Err(QelBHError::kUnsupported);
                    }
                    break;
                }
                case M::DHT: ReadDHT(); break;
                case M::DQT: CopyOrTransposeDQT(); break;
                case M::DRI: ReadDRI(); break;
                case M::SOS:
                    ReadScan(true, nullptr);
                    break;
                case M::APP0: HandleAPP0(replaceThumbnails, thumbnail); break;
                case M::APP1: HandleAPP1(replaceThumbnails, thumbnail); break;
                case M::EOI:
                    if (write) {
                        EndOfSource();
                    } else if (m_pStore) {
                        std::string k;
                        m_KeyLock.Lock();
                        k = m_Key;
                        m_KeyLock.Unlock();
                        m_pStore->Flush(k.empty() ? nullptr : k.c_str());
                        Progress(25600);
                    }
                    done = true;
                    result = write || m_pStore != nullptr;
                    break;
                default:
                    if (IsOtherFrame(m) || m == M::SOF2) Err(QelBHError::kUnsupported);
                    if (HasNoSegment(m)) break;
                    {
                        QelBHJReadMarker seg(m_pReadBuffer);
                        WriteXferFile(int32_t(m), seg);
                    }
                    break;
                }
            } catch (const QelBHError& e) {
                if (e.m_Kind == QelBHError::kMarker) continue;  // a scan cut short by a marker
                if (e.m_Kind == QelBHError::kProblem && e.m_Code == QelBHError::kEndOfData) {
                    if (!write && m_pStore) m_pStore->Flush(nullptr);
                    throw;
                }
                if (write || (e.m_Kind == QelBHError::kError &&
                              (e.m_Code == QelBHError::kCancelled || e.m_Code == QelBHError::kNoMemory)))
                    throw;
                // Decode-only: on with the next marker.
            }
        }
    } catch (const QelBHError& e) {
        if (e.m_Kind == QelBHError::kError && e.m_Code == QelBHError::kCancelled) m_bCancelled = true;
        result = false;
    } catch (const std::bad_alloc&) {
        result = false;
    }
    if (m_pOutput) m_pOutput->Close();
    Release();
    m_pCoefWriter = nullptr;
    return result;
}

// ---------------------------------------------------------------------------------------------
// QelBHJpegXferStorage

QelBHJpegXferStorage::QelBHJpegXferStorage() = default;

QelBHJpegXferStorage::~QelBHJpegXferStorage() = default;

bool QelBHJpegXferStorage::Open(QelZStorage* storage) {
    if (!storage || m_bOpen) return false;
    m_pStorage = storage;
    m_StartPosition = storage->GetMarker();
    m_bOpen = true;
    return true;
}

bool QelBHJpegXferStorage::Close() {
    if (!m_bOpen) return false;
    m_bOpen = false;
    return true;
}

int32_t QelBHJpegXferStorage::ReadNBytes(uint8_t* dst, int32_t count) {
    if (!m_bOpen || !m_pStorage || count <= 0) return 0;
    int32_t n = count;
    if (dst) {
        m_pStorage->Read(dst, n);
    } else {
        std::vector<uint8_t> skip(static_cast<size_t>(count));
        m_pStorage->Read(skip.data(), n);
    }
    return std::max(n, 0);
}

void QelBHJpegXferStorage::Rewind() {
    if (m_pStorage) m_pStorage->SetMarker(m_StartPosition, QelZStorage::FROM_BEGIN);
}

bool QelBHJpegXferStorage::ReportProgression(int32_t percent) {
    m_ReportedPercent = percent;
    return true;
}

bool QelBHJpegXferStorage::Decompress(QelBHJImageWriter& writer, const char* key, bool write, QelZStorage* target,
                                      QELBHXFERTYPE type, QelZBuffer<uint8_t>* thumbnail, bool replaceThumbnails) {
    if (write && !OpenOutput(target)) return false;
    return QelBHJpegXferBase::Decompress(writer, key, write, type, thumbnail, replaceThumbnails);
}
