// Huffman coding and decoding of the blocks of a 24-megapixel image (6000 x 4000, YCbCr 4:2:0,
// 562 500 blocks). libjpeg-turbo's TurboJPEG library compresses a synthetic photograph-like
// picture at quality 90; the codec's decoders read the blocks of that stream, and its encoders
// write them again with the standard tables, with optimal tables and as a progressive script.
// Figures are MB/s of entropy-coded data. The peer's full decompression of the same stream is
// measured beside them for scale (it includes the inverse transforms and colour conversion).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "qelbh/jpeg/QelBHJHuffman.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Collects written bytes.
class Sink : public QelBHJWriteBuffer {
public:
    void WriteByte(uint32_t b) override { bytes.push_back(uint8_t(b)); }
    void WriteNBytes(const uint8_t* data, int32_t count) override {
        bytes.insert(bytes.end(), data, data + count);
    }
    std::vector<uint8_t> bytes;
};

struct Component {
    int h = 1, v = 1, td = 0, ta = 0, blocksWide = 0;
    std::vector<QELBHJCOEFBLOCK> blocks;
};

// The peer's stream and the blocks read from it.
struct Picture {
    std::vector<uint8_t> jpeg;
    size_t scanStart = 0, scanEnd = 0;  // the entropy-coded data
    QELBHJHUFFMANTABLE dc[4]{}, ac[4]{};
    int maxH = 1, maxV = 1, mcusWide = 0, mcusHigh = 0;
    std::vector<Component> comps;
    bool ok = false;
};

std::vector<uint8_t> SyntheticRGB() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double fx = x / double(kWidth), fy = y / double(kHeight);
            // Smooth sky-like gradients, mid-frequency texture in the lower half, fine noise.
            const double texture = fy > 0.5 ? 40 * std::sin(x * 0.21 + 3 * std::sin(y * 0.05)) *
                                                  std::cos(y * 0.17 + x * 0.013)
                                            : 6 * std::sin(x * 0.02 + y * 0.03);
            const double n = double(noise >> 27) - 16;
            const double r = 120 + 90 * fx + texture + n;
            const double g = 100 + 80 * fy + 0.7 * texture + n;
            const double b = 160 - 60 * fx * fy + 0.4 * texture + n;
            uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
            p[0] = uint8_t(std::min(255.0, std::max(0.0, r)));
            p[1] = uint8_t(std::min(255.0, std::max(0.0, g)));
            p[2] = uint8_t(std::min(255.0, std::max(0.0, b)));
        }
    return rgb;
}

// Reads the frame, the tables and the one interleaved scan of a baseline stream.
bool ParseBaseline(Picture& p) {
    try {
        QelBHJReadBuffer root;
        root.ShareBlock(p.jpeg.data(), int32_t(p.jpeg.size()));
        if (root.ReadMarker() != 0xD8) return false;
        for (;;) {
            const uint32_t m = root.ReadMarker();
            if (m == 0xC0) {
                QelBHJReadMarker s(&root);
                s.ReadByte();
                s.Read2Bytes();
                s.Read2Bytes();
                const int n = s.ReadByte();
                for (int i = 0; i < n; ++i) {
                    Component c;
                    s.ReadByte();
                    const uint8_t hv = s.ReadByte();
                    c.h = hv >> 4;
                    c.v = hv & 15;
                    s.ReadByte();
                    p.maxH = std::max(p.maxH, c.h);
                    p.maxV = std::max(p.maxV, c.v);
                    p.comps.push_back(c);
                }
            } else if (m == 0xC4) {
                QelBHJReadMarker s(&root);
                while (s.Remaining() > 0) {
                    const uint8_t tcth = s.ReadByte();
                    QELBHJHUFFMANTABLE t{};
                    int total = 0;
                    for (int i = 0; i < 16; ++i) total += t.bits[i] = s.ReadByte();
                    s.ReadNBytes(t.huffval, total);
                    ((tcth >> 4) ? p.ac : p.dc)[tcth & 3] = t;
                }
            } else if (m == 0xDA) {
                QelBHJReadMarker s(&root);
                const int n = s.ReadByte();
                for (int i = 0; i < n; ++i) {
                    s.ReadByte();
                    const uint8_t t = s.ReadByte();
                    p.comps[size_t(i)].td = t >> 4;
                    p.comps[size_t(i)].ta = t & 3;
                }
                p.scanStart = size_t(root.m_Cur - p.jpeg.data());
                // The entropy-coded data end at the first marker other than a stuffed zero.
                size_t e = p.scanStart;
                while (e + 1 < p.jpeg.size() && !(p.jpeg[e] == 0xFF && p.jpeg[e + 1] != 0)) ++e;
                p.scanEnd = e;
                break;
            } else {
                QelBHJReadMarker::SkipMarker(&root);
            }
        }
    } catch (const QelBHError&) {
        return false;
    }
    p.mcusWide = (kWidth + 8 * p.maxH - 1) / (8 * p.maxH);
    p.mcusHigh = (kHeight + 8 * p.maxV - 1) / (8 * p.maxV);
    for (Component& c : p.comps) {
        c.blocksWide = p.mcusWide * c.h;
        c.blocks.assign(size_t(c.blocksWide) * size_t(p.mcusHigh * c.v), QELBHJCOEFBLOCK{});
    }
    return true;
}

