#include "qelbh/jpeg/QelBHJYCbCr422Decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "qelbh/jpeg/QelBHJBlockClear.h"
#include "qelbh/jpeg/QelBHJColor.h"
#include "qelbh/jpeg/QelBHJTranspose.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelBlock.h"
#include "qelz/tccb/QelZTccbSequential.h"

namespace {

using M = QELBHJPEGINFO;

[[noreturn]] void Problem(int32_t code) { QelBHError::Throw(QelBHJXPROBLEM(code)); }
[[noreturn]] void MarkerError(int32_t code) { QelBHError::Throw(QelBHJXMARKER(code)); }

inline bool IsRST(uint32_t m) noexcept { return m >= M::RST0 && m <= M::RST7; }

// Blocks of one MCU by layout: the component of each block.
const int32_t kBlocks411[6] = {0, 0, 0, 0, 1, 2};
const int32_t kBlocks422[4] = {0, 0, 1, 2};
const int32_t kBlocks444[3] = {0, 1, 2};
const int32_t kBlocksMono[1] = {0};

}  // namespace

QelBHProgress::~QelBHProgress() = default;

bool QelBHJYCbCr422Decoder::m_bEnMMX_SSE = false;

const int32_t QelBHJYCbCr422Decoder::ms_zigzagtable[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,
};
const int32_t QelBHJYCbCr422Decoder::m_topbit[16] = {0,     1,     2,     4,      8,      16,     32,     64,
                                                     128,   256,   512,   1024,   2048,   4096,   8192,   16384};
const int32_t QelBHJYCbCr422Decoder::m_negate[16] = {0,    1,    3,    7,     15,    31,    63,    127,
                                                     255,  511,  1023, 2047,  4095,  8191,  16383, 32767};
const uint8_t QelBHJYCbCr422Decoder::m_ImportantMarkerTable[256] = {
    // 0x00 - 0xBF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xC0 - 0xCF: DHT at 0xC4
    0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xD0 - 0xDF: RST0-7, SOS 0xDA, DQT 0xDB, DHP 0xDE
    1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0,
    // 0xE0 - 0xFF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

QelBHJYCbCr422Decoder::QelBHJYCbCr422Decoder()
    : m_pReadBuffer(nullptr),
      m_pScan(nullptr),
      m_pACTable{nullptr, nullptr, nullptr},
      m_pDCTable{nullptr, nullptr, nullptr},
      m_LastDC{-1, -1, -1},
      m_BitBuffer(0),
      m_BitCount(0),
      m_Marker(0),
      m_UpdateRect(0, 0, 0, 0),
      m_pDIB(nullptr),
      m_pTccb(nullptr),
      m_pProgress(nullptr),
      m_BlockWidth(0),
      m_BlockHeight(0),
      m_pPixelBlock(nullptr),
      m_bOwnPixelBlock(false),
      m_LockedBlockX(-1),
      m_LockedBlockY(-1),
      m_Layout(-1),
      m_OutWidth(-1),
      m_OutHeight(-1),
      m_pSequential(nullptr),
      m_DCQuant{0, 0, 0},
      m_pFastPos(nullptr),
      m_pFastEnd(nullptr),
      m_bFast(false),
      m_Convert(nullptr),
      m_Decode(nullptr),
      m_IDCT(nullptr),
      m_ReadScan(nullptr),
      m_Coef{},
      m_Sample{},
      m_LineStep(-1),
      m_pInfo(nullptr),
      m_McuWidth(-1),
      m_McuHeight(-1),
      m_bCancelled(false),
      m_bLineRefused(false),
      m_Mult16{},
      m_bMult16{false, false, false} {}

QelBHJYCbCr422Decoder::~QelBHJYCbCr422Decoder() {
    End();
    if (m_bOwnPixelBlock) delete m_pPixelBlock;
}

// ---------------------------------------------------------------------------------------------
// Configuration

int32_t QelBHJYCbCr422Decoder::SelectLayout(const QELBHJPEGINFO* info, bool anyColourSpace) {
    const QELBHJIMAGEINFO& im = info->image;
    if (im.colourSpace == kQelBHColourGrey && im.componentCount == 1) return 10;
    if (im.componentCount != 3) return -1;
    if (im.colourSpace != kQelBHColourYCbCr && !anyColourSpace) return -1;
    const auto& c = im.components;
    if (c[0].hRatio != 1 || c[0].vRatio != 1) return -1;
    if (c[1].hRatio != c[2].hRatio || c[1].vRatio != c[2].vRatio) return -1;
    const int32_t h = c[1].hRatio, v = c[1].vRatio;
    if (h == 2 && v == 1) return info->mcuInfo.blocksPerMcu == 4 ? 0 : -1;
    if (h == 1 && v == 2) return info->mcuInfo.blocksPerMcu == 4 ? 1 : -1;
    // The MCU must hold exactly the blocks the readers decode.
    if (h == 2 && v == 2) return info->mcuInfo.blocksPerMcu == 6 ? 2 : -1;
    if (h == 1 && v == 1) return info->mcuInfo.blocksPerMcu == 3 ? 3 : -1;
    return -1;
}

bool QelBHJYCbCr422Decoder::SelectDecoder(int32_t* scale, int32_t* mode) {
    if (*scale != 1 && *scale != 2 && *scale != 4 && *scale != 8) return false;
    if (*scale == 8) *mode = 0;
    switch (*mode) {
    case 0:
        m_Decode = &QelBHJYCbCr422Decoder::DecodeDC;
        m_IDCT = nullptr;
        *scale = 8;
        return true;
    case 2:
        m_Decode = &QelBHJYCbCr422Decoder::Decode2;
        m_IDCT = &IDCT2;
        return true;
    case 4:
        m_Decode = &QelBHJYCbCr422Decoder::Decode4;
        m_IDCT = &IDCT4;
        return true;
    case 6:
        m_Decode = &QelBHJYCbCr422Decoder::Decode6;
        m_IDCT = &IDCT6;
        return true;
    case 8:
        m_Decode = &QelBHJYCbCr422Decoder::Decode8;
        m_IDCT = &IDCT8;
        return true;
    default:
        return false;
    }
}

bool QelBHJYCbCr422Decoder::ConfigureInternal1(QELBHJPEGINFO* info, QELBHJPEGINFO::SCANINFO* scan,
                                               QelBHJHuffDTable* dcTables, QelBHJHuffDTable* acTables) {
    const int32_t n = info->image.componentCount;
    if (n <= 0) return true;
    if (n > 3 || !dcTables || !acTables) return false;
    // A sequential scan of every coefficient at full precision.
    if (scan->spectralStart != 0 || scan->spectralEnd != 63 || scan->approxHigh != 0 || scan->approxLow != 0)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        if (!(scan->components & (1 << i))) return false;
        const QELBHJIMAGEINFO::COMPINFO& c = info->image.components[i];
        if (c.dcTable < 0 || c.dcTable > 3 || c.acTable < 0 || c.acTable > 3 || c.quantTable < 0 ||
            c.quantTable > 3)
            return false;
        if (info->dcTableCount && c.dcTable >= info->dcTableCount) return false;
        if (info->acTableCount && c.acTable >= info->acTableCount) return false;
        if (info->quantTableCount && c.quantTable >= info->quantTableCount) return false;
        // A table never defined cannot decode anything.
        if (!dcTables[c.dcTable].m_bDefined || !acTables[c.acTable].m_bDefined) return false;
        m_pDCTable[i] = dcTables + c.dcTable;
        m_pACTable[i] = acTables + c.acTable;
        m_LastDC[i] = 0;
        m_IDCTObj[i].Init(info->quantizeTables[c.quantTable]);
        m_DCQuant[i] = info->quantizeTables[c.quantTable].value[0];
        m_bMult16[i] = true;
        for (int32_t k = 0; k < 64; ++k) {
            const int32_t v = m_IDCTObj[i].m_Multiplier[k];
            if (v < -32768 || v > 32767) m_bMult16[i] = false;
            m_Mult16[i][k] = int16_t(v);
        }
    }
    return true;
}

