// A lossless JPEG writer for tests, written from ITU-T T.81 Annex H and independent of the
// product's coders: any predictor 1-7, a point transform, 2-16 bits, 1-4 components with
// sampling factors (each component its own array, prediction inside it), restart intervals of
// whole MCU rows, fixed Huffman tables that reach every category 0-16 (a different symbol order
// per table), and the category-16 form of DNG 1.0 files (16 bits after the code).
#pragma once

#include <cstdint>
#include <vector>

namespace lltest {

struct Params {
    int32_t mcusPerRow = 0;  // frame width (pixels when every factor is 1)
    int32_t mcuRows = 0;     // frame height
    int32_t components = 1;
    int32_t precision = 16;
    int32_t predictor = 1;
    int32_t pointTransform = 0;
    int32_t restartRows = 0;  // MCU rows per restart interval; 0: none
    int32_t h[4] = {1, 1, 1, 1};
    int32_t v[4] = {1, 1, 1, 1};
    int32_t frameIds[4] = {1, 2, 3, 4};
    int32_t scanIds[4] = {1, 2, 3, 4};
    int32_t tables = 2;       // Huffman tables written; component c uses table c % tables
    bool dng10 = false;       // category 16 followed by 16 bits (0x8000)
    bool extraSegments = true;  // an APP1 and a COM segment before the frame
};

// The samples of one component: (mcusPerRow x h) by (mcuRows x v), row-major.
using Plane = std::vector<uint16_t>;

class Writer {
public:
    std::vector<uint8_t> Encode(const Params& p, const std::vector<Plane>& planes) {
        m_Out.clear();
        Marker(0xD8);
        if (p.extraSegments) {
            Segment(0xE1, {'T', 'e', 's', 't', 0, 1, 2});
            Segment(0xFE, {'l', 'o', 's', 's', 'l', 'e', 's', 's'});
        }
        std::vector<uint8_t> sof = {uint8_t(p.precision), uint8_t(p.mcuRows >> 8), uint8_t(p.mcuRows),
                                    uint8_t(p.mcusPerRow >> 8), uint8_t(p.mcusPerRow), uint8_t(p.components)};
        for (int32_t c = 0; c < p.components; ++c) {
            sof.push_back(uint8_t(p.frameIds[c]));
            sof.push_back(uint8_t(p.h[c] << 4 | p.v[c]));
            sof.push_back(0);
        }
        Segment(0xC3, sof);
        std::vector<uint8_t> dht;
        for (int32_t t = 0; t < p.tables; ++t) {
            // Lengths: three codes of 2 bits, one of each length 3 to 15, one of 16 (17 codes,
            // the all-ones code left out).
            dht.push_back(uint8_t(t));
            static const uint8_t kCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
            dht.insert(dht.end(), kCounts, kCounts + 16);
            for (int32_t i = 0; i < 17; ++i) dht.push_back(uint8_t(Symbol(t, i)));
        }
        Segment(0xC4, dht);
        if (p.restartRows) {
            const int32_t ri = p.restartRows * p.mcusPerRow;
            Segment(0xDD, {uint8_t(ri >> 8), uint8_t(ri)});
        }
        std::vector<uint8_t> sos = {uint8_t(p.components)};
        for (int32_t c = 0; c < p.components; ++c) {
            sos.push_back(uint8_t(p.scanIds[c]));
            sos.push_back(uint8_t((c % p.tables) << 4));
        }
        sos.push_back(uint8_t(p.predictor));
        sos.push_back(0);
        sos.push_back(uint8_t(p.pointTransform));
        Segment(0xDA, sos);

        const int32_t init = 1 << (p.precision - p.pointTransform - 1);
        int32_t interval = 0, restarts = 0;
        for (int32_t y = 0; y < p.mcuRows; ++y) {
            if (p.restartRows && y > 0 && y % p.restartRows == 0) {
                FlushBits();
                Marker(0xD0 + (restarts++ & 7));
                interval = y;
            }
            for (int32_t x = 0; x < p.mcusPerRow; ++x)
                for (int32_t c = 0; c < p.components; ++c) {
                    const int32_t cw = p.mcusPerRow * p.h[c];
                    auto at = [&](int32_t cx, int32_t cy) { return int32_t(planes[size_t(c)][size_t(cy) * size_t(cw) + size_t(cx)] >> p.pointTransform); };
                    for (int32_t iy = 0; iy < p.v[c]; ++iy)
                        for (int32_t ix = 0; ix < p.h[c]; ++ix) {
                            const int32_t cx = x * p.h[c] + ix, cy = y * p.v[c] + iy;
                            int32_t pred;
                            if (cy == interval * p.v[c])
                                pred = cx == 0 ? init : at(cx - 1, cy);
                            else if (cx == 0)
                                pred = at(cx, cy - 1);
                            else {
                                const int32_t a = at(cx - 1, cy), b = at(cx, cy - 1), cc = at(cx - 1, cy - 1);
                                switch (p.predictor) {
                                case 1: pred = a; break;
                                case 2: pred = b; break;
                                case 3: pred = cc; break;
                                case 4: pred = a + b - cc; break;
                                case 5: pred = a + ((b - cc) >> 1); break;
                                case 6: pred = b + ((a - cc) >> 1); break;
                                default: pred = (a + b) >> 1; break;
                                }
                            }
                            int32_t d = (at(cx, cy) - pred) & 0xFFFF;
                            if (d > 32768) d -= 65536;
                            Difference(c % p.tables, d, p.dng10);
                        }
                }
        }
        FlushBits();
        Marker(0xD9);
        return m_Out;
    }

