#include "JpegCoefficients.h"

#include <functional>
#include <memory>

#include "JpegTestSupport.h"

namespace morvelin_jpeg_test {

namespace {

// Walks the MCUs of a scan, calling f(component index, block) for every block in coding order
// and r(mcu index) before each MCU that follows a restart point.
void WalkScan(JpegCoefficients& c, const JpegScanRecord& s, int32_t restart,
              const std::function<void(int32_t, QELBHJCOEFBLOCK&)>& f,
              const std::function<void(int32_t)>& r) {
    if (s.components.size() == 1) {
        JpegComponent& comp = c.components[size_t(s.components[0])];
        int32_t mcu = 0;
        for (int32_t y = 0; y < comp.realHigh; ++y)
            for (int32_t x = 0; x < comp.realWide; ++x, ++mcu) {
                if (restart && mcu && mcu % restart == 0) r(mcu);
                f(s.components[0], comp.blocks[size_t(y * comp.blocksWide + x)]);
            }
        return;
    }
    const int32_t mcusWide = (c.width + 8 * c.maxH - 1) / (8 * c.maxH);
    const int32_t mcusHigh = (c.height + 8 * c.maxV - 1) / (8 * c.maxV);
    int32_t mcu = 0;
    for (int32_t my = 0; my < mcusHigh; ++my)
        for (int32_t mx = 0; mx < mcusWide; ++mx, ++mcu) {
            if (restart && mcu && mcu % restart == 0) r(mcu);
            for (int32_t ci : s.components) {
                JpegComponent& comp = c.components[size_t(ci)];
                for (int32_t by = 0; by < comp.v; ++by)
                    for (int32_t bx = 0; bx < comp.h; ++bx)
                        f(ci, comp.blocks[size_t((my * comp.v + by) * comp.blocksWide + mx * comp.h + bx)]);
            }
        }
}

bool ReadDHT(QelBHJReadMarker& m, QELBHJHUFFMANTABLE dc[4], QELBHJHUFFMANTABLE ac[4],
             QelBHJHuffDTable ddc[4], QelBHJHuffDTable dac[4]) {
    while (m.Remaining() > 0) {
        const uint8_t tcth = m.ReadByte();
        const int32_t tc = tcth >> 4, th = tcth & 15;
        if (tc > 1 || th > 3) return false;
        QELBHJHUFFMANTABLE t{};
        int32_t total = 0;
        for (int i = 0; i < 16; ++i) total += t.bits[i] = m.ReadByte();
        if (total > 256) return false;
        m.ReadNBytes(t.huffval, total);
        (tc ? ac : dc)[th] = t;
        if (!(tc ? dac : ddc)[th].Expand(t)) return false;
    }
    return true;
}

}  // namespace

bool ReadJpegCoefficients(const std::vector<uint8_t>& bytes, int32_t chunk, JpegCoefficients& out,
                          std::string* why) {
    out = JpegCoefficients();
    ChunkReader reader(bytes, chunk);
    QelBHJReadBuffer& in = *reader.child;
    QELBHJHUFFMANTABLE dc[4]{}, ac[4]{};
    QelBHJHuffDTable ddc[4], dac[4];
    try {
        if (in.ReadMarker() != 0xD8) return *why = "no SOI", false;
        for (;;) {
            const uint32_t marker = in.ReadMarker();
            if (marker == 0xD9) return true;
            if (marker >= 0xD0 && marker <= 0xD7) continue;  // a restart after the last MCU
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2)
                    return *why = "frame type " + std::to_string(marker), false;
                QelBHJReadMarker m(&in);
                out.sofMarker = int32_t(marker);
                out.sofPayload.assign(m.m_Cur, m.m_End);
                if (m.ReadByte() != 8) return *why = "not 8-bit", false;
                out.height = m.Read2Bytes();
                out.width = m.Read2Bytes();
                const int32_t n = m.ReadByte();
                for (int32_t i = 0; i < n; ++i) {
                    JpegComponent comp;
                    comp.id = m.ReadByte();
                    const uint8_t hv = m.ReadByte();
                    comp.h = hv >> 4;
                    comp.v = hv & 15;
                    comp.tq = m.ReadByte();
                    if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4) return *why = "sampling", false;
                    out.maxH = std::max(out.maxH, comp.h);
                    out.maxV = std::max(out.maxV, comp.v);
                    out.components.push_back(comp);
                }
                const int32_t mcusWide = (out.width + 8 * out.maxH - 1) / (8 * out.maxH);
                const int32_t mcusHigh = (out.height + 8 * out.maxV - 1) / (8 * out.maxV);
                for (JpegComponent& comp : out.components) {
                    comp.blocksWide = mcusWide * comp.h;
                    comp.blocksHigh = mcusHigh * comp.v;
                    const int32_t w = (out.width * comp.h + out.maxH - 1) / out.maxH;
                    const int32_t h = (out.height * comp.v + out.maxV - 1) / out.maxV;
                    comp.realWide = (w + 7) / 8;
                    comp.realHigh = (h + 7) / 8;
                    comp.blocks.assign(size_t(comp.blocksWide) * size_t(comp.blocksHigh), QELBHJCOEFBLOCK{});
                }
            } else if (marker == 0xC4) {
                QelBHJReadMarker m(&in);
                if (!ReadDHT(m, dc, ac, ddc, dac)) return *why = "bad DHT", false;
            } else if (marker == 0xDB) {
                QelBHJReadMarker m(&in);
                out.dqtSegments.emplace_back(m.m_Cur, m.m_End);
            } else if (marker == 0xDD) {
                QelBHJReadMarker m(&in);
                out.restartInterval = m.Read2Bytes();
            } else if (marker == 0xDA) {
                QelBHJReadMarker m(&in);
                JpegScanRecord s;
                const int32_t n = m.ReadByte();
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t id = m.ReadByte();
                    const uint8_t t = m.ReadByte();
                    int32_t index = -1;
                    for (size_t c = 0; c < out.components.size(); ++c)
                        if (out.components[c].id == id) index = int32_t(c);
                    if (index < 0 || (t >> 4) > 3 || (t & 15) > 3) return *why = "scan component", false;
                    s.components.push_back(index);
                    s.dcTable.push_back(t >> 4);
                    s.acTable.push_back(t & 15);
                }
                s.scan.spectralStart = m.ReadByte();
                s.scan.spectralEnd = m.ReadByte();
                const uint8_t a = m.ReadByte();
                s.scan.approxHigh = a >> 4;
                s.scan.approxLow = a & 15;
                for (int i = 0; i < 4; ++i) {
                    s.dc[i] = dc[i];
                    s.ac[i] = ac[i];
                }
                QelBHJReadBitBuffer bits(&in);
                std::vector<std::unique_ptr<QelBHJHuffmanDecoder>> decoders(out.components.size());
                for (size_t i = 0; i < s.components.size(); ++i) {
                    auto& d = decoders[size_t(s.components[i])];
                    d.reset(new QelBHJHuffmanDecoder);
                    d->Configure(&bits, s.scan, &ddc[s.dcTable[i]], &dac[s.acTable[i]], false);
                }
                int32_t rst = 0;
                bool ok = true;
                WalkScan(out, s, out.restartInterval,
                         [&](int32_t ci, QELBHJCOEFBLOCK& b) { decoders[size_t(ci)]->Decode(b); },
                         [&](int32_t) {
                             bits.Flush();
                             if (in.ReadMarker() != uint32_t(0xD0 + rst)) ok = false;
                             rst = (rst + 1) & 7;
                             for (auto& d : decoders)
                                 if (d) d->Restart();
                         });
                bits.Flush();
                if (!ok) return *why = "restart marker out of order", false;
                out.scans.push_back(s);
            } else {
                QelBHJReadMarker::SkipMarker(&in);
            }
        }
    } catch (const QelBHError& e) {
        *why = "codec error " + std::to_string(e.m_Kind) + "/" + std::to_string(e.m_Code);
        return false;
    }
}