bool QelBHJYCbCr422Decoder::ConfigureInternal2(QELBHJPEGINFO* info, int32_t scale, int32_t* paddedWidth,
                                               int32_t* paddedHeight) {
    const M::MCUINFO& f = info->mcuInfo;
    if (scale <= 0 || f.maxH <= 0 || f.maxV <= 0 || f.mcusPerRow <= 0 || f.mcuRows <= 0) return false;
    m_McuWidth = 8 * f.maxH / scale;
    m_McuHeight = 8 * f.maxV / scale;
    const int64_t w = int64_t(m_McuWidth) * f.mcusPerRow, h = int64_t(m_McuHeight) * f.mcuRows;
    if (w <= 0 || h <= 0 || w > 0x7FFFFF || h > 0x7FFFFF) return false;
    if (scale == 8) {
        m_OutWidth = int32_t(w);
        m_OutHeight = int32_t(h);
    } else {
        m_OutWidth = info->image.width / scale;
        m_OutHeight = info->image.height / scale;
    }
    info->image.outputWidth = m_OutWidth;
    info->image.outputHeight = m_OutHeight;
    if (m_OutHeight <= 0 || m_OutWidth <= 0) return false;
    *paddedWidth = int32_t(w);
    *paddedHeight = int32_t(h);
    return true;
}

void QelBHJYCbCr422Decoder::ConfigureInternal3(QelBHJReadBuffer* buffer, QELBHJPEGINFO* info,
                                               QELBHJPEGINFO::SCANINFO* scan, QelBHProgress* progress, bool,
                                               bool ok) {
    if (!ok) {
        Unconfigure();
        return;
    }
    m_pReadBuffer = buffer;
    m_bFast = buffer->m_bShared;
    SyncFromBuffer();
    m_pScan = scan;
    m_pInfo = info;
    m_pProgress = progress;
    m_BitBuffer = 0;
    m_BitCount = 0;
    m_Marker = 0;
}

void QelBHJYCbCr422Decoder::Unconfigure() {
    m_OutWidth = m_OutHeight = m_McuWidth = m_McuHeight = -1;
    m_Convert = nullptr;
    m_Decode = nullptr;
    m_IDCT = nullptr;
    m_ReadScan = nullptr;
    m_pDIB = nullptr;
    m_pTccb = nullptr;
}

namespace {
using CF = QelBHJYCbCr422Decoder::ConvertFunc;
using D = QelBHJYCbCr422Decoder;
// Converters by [scale index 1, 2, 4, 8][layout 0, 1, 2, 3, grey].
const CF kDibConverters[4][5] = {
    {&D::YCbCr2BGRDib422H, &D::YCbCr2BGRDib422V, &D::YCbCr2BGRDib411, &D::YCbCr2BGRDib444, &D::YCbCr2BGRDibMono},
    {&D::YCbCr2BGRDib422H_H, &D::YCbCr2BGRDib422V_H, &D::YCbCr2BGRDib411_H, &D::YCbCr2BGRDib444_H,
     &D::YCbCr2BGRDibMono_H},
    {&D::YCbCr2BGRDib422H_Q, &D::YCbCr2BGRDib422V_Q, &D::YCbCr2BGRDib411_Q, &D::YCbCr2BGRDib444_Q,
     &D::YCbCr2BGRDibMono_Q},
    {&D::YCbCr2BGRDib422H_DC, &D::YCbCr2BGRDib422V_DC, &D::YCbCr2BGRDib411_DC, &D::YCbCr2BGRDib444_DC,
     &D::YCbCr2BGRDibMono_DC},
};
const CF kTccbConverters[4][5] = {
    {&D::YCbCr2BGRTccb422H, &D::YCbCr2BGRTccb422V, &D::YCbCr2BGRTccb411, &D::YCbCr2BGRTccb444,
     &D::YCbCr2BGRTccbMono},
    {&D::YCbCr2BGRTccb422H_H, &D::YCbCr2BGRTccb422V_H, &D::YCbCr2BGRTccb411_H, &D::YCbCr2BGRTccb444_H,
     &D::YCbCr2BGRTccbMono_H},
    {&D::YCbCr2BGRTccb422H_Q, &D::YCbCr2BGRTccb422V_Q, &D::YCbCr2BGRTccb411_Q, &D::YCbCr2BGRTccb444_Q,
     &D::YCbCr2BGRTccbMono_Q},
    {&D::YCbCr2BGRTccb422H_DC, &D::YCbCr2BGRTccb422V_DC, &D::YCbCr2BGRTccb411_DC, &D::YCbCr2BGRTccb444_DC,
     &D::YCbCr2BGRTccbMono_DC},
};
int32_t ScaleIndex(int32_t scale) { return scale == 1 ? 0 : scale == 2 ? 1 : scale == 4 ? 2 : scale == 8 ? 3 : -1; }
int32_t LayoutIndex(int32_t layout) { return layout == 10 ? 4 : (layout >= 0 && layout <= 3 ? layout : -1); }
int32_t BlocksOf(int32_t layout) { return layout == 2 ? 6 : layout == 3 ? 3 : layout == 10 ? 1 : 4; }
}  // namespace

void QelBHJYCbCr422Decoder::SelectYCbCr2BGR_DIB(QELBHJPEGINFO* info, int32_t scale, int32_t* extraBytes) {
    const int32_t si = ScaleIndex(scale), li = LayoutIndex(m_Layout);
    if (si < 0 || li < 0) {
        m_Convert = nullptr;
        return;
    }
    m_Convert = kDibConverters[si][li];
    if (scale == 8) {
        const int32_t n = BlocksOf(m_Layout);
        for (int32_t b = 0; b < n; ++b) m_DCLine[b].New(info->mcuInfo.mcusPerRow);
        if (extraBytes) *extraBytes = (m_Layout == 1 || m_Layout == 2) ? 3 * m_OutWidth + 771 : 768;
    }
}