template <class F>
void ForEachBlock(Picture& p, F&& f) {
    for (int my = 0; my < p.mcusHigh; ++my)
        for (int mx = 0; mx < p.mcusWide; ++mx)
            for (size_t ci = 0; ci < p.comps.size(); ++ci) {
                Component& c = p.comps[ci];
                for (int by = 0; by < c.v; ++by)
                    for (int bx = 0; bx < c.h; ++bx)
                        f(ci, c.blocks[size_t((my * c.v + by) * c.blocksWide + mx * c.h + bx)]);
            }
}

// Decodes the scan into the blocks; returns the blocks decoded.
size_t DecodeScan(Picture& p, bool dcOnly) {
    QelBHJReadBuffer root;
    root.ShareBlock(p.jpeg.data() + p.scanStart, int32_t(p.jpeg.size() - p.scanStart));
    QelBHJReadBitBuffer bits(&root);
    QelBHJHuffDTable dc[4], ac[4];
    for (int i = 0; i < 4; ++i) {
        dc[i].Expand(p.dc[i]);
        ac[i].Expand(p.ac[i]);
    }
    const QELBHJPEGINFO::SCANINFO scan{0, 63, 0, 0, -1};
    std::vector<QelBHJHuffmanDecoder> dec(p.comps.size());
    for (size_t ci = 0; ci < p.comps.size(); ++ci)
        dec[ci].Configure(&bits, scan, &dc[p.comps[ci].td], &ac[p.comps[ci].ta], dcOnly);
    size_t n = 0;
    ForEachBlock(p, [&](size_t ci, QELBHJCOEFBLOCK& b) {
        std::memset(&b, 0, sizeof b);
        dec[ci].Decode(b);
        ++n;
    });
    return n;
}

Picture& Shared() {
    static Picture p = [] {
        Picture pic;
        const std::vector<uint8_t> rgb = SyntheticRGB();
        tjhandle enc = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        if (tjCompress2(enc, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0) {
            pic.jpeg.assign(jpeg, jpeg + size);
            pic.ok = ParseBaseline(pic);
            if (pic.ok) DecodeScan(pic, false);
        }
        tjFree(jpeg);
        tjDestroy(enc);
        return pic;
    }();
    return p;
}

// Encodes every block in one interleaved sequential scan; returns the entropy-coded bytes.
size_t EncodeSequential(Picture& p, const QELBHJHUFFMANTABLE* dc, const QELBHJHUFFMANTABLE* ac,
                        Sink& sink) {
    sink.bytes.clear();
    QelBHJWriteSimpleBuffer staging;
    staging.SetOutput(&sink);
    QelBHJWriteBitBuffer bits(&staging);
    QelBHJHuffCTable tables[2];
    tables[0].Expand(dc[0], ac[0]);
    tables[1].Expand(dc[1], ac[1]);
    const QELBHJPEGINFO::SCANINFO scan{0, 63, 0, 0, -1};
    std::vector<QelBHJHuffmanEncoder> enc(p.comps.size());
    for (size_t ci = 0; ci < p.comps.size(); ++ci) enc[ci].Configure(&bits, scan, &tables[ci ? 1 : 0]);
    ForEachBlock(p, [&](size_t ci, QELBHJCOEFBLOCK& b) { enc[ci].Encode(b); });
    bits.Flush();
    staging.Flush();
    return sink.bytes.size();
}

void Statistics(Picture& p, QELBHJHUFFMANTABLE dc[2], QELBHJHUFFMANTABLE ac[2]) {
    QelBHJHuffmanCollector col[2];
    const QELBHJPEGINFO::SCANINFO scan{0, 63, 0, 0, -1};
    col[0].Configure(scan);
    col[1].Configure(scan);
    std::vector<QelBHJHuffmanCollector::QelBHWork> work(p.comps.size(), QelBHJHuffmanCollector::QelBHWork{});
    ForEachBlock(p, [&](size_t ci, QELBHJCOEFBLOCK& b) { col[ci ? 1 : 0].Count(b, work[ci]); });
    col[0].CreateTable(dc[0], ac[0]);
    col[1].CreateTable(dc[1], ac[1]);
}

void BM_HuffmanDecodeSequential(benchmark::State& state) {
    Picture& p = Shared();
    if (!p.ok) return state.SkipWithError("no stream");
    size_t blocks = 0;
    for (auto _ : state) blocks = DecodeScan(p, false);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.scanEnd - p.scanStart));
    state.counters["blocks"] = double(blocks);
    state.counters["entropyMB"] = double(p.scanEnd - p.scanStart) / 1e6;
}
BENCHMARK(BM_HuffmanDecodeSequential)->Unit(benchmark::kMillisecond);

