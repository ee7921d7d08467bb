// The fast path of the JPEG decoder for baseline frames.
//
// QelBHJYCbCr422Decoder decodes the one interleaved scan of a baseline frame straight into a
// 24-bit top-down bitmap (QelZDIB) or a tiled image (QelZTccb), at 1/1, 1/2, 1/4 or 1/8 of the
// frame size. It takes grey frames and three-component frames whose first component carries the
// largest sampling factors and whose other two share one decimation: 4:4:4, 4:2:2 halved across
// (layout 0), 4:2:2 halved down (layout 1) and 4:2:0 (layout 2, the operations named 411). It has
// its own bit reader (reading straight from memory when the whole stream is held there), block
// decoders that keep only the coefficients its transform reads, four reduced inverse transforms
// with 4-bit multipliers, and forty converters from one MCU of YCbCr blocks to output pixels.
//
// The coefficient mode picks how much of each block takes part: 0 the DC value alone (always
// output at 1/8), 2, 4, 6 the top-left n x n coefficients, 8 all of them. Output sizes are
// width / s by height / s (truncated) at 1/2 and 1/4, and whole MCUs (one pixel per block) at 1/8.
//
// QelBHJYCbCrLineDecoder hands the same decode out line by line at 1/2, 1/4 or 1/8, decoding one
// MCU row at a time into a band.
//
// Codec errors raised while decoding are handled inside the scan readers: damaged MCUs are left
// unwritten and restart markers resynchronise; only a marker other than a restart marker (or any
// marker without a restart interval) leaves ReadScan as a QelBHError.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJDCT.h"
#include "qelbh/jpeg/QelBHJHuffman.h"
#include "qelbh/jpeg/QelBHJReadBuffer.h"
#include "qelbh/jpeg/QelBHJpegInfo.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZPixel.h"

class QelZDIB;
class QelZTccb;
class QelZTccbSequential;
struct QelZTccbPixelBlock;
class QelBHJCompToRGB;

// Progress of a whole-scan decode, one call after each MCU row; false stops the decode.
class QelBHProgress {
public:
    virtual ~QelBHProgress();
    virtual bool Progress(int32_t rowsDone, int32_t rows) = 0;
};

class QelBHJYCbCr422Decoder {
public:
    using ConvertFunc = void (QelBHJYCbCr422Decoder::*)(int32_t mcuX, int32_t mcuY);
    using DecodeFunc = void (QelBHJYCbCr422Decoder::*)(QELBHJCOEFBLOCK& block, int32_t component);
    using IDCTFunc = void (*)(const int32_t* multipliers, const int16_t* coefficients, int16_t* samples);
    using ReadScanFunc = bool (QelBHJYCbCr422Decoder::*)();

    // Natural index of each zigzag position; positions 64 to 79 are 63.
    static const int32_t ms_zigzagtable[80];
    static const int32_t m_topbit[16];
    static const int32_t m_negate[16];
    static const uint8_t m_ImportantMarkerTable[256];

    // Set by start-up; the decoder always uses what the processor offers.
    static bool m_bEnMMX_SSE;

    QelBHJYCbCr422Decoder();
    virtual ~QelBHJYCbCr422Decoder();
    QelBHJYCbCr422Decoder(const QelBHJYCbCr422Decoder&) = delete;
    QelBHJYCbCr422Decoder& operator=(const QelBHJYCbCr422Decoder&) = delete;

    // The whole configuration for one scan; dcTables and acTables are arrays of four tables
    // indexed by table number; dib is used when given, else tccb. Writes the output size into
    // info's outputWidth and outputHeight. False for frames, modes, scales and outputs it does
    // not take.
    bool Configure(QelBHJReadBuffer* buffer, QELBHJPEGINFO::SCANINFO* scan, QELBHJPEGINFO* info,
                   QelBHJHuffDTable* dcTables, QelBHJHuffDTable* acTables, int32_t mode, QelZDIB* dib,
                   QelZTccb* tccb, int32_t scale, QelBHProgress* progress, bool anyColourSpace);
    // Decodes the scan and hands the bit reader's state back to the read buffer. True when every
    // MCU decoded cleanly; false when any failed or a progress stop cancelled the decode
    // (m_bCancelled). A non-restart marker met at a restart point leaves as a QelBHError.
    bool ReadScan();
    // Finishes the output (releases the tiled image's block, closes the line writer) and
    // answers the rectangle written.
    QelZRect End();

