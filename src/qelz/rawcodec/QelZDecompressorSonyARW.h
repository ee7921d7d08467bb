// QelZDecompressorSonyARW: the decoder of the Huffman-coded sample plane of the oldest Sony ARW
// layout. The plane is coded column by column, from the rightmost column to the left, each column
// as its even rows and then its odd rows, with one running sum that carries on from column to
// column; no line can be had without decoding everything before it, so the first line request
// decodes the whole plane into memory and later requests are served from there.
//
// Each coded value is a category c (0 to 16) followed by c value bits; the value bits v give the
// difference v when their first bit is 1, else v - (2^c - 1). The code of a category is fixed:
//   0: 011   1: 11   2: 10   3: 010   4: 001   5..16: c - 2 zero bits, then a 1
// A 65536-entry table indexed by the next 16 bits decodes every code of categories 0 to 8 in one
// look-up (entry = difference x 32 + category); for categories 9 to 16 it holds the category only.
// The table is built once per process under a process-wide lock and shared by every decompressor.
//
// The plane is height rounded up to a multiple of 16 rows, every one of them decoded and stored
// (for a height that is a multiple of 16 the last padded row is the image's last row). The plane
// is cleared before decoding.
// A plane that runs past the end of the data, a cancel through the progress object, or a plane
// the data cannot describe (each sample takes at least three bits) fails every line request
// until the next Open.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZSize.h"

class QelZProgress;
class QelZStorage;

class QelZDecompressorSonyARW : public QelZObjContents {
public:
    static constexpr int32_t kTableEntries = 65536;
    // Bits a code of category 0 to 8 takes, code and value bits together.
    static const int32_t nSkipBit[9];

    QelZDecompressorSonyARW();
    ~QelZDecompressorSonyARW() override;
    QelZDecompressorSonyARW(const QelZDecompressorSonyARW&) = delete;
    QelZDecompressorSonyARW& operator=(const QelZDecompressorSonyARW&) = delete;

    // The shared table, built on the first call of the process.
    static const int16_t* GetHuffmanTable();
    // How many times the shared table has been built (1 once any decompressor opened).
    static int32_t GetHuffmanTableBuildCount();

    // Keeps the stream (not owned), the size (height rounded up to 16) and the progress object
    // (may be null) and positions the stream at offset. -1 when already open, for a null stream,
    // a size outside 1..65535 or a plane the bytes from offset to the stream's end cannot hold;
    // a failing positioning's status. The decompressor stays closed on failure.
    virtual int16_t Open(QelZStorage* stream, const QelZSize& size, int32_t offset, QelZProgress* progress);
    // The first sample of row in the decoded plane; null when not open, failed, or for a row
    // outside 0 .. padded height - 1. Decodes the plane on the first call.
    virtual const uint16_t* GetLineDatePtr(int32_t row);
    // -1 when not open; otherwise lets go of the stream and the plane. 0.
    virtual int16_t Close();
    // Decodes the whole plane: 0 (also when the data ran out: the failed flag is then set), 1
    // when cancelled, -3 when the plane cannot be allocated.
    virtual int16_t CreateReadBuffer();

    int32_t GetWidth() const noexcept { return m_nWidth; }
    int32_t GetPaddedHeight() const noexcept { return m_nPaddedHeight; }
    bool IsFailed() const noexcept { return m_bFailed.load(); }

private:
    std::mutex m_DecodeLock;
    QelZStorage* m_pStream;
    int32_t m_nDataOffset;
    int32_t m_nWidth;
    int32_t m_nPaddedHeight;
    bool m_bOpen;
    std::atomic<bool> m_bFailed;
    std::atomic<bool> m_bDecoded;
    std::vector<uint16_t> m_Plane;
    const int16_t* m_pTable;
    QelZProgress* m_pProgress;
};