bool QelBHJYCbCr422Decoder::Configure(QelBHJReadBuffer* buffer, QELBHJPEGINFO::SCANINFO* scan,
                                      QELBHJPEGINFO* info, QelBHJHuffDTable* dcTables,
                                      QelBHJHuffDTable* acTables, int32_t mode, QelZDIB* dib, QelZTccb* tccb,
                                      int32_t scale, QelBHProgress* progress, bool anyColourSpace) {
    if (!buffer || !scan || !info) return false;
    m_Layout = SelectLayout(info, anyColourSpace);
    if (m_Layout < 0) return false;
    m_ReadScan = m_Layout == 10 ? &QelBHJYCbCr422Decoder::ReadScanMono
                 : m_Layout == 2 ? &QelBHJYCbCr422Decoder::ReadScan411
                 : m_Layout == 3 ? &QelBHJYCbCr422Decoder::ReadScan444
                                 : &QelBHJYCbCr422Decoder::ReadScan422;
    if (!SelectDecoder(&scale, &mode)) return false;
    if (!dib && !tccb) return false;
    bool ok = ConfigureInternal1(info, scan, dcTables, acTables);
    int32_t pw = 0, ph = 0;
    if (ok) ok = ConfigureInternal2(info, scale, &pw, &ph);
    if (ok && dib) {
        const int64_t lineBytes = QelZDIB::CalcLineBytes(pw, 24);
        int64_t extra = ((3 * int64_t(pw) + 3) & ~int64_t(3)) * (int64_t(ph) - m_OutHeight) + 768;
        int32_t e = 0;
        SelectYCbCr2BGR_DIB(info, scale, &e);
        if (scale == 8) extra = e;
        if (!m_Convert || extra > INT32_MAX || lineBytes * int64_t(m_OutHeight) + extra > INT32_MAX) {
            ok = false;
        } else {
            if (!dib->ReinitializeDIB(pw, -m_OutHeight, 24, 2, -1, int32_t(extra))) {
                dib->m_ulSpareBytes = uint32_t(extra);
                ok = dib->Create(pw, -m_OutHeight, 24) != 0;
            } else {
                dib->m_ulSpareBytes = uint32_t(extra);  // the room below the rows now in use
            }
            ok = ok && dib->GetPixelPointer() && dib->GetLineBytes() == lineBytes;
        }
        if (ok) {
            dib->m_lMargin[0] = 0;
            dib->m_lMargin[1] = 0;
            dib->m_lMargin[2] = pw - m_OutWidth;
            dib->m_lMargin[3] = 0;
            m_LineStep = int32_t(lineBytes);
            m_pDIB = dib;
            m_pTccb = nullptr;
        }
    } else if (ok) {
        m_BlockWidth = tccb->GetBlockWidth();
        m_BlockHeight = tccb->GetBlockHeight();
        // Each MCU is written into the one block that holds it.
        if (tccb->GetPixelSize() != 4 || m_BlockWidth <= 0 || m_BlockHeight <= 0 ||
            m_BlockWidth % m_McuWidth != 0 || m_BlockHeight % m_McuHeight != 0)
            ok = false;
    }
    if (ok && !dib) {
        if (m_bOwnPixelBlock) delete m_pPixelBlock;
        m_pPixelBlock = new (std::nothrow) QelZTccbPixelBlock();
        m_bOwnPixelBlock = m_pPixelBlock != nullptr;
        ok = m_pPixelBlock != nullptr;
        m_LineStep = m_BlockWidth * 4;
        m_pTccb = tccb;
        m_pDIB = nullptr;
        const int32_t si = ScaleIndex(scale), li = LayoutIndex(m_Layout);
        m_Convert = kTccbConverters[si][li];
        if (ok && scale == 8) {
            const int32_t n = BlocksOf(m_Layout);
            for (int32_t b = 0; b < n && ok; ++b) ok = m_DCLine[b].New(info->mcuInfo.mcusPerRow) != nullptr;
            const int32_t lines = (m_Layout == 1 || m_Layout == 2) ? 2 : 1;
            for (int32_t l = 0; l < lines && ok; ++l) {
                const int32_t count = (m_OutWidth + 1) & ~1;
                ok = m_PixelLine[l].New(count) != nullptr;
                if (ok) std::memset(m_PixelLine[l].GetData(), 0xFF, size_t(count) * 4);
            }
            if (ok) {
                m_pSequential = tccb->BeginSequentialAccess(QelZRect(0, 0, m_OutWidth, m_OutHeight), 1, 0, 0, 17,
                                                            nullptr, nullptr);
                ok = m_pSequential != nullptr;
            }
        }
    }
    if (ok && scale == 8 && dib) {
        for (int32_t b = 0; b < BlocksOf(m_Layout); ++b) ok = ok && m_DCLine[b].GetData();
    }
    ConfigureInternal3(buffer, info, scan, progress, false, ok);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Bit reading

void QelBHJYCbCr422Decoder::SyncFromBuffer() {
    m_pFastPos = m_pReadBuffer->m_Cur;
    m_pFastEnd = m_pReadBuffer->m_End;
}

void QelBHJYCbCr422Decoder::SyncToBuffer() {
    QelBHJReadBuffer* b = m_pReadBuffer;
    if (!b) return;
    if (m_bFast) {
        if (m_pFastPos >= b->m_Buffer && m_pFastPos <= b->m_End) b->m_Cur = m_pFastPos;
    } else {
        b->m_Cur = m_pFastPos;
    }
}

int32_t QelBHJYCbCr422Decoder::NextByte() {
    if (m_pFastPos < m_pFastEnd) return *m_pFastPos++;
    if (m_bFast) Problem(QelBHError::kEndOfData);
    // Through the buffer: it refills its block (or raises 8197 at the end of the input).
    m_pReadBuffer->m_Cur = m_pFastPos;
    const int32_t b = m_pReadBuffer->ReadByteP();
    SyncFromBuffer();
    return b;
}

void QelBHJYCbCr422Decoder::FillBuffer() {
    if (m_Marker) return;
    int32_t n = m_BitCount;
    // Whole bytes at once while none of the next eight is 0xFF.
    if (n >= 0 && n <= 56 && m_pFastEnd - m_pFastPos >= 8) {
        uint64_t w;
        std::memcpy(&w, m_pFastPos, 8);
        const uint64_t inv = ~w;  // a byte of w is 0xFF exactly when the same byte of inv is 0
        if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0) {
            const uint64_t bits = __builtin_bswap64(w);
            const int32_t take = (64 - n) >> 3;
            const uint64_t v = take == 8 ? bits : bits & ~(~0ull >> (take * 8));
            m_BitBuffer |= v >> n;
            m_pFastPos += take;
            m_BitCount = n + take * 8;
            return;
        }
    }
    while (n <= 56) {
        int32_t b;
        if (m_pFastPos < m_pFastEnd && *m_pFastPos != 0xFF) {
            b = *m_pFastPos++;
        } else {
            // At the end of data held in memory, the bits still held are used first.
            if (m_bFast && m_pFastPos >= m_pFastEnd && n > 0) break;
            b = NextByte();
            if (b == 0xFF) {
                int32_t m;
                while ((m = NextByte()) == 0xFF) {
                }
                if (m != 0) {
                    m_Marker = uint8_t(m);
                    if (!m_bFast) m_pReadBuffer->m_PendingMarker = uint8_t(m);
                    break;
                }
                // 0xFF 0x00: a stuffed zero, the 0xFF is data
            }
        }
        // Bits already taken past the valid ones (n < 0) are the first bits of this byte.
        if (n > -8) m_BitBuffer |= uint64_t(uint32_t(b)) << (56 - n);
        n += 8;
    }
    m_BitCount = n;
}

void QelBHJYCbCr422Decoder::NeedBits(int32_t n) {
    if (m_Marker) {
        if (m_ImportantMarkerTable[m_Marker]) MarkerError(m_Marker);
        m_Marker = 0;  // passed over: reading goes on after it
    }
    FillBuffer();
    if (m_BitCount < n) MarkerError(m_Marker);
}

inline int32_t QelBHJYCbCr422Decoder::DecodeSymbol(const QelBHJHuffDTable* t) {
    if (m_BitCount < t->m_MaxLength) FillBuffer();
    const uint32_t fast = t->m_Fast[m_BitBuffer >> (64 - QelBHJHuffDTable::kFastBits)];
    int32_t e = fast;
    if (!e) e = t->m_pLookup[m_BitBuffer >> (64 - t->m_MaxLength)];
    const int32_t len = e >> 8;
    if (len == 0) Problem(QelBHError::kBadHuffmanCode);
    m_BitBuffer <<= len;
    m_BitCount -= len;
    return e & 0xFF;
}

inline int32_t QelBHJYCbCr422Decoder::Receive(int32_t n) {
    if (m_BitCount < n) NeedBits(n);
    const int32_t x = int32_t(m_BitBuffer >> (64 - n));
    m_BitBuffer <<= n;
    m_BitCount -= n;
    return (x & m_topbit[n]) ? x : x - m_negate[n];
}

// ---------------------------------------------------------------------------------------------
// Block decoders