void OptimalScanTables(const JpegCoefficients& c, const JpegScanRecord& s, int32_t restart,
                       QELBHJHUFFMANTABLE dc[4], QELBHJHUFFMANTABLE ac[4], bool used[4]) {
    QelBHJHuffmanCollector collectors[4];
    std::vector<QelBHJHuffmanCollector::QelBHWork> work(c.components.size(),
                                                        QelBHJHuffmanCollector::QelBHWork{});
    std::vector<int32_t> tableOf(c.components.size(), 0);
    for (int i = 0; i < 4; ++i) used[i] = false;
    for (size_t i = 0; i < s.components.size(); ++i) {
        tableOf[size_t(s.components[i])] = s.dcTable[i];
        used[s.dcTable[i]] = true;
    }
    for (auto& col : collectors) col.Configure(s.scan);
    auto flush = [&] {
        for (int32_t ci : s.components) {
            collectors[tableOf[size_t(ci)]].FlushEOBRUN(work[size_t(ci)]);
            work[size_t(ci)].m_LastDC = 0;
        }
    };
    WalkScan(const_cast<JpegCoefficients&>(c), s, restart,
             [&](int32_t ci, QELBHJCOEFBLOCK& b) {
                 collectors[tableOf[size_t(ci)]].Count(b, work[size_t(ci)]);
             },
             [&](int32_t) { flush(); });
    flush();
    for (int i = 0; i < 4; ++i)
        if (used[i]) collectors[i].CreateTable(dc[i], ac[i]);
}