    // ---- configuration steps ----
    // The layout of a frame (QELBHFORMATTYPE code), -1 when this decoder does not take it.
    static int32_t SelectLayout(const QELBHJPEGINFO* info, bool anyColourSpace);
    bool SelectDecoder(int32_t* scale, int32_t* mode);
    bool ConfigureInternal1(QELBHJPEGINFO* info, QELBHJPEGINFO::SCANINFO* scan, QelBHJHuffDTable* dcTables,
                            QelBHJHuffDTable* acTables);
    bool ConfigureInternal2(QELBHJPEGINFO* info, int32_t scale, int32_t* paddedWidth, int32_t* paddedHeight);
    void SelectYCbCr2BGR_DIB(QELBHJPEGINFO* info, int32_t scale, int32_t* extraBytes);
    void ConfigureInternal3(QelBHJReadBuffer* buffer, QELBHJPEGINFO* info, QELBHJPEGINFO::SCANINFO* scan,
                            QelBHProgress* progress, bool unused, bool ok);

    // ---- markers ----
    uint32_t ReadMarker();
    void UnreadMarker(uint8_t code);
    void Flush();

    // ---- bit reading, block decoding, transforms ----
    void FillBuffer();
    void DecodeDC(QELBHJCOEFBLOCK& block, int32_t component);
    void Decode2(QELBHJCOEFBLOCK& block, int32_t component);
    void Decode4(QELBHJCOEFBLOCK& block, int32_t component);
    void Decode6(QELBHJCOEFBLOCK& block, int32_t component);
    void Decode8(QELBHJCOEFBLOCK& block, int32_t component);
    static void IDCT2(const int32_t* multipliers, const int16_t* coefficients, int16_t* samples);
    static void IDCT4(const int32_t* multipliers, const int16_t* coefficients, int16_t* samples);
    static void IDCT6(const int32_t* multipliers, const int16_t* coefficients, int16_t* samples);
    static void IDCT8(const int32_t* multipliers, const int16_t* coefficients, int16_t* samples);

    // ---- scan readers ----
    bool ReadScanMono();
    bool ReadScan411();
    bool ReadScan422();
    bool ReadScan444();

    // ---- the forty converters ----
    void YCbCr2BGRTccb422H(int32_t x, int32_t y);
    void YCbCr2BGRTccb422V(int32_t x, int32_t y);
    void YCbCr2BGRTccb444(int32_t x, int32_t y);
    void YCbCr2BGRTccb411(int32_t x, int32_t y);
    void YCbCr2BGRTccbMono(int32_t x, int32_t y);
    void YCbCr2BGRTccb422H_H(int32_t x, int32_t y);
    void YCbCr2BGRTccb422V_H(int32_t x, int32_t y);
    void YCbCr2BGRTccb444_H(int32_t x, int32_t y);
    void YCbCr2BGRTccb411_H(int32_t x, int32_t y);
    void YCbCr2BGRTccbMono_H(int32_t x, int32_t y);
    void YCbCr2BGRTccb422H_Q(int32_t x, int32_t y);
    void YCbCr2BGRTccb422V_Q(int32_t x, int32_t y);
    void YCbCr2BGRTccb444_Q(int32_t x, int32_t y);
    void YCbCr2BGRTccb411_Q(int32_t x, int32_t y);
    void YCbCr2BGRTccbMono_Q(int32_t x, int32_t y);
    void YCbCr2BGRTccb422H_DC(int32_t x, int32_t y);
    void YCbCr2BGRTccb422V_DC(int32_t x, int32_t y);
    void YCbCr2BGRTccb444_DC(int32_t x, int32_t y);
    void YCbCr2BGRTccb411_DC(int32_t x, int32_t y);
    void YCbCr2BGRTccbMono_DC(int32_t x, int32_t y);
    void YCbCr2BGRDib422H(int32_t x, int32_t y);
    void YCbCr2BGRDib422V(int32_t x, int32_t y);
    void YCbCr2BGRDib444(int32_t x, int32_t y);
    void YCbCr2BGRDib411(int32_t x, int32_t y);
    void YCbCr2BGRDibMono(int32_t x, int32_t y);
    void YCbCr2BGRDib422H_H(int32_t x, int32_t y);
    void YCbCr2BGRDib422V_H(int32_t x, int32_t y);
    void YCbCr2BGRDib444_H(int32_t x, int32_t y);
    void YCbCr2BGRDib411_H(int32_t x, int32_t y);
    void YCbCr2BGRDibMono_H(int32_t x, int32_t y);
    void YCbCr2BGRDib422H_Q(int32_t x, int32_t y);
    void YCbCr2BGRDib422V_Q(int32_t x, int32_t y);
    void YCbCr2BGRDib444_Q(int32_t x, int32_t y);
    void YCbCr2BGRDib411_Q(int32_t x, int32_t y);
    void YCbCr2BGRDibMono_Q(int32_t x, int32_t y);
    void YCbCr2BGRDib422H_DC(int32_t x, int32_t y);
    void YCbCr2BGRDib422V_DC(int32_t x, int32_t y);
    void YCbCr2BGRDib444_DC(int32_t x, int32_t y);
    void YCbCr2BGRDib411_DC(int32_t x, int32_t y);
    void YCbCr2BGRDibMono_DC(int32_t x, int32_t y);

