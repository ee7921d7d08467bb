// QelBHJLossLessDecoder: decodes lossless JPEG streams (ITU-T T.81 Annex H, SOF3 with Huffman
// coding) as camera raw files hold them: 2 to 16 bits of precision, 1 to 4 components, the seven
// predictors, a point transform, restart intervals. The stream is opened at a stream's current
// position; its segments, Huffman tables and bits are read with the JPEG decoder's own readers.
// Lines are delivered one at a time (ReadLine, which can also skip), or the whole image is
// decoded into a tiled image in vertical slices, side by side from the left (ReadImage), the way
// Canon CR2 files cut their raw image.
//
// The decode type only chooses how the components are arranged into output lines:
// - 0, 1, 2, 3, 4, 6 and 9: the components of each pixel interleaved into one row, a line of
//   frame width x components samples. Type 6 takes the scan's component selectors relative to
//   the first one. Every component is sampled once per pixel.
// - 7, 11 and 12 (Canon sRAW): three samples per pixel in component order; the frame's width
//   and height count MCUs, the first component may be sampled several times per MCU (its
//   sampling factors), and the others are repeated over the pixels their factors cover. A line
//   holds width x largest horizontal factor pixels; each MCU row gives largest vertical factor
//   lines.
// Component counts each type accepts: 0, 1 and 3 take 1 to 4; 2 takes 2; 4, 6 and 9 take 2 or 4;
// 7, 11 and 12 take 3. Any other count fails Open.
//
// Hostile input: the frame, sampling factors, tables and scan are checked at Open, before any
// allocation; ReadImage refuses a frame larger than what the rest of the stream could code;
// damaged or truncated data ends decoding with false, never with a partly decoded success.
//
// The decoder reads the stream ahead in blocks of 8192 bytes; GetBufferRemainBytes(true) tells
// how many were read and not consumed, so the end of the stream is the stream's position minus
// that count. Several decoders may share one stream when the caller restores each one's
// position before calling it.
#pragma once

#include <cstdint>
#include <vector>

#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qelz/pixelcopy/QelZPixelCopyMgr.h"
#include "qelz/runtime/QelZSize.h"

class QelZProgress;
class QelZTccb;
struct _KVR_RAW_COMPTABLE;

// Decoding jobs for other threads. Every caller decodes on its own thread and passes none.
class QelBHJLossLessDecoderThreadJob;

class QelBHJLossLessDecoder : public QelBHJpegReadStorage {
public:
    enum DECODE_TYPE : int32_t {
        DECODE_TYPE_0 = 0,
        DECODE_TYPE_1 = 1,
        DECODE_TYPE_2 = 2,
        DECODE_TYPE_3 = 3,
        DECODE_TYPE_4 = 4,
        DECODE_TYPE_6 = 6,
        DECODE_TYPE_7 = 7,
        DECODE_TYPE_9 = 9,
        DECODE_TYPE_11 = 11,
        DECODE_TYPE_12 = 12,
    };

    QelBHJLossLessDecoder();
    ~QelBHJLossLessDecoder() override;

    // Opens the stream at the storage's position for the decode type and reads its headers up to
    // the scan. mode goes to the read storage's open (1: no reduction). False when already open,
    // for a type that does not exist or does not accept the stream's component count, or for a
    // stream that is not a decodable lossless JPEG; the decoder is then closed.
    bool Open(QelZStorage* storage, DECODE_TYPE type, int32_t mode);
    // Decode type 0.
    bool Open(QelZStorage* storage, int32_t mode) override;
    // Ends the decoding; true when it was open.
    bool Close() override;
    // With refresh: the bytes read from the stream and not consumed (0 when none is open).
    int32_t GetBufferRemainBytes(bool refresh) override;

    // Korvan KVR raw strips: one plane of width x height samples coded with the canonical Huffman
    // table of the maker note (13 or 15 symbols, each the bit count of the difference that
    // follows, as in T.81's difference coding), bits MSB first with no stuffing and no markers.
    // The first two samples of rows 0 and 1 are predicted by the table's initial value, those of
    // later rows by the samples two rows above, every other sample by the one two columns to its
    // left. At most maxBytes bytes (below 0: to the end of the stream) are read from the storage's
    // position; a line whose codes run past them fails. False when already open, for a size
    // below 1 or a row above 2^20 samples, or for a table that is not a usable canonical code.
    bool Open4Korvan(QelZStorage* storage, int32_t width, int32_t height, const _KVR_RAW_COMPTABLE& table,
                     int64_t maxBytes = -1);
    // Opens the Olympus form of a compressed raw stream at the storage's position (the caller
    // has skipped the stream's 7-byte lead-in) for size.cx samples by size.cy lines. The stream
    // has no headers: 12-bit samples predicted from the same colour two columns and two lines
    // back, each coded as a 3-bit sign and low part, a unary high part with an escape and an
    // adaptive number of plain bits, the coder's state restarting on every line. Lines are
    // decoded two at a time and delivered in order by ReadLine. False when already open, for an
    // empty size, an odd height, a width beyond 65536 samples or a stream with no bytes.
    bool Open4Olympus(QelZStorage* storage, QelZSize size);

    // DNG files before version 1.1: a difference of category 16 is followed by 16 bits.
    void SetDNGVer1(bool on);

    // The decoded image's width in samples and height in lines; 0, 0 when not open.
    void GetImageSize(int32_t* width, int32_t* height) const;