template <int Limit, int Clear>
void QelBHJYCbCr422Decoder::DecodeN(QELBHJCOEFBLOCK& block, int32_t c) {
    int16_t* const coef = block.coef;
    if (Clear == 8) {
        QelBHJClearBlock(&block);
    } else if (Clear == 6) {
        QelBHJClearAC<45>(&block);
    } else if (Clear == 4) {
        QelBHJClearAC<27>(&block);
    } else if (Clear == 2) {
        coef[1] = coef[8] = coef[9] = 0;
    }
    // DC
    {
        const int32_t s = DecodeSymbol(m_pDCTable[c]);
        if (s > 15) Problem(QelBHError::kBadHuffmanCode);
        const int32_t diff = s ? Receive(s) : 0;
        m_LastDC[c] += diff;
        coef[0] = int16_t(m_LastDC[c]);
    }
    const QelBHJHuffDTable* const ac = m_pACTable[c];
    int32_t k = 1;
    if (Limit > 0) {
        // Storing phase; the reservoir held in locals between fills.
        uint64_t bits = m_BitBuffer;
        int32_t count = m_BitCount;
        const int32_t maxLength = ac->m_MaxLength;
        while (k <= Limit) {
            if (count < maxLength) {
                m_BitBuffer = bits;
                m_BitCount = count;
                FillBuffer();
                bits = m_BitBuffer;
                count = m_BitCount;
            }
            const int32_t f = ac->m_FastAC[bits >> (64 - QelBHJHuffDTable::kFastBits)];
            if (f && (f & 15) <= count) {
                k += (f >> 4) & 15;
                bits <<= (f & 15);
                count -= (f & 15);
                if (k > 63) {
                    m_BitBuffer = bits;
                    m_BitCount = count;
                    Problem(QelBHError::kBadHuffmanCode);
                }
                coef[ms_zigzagtable[k]] = int16_t(f >> 8);
                ++k;
                continue;
            }
            int32_t e = ac->m_Fast[bits >> (64 - QelBHJHuffDTable::kFastBits)];
            if (!e) e = ac->m_pLookup[bits >> (64 - maxLength)];
            const int32_t len = e >> 8;
            if (len == 0) {
                m_BitBuffer = bits;
                m_BitCount = count;
                Problem(QelBHError::kBadHuffmanCode);
            }
            bits <<= len;
            count -= len;
            const int32_t rs = e & 0xFF;
            if (rs == 0) {
                m_BitBuffer = bits;
                m_BitCount = count;
                return;
            }
            k += rs >> 4;
            const int32_t size = rs & 15;
            if (k > 63) {
                m_BitBuffer = bits;
                m_BitCount = count;
                Problem(QelBHError::kBadHuffmanCode);
            }
            if (size) {
                if (count < size) {
                    m_BitBuffer = bits;
                    m_BitCount = count;
                    NeedBits(size);
                    bits = m_BitBuffer;
                    count = m_BitCount;
                }
                const int32_t x = int32_t(bits >> (64 - size));
                bits <<= size;
                count -= size;
                coef[ms_zigzagtable[k]] = int16_t((x & m_topbit[size]) ? x : x - m_negate[size]);
            }
            ++k;
        }
        m_BitBuffer = bits;
        m_BitCount = count;
    }
    // Skipping phase.
    while (k <= 63) {
        const int32_t rs = DecodeSymbol(ac);
        if (rs == 0) return;
        k += rs >> 4;
        const int32_t size = rs & 15;
        if (size) {
            if (m_BitCount < size) NeedBits(size);
            m_BitBuffer <<= size;
            m_BitCount -= size;
        }
        ++k;
    }
}

void QelBHJYCbCr422Decoder::DecodeDC(QELBHJCOEFBLOCK& b, int32_t c) { DecodeN<0, 0>(b, c); }
void QelBHJYCbCr422Decoder::Decode2(QELBHJCOEFBLOCK& b, int32_t c) { DecodeN<4, 2>(b, c); }
void QelBHJYCbCr422Decoder::Decode4(QELBHJCOEFBLOCK& b, int32_t c) { DecodeN<24, 4>(b, c); }
void QelBHJYCbCr422Decoder::Decode6(QELBHJCOEFBLOCK& b, int32_t c) { DecodeN<51, 6>(b, c); }
void QelBHJYCbCr422Decoder::Decode8(QELBHJCOEFBLOCK& b, int32_t c) { DecodeN<63, 8>(b, c); }

// ---------------------------------------------------------------------------------------------
// Inverse transforms: the AAN flow graph with 4-bit multipliers. Arithmetic wraps at 32 bits
// (damaged data gives arbitrary samples, never undefined behaviour).

namespace {

using U = uint32_t;
inline U Sh4(U v) noexcept { return U(int32_t(v) >> 4); }

// One 8-point pass over inputs x[0..N-1] (the others zero). Simplified: tmp12 of the 4- and
// 6-point forms.
template <int N>
inline void Pass(const U* x, U* out) noexcept {
    const U x0 = x[0], x1 = N > 1 ? x[1] : 0, x2 = N > 2 ? x[2] : 0, x3 = N > 3 ? x[3] : 0;
    const U x4 = N > 4 ? x[4] : 0, x5 = N > 5 ? x[5] : 0, x6 = N > 6 ? x[6] : 0, x7 = N > 7 ? x[7] : 0;
    const U tmp10 = x0 + x4, tmp11 = x0 - x4, tmp13 = x2 + x6;
    U tmp12;
    if (N == 4 || N == 6)
        tmp12 = Sh4(x2) * 6u;
    else
        tmp12 = Sh4(x2 - x6) * 22u - tmp13;
    const U t0 = tmp10 + tmp13, t3 = tmp10 - tmp13, t1 = tmp11 + tmp12, t2 = tmp11 - tmp12;
    const U z13 = x5 + x3, z10 = x5 - x3, z11 = x1 + x7, z12 = x1 - x7;
    const U t7 = z11 + z13;
    const U o11 = Sh4(z11 - z13) * 22u;
    const U z5 = Sh4(z10 + z12) * 29u;
    const U o10 = Sh4(z12) * 17u - z5;
    const U o12 = z5 - Sh4(z10) * 41u;
    const U t6 = o12 - t7, t5 = o11 - t6, t4 = o10 + t5;
    out[0] = t0 + t7;
    out[7] = t0 - t7;
    out[1] = t1 + t6;
    out[6] = t1 - t6;
    out[2] = t2 + t5;
    out[5] = t2 - t5;
    out[4] = t3 + t4;
    out[3] = t3 - t4;
}

template <int N>
inline void IDCTN(const int32_t* mult, const int16_t* coef, int16_t* samples) noexcept {
    U work[8][N];  // [row][column]
    for (int c = 0; c < N; ++c) {
        U x[8];
        bool acZero = true;
        for (int r = 0; r < N; ++r) {
            x[r] = U(int32_t(coef[r * 8 + c])) * U(mult[r * 8 + c]);
            if (r && coef[r * 8 + c]) acZero = false;
        }
        if (acZero) {
            for (int r = 0; r < 8; ++r) work[r][c] = x[0];
            continue;
        }
        U o[8];
        Pass<N>(x, o);
        for (int r = 0; r < 8; ++r) work[r][c] = o[r];
    }
    for (int r = 0; r < 8; ++r) {
        U o[8];
        Pass<N>(work[r], o);
        int16_t* d = samples + r * 8;
        for (int i = 0; i < 8; ++i) d[i] = int16_t(int32_t(o[i]) >> 8);
    }
}

#if defined(__SSE2__)
// The same arithmetic on four 32-bit lanes; products by the 4-bit constants as shifts and adds
// (equal to the products modulo 2^32).
inline __m128i V4(__m128i v) noexcept { return _mm_srai_epi32(v, 4); }
inline __m128i Add(__m128i a, __m128i b) noexcept { return _mm_add_epi32(a, b); }
inline __m128i Sub(__m128i a, __m128i b) noexcept { return _mm_sub_epi32(a, b); }
inline __m128i Mul22(__m128i a) noexcept {
    return Add(Add(_mm_slli_epi32(a, 4), _mm_slli_epi32(a, 2)), _mm_slli_epi32(a, 1));
}
inline __m128i Mul29(__m128i a) noexcept { return Sub(Sub(_mm_slli_epi32(a, 5), _mm_slli_epi32(a, 1)), a); }
inline __m128i Mul17(__m128i a) noexcept { return Add(_mm_slli_epi32(a, 4), a); }
inline __m128i Mul41(__m128i a) noexcept { return Add(Add(_mm_slli_epi32(a, 5), _mm_slli_epi32(a, 3)), a); }
inline __m128i Mul6(__m128i a) noexcept { return Add(_mm_slli_epi32(a, 2), _mm_slli_epi32(a, 1)); }

// N: the form (its simplifications); inputs from K on are zero.
template <int N, int K = N>
inline void PassV(const __m128i* x, __m128i* out) noexcept {
    const __m128i z = _mm_setzero_si128();
    const __m128i x0 = x[0], x1 = K > 1 ? x[1] : z, x2 = K > 2 ? x[2] : z, x3 = K > 3 ? x[3] : z;
    const __m128i x4 = K > 4 ? x[4] : z, x5 = K > 5 ? x[5] : z, x6 = K > 6 ? x[6] : z, x7 = K > 7 ? x[7] : z;
    const __m128i tmp10 = Add(x0, x4), tmp11 = Sub(x0, x4), tmp13 = Add(x2, x6);
    const __m128i tmp12 = (N == 4 || N == 6) ? Mul6(V4(x2)) : Sub(Mul22(V4(Sub(x2, x6))), tmp13);
    const __m128i t0 = Add(tmp10, tmp13), t3 = Sub(tmp10, tmp13), t1 = Add(tmp11, tmp12), t2 = Sub(tmp11, tmp12);
    const __m128i z13 = Add(x5, x3), z10 = Sub(x5, x3), z11 = Add(x1, x7), z12 = Sub(x1, x7);
    const __m128i t7 = Add(z11, z13);
    const __m128i o11 = Mul22(V4(Sub(z11, z13)));
    const __m128i z5 = Mul29(V4(Add(z10, z12)));
    const __m128i o10 = Sub(Mul17(V4(z12)), z5);
    const __m128i o12 = Sub(z5, Mul41(V4(z10)));
    const __m128i t6 = Sub(o12, t7), t5 = Sub(o11, t6), t4 = Add(o10, t5);
    out[0] = Add(t0, t7);
    out[7] = Sub(t0, t7);
    out[1] = Add(t1, t6);
    out[6] = Sub(t1, t6);
    out[2] = Add(t2, t5);
    out[5] = Sub(t2, t5);
    out[4] = Add(t3, t4);
    out[3] = Sub(t3, t4);
}

// Low 16 bits of (v >> 8), as the scalar form's cast gives them.
inline __m128i Out16(__m128i lo, __m128i hi) noexcept {
    lo = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(lo, 8), 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(hi, 8), 16), 16);
    return _mm_packs_epi32(lo, hi);
}