void BM_HuffmanDecodeDCOnly(benchmark::State& state) {
    Picture& p = Shared();
    if (!p.ok) return state.SkipWithError("no stream");
    for (auto _ : state) DecodeScan(p, true);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.scanEnd - p.scanStart));
    DecodeScan(p, false);  // the blocks again in full for the benchmarks that follow
}
BENCHMARK(BM_HuffmanDecodeDCOnly)->Unit(benchmark::kMillisecond);

void BM_HuffmanEncodeStandardTables(benchmark::State& state) {
    Picture& p = Shared();
    if (!p.ok) return state.SkipWithError("no stream");
    const QELBHJHUFFMANTABLE dc[2] = {*QelBHJStandardHuffmanTable(0, 0), *QelBHJStandardHuffmanTable(0, 1)};
    const QELBHJHUFFMANTABLE ac[2] = {*QelBHJStandardHuffmanTable(1, 0), *QelBHJStandardHuffmanTable(1, 1)};
    Sink sink;
    sink.bytes.reserve(p.jpeg.size());
    size_t bytes = 0;
    for (auto _ : state) bytes = EncodeSequential(p, dc, ac, sink);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    // The peer wrote the same blocks with the same tables: the bytes must be the same.
    state.counters["sameAsPeer"] =
        bytes == p.scanEnd - p.scanStart &&
        std::memcmp(sink.bytes.data(), p.jpeg.data() + p.scanStart, bytes) == 0;
}
BENCHMARK(BM_HuffmanEncodeStandardTables)->Unit(benchmark::kMillisecond);

void BM_HuffmanStatisticsAndOptimalTables(benchmark::State& state) {
    Picture& p = Shared();
    if (!p.ok) return state.SkipWithError("no stream");
    QELBHJHUFFMANTABLE dc[2], ac[2];
    for (auto _ : state) Statistics(p, dc, ac);
    Sink sink;
    const size_t bytes = EncodeSequential(p, dc, ac, sink);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["optimalMB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_HuffmanStatisticsAndOptimalTables)->Unit(benchmark::kMillisecond);

// A progressive script like libjpeg's simple progression for YCbCr, with optimal tables per
// scan: encoding and decoding of every scan. Bytes are those of all scans.
struct ProgressiveScan {
    QELBHJPEGINFO::SCANINFO scan;
    int component;  // -1: all (DC scans)
};
const ProgressiveScan kScript[] = {
    {{0, 0, 0, 1, -1}, -1}, {{1, 5, 0, 2, 0}, 0},  {{1, 63, 0, 1, 2}, 2}, {{1, 63, 0, 1, 1}, 1},
    {{6, 63, 0, 2, 0}, 0},  {{1, 63, 2, 1, 0}, 0}, {{0, 0, 1, 0, -1}, -1}, {{1, 63, 1, 0, 2}, 2},
    {{1, 63, 1, 0, 1}, 1},  {{1, 63, 1, 0, 0}, 0},
};
constexpr size_t kScans = sizeof kScript / sizeof kScript[0];

template <class F>
void ForEachScanBlock(Picture& p, int component, F&& f) {
    if (component < 0) return ForEachBlock(p, f);
    Component& c = p.comps[size_t(component)];
    const int wide = (kWidth * c.h / p.maxH + 7) / 8, high = (kHeight * c.v / p.maxV + 7) / 8;
    for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x) f(size_t(component), c.blocks[size_t(y * c.blocksWide + x)]);
}

struct ProgressiveStream {
    std::vector<std::vector<uint8_t>> scans;
    std::vector<QelBHJHuffCTable> ctables;  // two per scan (luminance, chrominance)
    std::vector<QELBHJHUFFMANTABLE> dc, ac;
};

void EncodeProgressive(Picture& p, ProgressiveStream& s) {
    s.scans.assign(kScans, {});
    s.dc.assign(kScans * 2, QELBHJHUFFMANTABLE{});
    s.ac.assign(kScans * 2, QELBHJHUFFMANTABLE{});
    s.ctables.resize(kScans * 2);
    for (size_t i = 0; i < kScans; ++i) {
        const ProgressiveScan& ps = kScript[i];
        QelBHJHuffmanCollector col[2];
        col[0].Configure(ps.scan);
        col[1].Configure(ps.scan);
        std::vector<QelBHJHuffmanCollector::QelBHWork> work(p.comps.size(), QelBHJHuffmanCollector::QelBHWork{});
        ForEachScanBlock(p, ps.component, [&](size_t ci, QELBHJCOEFBLOCK& b) { col[ci ? 1 : 0].Count(b, work[ci]); });
        for (size_t ci = 0; ci < p.comps.size(); ++ci) col[ci ? 1 : 0].FlushEOBRUN(work[ci]);
        for (size_t t = 0; t < 2; ++t) {
            col[t].CreateTable(s.dc[i * 2 + t], s.ac[i * 2 + t]);
            s.ctables[i * 2 + t].Expand(s.dc[i * 2 + t], s.ac[i * 2 + t]);
        }
        Sink sink;
        QelBHJWriteSimpleBuffer staging;
        staging.SetOutput(&sink);
        QelBHJWriteBitBuffer bits(&staging);
        std::vector<QelBHJHuffmanEncoder> enc(p.comps.size());
        for (size_t ci = 0; ci < p.comps.size(); ++ci) enc[ci].Configure(&bits, ps.scan, &s.ctables[i * 2 + (ci ? 1 : 0)]);
        ForEachScanBlock(p, ps.component, [&](size_t ci, QELBHJCOEFBLOCK& b) { enc[ci].Encode(b); });
        for (auto& e : enc) e.FlushEOBRUN();
        bits.Flush();
        staging.WriteMarker(0xD9);
        staging.Flush();
        s.scans[i] = std::move(sink.bytes);
    }
}

size_t TotalBytes(const ProgressiveStream& s) {
    size_t n = 0;
    for (const auto& v : s.scans) n += v.size() - 2;
    return n;
}

void BM_HuffmanEncodeProgressive(benchmark::State& state) {
    Picture& p = Shared();
    if (!p.ok) return state.SkipWithError("no stream");
    ProgressiveStream s;
    for (auto _ : state) EncodeProgressive(p, s);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TotalBytes(s)));
    state.counters["entropyMB"] = double(TotalBytes(s)) / 1e6;
}
BENCHMARK(BM_HuffmanEncodeProgressive)->Unit(benchmark::kMillisecond);

