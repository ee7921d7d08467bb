#include "qelbh/jpeg/QelBHJLossLessDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qelbh/jpeg/QelBHError.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSequential.h"

namespace {

using M = QELBHJPEGINFO;

[[noreturn]] void Fail() { QelBHError::Throw(QelBHJXPROBLEM(QelBHError::kBadSegment)); }

bool IsSRAW(int32_t type) { return type == 7 || type == 11 || type == 12; }

bool AcceptsComponents(int32_t type, int32_t n) {
    switch (type) {
    case 0: case 1: case 3: return n >= 1 && n <= 4;
    case 2: return n == 2;
    case 4: case 6: case 9: return n == 2 || n == 4;
    case 7: case 11: case 12: return n == 3;
    default: return false;
    }
}

// The prediction of T.81 Table H.1 from the sample to the left (a), above (b) and above-left (c).
template <int P>
inline int32_t Predict(int32_t a, int32_t b, int32_t c) {
    if constexpr (P == 1) return a;
    if constexpr (P == 2) return b;
    if constexpr (P == 3) return c;
    if constexpr (P == 4) return a + b - c;
    if constexpr (P == 5) return a + ((b - c) >> 1);
    if constexpr (P == 6) return b + ((a - c) >> 1);
    return (a + b) >> 1;
}

inline int32_t PredictAny(int32_t p, int32_t a, int32_t b, int32_t c) {
    switch (p) {
    case 1: return Predict<1>(a, b, c);
    case 2: return Predict<2>(a, b, c);
    case 3: return Predict<3>(a, b, c);
    case 4: return Predict<4>(a, b, c);
    case 5: return Predict<5>(a, b, c);
    case 6: return Predict<6>(a, b, c);
    default: return Predict<7>(a, b, c);
    }
}

}  // namespace

QelBHJLossLessDecoder::QelBHJLossLessDecoder()
    : m_nSliceCount(0),
      m_nSliceWidth(0),
      m_bDNGVer1(false),
      m_Type(DECODE_TYPE_0),
      m_bSRAW(false),
      m_bFailed(false),
      m_Precision(0),
      m_Components(0),
      m_Predictor(0),
      m_PointTransform(0),
      m_McusPerRow(0),
      m_McuRows(0),
      m_MaxH(1),
      m_MaxV(1),
      m_H{},
      m_V{},
      m_RestartRows(0),
      m_NextMcuRow(0),
      m_IntervalStart(0),
      m_RestartIndex(0),
      m_SubLine(0),
      m_LineWidth(0),
      m_LineCount(0),
      m_LinesDone(0) {}

QelBHJLossLessDecoder::~QelBHJLossLessDecoder() = default;

void QelBHJLossLessDecoder::SetDNGVer1(bool on) {
    m_bDNGVer1 = on;
    for (QelBHJHuffmanDecoder& d : m_HuffDecoder) d.m_bDNGVer1 = on;
}

bool QelBHJLossLessDecoder::Open(QelZStorage* storage, int32_t mode) { return Open(storage, DECODE_TYPE_0, mode); }

bool QelBHJLossLessDecoder::Open(QelZStorage* storage, DECODE_TYPE type, int32_t mode) {
    if (m_bOpen || !storage) return false;
    if (!QelBHJpegReadStorage::Open(storage, mode)) return false;
    if (!OpenStream(type)) {
        Close();
        return false;
    }
    return true;
}