// The transform of form N for a block whose coefficients lie in rows below KR and columns
// below KC. mult16: the multipliers as 16-bit values (each below 32768), or null to take them
// from mult.
template <int N, int KR, int KC>
inline void IDCTBody(const int32_t* mult, const int16_t* mult16, const int16_t* coef, int16_t* samples) noexcept {
    constexpr int Groups = KC > 4 ? 2 : 1;
    // Column pass: lanes are columns; cols[g][r] holds rows r of columns 4g .. 4g + 3.
    __m128i cols[2][8];
    __m128i x[2][8];
    for (int r = 0; r < KR; ++r) {
        if (mult16) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + r * 8));
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mult16 + r * 8));
            const __m128i lo = _mm_mullo_epi16(c, m), hi = _mm_mulhi_epi16(c, m);
            x[0][r] = _mm_unpacklo_epi16(lo, hi);
            x[1][r] = _mm_unpackhi_epi16(lo, hi);
        } else {
            for (int g = 0; g < Groups; ++g) {
                alignas(16) int32_t v[4];
                for (int i = 0; i < 4; ++i)
                    v[i] = int32_t(uint32_t(int32_t(coef[r * 8 + 4 * g + i])) * uint32_t(mult[r * 8 + 4 * g + i]));
                x[g][r] = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
            }
        }
    }
    for (int g = 0; g < Groups; ++g) PassV<N, KR>(x[g], cols[g]);
    // Row pass: lanes are rows; transpose 4 x 4 tiles so that rx[h][c] holds column c of rows
    // 4h .. 4h + 3.
    for (int h = 0; h < 2; ++h) {
        __m128i x[8];
        for (int g = 0; g < Groups; ++g) {
            __m128i a = cols[g][4 * h], b = cols[g][4 * h + 1], c = cols[g][4 * h + 2], d = cols[g][4 * h + 3];
            QelBHJTranspose4x4(a, b, c, d);
            x[4 * g] = a;
            x[4 * g + 1] = b;
            x[4 * g + 2] = c;
            x[4 * g + 3] = d;
        }
        __m128i o[8];
        PassV<N, KC>(x, o);
        // o[c]: column c of rows 4h .. 4h + 3; back to rows.
        QelBHJTranspose4x4(o[0], o[1], o[2], o[3]);
        QelBHJTranspose4x4(o[4], o[5], o[6], o[7]);
        for (int i = 0; i < 4; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + (4 * h + i) * 8), Out16(o[i], o[4 + i]));
    }
}

template <int N>
inline void IDCTNV(const int32_t* mult, const int16_t* mult16, const int16_t* coef, int16_t* samples) noexcept {
    if (N != 8) return IDCTBody<N, N, N>(mult, mult16, coef, samples);
    const __m128i zero = _mm_setzero_si128();
    __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef)),
                                _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    for (int r = 1; r < 4; ++r) low = _mm_or_si128(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + r * 8)));
    __m128i high = zero;
    for (int r = 4; r < 8; ++r) high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + r * 8)));
    const int lowZero = _mm_movemask_epi8(_mm_cmpeq_epi16(low, zero));
    const int highZero = _mm_movemask_epi8(_mm_cmpeq_epi16(high, zero));
    if (highZero == 0xFFFF && lowZero == 0xFFFF) {
        // The DC coefficient alone (common in smooth areas and chroma): 64 equal samples, the
        // DC product >> 8, as the passes give them.
        const int32_t x0 = int32_t(uint32_t(int32_t(coef[0])) * uint32_t(mult[0]));
        const __m128i v = _mm_set1_epi16(int16_t(x0 >> 8));
        for (int r = 0; r < 8; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + r * 8), v);
        return;
    }
    // Columns 4 to 7 empty: bytes 8 to 15 of both masks set.
    const bool narrow = (lowZero & highZero & 0xFF00) == 0xFF00;
    if (highZero == 0xFFFF) {
        if (narrow) return IDCTBody<8, 4, 4>(mult, mult16, coef, samples);
        return IDCTBody<8, 4, 8>(mult, mult16, coef, samples);
    }
    if (narrow) return IDCTBody<8, 8, 4>(mult, mult16, coef, samples);
    IDCTBody<8, 8, 8>(mult, mult16, coef, samples);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
#define QELBH_AVX2 __attribute__((target("avx2")))

