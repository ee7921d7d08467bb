// Helpers of the TIFF input tests: a strip TIFF put together from rows of samples with any tags
// changed or left out, and reading a file through the TIFF file input into one buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qele/input/QelEImageServerInputTiffBase.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace tifftest {

using Bytes = std::vector<uint8_t>;

// A strip TIFF of one directory. rows holds the stored bytes of each row (already in the file's
// byte order); strips of rowsPerStrip rows. Tags: a value of -1 leaves the tag out.
struct StripTiff {
    bool big = false;
    uint32_t width = 8, height = 4;
    int32_t bits = 8, spp = 3, photometric = 2, compression = 1, rowsPerStrip = -1;
    int32_t planar = -1, fillOrder = -1, predictor = -1;
    std::vector<uint16_t> minSample, maxSample;
    std::vector<std::pair<uint32_t, uint32_t>> referenceBlackWhite;
    bool stripByteCounts = true;
    bool tiled = false;
    int32_t stripsOverride = -1;     // write this many strips (the data is split by rowsPerStrip)
    int32_t rowsPerStripTag = -2;    // -2: write rowsPerStrip as it is; otherwise this value
    int64_t jpegInterchangeFormat = -1;
    std::vector<Bytes> strips;       // stored strips; built from rows when empty
    std::vector<Bytes> rows;

    Bytes Build() const {
        morvelin_tiff::TiffBytes t(big);
        t.Header(8);
        std::vector<Bytes> data = strips;
        if (data.empty()) {
            const int32_t rps = rowsPerStrip > 0 ? rowsPerStrip : int32_t(height);
            for (size_t r = 0; r < rows.size(); r += size_t(rps)) {
                Bytes s;
                for (size_t k = r; k < rows.size() && k < r + size_t(rps); ++k) s.insert(s.end(), rows[k].begin(), rows[k].end());
                data.push_back(s);
            }
        }
        if (stripsOverride >= 0) data.resize(size_t(stripsOverride));
        // The strips first, then the directory behind them.
        std::vector<uint32_t> offsets, counts;
        for (const Bytes& s : data) {
            offsets.push_back(t.Blob(s));
            counts.push_back(uint32_t(s.size()));
            if (t.Size() & 1) t.Data().push_back(0);
        }
        std::vector<morvelin_tiff::Entry> e;
        e.push_back(t.Long(256, {width}));
        e.push_back(t.Long(257, {height}));
        if (bits >= 0) e.push_back(t.Short(258, std::vector<uint16_t>(size_t(spp > 0 ? spp : 1), uint16_t(bits))));
        if (compression >= 0) e.push_back(t.Short(259, {uint16_t(compression)}));
        if (photometric >= 0) e.push_back(t.Short(262, {uint16_t(photometric)}));
        if (fillOrder >= 0) e.push_back(t.Short(266, {uint16_t(fillOrder)}));
        if (!tiled) e.push_back(t.Long(273, offsets));
        if (spp >= 0) e.push_back(t.Short(277, {uint16_t(spp)}));
        const int32_t rpsTag = rowsPerStripTag != -2 ? rowsPerStripTag : rowsPerStrip;
        if (rpsTag != -1) e.push_back(t.Long(278, {uint32_t(rpsTag)}));
        if (stripByteCounts && !tiled) e.push_back(t.Long(279, counts));
        if (!minSample.empty()) e.push_back(t.Short(280, minSample));
        if (!maxSample.empty()) e.push_back(t.Short(281, maxSample));
        if (planar >= 0) e.push_back(t.Short(284, {uint16_t(planar)}));
        if (predictor >= 0) e.push_back(t.Short(317, {uint16_t(predictor)}));
        if (tiled) {
            e.push_back(t.Long(322, {16}));
            e.push_back(t.Long(323, {16}));
            e.push_back(t.Long(324, offsets));
            e.push_back(t.Long(325, counts));
        }
        if (jpegInterchangeFormat >= 0) e.push_back(t.Long(513, {uint32_t(jpegInterchangeFormat)}));
        if (!referenceBlackWhite.empty()) e.push_back(t.Rational(532, referenceBlackWhite));
        const uint32_t ifd = t.Directory(e);
        t.SetIFD0(ifd);
        return t.Data();
    }
};

// The TIFF file input opened on a copy of a file's bytes.
struct Opened {
    Bytes bytes;
    std::unique_ptr<QelZStorageMemBrowse> storage;
    std::unique_ptr<QelEImageServerInputTiff> node;
    int16_t status = -1;
};

// Over the caller's bytes, which must outlive the result.
inline std::unique_ptr<Opened> OpenView(const uint8_t* data, size_t size, int32_t request = -2, int32_t factor = 1) {
    std::unique_ptr<Opened> o(new Opened);
    o->storage.reset(new QelZStorageMemBrowse(data, uint32_t(size)));
    o->node.reset(new QelEImageServerInputTiff());
    if (factor != 1 && o->node->SetPyramid(factor) != 0) return o;
    o->status = o->node->Open(o->storage.get(), request);
    return o;
}

// Over a copy of the bytes.
inline std::unique_ptr<Opened> Open(const Bytes& bytes, int32_t request = -2, int32_t factor = 1) {
    std::unique_ptr<Opened> o(new Opened);
    o->bytes = bytes;
    o->storage.reset(new QelZStorageMemBrowse(o->bytes.data(), uint32_t(o->bytes.size())));
    o->node.reset(new QelEImageServerInputTiff());
    if (factor != 1 && o->node->SetPyramid(factor) != 0) return o;
    o->status = o->node->Open(o->storage.get(), request);
    return o;
}

// Every line of rect (null: the whole image) in one buffer; *status gets the first failing
// status (0 when every line read).
inline Bytes ReadAll(QelEImageServer& node, const _QELZRECT* rect, int16_t* status) {
    const _QELZRECT r = rect ? *rect : node.GetImageRect();
    const size_t lineBytes = size_t(r.right - r.left) * size_t(node.GetPixelBytes());
    Bytes out, line(lineBytes + 16);
    *status = node.OpenSequentialRead(&r, nullptr);
    if (*status != 0) return out;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const int16_t st = node.GetLine(line.data());
        if (st != 0) {
            *status = st;
            break;
        }
        out.insert(out.end(), line.begin(), line.begin() + long(lineBytes));
    }
    node.CloseSequentialRead();
    return out;
}

}  // namespace tifftest