void BM_HuffmanDecodeProgressive(benchmark::State& state) {
    Picture& p = Shared();
    if (!p.ok) return state.SkipWithError("no stream");
    ProgressiveStream s;
    EncodeProgressive(p, s);
    std::vector<QelBHJHuffDTable> dc(s.dc.size()), ac(s.ac.size());
    for (size_t i = 0; i < s.dc.size(); ++i) {
        dc[i].Expand(s.dc[i]);
        ac[i].Expand(s.ac[i]);
    }
    for (auto _ : state) {
        for (Component& c : p.comps) std::memset(c.blocks.data(), 0, c.blocks.size() * sizeof(QELBHJCOEFBLOCK));
        for (size_t i = 0; i < kScans; ++i) {
            QelBHJReadBuffer root;
            root.ShareBlock(s.scans[i].data(), int32_t(s.scans[i].size()));
            QelBHJReadBitBuffer bits(&root);
            std::vector<QelBHJHuffmanDecoder> dec(p.comps.size());
            for (size_t ci = 0; ci < p.comps.size(); ++ci)
                dec[ci].Configure(&bits, kScript[i].scan, &dc[i * 2 + (ci ? 1 : 0)], &ac[i * 2 + (ci ? 1 : 0)], false);
            ForEachScanBlock(p, kScript[i].component, [&](size_t ci, QELBHJCOEFBLOCK& b) { dec[ci].Decode(b); });
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TotalBytes(s)));
}
BENCHMARK(BM_HuffmanDecodeProgressive)->Unit(benchmark::kMillisecond);

void BM_PeerTurboJpegDecompress(benchmark::State& state) {
    Picture& p = Shared();
    if (!p.ok) return state.SkipWithError("no stream");
    std::vector<unsigned char> rgb(size_t(kWidth) * kHeight * 3);
    tjhandle dec = tjInitDecompress();
    for (auto _ : state) {
        tjDecompress2(dec, p.jpeg.data(), p.jpeg.size(), rgb.data(), kWidth, 0, kHeight, TJPF_BGR, 0);
        benchmark::ClobberMemory();
    }
    tjDestroy(dec);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.scanEnd - p.scanStart));
}
BENCHMARK(BM_PeerTurboJpegDecompress)->Unit(benchmark::kMillisecond);

}  // namespace