// The same arithmetic again on eight 32-bit lanes: a whole row (column pass) or column (row
// pass) of the block per register.
QELBH_AVX2 inline __m256i V4x(__m256i v) noexcept { return _mm256_srai_epi32(v, 4); }
QELBH_AVX2 inline __m256i AddX(__m256i a, __m256i b) noexcept { return _mm256_add_epi32(a, b); }
QELBH_AVX2 inline __m256i SubX(__m256i a, __m256i b) noexcept { return _mm256_sub_epi32(a, b); }
QELBH_AVX2 inline __m256i Mul22X(__m256i a) noexcept {
    return AddX(AddX(_mm256_slli_epi32(a, 4), _mm256_slli_epi32(a, 2)), _mm256_slli_epi32(a, 1));
}
QELBH_AVX2 inline __m256i Mul29X(__m256i a) noexcept {
    return SubX(SubX(_mm256_slli_epi32(a, 5), _mm256_slli_epi32(a, 1)), a);
}
QELBH_AVX2 inline __m256i Mul17X(__m256i a) noexcept { return AddX(_mm256_slli_epi32(a, 4), a); }
QELBH_AVX2 inline __m256i Mul41X(__m256i a) noexcept {
    return AddX(AddX(_mm256_slli_epi32(a, 5), _mm256_slli_epi32(a, 3)), a);
}
QELBH_AVX2 inline __m256i Mul6X(__m256i a) noexcept { return AddX(_mm256_slli_epi32(a, 2), _mm256_slli_epi32(a, 1)); }

template <int N, int K>
QELBH_AVX2 inline void PassX(const __m256i* x, __m256i* out) noexcept {
    const __m256i z = _mm256_setzero_si256();
    const __m256i x0 = x[0], x1 = K > 1 ? x[1] : z, x2 = K > 2 ? x[2] : z, x3 = K > 3 ? x[3] : z;
    const __m256i x4 = K > 4 ? x[4] : z, x5 = K > 5 ? x[5] : z, x6 = K > 6 ? x[6] : z, x7 = K > 7 ? x[7] : z;
    const __m256i tmp10 = AddX(x0, x4), tmp11 = SubX(x0, x4), tmp13 = AddX(x2, x6);
    const __m256i tmp12 = (N == 4 || N == 6) ? Mul6X(V4x(x2)) : SubX(Mul22X(V4x(SubX(x2, x6))), tmp13);
    const __m256i t0 = AddX(tmp10, tmp13), t3 = SubX(tmp10, tmp13), t1 = AddX(tmp11, tmp12), t2 = SubX(tmp11, tmp12);
    const __m256i z13 = AddX(x5, x3), z10 = SubX(x5, x3), z11 = AddX(x1, x7), z12 = SubX(x1, x7);
    const __m256i t7 = AddX(z11, z13);
    const __m256i o11 = Mul22X(V4x(SubX(z11, z13)));
    const __m256i z5 = Mul29X(V4x(AddX(z10, z12)));
    const __m256i o10 = SubX(Mul17X(V4x(z12)), z5);
    const __m256i o12 = SubX(z5, Mul41X(V4x(z10)));
    const __m256i t6 = SubX(o12, t7), t5 = SubX(o11, t6), t4 = AddX(o10, t5);
    out[0] = AddX(t0, t7);
    out[7] = SubX(t0, t7);
    out[1] = AddX(t1, t6);
    out[6] = SubX(t1, t6);
    out[2] = AddX(t2, t5);
    out[5] = SubX(t2, t5);
    out[4] = AddX(t3, t4);
    out[3] = SubX(t3, t4);
}

// Form N for a block whose coefficients lie in rows below KR and columns below KC. The
// products coefficient x multiplier are taken modulo 2^32, as the scalar form takes them.
template <int N, int KR, int KC>
QELBH_AVX2 void IDCTBodyX(const int32_t* mult, const int16_t* coef, int16_t* samples) noexcept {
    __m256i x[8], w[8];
    for (int r = 0; r < KR; ++r)
        x[r] = _mm256_mullo_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + r * 8))),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mult + r * 8)));
    PassX<N, KR>(x, w);
    QelBHJTranspose8x8(w);
    PassX<N, KC>(w, x);
    QelBHJTranspose8x8(x);
    for (int r = 0; r < 8; r += 2) {
        const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_srai_epi32(x[r], 8), 16), 16);
        const __m256i b = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_srai_epi32(x[r + 1], 8), 16), 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + r * 8),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
    }
}

template <int N>
QELBH_AVX2 void IDCTNX(const int32_t* mult, const int16_t* coef, int16_t* samples) noexcept {
    if (N != 8) return IDCTBodyX<N, N, N>(mult, coef, samples);
    const __m128i zero = _mm_setzero_si128();
    __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef)),
                                _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    for (int r = 1; r < 4; ++r) low = _mm_or_si128(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + r * 8)));
    __m128i high = zero;
    for (int r = 4; r < 8; ++r) high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + r * 8)));
    const int lowZero = _mm_movemask_epi8(_mm_cmpeq_epi16(low, zero));
    const int highZero = _mm_movemask_epi8(_mm_cmpeq_epi16(high, zero));
    if (highZero == 0xFFFF && lowZero == 0xFFFF) {
        const int32_t x0 = int32_t(uint32_t(int32_t(coef[0])) * uint32_t(mult[0]));
        const __m256i v = _mm256_set1_epi16(int16_t(x0 >> 8));
        for (int r = 0; r < 8; r += 2) _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + r * 8), v);
        return;
    }
    const bool narrow = (lowZero & highZero & 0xFF00) == 0xFF00;
    if (highZero == 0xFFFF) {
        if (narrow) return IDCTBodyX<8, 4, 4>(mult, coef, samples);
        return IDCTBodyX<8, 4, 8>(mult, coef, samples);
    }
    if (narrow) return IDCTBodyX<8, 8, 4>(mult, coef, samples);
    IDCTBodyX<8, 8, 8>(mult, coef, samples);
}

bool HaveAvx2() noexcept {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace

void QelBHJYCbCr422Decoder::IDCT2(const int32_t* m, const int16_t* c, int16_t* s) { IDCTN<2>(m, c, s); }
void QelBHJYCbCr422Decoder::IDCT4(const int32_t* m, const int16_t* c, int16_t* s) { IDCTN<4>(m, c, s); }
#if defined(__SSE2__)
void QelBHJYCbCr422Decoder::IDCT6(const int32_t* m, const int16_t* c, int16_t* s) {
#if defined(__x86_64__) || defined(__i386__)
    if (HaveAvx2()) return IDCTNX<6>(m, c, s);
#endif
    IDCTNV<6>(m, nullptr, c, s);
}
void QelBHJYCbCr422Decoder::IDCT8(const int32_t* m, const int16_t* c, int16_t* s) {
#if defined(__x86_64__) || defined(__i386__)
    if (HaveAvx2()) return IDCTNX<8>(m, c, s);
#endif
    IDCTNV<8>(m, nullptr, c, s);
}
#else
void QelBHJYCbCr422Decoder::IDCT6(const int32_t* m, const int16_t* c, int16_t* s) { IDCTN<6>(m, c, s); }
void QelBHJYCbCr422Decoder::IDCT8(const int32_t* m, const int16_t* c, int16_t* s) { IDCTN<8>(m, c, s); }
#endif

// ---------------------------------------------------------------------------------------------
// Markers

uint32_t QelBHJYCbCr422Decoder::ReadMarker() {
    QelBHJReadBuffer* b = m_pReadBuffer;
    if (m_bFast) b->m_PendingMarker = m_Marker;
    SyncToBuffer();
    const uint32_t code = b->ReadMarker();
    m_Marker = uint8_t(code);
    SyncFromBuffer();
    return code;
}

void QelBHJYCbCr422Decoder::UnreadMarker(uint8_t code) {
    m_pReadBuffer->m_PendingMarker = code;
    SyncToBuffer();
}

void QelBHJYCbCr422Decoder::Flush() {
    if (m_BitCount < 0) {
        m_Marker = 0;
        FillBuffer();
        if (m_BitCount < 0) MarkerError(m_Marker);
    }
    m_BitBuffer = 0;
    m_BitCount = 0;
    m_Marker = 0;
}

// ---------------------------------------------------------------------------------------------
// Scan readers

void QelBHJYCbCr422Decoder::DecodeMCU(int32_t mcuX, int32_t mcuY, int32_t blocks, const int32_t* comps) {
    for (int32_t b = 0; b < blocks; ++b) (this->*m_Decode)(m_Coef[b], comps[b]);
#if defined(__x86_64__) || defined(__i386__)
    if (HaveAvx2() && (m_IDCT == &IDCT8 || m_IDCT == &IDCT6)) {
        const bool eight = m_IDCT == &IDCT8;
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t* m = m_IDCTObj[comps[b]].m_Multiplier;
            if (eight)
                IDCTNX<8>(m, m_Coef[b].coef, m_Sample[b]);
            else
                IDCTNX<6>(m, m_Coef[b].coef, m_Sample[b]);
        }
    } else
#endif
#if defined(__SSE2__)
    if (m_IDCT == &IDCT8 || m_IDCT == &IDCT6) {
        const bool eight = m_IDCT == &IDCT8;
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t c = comps[b];
            const int16_t* m16 = m_bMult16[c] ? m_Mult16[c] : nullptr;
            if (eight)
                IDCTNV<8>(m_IDCTObj[c].m_Multiplier, m16, m_Coef[b].coef, m_Sample[b]);
            else
                IDCTNV<6>(m_IDCTObj[c].m_Multiplier, m16, m_Coef[b].coef, m_Sample[b]);
        }
    } else