    // The symbol (category) of code index i of table t: a rotation of 0..16 per table.
    static int32_t Symbol(int32_t t, int32_t i) { return (i + 5 * t) % 17; }

private:
    void Byte(uint8_t b) { m_Out.push_back(b); }
    void Marker(int32_t m) {
        Byte(0xFF);
        Byte(uint8_t(m));
    }
    void Segment(int32_t m, const std::vector<uint8_t>& payload) {
        Marker(m);
        const size_t len = payload.size() + 2;
        Byte(uint8_t(len >> 8));
        Byte(uint8_t(len));
        m_Out.insert(m_Out.end(), payload.begin(), payload.end());
    }
    void Bits(uint32_t value, int32_t count) {
        for (int32_t i = count - 1; i >= 0; --i) {
            m_Acc = (m_Acc << 1) | ((value >> i) & 1);
            if (++m_N == 8) {
                Byte(uint8_t(m_Acc));
                if (uint8_t(m_Acc) == 0xFF) Byte(0);
                m_Acc = 0;
                m_N = 0;
            }
        }
    }
    void FlushBits() {
        while (m_N) Bits(1, 1);
    }
    // The code of symbol s in table t: canonical codes for the lengths above.
    void Code(int32_t t, int32_t s) {
        int32_t index = 0;
        while (Symbol(t, index) != s) ++index;
        static const int32_t kLen[17] = {2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        uint32_t code = 0;
        for (int32_t i = 0; i < index; ++i) code = (code + 1) << (kLen[i + 1] - kLen[i]);
        Bits(code, kLen[index]);
    }
    void Difference(int32_t t, int32_t d, bool dng10) {
        if (d == 32768) {
            Code(t, 16);
            if (dng10) Bits(0x8000, 16);
            return;
        }
        const uint32_t a = uint32_t(d < 0 ? -d : d);
        const int32_t s = a ? 32 - __builtin_clz(a) : 0;
        Code(t, s);
        if (s) Bits(uint32_t(d < 0 ? d + (1 << s) - 1 : d) & ((1u << s) - 1), s);
    }

    std::vector<uint8_t> m_Out;
    uint32_t m_Acc = 0;
    int32_t m_N = 0;
};

// Interleaved samples (width x components per row) cut into one plane per component.
inline std::vector<Plane> Split(const std::vector<uint16_t>& samples, int32_t width, int32_t height, int32_t n) {
    std::vector<Plane> planes(size_t(n), Plane(size_t(width) * size_t(height)));
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        for (int32_t c = 0; c < n; ++c) planes[size_t(c)][i] = samples[i * size_t(n) + size_t(c)];
    return planes;
}

// Samples below 2^bits of a kind: 0 noise, 1 gradient, 2 extremes side by side (the largest
// differences, category 16 at 16 bits), 3 flat with lone samples.
inline std::vector<uint16_t> Make(int32_t kind, size_t count, int32_t rowLength, int32_t bits, uint32_t seed) {
    std::vector<uint16_t> s(count);
    const uint32_t top = bits >= 16 ? 0xFFFFu : (1u << bits) - 1;
    uint32_t r = seed * 2654435761u + 99;
    for (size_t i = 0; i < count; ++i) {
        r = r * 1664525u + 1013904223u;
        const uint32_t x = uint32_t(i % size_t(rowLength)), y = uint32_t(i / size_t(rowLength));
        uint32_t v = 0;
        switch (kind) {
        case 0: v = r >> 7; break;
        case 1: v = x * 613 + y * 171; break;
        case 2: v = (x + y) % 2 ? top : ((r >> 30) ? 0 : top / 2 + 1); break;
        default: v = 700 + ((r >> 26) == 0 ? 3000 : 0); break;
        }
        s[i] = uint16_t(v & top);
    }
    return s;
}

}  // namespace lltest
