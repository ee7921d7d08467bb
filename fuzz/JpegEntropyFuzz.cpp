// Feeds arbitrary bytes to the JPEG codec's byte, marker-segment and bit readers, to both forms
// of the Huffman decoding table and to every Huffman block decoder.
//   byte 0: bits 0-1 the block size the readers refill with (1, 2, 3 or 8192 bytes);
//           bit 2 the form: 0 a marker walk (DHT segments build tables, SOS segments decode
//           blocks of their scan), 1 a DHT record, then code words, then entropy data decoded
//           with every decoder kind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qelbh/jpeg/QelBHJHuffman.h"

namespace {

class Source : public QelBHJReadBuffer {
public:
    Source(const uint8_t* data, size_t size, int32_t chunk)
        : m_Data(data), m_Size(size), m_Pos(0), m_Chunk(chunk) {}
    int32_t ReadNBytes(uint8_t* dst, int32_t count) override {
        const size_t n = std::min<size_t>({size_t(std::max(count, 0)), size_t(m_Chunk), m_Size - m_Pos});
        if (dst && n) std::memcpy(dst, m_Data + m_Pos, n);
        m_Pos += n;
        return int32_t(n);
    }
    const uint8_t* m_Data;
    size_t m_Size, m_Pos;
    int32_t m_Chunk;
};

QELBHJCOEFBLOCK g_Blocks[64];

// Decodes up to `count` blocks of a scan; stops at the first codec error.
void DecodeBlocks(QelBHJReadBitBuffer& bits, QelBHJReadBuffer& in, const QELBHJPEGINFO::SCANINFO& scan,
                  const QelBHJHuffDTable& dc, const QelBHJHuffDTable& ac, bool dcOnly, int count) {
    QelBHJHuffmanDecoder dec;
    try {
        dec.Configure(&bits, scan, &dc, &ac, dcOnly);
        for (int i = 0; i < count; ++i) {
            if (i % 97 == 96) {  // a restart now and then
                bits.Flush();
                in.ReadMarker();
                dec.Restart();
            }
            dec.Decode(g_Blocks[i % 64]);
        }
        dec.DecodeLossless();
    } catch (const QelBHError&) {
    }
}

void MarkerWalk(QelBHJReadBuffer& in) {
    QelBHJHuffDTable tables[8];
    QELBHJPEGINFO::SCANINFO scan{};
    for (int steps = 0; steps < 200; ++steps) {
        const uint32_t marker = in.ReadMarker();
        if (marker == 0xC4) {
            QelBHJReadMarker m(&in);
            while (m.Remaining() > 0) {
                const uint8_t tcth = m.ReadByte();
                QELBHJHUFFMANTABLE t{};
                int32_t total = 0;
                for (int i = 0; i < 16; ++i) total += t.bits[i] = m.ReadByte();
                if (total > 256) break;
                m.ReadNBytes(t.huffval, total);
                tables[(tcth >> 2 | tcth) & 7].Expand(t);
            }
        } else if (marker == 0xDA) {
            QelBHJReadMarker m(&in);
            const uint8_t select = m.ReadByte();
            scan.spectralStart = m.ReadByte() & 0x7F;
            scan.spectralEnd = m.ReadByte() & 0x7F;
            const uint8_t a = m.ReadByte();
            scan.approxHigh = a >> 4;
            scan.approxLow = a & 15;
            QelBHJReadBitBuffer bits(&in);
            DecodeBlocks(bits, in, scan, tables[select & 7], tables[(select >> 3) & 7], select & 0x80, 300);
            bits.Flush();
        } else if (marker == 0xD9) {
            return;
        } else if (marker < 0xD0 || marker > 0xD7) {
            if (marker & 1) {
                QelBHJReadMarker m(&in);
                uint8_t tmp[8];
                m.ReadNBytes(tmp, std::min(8, m.Remaining()));
                m.SkipNBytes(m.Remaining());
            } else {
                QelBHJReadMarker::SkipMarker(&in);
            }
        }
    }
}

void Direct(QelBHJReadBuffer& in) {
    QELBHJHUFFMANTABLE t{};
    int32_t total = 0;
    for (int i = 0; i < 16; ++i) total += t.bits[i] = in.ReadByteP();
    in.ReadNBytes(t.huffval, std::min(total, 256));
    QelBHJHuffDTable fromDHT;
    fromDHT.Expand(t);
    const int32_t wordCount = in.ReadByteP();
    QelZBuffer<uint16_t> words(wordCount);
    for (int32_t i = 0; i < wordCount; ++i) words[i] = uint16_t(in.Read2ByteP());
    QelBHJHuffDTable fromWords;
    fromWords.Expand(words);
    const uint8_t al = uint8_t(in.ReadByteP());
    const QELBHJPEGINFO::SCANINFO scans[] = {
        {0, 63, 0, 0, 0}, {0, 0, 0, al & 15, 0}, {0, 0, 1, al & 15, 0},
        {1, 63, 0, al & 15, 0}, {5, 20, 2, al & 15, 0}, {1, 0, 0, 0, 0},
    };
    QelBHJReadBitBuffer bits(&in);
    int k = 0;
    for (const auto& scan : scans) {
        const QelBHJHuffDTable& a = (k & 1) ? fromWords : fromDHT;
        const QelBHJHuffDTable& b = (k & 2) ? fromWords : fromDHT;
        DecodeBlocks(bits, in, scan, a, b, false, 100);
        DecodeBlocks(bits, in, scan, b, a, true, 20);
        ++k;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int32_t chunks[4] = {1, 2, 3, 8192};
    Source root(data + 1, size - 1, chunks[data[0] & 3]);
    try {
        QelBHJReadBuffer* child = root.CreateChildReadBuffer();
        try {
            if (data[0] & 4)
                Direct(*child);
            else
                MarkerWalk(*child);
        } catch (const QelBHError&) {
        }
        delete child;
    } catch (const QelBHError&) {
    }
    return 0;
}