#endif
    if (m_IDCT)
        for (int32_t b = 0; b < blocks; ++b) m_IDCT(m_IDCTObj[comps[b]].m_Multiplier, m_Coef[b].coef, m_Sample[b]);
    (this->*m_Convert)(mcuX, mcuY);
}

bool QelBHJYCbCr422Decoder::ReadScanBlocks(int32_t blocks, const int32_t* comps) {
    QelBHJCompToRGB colour(&m_pInfo->image);
    (void)colour;
    const M::MCUINFO& f = m_pInfo->mcuInfo;
    const int32_t R = m_pInfo->restartInterval;
    const int64_t total = int64_t(f.mcusPerRow) * f.mcuRows;
    int64_t n = 0, L = int64_t(R) - 1, B = R, K = 0;
    bool ok = true;
    m_bCancelled = false;
    if (m_pProgress) m_pProgress->Progress(0, f.mcuRows);
    // MCUs are placed by their index in the stream, n: a resynchronisation that moves n forward
    // leaves the MCUs passed over unwritten instead of shifting the rest of the image.
    const int32_t W = f.mcusPerRow;
    int32_t reported = 0;
    while (n < total) {
        const int32_t x = int32_t(n % W), y = int32_t(n / W);
        const int64_t at = n;
        try {
            DecodeMCU(x, y, blocks, comps);
            if (n != L) {
                ++n;
            } else if (n + 1 == total) {
                n = total;
            } else {
                const uint32_t code = ReadMarker();
                if (!IsRST(code)) {
                    UnreadMarker(uint8_t(code));
                    MarkerError(int32_t(code));
                }
                if (m_BitCount < 0) {
                    m_Marker = 0;
                    FillBuffer();
                    if (m_BitCount < 0) MarkerError(m_Marker);
                }
                m_BitBuffer = 0;
                m_BitCount = 0;
                m_Marker = 0;
                const int64_t m = int64_t(code) - 0xD0;
                int64_t L2 = L;
                if (m == K % 8) {
                    L2 = B + m * R - 1;
                    m_LastDC[0] = m_LastDC[1] = m_LastDC[2] = 0;
                }
                ++K;
                if (K % 8 == 0) B = L2 + R + 1;
                L = L2 + R;
                n = L2 + 1;
            }
        } catch (const QelBHError& e) {
            if (e.m_Kind == QelBHError::kMarker && IsRST(uint32_t(e.m_Code)) && R != 0) {
                m_LastDC[0] = m_LastDC[1] = m_LastDC[2] = 0;
                if (m_BitCount < 0) {
                    m_Marker = 0;
                    FillBuffer();
                    if (m_BitCount < 0) MarkerError(m_Marker);
                }
                m_BitBuffer = 0;
                m_BitCount = 0;
                m_Marker = 0;
                K %= 8;
                const int64_t d = L - n;
                if (d < R / 4 || d > 3 * R / 4) {
                    const int64_t m = e.m_Code - 0xD0;
                    const int64_t u = (m - K + 8 == 1 || m - K + 8 == 2) ? m + 8 : m;
                    n = B + u * R - 1;
                    K = u + 1;
                    L = n + R;
                    if ((u + 1) % 8 == 0) B = L + 1;
                }
                ok = false;
                ++n;
            } else if (e.m_Kind == QelBHError::kMarker) {
                throw;
            } else if (e.m_Kind == QelBHError::kProblem && e.m_Code == QelBHError::kEndOfData) {
                // The data have ended: no further MCU can be decoded.
                End();
                return false;
            } else {
                ok = false;
                ++n;
            }
        }
        // The stream never goes back: a marker that points behind is taken as the next MCU.
        if (n <= at) n = at + 1;
        const int32_t rows = int32_t(std::min<int64_t>(n, total) / W);
        for (; reported < rows; ++reported) {
            if (ok && m_pProgress && !m_pProgress->Progress(reported + 1, f.mcuRows)) {
                End();
                m_bCancelled = true;
                return false;
            }
        }
    }
    End();
    return ok && !m_bLineRefused;
}

bool QelBHJYCbCr422Decoder::ReadScanMono() { return ReadScanBlocks(1, kBlocksMono); }
bool QelBHJYCbCr422Decoder::ReadScan411() { return ReadScanBlocks(6, kBlocks411); }
bool QelBHJYCbCr422Decoder::ReadScan422() { return ReadScanBlocks(4, kBlocks422); }
bool QelBHJYCbCr422Decoder::ReadScan444() { return ReadScanBlocks(3, kBlocks444); }

bool QelBHJYCbCr422Decoder::ReadScan() {
    if (!m_ReadScan || !m_Convert || !m_pInfo) return false;
    const bool result = (this->*m_ReadScan)();
    m_pReadBuffer->m_PendingMarker = m_Marker;
    SyncToBuffer();
    return result;
}

QelZRect QelBHJYCbCr422Decoder::End() {
    if (m_pSequential) {
        int16_t status = 0;
        QelZTccb::EndSequentialAccess(m_pSequential, &status);
        m_pSequential = nullptr;
        if (m_pTccb) m_pTccb->UpdateValidRect(m_UpdateRect);
    }
    for (auto& b : m_DCLine) b.DeleteFunc();
    for (auto& b : m_PixelLine) b.DeleteFunc();
    if (m_pTccb && m_pPixelBlock && m_LockedBlockX >= 0) {
        m_pTccb->UnlockPixelBlock(m_pPixelBlock, 1);
        m_LockedBlockX = m_LockedBlockY = -1;
        m_pTccb->UpdateValidRect(m_UpdateRect);
    }
    return m_UpdateRect;
}

// ---------------------------------------------------------------------------------------------
// Line decoder

QelBHJYCbCrLineDecoder::QelBHJYCbCrLineDecoder()
    : m_BandHeight(0),
      m_LinesOut(0),
      m_BandMask(0),
      m_LineBytes(0),
      m_GetLine(nullptr),
      m_bFirst(true),
      m_NextRestartMCU(0),
      m_RestartCount(0),
      m_RestartBase(0),
      m_MCURowsDone(0),
      m_MCUIndex(0),
      m_ColourTable(nullptr),
      m_bOwnColourTable(false) {}

