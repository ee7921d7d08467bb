// Plain records of the JPEG codec: the picture as a frame sees it (QELBHJIMAGEINFO), everything a
// coder knows about one stream (QELBHJPEGINFO, with its MCU shape, scan records, marker codes and
// the zigzag tables), the decoded format kind (QELBHFORMATTYPE), and the small records they hold:
// a Huffman table in DHT form, a quantised coefficient block and a quantisation table.
//
// Coefficient blocks and quantisation tables are kept in natural (row-major) order; zigzag order
// is reached through QELBHJPEGINFO::zigzagtable, whose 16 trailing entries are 63 so that a run
// in damaged data that carries a position up to 15 steps past the end still lands in the block.
#pragma once

#include <cstdint>

// One Huffman table in the form of a DHT segment.
struct QELBHJHUFFMANTABLE {
    int32_t bits[16];     // bits[i]: number of codes of length i + 1
    uint8_t huffval[256]; // symbols in order of increasing code length; sum(bits) entries count
};

// 64 quantised DCT coefficients of one 8x8 block, natural order (8 x vertical + horizontal).
struct QELBHJCOEFBLOCK {
    int16_t coef[64];
};

// 64 quantiser step sizes, natural order (DQT segments carry zigzag order).
struct QELBHJQUANTIZETABLE {
    int16_t value[64];
};

// Colour spaces of QELBHJIMAGEINFO::colourSpace.
enum : int32_t {
    kQelBHColourUnknown = 0,
    kQelBHColourYCbCr = 1,
    kQelBHColourGrey = 2,
    kQelBHColourRGB = 3,
    kQelBHColourCMYK = 4,
    kQelBHColourRaw2 = 5,  // two-component raw samples of the 16-bit lossless sources
    kQelBHColourYCCK = 6,
};

// The picture as a JPEG frame sees it.
struct QELBHJIMAGEINFO {
    struct COMPINFO {
        int32_t id;          // component identifier carried by frame and scan headers
        int32_t dcTable;     // DC Huffman table number, 0 to 3
        int32_t acTable;     // AC Huffman table number, 0 to 3
        int32_t quantTable;  // quantisation table number, 0 to 3
        int32_t hRatio;      // largest horizontal sampling factor / this component's factor
        int32_t vRatio;      // the same vertically
    };

    int32_t precision;       // sample precision in bits
    int32_t width;
    int32_t height;
    int32_t xDensity;        // dots per inch
    int32_t yDensity;
    int32_t componentCount;  // 1 to 4
    COMPINFO components[4];
    int16_t quantTables[4][64];  // base quantisation tables, natural order
    int32_t colourSpace;     // kQelBHColour...
    int32_t frameMarker;     // a QELBHJPEGINFO::MARKER, SOF0 to SOF15
    int32_t outputWidth;     // decoded output size at the decoder's reduction
    int32_t outputHeight;
};

// Everything a coder knows about one JPEG stream. Coders own one each, value-initialised ({}).
struct QELBHJPEGINFO {
    // Marker codes: the byte that follows 0xFF.
    enum MARKER : int32_t {
        SOF0 = 0xC0, SOF1 = 0xC1, SOF2 = 0xC2, SOF3 = 0xC3,
        DHT = 0xC4,
        SOF5 = 0xC5, SOF6 = 0xC6, SOF7 = 0xC7,
        JPG = 0xC8,
        SOF9 = 0xC9, SOF10 = 0xCA, SOF11 = 0xCB,
        DAC = 0xCC,
        SOF13 = 0xCD, SOF14 = 0xCE, SOF15 = 0xCF,
        RST0 = 0xD0, RST1 = 0xD1, RST2 = 0xD2, RST3 = 0xD3,
        RST4 = 0xD4, RST5 = 0xD5, RST6 = 0xD6, RST7 = 0xD7,
        SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, DQT = 0xDB, DRI = 0xDD, DHP = 0xDE,
        APP0 = 0xE0, APP1 = 0xE1, APP2 = 0xE2, APP3 = 0xE3, APP4 = 0xE4, APP5 = 0xE5,
        APP6 = 0xE6, APP7 = 0xE7, APP8 = 0xE8, APP9 = 0xE9, APP10 = 0xEA, APP11 = 0xEB,
        APP12 = 0xEC, APP13 = 0xED, APP14 = 0xEE, APP15 = 0xEF,
        COM = 0xFE,
    };