std::vector<uint8_t> WriteJpegCoefficients(const JpegCoefficients& coefficients, int32_t sofMarker,
                                           const std::vector<JpegScanRecord>& script,
                                           int32_t restart) {
    JpegCoefficients& c = const_cast<JpegCoefficients&>(coefficients);
    VectorSink sink;
    QelBHJWriteSimpleBuffer out;
    out.SetOutput(&sink);
    auto segment = [&](int32_t marker, const std::vector<uint8_t>& payload) {
        out.WriteMarker(marker);
        out.Write2Bytes(uint32_t(payload.size() + 2));
        for (uint8_t b : payload) out.WriteByte(b);
    };
    out.WriteMarker(0xD8);
    for (const auto& q : c.dqtSegments) segment(0xDB, q);
    segment(sofMarker, c.sofPayload);
    if (restart) segment(0xDD, {uint8_t(restart >> 8), uint8_t(restart)});
    for (const JpegScanRecord& s : script) {
        QELBHJHUFFMANTABLE dc[4]{}, ac[4]{};
        bool used[4];
        OptimalScanTables(c, s, restart, dc, ac, used);
        const bool needsDC = s.scan.spectralStart == 0 && s.scan.approxHigh == 0;
        const bool needsAC = s.scan.spectralEnd > 0;
        std::vector<uint8_t> dht;
        for (int i = 0; i < 4; ++i) {
            if (!used[i]) continue;
            for (int cls = 0; cls < 2; ++cls) {
                if (cls == 0 ? !needsDC : !needsAC) continue;
                const QELBHJHUFFMANTABLE& t = cls ? ac[i] : dc[i];
                dht.push_back(uint8_t(cls << 4 | i));
                int total = 0;
                for (int l = 0; l < 16; ++l) {
                    dht.push_back(uint8_t(t.bits[l]));
                    total += t.bits[l];
                }
                dht.insert(dht.end(), t.huffval, t.huffval + total);
            }
        }
        if (!dht.empty()) segment(0xC4, dht);
        std::vector<uint8_t> sos{uint8_t(s.components.size())};
        for (size_t i = 0; i < s.components.size(); ++i) {
            sos.push_back(uint8_t(c.components[size_t(s.components[i])].id));
            sos.push_back(uint8_t(s.dcTable[i] << 4 | s.acTable[i]));
        }
        sos.push_back(uint8_t(s.scan.spectralStart));
        sos.push_back(uint8_t(s.scan.spectralEnd));
        sos.push_back(uint8_t(s.scan.approxHigh << 4 | s.scan.approxLow));
        segment(0xDA, sos);

        QelBHJWriteBitBuffer bits(&out);
        QelBHJHuffCTable tables[4];
        for (int i = 0; i < 4; ++i)
            if (used[i]) tables[i].Expand(dc[i], ac[i]);
        std::vector<std::unique_ptr<QelBHJHuffmanEncoder>> encoders(c.components.size());
        for (size_t i = 0; i < s.components.size(); ++i) {
            auto& e = encoders[size_t(s.components[i])];
            e.reset(new QelBHJHuffmanEncoder);
            e->Configure(&bits, s.scan, &tables[s.dcTable[i]]);
        }
        int32_t rst = 0;
        auto endInterval = [&] {
            for (auto& e : encoders)
                if (e) {
                    e->FlushEOBRUN();
                    e->m_LastDC = 0;
                }
            bits.Flush();
        };
        WalkScan(c, s, restart,
                 [&](int32_t ci, QELBHJCOEFBLOCK& b) { encoders[size_t(ci)]->Encode(b); },
                 [&](int32_t) {
                     endInterval();
                     out.WriteMarker(0xD0 + rst);
                     rst = (rst + 1) & 7;
                 });
        endInterval();
    }
    out.WriteMarker(0xD9);
    out.Flush();
    return sink.bytes;
}

bool SameCoefficients(const JpegCoefficients& a, const JpegCoefficients& b, std::string* where) {
    if (a.components.size() != b.components.size()) return *where = "component count", false;
    for (size_t ci = 0; ci < a.components.size(); ++ci) {
        const JpegComponent& x = a.components[ci];
        const JpegComponent& y = b.components[ci];
        if (x.realWide != y.realWide || x.realHigh != y.realHigh) return *where = "sizes", false;
        for (int32_t by = 0; by < x.realHigh; ++by)
            for (int32_t bx = 0; bx < x.realWide; ++bx) {
                const QELBHJCOEFBLOCK& p = x.blocks[size_t(by * x.blocksWide + bx)];
                const QELBHJCOEFBLOCK& q = y.blocks[size_t(by * y.blocksWide + bx)];
                for (int k = 0; k < 64; ++k)
                    if (p.coef[k] != q.coef[k]) {
                        *where = "component " + std::to_string(ci) + " block " + std::to_string(bx) +
                                 "," + std::to_string(by) + " coefficient " + std::to_string(k) +
                                 ": " + std::to_string(p.coef[k]) + " vs " + std::to_string(q.coef[k]);
                        return false;
                    }
            }
    }
    return true;
}

}  // namespace morvelin_jpeg_test