QelBHJYCbCrLineDecoder::~QelBHJYCbCrLineDecoder() {
    if (m_bOwnColourTable) delete m_ColourTable;
}

bool QelBHJYCbCrLineDecoder::Configure2(QelBHJReadBuffer* readBuffer, QELBHJPEGINFO::SCANINFO* scan,
                                        QELBHJPEGINFO* info, QelBHJHuffDTable* dcTables,
                                        QelBHJHuffDTable* acTables, int32_t mode, int32_t scale,
                                        bool anyColourSpace) {
    m_Layout = -1;
    if (!readBuffer || !scan || !info) return false;
    m_Layout = SelectLayout(info, anyColourSpace);
    switch (m_Layout) {
    case 10:
        m_GetLine = &QelBHJYCbCrLineDecoder::GetLineMono;
        break;
    case 0:
    case 1:
        m_GetLine = &QelBHJYCbCrLineDecoder::GetLine422;
        break;
    case 2:
        m_GetLine = &QelBHJYCbCrLineDecoder::GetLine411;
        break;
    case 3:
        m_GetLine = &QelBHJYCbCrLineDecoder::GetLine444;
        break;
    default:
        return false;
    }
    if (!SelectDecoder(&scale, &mode)) return false;
    bool ok = ConfigureInternal1(info, scan, dcTables, acTables);
    int32_t pw = 0, ph = 0;
    if (ok) ok = ConfigureInternal2(info, scale, &pw, &ph);
    if (ok) {
        const int64_t step = (3 * int64_t(pw) + 3) & ~int64_t(3);
        m_LineBytes = (info->image.width / scale) * 3;
        if (scale == 8) m_LineBytes = m_OutWidth * 3;
        m_BandHeight = m_McuHeight;
        m_BandMask = m_BandHeight - 1;
        ok = step * m_BandHeight < INT32_MAX && m_Band.New(int32_t(step * m_BandHeight)) != nullptr;
        m_LineStep = int32_t(step);
        m_pDIB = nullptr;
        m_pTccb = nullptr;
        if (ok) {
            SelectYCbCr2BGR_DIB(info, scale, nullptr);
            ok = m_Convert != nullptr;
            if (scale == 8)
                for (int32_t b = 0; b < BlocksOf(m_Layout); ++b) ok = ok && m_DCLine[b].GetData();
        }
        m_LinesOut = 0;
        m_bFirst = true;
    }
    ConfigureInternal3(readBuffer, info, scan, nullptr, false, ok);
    return ok;
}

const void* QelBHJYCbCrLineDecoder::GetLineAddress(int32_t line) const {
    if (m_Band.GetData()) return m_Band.GetData() + int64_t(line & m_BandMask) * m_LineStep;
    return QelBHJYCbCr422Decoder::GetLineAddress(line);
}

const void* QelBHJYCbCrLineDecoder::GetLine(uint8_t* dst) {
    if (!m_GetLine || !m_pInfo) return nullptr;
    const void* line = (this->*m_GetLine)();
    if (line && dst) std::memcpy(dst, line, size_t(m_LineBytes));
    return line;
}

const void* QelBHJYCbCrLineDecoder::GetLine422() { return GetLineBlocks(4, kBlocks422); }
const void* QelBHJYCbCrLineDecoder::GetLine444() { return GetLineBlocks(3, kBlocks444); }
const void* QelBHJYCbCrLineDecoder::GetLine411() { return GetLineBlocks(6, kBlocks411); }
const void* QelBHJYCbCrLineDecoder::GetLineMono() { return GetLineBlocks(1, kBlocksMono); }

const void* QelBHJYCbCrLineDecoder::GetLineBlocks(int32_t blocks, const int32_t* comps) {
    const M::MCUINFO& f = m_pInfo->mcuInfo;
    const int32_t R = m_pInfo->restartInterval;
    if (m_bFirst) {
        m_RestartCount = 0;
        m_NextRestartMCU = R - 1;
        m_RestartBase = R;
        if (!m_ColourTable) {
            m_ColourTable = new (std::nothrow) QelBHJCompToRGB(&m_pInfo->image);
            m_bOwnColourTable = m_ColourTable != nullptr;
            if (!m_ColourTable) return nullptr;
        }
        m_MCURowsDone = 0;
        m_MCUIndex = 0;
        m_bFirst = false;
    }
    // Lines beyond the output are never handed out.
    if (m_LinesOut >= m_OutHeight) return nullptr;
    const void* line = GetLineAddress(m_LinesOut);
    if ((m_LinesOut & m_BandMask) == 0) {
        if (m_MCURowsDone >= f.mcuRows) return nullptr;
        const int64_t total = int64_t(f.mcusPerRow) * f.mcuRows;
        const int32_t W = f.mcusPerRow;
        const int64_t rowStart = int64_t(m_MCURowsDone) * W, rowEnd = rowStart + W;
        // MCUs are placed by their index in the stream: a resynchronisation that moves the index
        // forward leaves the MCUs passed over unwritten.
        int64_t index = std::max<int64_t>(m_MCUIndex, rowStart);
        bool damaged = false;
        while (index < rowEnd) {
            const int64_t at = index;
            try {
                DecodeMCU(int32_t(index - rowStart), m_MCURowsDone, blocks, comps);
                if (index == m_NextRestartMCU && index + 1 < total) {
                    const uint32_t code = ReadMarker();
                    if (!IsRST(code)) {
                        UnreadMarker(uint8_t(code));
                        MarkerError(int32_t(code));
                    }
                    Flush();
                    const int32_t m = int32_t(code) - 0xD0;
                    if (m == m_RestartCount % 8) {
                        m_LastDC[0] = m_LastDC[1] = m_LastDC[2] = 0;
                        index = int64_t(m) * R + m_RestartBase - 1;
                    }
                    ++m_RestartCount;
                    if (m_RestartCount % 8 == 0) m_RestartBase = int32_t(index + R + 1);
                    m_NextRestartMCU = int32_t(index + R);
                }
            } catch (const QelBHError& e) {
                if (e.m_Kind == QelBHError::kMarker && IsRST(uint32_t(e.m_Code)) && R != 0) {
                    m_LastDC[0] = m_LastDC[1] = m_LastDC[2] = 0;
                    Flush();
                    m_RestartCount &= 7;
                    const int64_t d = m_NextRestartMCU - index;
                    if (d < R / 4 || d > 3 * R / 4) {
                        const int32_t m = e.m_Code - 0xD0;
                        const int32_t u = (m - m_RestartCount + 8 == 1 || m - m_RestartCount + 8 == 2) ? m + 8 : m;
                        index = int64_t(u) * R + m_RestartBase - 1;
                        m_RestartCount = u + 1;
                        if ((u + 1) % 8 == 0) m_RestartBase = int32_t(index + R + 1);
                        m_NextRestartMCU = int32_t(index + R);
                    }
                    damaged = true;
                } else if (e.m_Kind == QelBHError::kMarker) {
                    throw;
                } else if (e.m_Kind == QelBHError::kProblem && e.m_Code == QelBHError::kEndOfData) {
                    // Nothing more can be decoded: the image ends here.
                    m_MCURowsDone = f.mcuRows;
                    return nullptr;
                } else {
                    damaged = true;
                }
            }
            ++index;
            // The stream never goes back: a marker that points behind is taken as the next MCU.
            if (index <= at) index = at + 1;
        }
        // A resynchronisation past the row's end passes over the rows between.
        m_MCURowsDone = int32_t(std::min<int64_t>(index / W, f.mcuRows));
        m_MCUIndex = int32_t(std::min<int64_t>(index, total));
        // A damaged row: null, and the next call decodes the following MCU row into the band.
        if (damaged) return nullptr;
    }
    ++m_LinesOut;
    return line;
}