    // The shape of one minimum coded unit. For a scan of one component c alone the MCU is one
    // block: blocksPerMcu, maxH, maxV and c's entries are 1, and mcusPerRow/mcuRows count
    // c's blocks, (width - 1) / (8 x hRatio) + 1 and (height - 1) / (8 x vRatio) + 1.
    struct MCUINFO {
        int32_t blocksPerMcu;  // sum of blocks over the MCU's components
        int32_t maxH;          // largest horizontal sampling factor (MCU width in blocks)
        int32_t maxV;          // largest vertical sampling factor
        int32_t blocks[4];     // 8x8 blocks of component i in one MCU (h x v)
        int32_t h[4];          // horizontal sampling factor of component i
        int32_t v[4];          // vertical sampling factor of component i
        int32_t mcusPerRow;    // (width - 1) / (8 x maxH) + 1
        int32_t mcuRows;       // (height - 1) / (8 x maxV) + 1
    };

    // One scan.
    struct SCANINFO {
        int32_t spectralStart;  // first coefficient of the band (lossless: the predictor)
        int32_t spectralEnd;    // last coefficient of the band
        int32_t approxHigh;     // Ah: bit position of the previous pass (0 on a first pass)
        int32_t approxLow;      // Al: bit position of this pass (point transform)
        // Encoder: index of the single component of a non-interleaved scan, or -1 for all
        // components. Decoder: the frame components in the scan as bits (bit i: component i).
        int32_t components;
    };

    QELBHJIMAGEINFO image;
    QELBHJHUFFMANTABLE dcTables[4];
    QELBHJHUFFMANTABLE acTables[4];
    QELBHJQUANTIZETABLE quantizeTables[4];  // tables actually used and written
    int32_t restartInterval;  // MCUs between restart markers; 0: none
    int32_t scanCount;        // valid entries of scans
    MCUINFO mcuInfo;          // the interleaved MCU (all components)
    SCANINFO scans[256];
    int32_t quantTableCount;  // highest quantisation table number in use + 1
    // Encoder: highest dcTable number in use + 1 (for both classes); decoder: DC tables defined.
    int32_t dcTableCount;
    int32_t acTableCount;     // decoder: AC tables defined

    // Natural index of zigzag position k (ITU-T T.81 Figure A.6); entries 64 to 79 are 63.
    static constexpr int32_t zigzagtable[80] = {
         0,  1,  8, 16,  9,  2,  3, 10, 17, 24, 32, 25, 18, 11,  4,  5,
        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,  6,  7, 14, 21, 28,
        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
        63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,
    };
    // Zigzag position of natural index n (the inverse of the first 64 entries above).
    static constexpr int32_t zigzagtableR[64] = {
         0,  1,  5,  6, 14, 15, 27, 28,  2,  4,  7, 13, 16, 26, 29, 42,
         3,  8, 12, 17, 25, 30, 41, 43,  9, 11, 18, 24, 31, 40, 44, 53,
        10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
        21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63,
    };
};

// The decoded format kind, filled by the decoder from the colour space and component ratios.
struct QELBHFORMATTYPE {
    enum : int32_t {
        kYCC21 = 0,     // YCbCr, Cb and Cr at ratios (2,1); Y at (1,1)
        kYCC12 = 1,     // YCbCr, (1,2)
        kYCC22 = 2,     // YCbCr, (2,2)
        kYCC11 = 3,     // YCbCr, (1,1)
        kGrey = 10,     // one grey component
        kRGB = 11,
        kCMYK = 12,
        kRaw2 = 13,     // colour space 5
        kYCCK = 14,
        kOther = -1,
    };
    int32_t type;
};
