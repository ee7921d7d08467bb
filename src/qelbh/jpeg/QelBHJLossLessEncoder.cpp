#include "qelbh/jpeg/QelBHJLossLessEncoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJHuffman.h"
#include "qelbh/jpeg/QelBHJTccbReader.h"

namespace {

constexpr int32_t kMaxComponents = 4;

// Walks the lines of the source with predictor 1 and hands each component's difference,
// modulo 2^16 as a signed 16-bit value, to sink(component, difference). Answers 0, the
// source's status for a line it could not give, or 1 when progress(line) asked to stop.
template <typename Sink, typename Progress>
int32_t WalkDifferences(QelBHJImageReader& source, const QelBHJLossLessEncoder::Layout& l,
                        std::vector<uint8_t>& line, std::vector<int32_t>& cur, std::vector<int32_t>& prev,
                        Sink&& sink, Progress&& progress) {
    const int32_t n = l.components;
    const int32_t first = 1 << (l.precision - 1);
    for (int32_t y = 0; y < l.height; ++y) {
        const int32_t st = source.GetLineData(y, line.data());
        if (st != 0) return st;
        for (int32_t x = 0; x < l.width; ++x) {
            const uint8_t* p = line.data() + int64_t(x) * l.pixelBytes;
            for (int32_t c = 0; c < n; ++c) {
                int32_t v;
                if (l.sampleBytes == 1) {
                    v = p[c];
                } else {
                    uint16_t w;
                    std::memcpy(&w, p + 2 * c, 2);
                    v = w;
                }
                cur[size_t(x) * size_t(n) + size_t(c)] = v;
            }
        }
        for (int32_t c = 0; c < n; ++c) {
            const int32_t pred = y == 0 ? first : prev[size_t(c)];
            sink(c, int16_t(uint16_t(cur[size_t(c)] - pred)));
        }
        for (size_t i = size_t(n); i < size_t(l.width) * size_t(n); ++i)
            sink(int32_t(i % size_t(n)), int16_t(uint16_t(cur[i] - cur[i - size_t(n)])));
        cur.swap(prev);
        if (!progress(y)) return 1;
    }
    return 0;
}

}  // namespace

QelBHJLossLessEncoder::QelBHJLossLessEncoder(QelBHJImageReader& source) : QelBHJpegWriteStorage(source) {}

QelBHJLossLessEncoder::~QelBHJLossLessEncoder() = default;

bool QelBHJLossLessEncoder::MakeLayout(EECODE_TYPE type, Layout* l) {
    *l = Layout();
    QELBHJIMAGEINFO info;
    std::memset(&info, 0, sizeof(info));
    m_pImageReader->GetImageInfo(&info);
    // A tiled image source says how wide its lines really are; others are taken at their word.
    const auto* tccb = dynamic_cast<const QelBHJTccbReader*>(m_pImageReader);
    const int64_t height = tccb ? tccb->m_Rect.Height() : info.height;
    if (height < 1 || height > 65535) return false;
    l->height = int32_t(height);
    if (type == EECODE_TYPE_16BIT_PAIRS) {
        int64_t samples;
        if (tccb) {
            if (tccb->m_PixelBytes != 2) return false;
            samples = tccb->m_Rect.Width();
        } else {
            samples = int64_t(info.width) * info.componentCount;
        }
        if (samples < 1) return false;
        l->components = samples % 2 == 0 ? 2 : 1;
        l->width = int32_t(std::min<int64_t>(samples / l->components, 65536));
        l->precision = info.precision >= 2 && info.precision <= 16 ? info.precision : 16;
        l->sampleBytes = 2;
        l->pixelBytes = 2 * l->components;
    } else {
        if (info.componentCount < 1 || info.componentCount > kMaxComponents) return false;
        if (info.precision < 2 || info.precision > 16) return false;
        l->components = info.componentCount;
        l->precision = info.precision;
        l->sampleBytes = info.precision > 8 ? 2 : 1;
        l->pixelBytes = l->components * l->sampleBytes;
        int64_t width = info.width;
        if (tccb) {
            // Pixels wider than their samples (blue, green, red and a fourth byte) keep their
            // stride; a 2-byte pixel is a single sample, however the source describes it.
            if (tccb->m_PixelBytes == 2) {
                l->components = 1;
                l->sampleBytes = l->pixelBytes = 2;
                width = tccb->m_Rect.Width();
            } else {
                l->pixelBytes = std::max(l->pixelBytes, tccb->m_PixelBytes);
            }
        }
        if (width < 1 || width > 65535) return false;
        l->width = int32_t(width);
    }
    if (l->width < 1 || l->width > 65535) return false;
    l->lineBytes = l->width * l->pixelBytes;
    if (tccb) l->lineBytes = std::max<int32_t>(l->lineBytes, int32_t(tccb->m_Rect.Width()) * tccb->m_PixelBytes);
    return true;
}

