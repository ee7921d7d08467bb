// Helpers of the JPEG decoder tests: decoding bytes with the codec's decoder into a bitmap,
// line by line or into a tiled image, decoding them with djpeg, comparing pictures, making cjpeg
// streams and crops of a PPM.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DctTestSupport.h"
#include "JpegTestSupport.h"
#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "support/TestSupport.h"

namespace decodertest {

using dcttest::Picture;

// The codec's decode of bytes (the whole stream through Decompress into a new tiled image of the
// section) as a picture of red, green, blue (3 channels) or grey (1 channel, for one-component
// streams). False when the decoder refuses the stream.
inline bool Decode(const std::vector<uint8_t>& bytes, bool dcOnly, bool smooth, QelZTccbSection* section,
                   Picture* out, QELBHJIMAGEINFO* infoOut = nullptr) {
    QelZStorageMemory storage(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
    QelBHJpegReadStorage reader;
    reader.m_bSmoothUpsampling = smooth;
    QELBHJIMAGEINFO info{};
    if (!reader.Open(&storage, 1) || !reader.GetImageInfo(&info, false, nullptr, nullptr, nullptr)) return false;
    reader.Rewind();
    QelZTccb* image = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    if (!image) return false;
    bool ok;
    {
        QelBHJTccbWriter writer(&info, image, nullptr, nullptr);
        ok = reader.Decompress(writer, dcOnly, false, nullptr);
        writer.End();
    }
    if (ok) {
        const int32_t w = dcOnly ? reader.m_Info.image.outputWidth : info.width;
        const int32_t h = dcOnly ? reader.m_Info.image.outputHeight : info.height;
        std::vector<uint8_t> bgrx(size_t(w) * size_t(h) * 4);
        ok = image->GetPixel(QelZRect(0, 0, w, h), QelZRect(0, 0, w, h), bgrx.data(), QelZPoint(w, h)) == 0;
        out->width = w;
        out->height = h;
        out->channels = info.componentCount == 1 ? 1 : 3;
        out->pixels.clear();
        out->pixels.reserve(size_t(w) * size_t(h) * size_t(out->channels));
        for (size_t i = 0; i < bgrx.size(); i += 4) {
            if (out->channels == 1) {
                out->pixels.push_back(bgrx[i]);
            } else {
                out->pixels.push_back(bgrx[i + 2]);
                out->pixels.push_back(bgrx[i + 1]);
                out->pixels.push_back(bgrx[i]);
            }
        }
    }
    image->DisposeMySelf();
    if (infoOut) *infoOut = info;
    return ok;
}

// The codec's decode of bytes line by line (LRead through the band writer) as 3-byte pixels
// blue, green, red; false when a line cannot be had.
inline bool DecodeLines(const std::vector<uint8_t>& bytes, bool smooth, std::vector<uint8_t>* out,
                        int32_t* linesRead = nullptr) {
    QelZStorageMemory storage(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
    QelBHJpegReadStorage reader;
    reader.m_bSmoothUpsampling = smooth;
    QELBHJIMAGEINFO info{};
    if (!reader.Open(&storage, 1) || !reader.GetImageInfo(&info, false, nullptr, nullptr, nullptr)) return false;
    reader.Rewind();
    QelBHJDIBWriter writer(&info, nullptr);
    reader.m_pWriter = &writer;
    out->assign(size_t(info.width) * size_t(info.height) * 3, 0);
    for (int32_t y = 0; y < info.height; ++y) {
        if (!reader.LRead(out->data() + size_t(y) * size_t(info.width) * 3)) {
            if (linesRead) *linesRead = y;
            return false;
        }
    }
    if (linesRead) *linesRead = info.height;
    return true;
}

// djpeg's decode of bytes with the given options; false when it fails.
inline bool Djpeg(const std::vector<uint8_t>& bytes, const std::string& options, const std::string& scratch,
                  Picture* out) {
    if (!morvelin_jpeg_test::WriteBytes(scratch, bytes)) return false;
    std::string pnm;
    if (morvelin_jpeg_test::RunCommand("djpeg " + options + " -pnm " + dcttest::Quote(scratch) + " 2>/dev/null",
                                       &pnm) != 0)
        return false;
    return dcttest::ParsePnm(pnm, out);
}

struct Comparison {
    double psnr = 0;       // over the common area; 99 when equal
    int worst = 0;         // largest difference of one sample
    double offShare = 0;   // share of samples off by more than 3
    int64_t samples = 0;
};

// The worst of a run of comparisons: the lowest PSNR and where it was, the worst sample
// difference, the largest share of samples more than 3 off, and how many were added.
struct Floor {
    double minPsnr = 99;
    int worst = 0;
    double worstShare = 0;
    std::string where;
    int files = 0;
    void Add(const Comparison& c, const std::string& name) {
        ++files;
        if (c.psnr < minPsnr) {
            minPsnr = c.psnr;
            where = name;
        }
        worst = std::max(worst, c.worst);
        worstShare = std::max(worstShare, c.offShare);
    }
};

// Compares the common top-left area of two pictures of the same channel count.
inline Comparison Compare(const Picture& a, const Picture& b) {
    Comparison c;
    if (a.channels != b.channels) return c;
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height), n = a.channels;
    double se = 0;
    int64_t off = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * n; ++x) {
            const int d = std::abs(int(a.pixels[size_t(y) * size_t(a.width * n) + size_t(x)]) -
                                   int(b.pixels[size_t(y) * size_t(b.width * n) + size_t(x)]));
            se += double(d) * d;
            c.worst = std::max(c.worst, d);
            off += d > 3;
            ++c.samples;
        }
    if (!c.samples) return c;
    const double mse = se / double(c.samples);
    c.psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    c.offShare = double(off) / double(c.samples);
    return c;
}

// A crop of a picture.
inline Picture Crop(const Picture& p, int x0, int y0, int w, int h) {
    Picture c;
    c.width = w;
    c.height = h;
    c.channels = p.channels;
    for (int y = 0; y < h; ++y) {
        const auto* s = &p.pixels[(size_t(y0 + y) * size_t(p.width) + size_t(x0)) * size_t(p.channels)];
        c.pixels.insert(c.pixels.end(), s, s + size_t(w) * size_t(p.channels));
    }
    return c;
}

inline std::vector<uint8_t> ToPnm(const Picture& p) {
    const std::string head =
        std::string(p.channels == 1 ? "P5" : "P6") + "\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), p.pixels.begin(), p.pixels.end());
    return out;
}

// cjpeg of a picture with the given options; empty when it fails.
inline std::vector<uint8_t> Cjpeg(const Picture& p, const std::string& options, const std::string& scratch) {
    if (!morvelin_jpeg_test::WriteBytes(scratch + ".ppm", ToPnm(p))) return {};
    if (morvelin_jpeg_test::RunCommand("cjpeg " + options + " -outfile " + dcttest::Quote(scratch + ".jpg") + " " +
                                           dcttest::Quote(scratch + ".ppm") + " 2>/dev/null",
                                       nullptr) != 0)
        return {};
    return morvelin_jpeg_test::ReadBytes(scratch + ".jpg");
}

// Every PPM test picture of the samples folder, sorted.
inline std::vector<Picture> TestPictures() {
    std::vector<Picture> pictures;
    std::string list;
    morvelin_jpeg_test::RunCommand("find " + dcttest::Quote(morvelin_test::SamplesDir()) +
                                       " -type f -name '*.ppm' 2>/dev/null | sort",
                                   &list);
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = std::min(list.find('\n', at), list.size());
        const std::string path = list.substr(at, end - at);
        at = end + 1;
        if (path.empty()) continue;
        const std::vector<uint8_t> bytes = morvelin_jpeg_test::ReadBytes(path);
        Picture p;
        if (dcttest::ParsePnm(std::string(bytes.begin(), bytes.end()), &p) && p.channels == 3)
            pictures.push_back(std::move(p));
    }
    return pictures;
}

}  // namespace decodertest
