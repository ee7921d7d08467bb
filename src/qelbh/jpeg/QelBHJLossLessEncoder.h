// QelBHJLossLessEncoder: writes a lossless JPEG stream (ITU-T T.81 Annex H, SOF3) of an image
// source read line by line: predictor 1 (the sample to the left; the first column of a row
// predicted from the sample above, the very first sample from 2^(P-1)), no point transform, no
// restart intervals, one interleaved scan, and for each component a Huffman table made from the
// statistics of its own differences (a first pass over the lines counts them, a second codes).
//
// Sample layout of the source's lines: samples of 8-bit precision take one byte, wider ones a
// 16-bit word in the machine's order; a pixel's samples follow each other in the order the pixel
// stores them, and become the frame's components in that order.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJpegWriteStorage.h"
#include "qelz/pixelcopy/QelZPixelCopyMgr.h"

class QelBHJLossLessEncoder : public QelBHJpegWriteStorage {
public:
    enum EECODE_TYPE : int32_t {
        // The source's own components and precision.
        EECODE_TYPE_COMPONENTS = 0,
        // Lines of 16-bit samples coded as two components of half the width (pairs of
        // neighbouring samples), as raw-image files hold them; a line of an odd sample count
        // cannot be paired and is coded as one component of the whole width instead.
        EECODE_TYPE_16BIT_PAIRS = 1,
    };

    explicit QelBHJLossLessEncoder(QelBHJImageReader& source);
    ~QelBHJLossLessEncoder() override;

    // Writes the whole stream through the open binding. False, with m_Status set, for a source
    // whose layout cannot be coded (-2: no lines, a size outside 1..65535, more than four
    // components, a precision outside 2..16), a line the source cannot give (its status), a
    // refused write (the storage's status), a stop asked through ReportProgression (1) or a
    // codec error (-1).
    bool WriteLosslessJpeg(EECODE_TYPE type);

    // The layout chosen for the source: frame width and height, components, precision, bytes
    // per sample and per pixel, and bytes per source line.
    struct Layout {
        int32_t width = 0;
        int32_t height = 0;
        int32_t components = 0;
        int32_t precision = 0;
        int32_t sampleBytes = 0;
        int32_t pixelBytes = 0;
        int32_t lineBytes = 0;
    };
    bool MakeLayout(EECODE_TYPE type, Layout* layout);

    // Writes retouching data as a pixel-copy element block (a lossless JPEG stream whose APP9
    // segment starts with "QEL PixelCopyElm"; layout in QelBHJLossLessPixelCopyElm.cpp) at the
    // storage's position: the blocks of a table, or the elements of a list in their order. False
    // for a null storage, a refused write, no memory, or a list element whose coordinates do not
    // fit the packed 16-bit fields.
    static bool WritePixelCopyElm(const QelZPixelCopyMgr::QelZPixelCopyFastAccess& table, QelZStorage* storage);
    static bool WritePixelCopyElm(const QelZPixelCopyElmList& list, QelZStorage* storage);
};