bool QelBHJLossLessEncoder::WriteLosslessJpeg(EECODE_TYPE type) {
    m_bContinue = true;
    Layout l;
    if (!MakeLayout(type, &l)) {
        m_Status = kStatusBadArgument;
        return false;
    }
    const int32_t n = l.components;
    try {
        std::vector<uint8_t> line(size_t(l.lineBytes) + 16);
        std::vector<int32_t> cur(size_t(l.width) * size_t(n)), prev(cur.size());

        // Pass 1: the categories of each component's differences.
        QelBHJHuffmanCollector collectors[kMaxComponents];
        for (auto& c : collectors) std::memset(c.m_DCFreq, 0, sizeof(c.m_DCFreq));
        int32_t st = WalkDifferences(
            *m_pImageReader, l, line, cur, prev,
            [&](int32_t c, int16_t d) { ++collectors[c].m_DCFreq[d == -32768 ? 16 : QelBHJCategory(d)]; },
            [](int32_t) { return true; });
        if (st != 0) {
            m_Status = int16_t(st);
            return false;
        }

        std::memset(&m_Info, 0, sizeof(m_Info));
        QELBHJIMAGEINFO& img = m_Info.image;
        img.precision = l.precision;
        img.width = img.outputWidth = l.width;
        img.height = img.outputHeight = l.height;
        img.componentCount = n;
        img.colourSpace = kQelBHColourUnknown;
        img.frameMarker = QELBHJPEGINFO::SOF3;
        QelBHJHuffCTable codes[kMaxComponents];
        for (int32_t c = 0; c < n; ++c) {
            img.components[c] = {c + 1, c, 0, 0, 1, 1};
            m_Info.mcuInfo.h[c] = m_Info.mcuInfo.v[c] = m_Info.mcuInfo.blocks[c] = 1;
            if (!collectors[c].CreateTable(m_Info.dcTables[c]) || !codes[c].Expand(m_Info.dcTables[c])) {
                m_Status = -1;
                return false;
            }
        }
        m_Info.mcuInfo.maxH = m_Info.mcuInfo.maxV = 1;
        m_Info.mcuInfo.blocksPerMcu = n;
        m_Info.mcuInfo.mcusPerRow = l.width;
        m_Info.mcuInfo.mcuRows = l.height;
        m_Info.dcTableCount = n;
        m_Info.quantTableCount = 0;
        m_Info.scanCount = 1;
        // Lossless scan header: Ss is the predictor, Se 0, Ah 0, Al the point transform.
        m_Info.scans[0] = {1, 0, 0, 0, -1};

        m_Buffer.SetOutput(this);
        WriteSOI();
        WriteAPPx(0, 15);
        WriteSOF(QELBHJPEGINFO::SOF3);
        WriteHuffmanTable(0, true);
        WriteSOS(0, true);

        // Pass 2: the differences coded.
        QelBHJWriteBitBuffer bits(&m_Buffer);
        QelBHJHuffmanEncoder enc[kMaxComponents];
        for (int32_t c = 0; c < n; ++c) {
            enc[c].m_pBitBuffer = &bits;
            enc[c].m_pTable = &codes[c];
        }
        int32_t lastPercent = 0;
        st = WalkDifferences(
            *m_pImageReader, l, line, cur, prev, [&](int32_t c, int16_t d) { enc[c].EncodeLossless(d); },
            [&](int32_t y) {
                const int32_t percent = int32_t(int64_t(y + 1) * 100 / l.height);
                if (percent == lastPercent) return true;
                lastPercent = percent;
                m_bContinue = ReportProgression(percent);
                return m_bContinue;
            });
        if (st != 0) {
            m_Status = int16_t(st);
            return false;
        }
        bits.Flush();
        WriteEOI();
        m_Buffer.Flush();
    } catch (const QelBHError& e) {
        if (!(e.GetKind() == QelBHError::kProblem && e.GetCode() == QelBHError::kWriteRefused)) m_Status = -1;
        return false;
    } catch (const std::bad_alloc&) {
        m_Status = -1;
        return false;
    }
    return true;
}