    // Decodes the next line; copies count samples from column start into buffer (count below 0:
    // the rest of the line). No buffer: the line is decoded and dropped. False at the end of the
    // image, for a range outside the line, or on a decoding error (after which every call fails).
    bool ReadLine(uint16_t* buffer, int32_t start, int32_t count);

    // Decodes the whole stream, from its first line, into image, whose pixels must be 2 bytes
    // (6 for the sRAW types): slices of m_nSliceWidth samples (the last one the rest of the
    // width; m_nSliceCount 0 or 1: one slice) placed side by side, each filled from the top. The
    // image's rectangle (0, 0, width, height) is written. False on a decoding error, a slice
    // layout that does not tile the line, an image of the wrong pixel size, a frame larger than
    // the stream can hold, or a cancel through the progress object; true when all was decoded.
    // A job is not supported (false).
    bool ReadImage(QelZTccb* image, QelZProgress* progress, QelBHJLossLessDecoderThreadJob* job);

    int32_t m_nSliceCount;
    int32_t m_nSliceWidth;

    // Reads a pixel-copy element block (see QelBHJLossLessEncoder::WritePixelCopyElm) from the
    // storage's position. Into a list: appends one element per stored record and one element
    // without sources per block without records. Into a table: installs the blocks, offset
    // table, grid, counts, recomputed keys and delta flag, and zeroes the update rectangle and
    // base key. False, with the list or table unchanged, for a stream that is not such a block or
    // that is damaged: every count is checked against the stream's length before anything is
    // allocated, and a table is installed only when every block lies in its grid cell in
    // row-major order and every record inside its block's cell and the data.
    bool ReadPixelCopyElm(QelZStorage* storage, QelZPixelCopyElmList* list);
    bool ReadPixelCopyElm(QelZStorage* storage, QelZPixelCopyMgr::QelZPixelCopyFastAccess* table);

    // The open stream's frame, as read.
    int32_t GetPrecision() const noexcept { return m_Precision; }
    int32_t GetComponentCount() const noexcept { return m_Components; }
    int32_t GetPredictor() const noexcept { return m_Predictor; }

private:
    bool OpenStream(DECODE_TYPE type);
    // The Olympus form (QelBHJLossLessDecoderOlympus.cpp).
    bool OlympusNextLine(uint16_t* out);
    bool OlympusDecodeLine(int32_t y);
    bool OlympusFill(int32_t need);
    uint32_t OlympusPeek(int32_t n);
    bool OlympusBits(int32_t n, uint32_t* v);
    void OlympusReset();
    bool DecodeMcuRow();
    template <int P>
    void DecodeFlatRow(bool firstRow);
    void DecodeSampledRow(bool firstRow);
    void MakeLine(int32_t sub, uint16_t* out) const;
    bool NextLine(uint16_t* out);
    bool DecodeKorvanRow();
    bool FillKorvanBits();

    bool m_bDNGVer1;
    DECODE_TYPE m_Type;
    bool m_bSRAW;
    bool m_bFailed;
    int32_t m_Precision;
    int32_t m_Components;
    int32_t m_Predictor;
    int32_t m_PointTransform;
    int32_t m_McusPerRow;
    int32_t m_McuRows;
    int32_t m_MaxH, m_MaxV;
    int32_t m_H[4], m_V[4];
    int32_t m_RestartRows;     // MCU rows per restart interval; 0: none
    int32_t m_NextMcuRow;      // MCU row decoded next
    int32_t m_IntervalStart;   // first MCU row of the current restart interval
    int32_t m_RestartIndex;    // restart markers met
    int32_t m_SubLine;         // next line of the decoded MCU row (sRAW); m_MaxV: none held
    int32_t m_LineWidth;       // samples per output line
    int32_t m_LineCount;       // output lines
    int32_t m_LinesDone;       // output lines delivered or skipped
    // Flat layout: the previous and current row, frame width x components samples each.
    std::vector<uint16_t> m_Prev, m_Cur;
    // Sampled layout: per component, the last row of the previous MCU row then its V rows.
    std::vector<uint16_t> m_Rows[4];
    std::vector<uint16_t> m_Line;     // sRAW line, or the point-transformed row
    std::vector<uint16_t> m_Scratch;  // a whole line for partial reads
    // Korvan strips: the code lookup by the next 16 bits ((length << 8) | symbol; 0: no code),
    // the bit accumulator (left-aligned), the read-ahead block and the bytes still to read, the
    // zero bits fed past the strip's end, the initial prediction and the first two samples of
    // the two rows above.
    bool m_bKorvan = false;
    std::vector<uint16_t> m_KLookup;
    uint64_t m_KAcc = 0;
    int32_t m_KBits = 0;
    std::vector<uint8_t> m_KBlock;
    size_t m_KPos = 0;
    size_t m_KEnd = 0;
    int64_t m_KLeft = 0;
    int64_t m_KPadBits = 0;
    uint16_t m_KInit = 0;
    uint16_t m_KAbove[2][2] = {{0, 0}, {0, 0}};

    // Olympus form: four lines (line y in slot y mod 4), the bytes read ahead and the bit
    // accumulator.
    bool m_bOlympus = false;
    std::vector<uint16_t> m_OlyLines;
    std::vector<uint8_t> m_OlyBytes;
    int32_t m_OlyPos = 0;
    int32_t m_OlyEnd = 0;
    uint64_t m_OlyAcc = 0;
    int32_t m_OlyAccBits = 0;
    bool m_OlyStreamEnd = false;
};