bool QelBHJLossLessDecoder::OpenStream(DECODE_TYPE type) {
    if (!AcceptsComponents(type, 1) && !AcceptsComponents(type, 2) && !AcceptsComponents(type, 3)) return false;
    m_Type = type;
    m_bSRAW = IsSRAW(type);
    m_bFailed = false;
    m_bCancelled = false;
    try {
        if (!m_DCTables) m_DCTables = new QelBHJHuffDTable[4];
        if (!m_ACTables) m_ACTables = new QelBHJHuffDTable[4];
        // Tables of an earlier stream are not this stream's.
        for (int32_t t = 0; t < 4; ++t) m_DCTables[t].m_bDefined = m_ACTables[t].m_bDefined = 0;
        std::memset(&m_Info.image, 0, sizeof(m_Info.image));
        m_Info.dcTableCount = m_Info.acTableCount = m_Info.quantTableCount = 0;
        m_Info.restartInterval = 0;
        m_bRelativeSelectors = type == DECODE_TYPE_6;
        m_bAdobe = false;
        m_FrameKind = M::SOF3;
        m_SOFMarker = M::SOF3;
        m_State = 1;
        delete m_pBitBuffer;
        m_pBitBuffer = nullptr;
        delete m_pReadBuffer;
        m_pReadBuffer = nullptr;
        // A reader that refills from the stream, so that the stream's position tells what the
        // decoder has taken.
        m_pReadBuffer = new QelBHJReadBuffer(this, false);
        if (!ScanSOI()) return false;

        bool frame = false;
        for (;;) {
            const uint32_t marker = m_pReadBuffer->ReadMarker();
            if (marker == M::SOF3) {
                if (frame) return false;
                ReadSOF();
                frame = true;
            } else if (marker == M::DHT) {
                ReadDHT();
            } else if (marker == M::DRI) {
                ReadDRI();
            } else if (marker == M::SOS) {
                if (!frame) return false;
                ReadSOS(&m_Scan);
                break;
            } else if ((marker >= M::SOF0 && marker <= M::SOF15 && marker != M::DHT) || marker == M::SOI ||
                       marker == M::EOI || (marker >= M::RST0 && marker <= M::RST7) || marker == 0x01) {
                // Other coding processes, arithmetic coding, and markers out of place.
                return false;
            } else if (!QelBHJReadMarker::SkipMarker(m_pReadBuffer)) {
                return false;  // APPn, COM, DQT, DNL and the rest carry nothing for us
            }
        }

        const QELBHJIMAGEINFO& image = m_Info.image;
        const int32_t n = image.componentCount;
        if (!AcceptsComponents(type, n)) return false;
        if (image.precision < 2 || image.precision > 16) return false;
        if (m_Scan.components != (1 << n) - 1) return false;  // one scan with every component
        if (m_Scan.spectralStart < 1 || m_Scan.spectralStart > 7) return false;
        if (m_Scan.approxLow >= image.precision) return false;
        m_Precision = image.precision;
        m_Components = n;
        m_Predictor = m_Scan.spectralStart;
        m_PointTransform = m_Scan.approxLow;
        m_MaxH = m_Info.mcuInfo.maxH;
        m_MaxV = m_Info.mcuInfo.maxV;
        for (int32_t c = 0; c < 4; ++c) {
            m_H[c] = c < n ? m_Info.mcuInfo.h[c] : 0;
            m_V[c] = c < n ? m_Info.mcuInfo.v[c] : 0;
        }
        for (int32_t c = 0; c < n; ++c) {
            const int32_t t = image.components[c].dcTable;
            if (t < 0 || t > 3 || !m_DCTables[t].m_bDefined) return false;
            if (m_bSRAW) {
                if (m_MaxH % m_H[c] || m_MaxV % m_V[c]) return false;
            } else if (m_H[c] != 1 || m_V[c] != 1) {
                return false;
            }
            QelBHJHuffmanDecoder& d = m_HuffDecoder[c];
            d.m_pDCTable = &m_DCTables[t];
            d.m_pACTable = nullptr;
            d.m_LastDC = 0;
            d.m_bDNGVer1 = m_bDNGVer1;
        }
        // Canon's sRAW frames count MCUs in their width and height; plain frames count pixels,
        // which with every factor 1 is the same.
        m_McusPerRow = image.width;
        m_McuRows = image.height;
        int64_t width;
        if (m_bSRAW) {
            width = int64_t(m_McusPerRow) * m_MaxH * 3;
            m_LineCount = m_McuRows * m_MaxV;
        } else {
            width = int64_t(m_McusPerRow) * n;
            m_LineCount = m_McuRows;
        }
        m_LineWidth = int32_t(width);
        // Restart intervals hold whole MCU rows in the lossless process.
        m_RestartRows = 0;
        if (m_Info.restartInterval > 0) {
            if (m_Info.restartInterval % m_McusPerRow) return false;
            m_RestartRows = m_Info.restartInterval / m_McusPerRow;
        }

        if (m_bSRAW) {
            for (int32_t c = 0; c < n; ++c)
                m_Rows[c].assign(size_t(m_McusPerRow) * size_t(m_H[c]) * size_t(m_V[c] + 1), 0);
            m_Line.assign(size_t(m_LineWidth), 0);
        } else {
            m_Prev.assign(size_t(m_LineWidth), 0);
            m_Cur.assign(size_t(m_LineWidth), 0);
        }
        m_pBitBuffer = new QelBHJReadBitBuffer(m_pReadBuffer);
        for (int32_t c = 0; c < n; ++c) m_HuffDecoder[c].m_pBitBuffer = m_pBitBuffer;
        m_NextMcuRow = 0;
        m_IntervalStart = 0;
        m_RestartIndex = 0;
        m_SubLine = m_MaxV;
        m_LinesDone = 0;
    } catch (const QelBHError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool QelBHJLossLessDecoder::Close() {
    if (!QelBHJpegReadStorage::Close()) return false;
    OlympusReset();
    delete m_pBitBuffer;
    m_pBitBuffer = nullptr;
    for (QelBHJHuffmanDecoder& d : m_HuffDecoder) d.m_pBitBuffer = nullptr;
    m_RemainBytes = m_pReadBuffer ? m_pReadBuffer->Available() : 0;
    delete m_pReadBuffer;
    m_pReadBuffer = nullptr;
    m_State = 0;
    m_LineWidth = m_LineCount = 0;
    m_Prev = std::vector<uint16_t>();
    m_Cur = std::vector<uint16_t>();
    m_Line = std::vector<uint16_t>();
    m_Scratch = std::vector<uint16_t>();
    for (auto& r : m_Rows) r = std::vector<uint16_t>();
    m_bKorvan = false;
    m_KLookup = std::vector<uint16_t>();
    m_KBlock = std::vector<uint8_t>();
    m_KPos = m_KEnd = 0;
    m_KAcc = 0;
    m_KBits = 0;
    m_KLeft = m_KPadBits = 0;
    return true;
}

int32_t QelBHJLossLessDecoder::GetBufferRemainBytes(bool refresh) {
    if (refresh) m_RemainBytes = m_bOpen && m_pReadBuffer ? m_pReadBuffer->Available() : 0;
    return m_RemainBytes;
}

void QelBHJLossLessDecoder::GetImageSize(int32_t* width, int32_t* height) const {
    if (width) *width = m_bOpen ? m_LineWidth : 0;
    if (height) *height = m_bOpen ? m_LineCount : 0;
}

// One MCU row of a stream whose components are all sampled once per MCU: m_Cur receives the
// interleaved samples, m_Prev holds the row above.
template <int P>
void QelBHJLossLessDecoder::DecodeFlatRow(bool firstRow) {
    const int32_t n = m_Components;
    const int32_t w = m_LineWidth;
    uint16_t* cur = m_Cur.data();
    const uint16_t* above = m_Prev.data();
    QelBHJHuffmanDecoder* huff = m_HuffDecoder;
    if (firstRow) {
        const int32_t init = 1 << (m_Precision - m_PointTransform - 1);
        for (int32_t c = 0; c < n; ++c) cur[c] = uint16_t(init + huff[c].DecodeLossless());
        for (int32_t i = n; i < w; i += n)
            for (int32_t c = 0; c < n; ++c) cur[i + c] = uint16_t(cur[i + c - n] + huff[c].DecodeLossless());
        return;
    }
    for (int32_t c = 0; c < n; ++c) cur[c] = uint16_t(above[c] + huff[c].DecodeLossless());
    if (n == 1) {
        for (int32_t i = 1; i < w; ++i)
            cur[i] = uint16_t(Predict<P>(cur[i - 1], above[i], above[i - 1]) + huff[0].DecodeLossless());
        return;
    }
    for (int32_t i = n; i < w; i += n)
        for (int32_t c = 0; c < n; ++c)
            cur[i + c] = uint16_t(Predict<P>(cur[i + c - n], above[i + c], above[i + c - n]) + huff[c].DecodeLossless());
}

// One MCU row with sampling factors: each component's samples go to their own rows (T.81's
// component arrays), predicted from their neighbours there.
void QelBHJLossLessDecoder::DecodeSampledRow(bool firstRow) {
    const int32_t n = m_Components;
    const int32_t init = 1 << (m_Precision - m_PointTransform - 1);
    for (int32_t c = 0; c < n; ++c) {
        // The last row of the previous MCU row becomes the row above the first.
        const size_t cw = size_t(m_McusPerRow) * size_t(m_H[c]);
        std::memcpy(m_Rows[c].data(), m_Rows[c].data() + cw * size_t(m_V[c]), cw * 2);
    }
    for (int32_t x = 0; x < m_McusPerRow; ++x)
        for (int32_t c = 0; c < n; ++c) {
            const int32_t h = m_H[c];
            const size_t cw = size_t(m_McusPerRow) * size_t(h);
            for (int32_t iy = 0; iy < m_V[c]; ++iy) {
                uint16_t* cur = m_Rows[c].data() + cw * size_t(iy + 1);
                const uint16_t* above = cur - cw;
                const bool first = firstRow && iy == 0;
                for (int32_t ix = 0; ix < h; ++ix) {
                    const int32_t cx = x * h + ix;
                    int32_t pred;
                    if (first)
                        pred = cx == 0 ? init : cur[cx - 1];
                    else if (cx == 0)
                        pred = above[0];
                    else
                        pred = PredictAny(m_Predictor, cur[cx - 1], above[cx], above[cx - 1]);
                    cur[cx] = uint16_t(pred + m_HuffDecoder[c].DecodeLossless());
                }
            }
        }
}

bool QelBHJLossLessDecoder::DecodeMcuRow() {
    const int32_t y = m_NextMcuRow;
    if (m_RestartRows && y > 0 && y % m_RestartRows == 0) {
        // The interval ends at a restart marker; prediction starts again after it.
        m_pBitBuffer->Flush();
        const uint32_t marker = m_pReadBuffer->ReadMarker();
        if (marker != uint32_t(M::RST0 + (m_RestartIndex & 7))) Fail();
        ++m_RestartIndex;
        m_IntervalStart = y;
    }
    const bool firstRow = y == m_IntervalStart;
    if (m_bSRAW) {
        DecodeSampledRow(firstRow);
    } else {
        m_Cur.swap(m_Prev);
        switch (m_Predictor) {
        case 1: DecodeFlatRow<1>(firstRow); break;
        case 2: DecodeFlatRow<2>(firstRow); break;
        case 3: DecodeFlatRow<3>(firstRow); break;
        case 4: DecodeFlatRow<4>(firstRow); break;
        case 5: DecodeFlatRow<5>(firstRow); break;
        case 6: DecodeFlatRow<6>(firstRow); break;
        default: DecodeFlatRow<7>(firstRow); break;
        }
        if (m_PointTransform) {
            // Prediction works on the transformed samples; the output is scaled back.
            if (m_Line.size() < m_Cur.size()) m_Line.resize(m_Cur.size());
            for (size_t i = 0; i < m_Cur.size(); ++i) m_Line[i] = uint16_t(m_Cur[i] << m_PointTransform);
        }
    }
    // Bits taken past a marker are zeros the data never held: the stream ended early (a stream
    // that ends in a marker could otherwise give zero-length codes for ever).
    if (m_pBitBuffer->m_Marker && m_pBitBuffer->m_BitCount < 0) Fail();
    ++m_NextMcuRow;
    return true;
}

// Line sub of the decoded sRAW MCU row: every pixel takes each component's sample that covers it.
void QelBHJLossLessDecoder::MakeLine(int32_t sub, uint16_t* out) const {
    const int32_t pixels = m_McusPerRow * m_MaxH;
    for (int32_t c = 0; c < 3; ++c) {
        const int32_t rx = m_MaxH / m_H[c], ry = m_MaxV / m_V[c];
        const size_t cw = size_t(m_McusPerRow) * size_t(m_H[c]);
        const uint16_t* row = m_Rows[c].data() + cw * size_t(sub / ry + 1);
        for (int32_t px = 0; px < pixels; ++px) out[size_t(px) * 3 + size_t(c)] = uint16_t(row[px / rx] << m_PointTransform);
    }
}

// The next output line into out (null: dropped); false at the end or on an error.
bool QelBHJLossLessDecoder::NextLine(uint16_t* out) {
    if (!m_bOpen || m_bFailed || m_LinesDone >= m_LineCount) return false;
    if (m_bOlympus) return OlympusNextLine(out);
    if (m_bKorvan) {
        if (!DecodeKorvanRow()) {
            m_bFailed = true;
            return false;
        }
        if (out) std::memcpy(out, m_Cur.data(), size_t(m_LineWidth) * 2);
        ++m_LinesDone;
        return true;
    }
    try {
        if (m_bSRAW) {
            if (m_SubLine >= m_MaxV) {
                DecodeMcuRow();
                m_SubLine = 0;
            }
            if (out) MakeLine(m_SubLine, out);
            ++m_SubLine;
        } else {
            DecodeMcuRow();
            if (out) std::memcpy(out, (m_PointTransform ? m_Line : m_Cur).data(), size_t(m_LineWidth) * 2);
        }
    } catch (const QelBHError&) {
        m_bFailed = true;
        return false;
    }
    ++m_LinesDone;
    return true;
}

bool QelBHJLossLessDecoder::ReadLine(uint16_t* buffer, int32_t start, int32_t count) {
    if (!m_bOpen) return false;
    if (!buffer) return NextLine(nullptr);
    if (count < 0) count = m_LineWidth - start;
    if (start < 0 || count < 0 || int64_t(start) + count > m_LineWidth) return false;
    if (start == 0 && count == m_LineWidth) return NextLine(buffer);
    try {
        if (m_Scratch.size() < size_t(m_LineWidth)) m_Scratch.resize(size_t(m_LineWidth));
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint16_t* line = m_Scratch.data();
    if (!NextLine(line)) return false;
    std::memcpy(buffer, line + start, size_t(count) * 2);
    return true;
}

bool QelBHJLossLessDecoder::ReadImage(QelZTccb* image, QelZProgress* progress, QelBHJLossLessDecoderThreadJob* job) {
    if (job || !image || !m_bOpen || m_bFailed || m_LinesDone != 0) return false;
    const int32_t pixelSize = m_bSRAW ? 6 : 2;
    if (image->GetPixelSize() != pixelSize) return false;
    const int32_t samplesPerPixel = m_bSRAW ? 3 : 1;
    const int32_t width = m_LineWidth / samplesPerPixel;  // pixels of the whole image
    const int32_t height = m_LineCount;

    // The slices, in pixels: all but the last of the given width, the last the rest.
    int32_t count = m_nSliceCount < 1 ? 1 : m_nSliceCount;
    int32_t sliceWidth = count == 1 ? width : m_nSliceWidth;
    if (m_bSRAW && count > 1) {
        // sRAW slice widths count stream samples; every MCU's samples make its pixels.
        const int32_t mcuSamples = m_Info.mcuInfo.blocksPerMcu;
        if (mcuSamples <= 0 || m_nSliceWidth <= 0 || m_nSliceWidth % mcuSamples) return false;
        sliceWidth = m_nSliceWidth / mcuSamples * m_MaxH;
    }
    if (sliceWidth < 1 || int64_t(sliceWidth) * (count - 1) >= width) return false;
    const int32_t lastWidth = width - sliceWidth * (count - 1);

    // Every sample takes at least one bit: a frame that the rest of the stream cannot hold is
    // refused before its memory is asked for.
    const int64_t samples = int64_t(m_McusPerRow) * m_McuRows * m_Info.mcuInfo.blocksPerMcu;
    const int64_t bytesLeft = int64_t(m_pStorage->GetLength()) - m_pStorage->GetMarker() + m_pReadBuffer->Available();
    if (samples > bytesLeft * 8 + 64) return false;

    // The run is cut in units: a sample of the plain types, an MCU's block of pixels (largest
    // factors wide and high) of the sRAW types. The run of units, in stream order, fills the
    // slices one after another, each from the top: unit p lies in slice p / (unit rows x units
    // per slice).
    const int32_t unitPixels = m_bSRAW ? m_MaxH : 1;
    const int32_t unitLines = m_bSRAW ? m_MaxV : 1;
    const int32_t unitsPerRow = m_bSRAW ? m_McusPerRow : m_LineWidth;
    const int32_t unitRows = height / unitLines;
    if (sliceWidth % unitPixels || lastWidth % unitPixels) return false;
    const int64_t sliceUnits = sliceWidth / unitPixels, lastUnits = lastWidth / unitPixels;
    const int64_t sliceRun = int64_t(unitRows) * sliceUnits;
    const int64_t unitSamples = int64_t(unitPixels) * samplesPerPixel;

    std::vector<uint16_t> whole, lines;
    try {
        whole.resize(size_t(width) * size_t(height) * size_t(samplesPerPixel));
        lines.resize(size_t(m_LineWidth) * size_t(unitLines));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (progress) progress->StartProgress(unitRows);
    int64_t p = 0;
    for (int32_t y = 0; y < unitRows; ++y) {
        for (int32_t l = 0; l < unitLines; ++l)
            if (!NextLine(lines.data() + size_t(l) * size_t(m_LineWidth))) {
                if (progress) progress->EndProgress();
                return false;
            }
        int64_t u = 0;
        while (u < unitsPerRow) {
            const int64_t s = std::min<int64_t>(p / sliceRun, count - 1);
            const int64_t w = s == count - 1 ? lastUnits : sliceUnits;
            const int64_t in = p - s * sliceRun;
            const int64_t row = in / w, col = in % w;
            const int64_t take = std::min<int64_t>(w - col, unitsPerRow - u);
            for (int32_t l = 0; l < unitLines; ++l)
                std::memcpy(whole.data() + ((row * unitLines + l) * width + s * sliceWidth) * samplesPerPixel + col * unitSamples,
                            lines.data() + size_t(l) * size_t(m_LineWidth) + u * unitSamples, size_t(take * unitSamples) * 2);
            u += take;
            p += take;
        }
        if (progress) {
            progress->Progress(y + 1, 0);
            if (progress->IsCancel()) {
                m_bCancelled = true;
                progress->EndProgress();
                return false;
            }
        }
    }
    if (progress) progress->EndProgress();

    const QelZRect rect(0, 0, width, height);
    QelZTccbSequential* writer = image->BeginSequentialAccess(rect, 1, 0, 0, QelZTccbSequential::kModeCopy, nullptr, nullptr);
    if (!writer) return false;
    int16_t status = 0;
    for (int32_t y = 0; y < height && status == 0; ++y)
        status = writer->SetLine(whole.data() + size_t(y) * size_t(width) * size_t(samplesPerPixel));
    int16_t endStatus = 0;
    QelZTccb::EndSequentialAccess(writer, &endStatus);
    return status == 0 && endStatus == 0;
}

// ---------------------------------------------------------------------------------------------
// Korvan raw strips

namespace {
constexpr size_t kKorvanBlockBytes = 65536;
}

bool QelBHJLossLessDecoder::Open4Korvan(QelZStorage* storage, int32_t width, int32_t height,
                                        const _KVR_RAW_COMPTABLE& table, int64_t maxBytes) {
    // A row longer than 2^20 samples is no camera's.
    if (m_bOpen || !storage || width < 1 || height < 1 || width > (1 << 20)) return false;
    const int32_t symbols = table.m_sType == 1 ? 13 : table.m_sType == 3 ? 15 : 0;
    if (!symbols) return false;
    // Symbols in code order: by length, then by the note's code value, smaller first (T.81
    // Annex C: BITS and HUFFVAL, then the codes counted up length by length).
    int32_t order[15];
    for (int32_t k = 0; k < symbols; ++k) {
        if (table.m_ucCodeLength[k] < 1 || table.m_ucCodeLength[k] > 16) return false;
        order[k] = k;
    }
    std::stable_sort(order, order + symbols, [&](int32_t a, int32_t b) {
        if (table.m_ucCodeLength[a] != table.m_ucCodeLength[b])
            return table.m_ucCodeLength[a] < table.m_ucCodeLength[b];
        return table.m_usCode[a] < table.m_usCode[b];
    });
    std::vector<uint16_t> lookup;
    try {
        lookup.assign(65536, 0);
        m_Cur.assign(size_t(width), 0);
        m_KBlock.assign(kKorvanBlockBytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint32_t code = 0;
    int32_t length = 1;
    for (int32_t i = 0; i < symbols; ++i) {
        const int32_t k = order[i];
        const int32_t l = table.m_ucCodeLength[k];
        code <<= (l - length);
        length = l;
        // An over-full table has no canonical code for the rest of its symbols.
        if (code >= (1u << l)) return false;
        const uint32_t first = code << (16 - l), last = (code + 1) << (16 - l);
        for (uint32_t e = first; e < last; ++e) lookup[e] = uint16_t(l << 8 | k);
        ++code;
    }
    if (!QelBHJpegReadStorage::Open(storage, 1)) return false;
    m_bKorvan = true;
    m_KLookup.swap(lookup);
    m_bFailed = false;
    m_LineWidth = width;
    m_LineCount = height;
    m_LinesDone = 0;
    m_KInit = table.m_usValue1;
    m_KAcc = 0;
    m_KBits = 0;
    m_KPos = m_KEnd = 0;
    m_KPadBits = 0;
    const int64_t left = int64_t(storage->GetLength()) - storage->GetMarker();
    m_KLeft = maxBytes < 0 ? std::max<int64_t>(left, 0) : std::min<int64_t>(maxBytes, std::max<int64_t>(left, 0));
    return true;
}

// Tops the accumulator up to at least 57 bits; past the strip's bytes zeros are fed and counted.
bool QelBHJLossLessDecoder::FillKorvanBits() {
    // Fast path: whole bytes straight from the block while it holds enough.
    if (m_KEnd - m_KPos >= 8) {
        const uint8_t* b = m_KBlock.data() + m_KPos;
        while (m_KBits <= 56) {
            m_KAcc |= uint64_t(*b++) << (56 - m_KBits);
            m_KBits += 8;
        }
        m_KPos = size_t(b - m_KBlock.data());
        return true;
    }
    while (m_KBits <= 56) {
        if (m_KPos == m_KEnd) {
            if (m_KLeft > 0) {
                int32_t n = int32_t(std::min<int64_t>(m_KLeft, int64_t(m_KBlock.size())));
                const int32_t want = n;
                if (m_pStorage->Read(m_KBlock.data(), n) != 0 || n <= 0) n = 0;
                if (n < want) m_KLeft = 0;  // the stream ends before the strip
                else m_KLeft -= n;
                m_KPos = 0;
                m_KEnd = size_t(n);
            }
            if (m_KPos == m_KEnd) {
                m_KBits += 8;
                m_KPadBits += 8;
                continue;
            }
        }
        m_KAcc |= uint64_t(m_KBlock[m_KPos++]) << (56 - m_KBits);
        m_KBits += 8;
    }
    return true;
}

bool QelBHJLossLessDecoder::DecodeKorvanRow() {
    const int32_t w = m_LineWidth;
    const int32_t row = m_LinesDone;
    uint16_t* cur = m_Cur.data();
    const uint16_t* lookup = m_KLookup.data();
    // A code (at most 16 bits) and its difference bits (at most 14) fit in the 32 bits topped
    // up before each sample.
    uint64_t acc = m_KAcc;
    int32_t bits = m_KBits;
    for (int32_t x = 0; x < w; ++x) {
        if (bits < 32) {
            m_KAcc = acc;
            m_KBits = bits;
            FillKorvanBits();
            acc = m_KAcc;
            bits = m_KBits;
        }
        const uint16_t entry = lookup[acc >> 48];
        const int32_t l = entry >> 8;
        if (l == 0) return false;
        const int32_t s = entry & 0xFF;
        acc <<= l;
        bits -= l;
        int32_t diff = 0;
        if (s) {
            const int32_t v = int32_t(acc >> (64 - s));
            acc <<= s;
            bits -= s;
            diff = (v >> (s - 1)) ? v : v - ((1 << s) - 1);
        }
        const int32_t pred = x >= 2 ? cur[x - 2] : row < 2 ? int32_t(m_KInit) : int32_t(m_KAbove[0][x]);
        cur[x] = uint16_t(pred + diff);
    }
    m_KAcc = acc;
    m_KBits = bits;
    // Codes that ran into the zeros past the strip: the data ended early.
    if (m_KPadBits > m_KBits) return false;
    // The first two samples of the row above become those two rows above.
    m_KAbove[0][0] = m_KAbove[1][0];
    m_KAbove[0][1] = m_KAbove[1][1];
    m_KAbove[1][0] = cur[0];
    m_KAbove[1][1] = w > 1 ? cur[1] : 0;
    return true;
}