    // The first byte of output line `line` of the bitmap (its extra bytes below the rows hold
    // the padding rows of the last MCU row).
    virtual const void* GetLineAddress(int32_t line) const;

    // ---- state ----
    QelBHJReadBuffer* m_pReadBuffer;
    QELBHJPEGINFO::SCANINFO* m_pScan;
    const QelBHJHuffDTable* m_pACTable[3];
    const QelBHJHuffDTable* m_pDCTable[3];
    int32_t m_LastDC[3];
    uint64_t m_BitBuffer;  // next bit in bit 63
    int32_t m_BitCount;
    uint8_t m_Marker;
    QelZRect m_UpdateRect;
    QelZDIB* m_pDIB;
    QelZTccb* m_pTccb;
    QelBHProgress* m_pProgress;
    int32_t m_BlockWidth, m_BlockHeight;
    QelZTccbPixelBlock* m_pPixelBlock;
    bool m_bOwnPixelBlock;
    int32_t m_LockedBlockX, m_LockedBlockY;
    int32_t m_Layout;
    int32_t m_OutWidth, m_OutHeight;
    QelZBuffer<int16_t> m_DCLine[6];
    QelZBuffer<_QELZPIXEL32> m_PixelLine[2];
    QelZTccbSequential* m_pSequential;
    int16_t m_DCQuant[3];
    const uint8_t* m_pFastPos;
    const uint8_t* m_pFastEnd;
    bool m_bFast;
    ConvertFunc m_Convert;
    DecodeFunc m_Decode;
    IDCTFunc m_IDCT;
    ReadScanFunc m_ReadScan;
    QELBHJCOEFBLOCK m_Coef[6];
    alignas(16) int16_t m_Sample[6][64];
    QelBHJIDCT m_IDCTObj[4];
    int32_t m_LineStep;
    QELBHJPEGINFO* m_pInfo;
    int32_t m_McuWidth, m_McuHeight;
    // Set when a progress stop ended the decode.
    bool m_bCancelled;
    // Set when a row of the eighth-scale line writer was refused.
    bool m_bLineRefused;
    // The multipliers of components 0 to 2 as 16-bit values, and whether each set fits.
    alignas(16) int16_t m_Mult16[3][64];
    bool m_bMult16[3];

protected:
    // One MCU: blocks decoded (and transformed) and converted.
    void DecodeMCU(int32_t mcuX, int32_t mcuY, int32_t blocks, const int32_t* components);
    bool ReadScanBlocks(int32_t blocks, const int32_t* components);
    void Unconfigure();
    // Bytes for the bit reader when the in-memory run is used up; 0xFF handling included.
    int32_t NextByte();
    void NeedBits(int32_t n);
    int32_t DecodeSymbol(const QelBHJHuffDTable* table);
    int32_t Receive(int32_t n);
    void SyncToBuffer();
    void SyncFromBuffer();
    bool LockBlockFor(int32_t x, int32_t y, uint8_t** pixel);
    void JoinUpdate(int32_t x, int32_t y);

    template <int Limit, int Clear>
    void DecodeN(QELBHJCOEFBLOCK& block, int32_t component);
    template <bool Tccb, int Layout, int Scale>
    void ConvertMCU(int32_t mcuX, int32_t mcuY);
    template <bool Tccb, int Layout>
    void ConvertDC(int32_t mcuX, int32_t mcuY);
};

class QelBHJYCbCrLineDecoder : public QelBHJYCbCr422Decoder {
public:
    using GetLineFunc = const void* (QelBHJYCbCrLineDecoder::*)();

    QelBHJYCbCrLineDecoder();
    ~QelBHJYCbCrLineDecoder() override;

    bool Configure2(QelBHJReadBuffer* readBuffer, QELBHJPEGINFO::SCANINFO* scan, QELBHJPEGINFO* info,
                    QelBHJHuffDTable* dcTables, QelBHJHuffDTable* acTables, int32_t mode, int32_t scale,
                    bool anyColourSpace);
    // The next line (copied into dst when both are non-null), or null at the end of the image
    // or for a damaged MCU row. A marker other than a restart marker at a restart point leaves
    // as a QelBHError.
    const void* GetLine(uint8_t* dst);
    const void* GetLineAddress(int32_t line) const override;

    const void* GetLine422();
    const void* GetLine444();
    const void* GetLine411();
    const void* GetLineMono();

    int32_t m_BandHeight;
    QelZBuffer<uint8_t> m_Band;
    int32_t m_LinesOut;
    int32_t m_BandMask;
    int32_t m_LineBytes;
    GetLineFunc m_GetLine;
    bool m_bFirst;
    int32_t m_NextRestartMCU;
    int32_t m_RestartCount;
    int32_t m_RestartBase;
    int32_t m_MCURowsDone;
    int32_t m_MCUIndex;
    QelBHJCompToRGB* m_ColourTable;
    bool m_bOwnColourTable;

private:
    const void* GetLineBlocks(int32_t blocks, const int32_t* components);
};
