// Copies of a model for the metadata of developed TIFF, JPEG and DNG files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifDNGWriteInfo.h"
#include "qelz/runtime/QelZDateTime.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZString.h"

using TD = QelZTiffExifTypeDefine;

namespace {

// IFD0 tags that do not belong in a developed TIFF.
const int32_t kDelete0thTIFF[] = {254, 513, 514, 529,   530,   531, 330, 46273,
                                  34310, 700, 322, 323, 324, 325, 50341, -1};
// IFD1 tags of neither output.
const int32_t kDelete1st[] = {254, 330, -1};
const int32_t kDeleteExifTIFF[] = {37121, 37122, 40962, 40963, 40965, 41730, 42240, -1};
// IFD0 tags that do not belong in the Exif segment of a JPEG file.
const int32_t kDelete0thJPEG[] = {254, 256, 257,   258,   259,   262, 273, 277, 278,
                                  279, 284, 513,   514,   530,   532, 33723, 34675, 330,
                                  46273, 34310, 700, 322, 323, 324, 325, 50341, -1};
const int32_t kDeleteExifJPEG[] = {41730, 42240, -1};

const uint8_t kDNGVersion[4] = {1, 1, 0, 0};
const uint16_t kCFARepeatPatternDim[2] = {2, 2};
// CFAPattern by top-left colour (0 red, 1 green, 2 blue, 3 cyan, 4 magenta, 5 yellow).
const uint8_t kCFAPattern[12][4] = {
    {0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}, {3, 4, 5, 1}, {4, 3, 1, 5},
    {5, 1, 3, 4}, {1, 5, 4, 3}, {3, 5, 4, 1}, {5, 3, 1, 4}, {4, 1, 3, 5}, {1, 4, 5, 3},
};
const uint8_t kCFAPlaneColor4[4] = {1, 4, 3, 5};

// Deletes every tag of each listed number from one directory of a set.
template <class DeleteFn>
void DeleteListed(const int32_t* list, DeleteFn deleteOne) {
    for (int32_t i = 0; list[i] != -1; ++i)
        while (deleteOne(uint16_t(list[i])) == 0) {
        }
}

void DeleteListedMain(QelZTiffExif* m, int32_t ifd, const int32_t* list) {
    DeleteListed(list, [&](uint16_t id) { return m->SearchAndDeleteTag(ifd, id); });
}

void DeleteListedExif(QelZTiffExif* m, int32_t ifd, const int32_t* list) {
    DeleteListed(list, [&](uint16_t id) { return m->SearchAndDeleteExifTag(ifd, id); });
}

void DeleteEvery(QelZTiffExif* m, int32_t ifd, uint16_t id) {
    while (m->SearchAndDeleteTag(ifd, id) == 0) {
    }
}

// 2^bits - 1, at most 0xFFFF.
int32_t FullScale(int32_t bits) {
    if (bits <= 0) return 0;
    if (bits >= 16) return 0xFFFF;
    return (1 << bits) - 1;
}

bool HasTag(const QelZTiffExif* m, int32_t ifd, uint16_t id) {
    return m->SearchTag(nullptr, ifd, id) == 0;
}

// Tags whose value cannot be allocated go in with count 0: the setters leave them so.
void PutShort(QelZTiffExif* m, int32_t ifd, uint16_t id, uint16_t v) {
    QelZTiffExifTag t;
    t.SetSHORT(id, v);
    m->InsertOrReplaceTag(t, ifd);
}
void PutShorts(QelZTiffExif* m, int32_t ifd, uint16_t id, const uint16_t* v, int32_t n) {
    QelZTiffExifTag t;
    t.SetSHORT(id, v, n);
    m->InsertOrReplaceTag(t, ifd);
}
void PutLong(QelZTiffExif* m, int32_t ifd, uint16_t id, uint32_t v) {
    QelZTiffExifTag t;
    t.SetLONG(id, v);
    m->InsertOrReplaceTag(t, ifd);
}
void PutRationals(QelZTiffExif* m, int32_t ifd, uint16_t id, const uint32_t* numDen, int32_t n) {
    QelZBuffer<QelZTiffExifRational> v(n);
    for (int32_t i = 0; i < v.GetCount(); ++i) v[i] = QelZTiffExifRational{numDen[2 * i], numDen[2 * i + 1]};
    QelZTiffExifTag t;
    t.SetRATIONAL(id, v);
    m->InsertOrReplaceTag(t, ifd);
}
void PutExifUndefined(QelZTiffExif* m, uint16_t id, const void* v, int32_t n) {
    QelZTiffExifTag t;
    t.SetUNDEFINED(id, v, n);
    m->InsertOrReplaceExifTag(t, 0);
}
void PutExifShort(QelZTiffExif* m, uint16_t id, uint16_t v) {
    QelZTiffExifTag t;
    t.SetSHORT(id, v);
    m->InsertOrReplaceExifTag(t, 0);
}
void PutExifRational(QelZTiffExif* m, uint16_t id, uint32_t num, uint32_t den) {
    QelZTiffExifTag t;
    t.SetRATIONAL(id, num, den);
    m->InsertOrReplaceExifTag(t, 0);
}

// Exif version as its four hexadecimal digits.
void PutExifVersions(QelZTiffExif* m, int32_t exifVersion) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x", unsigned(exifVersion));
    PutExifUndefined(m, 36864, text, 4);
    PutExifUndefined(m, 40960, "0100", 4);
}

// Steps shared by the TIFF and JPEG copies: tags and directories without values go, then the
// IFD0 tags that the output does not allow.
void CommonSteps(QelZTiffExif* d, const QelZTiffExif::QelZTiffExifTagList* tagList, const int32_t* delete0th) {
    d->DeleteCountZeroTagsAll();
    d->DeleteExifCountZeroTagsAll();
    d->DeleteIOCountZeroTagsAll();
    d->DeleteGPSCountZeroTagsAll();
    d->DeleteCountZeroAllIFD();
    if (tagList) {
        d->ValidateTag(*tagList, 0);
        return;
    }
    QelZTiffExifTag tag;
    for (int32_t i = d->GetTagCount(0) - 1; i >= 0; --i)
        if (d->GetTag(&tag, 0, i) == 0 && tag.m_nTagID >= 1 && tag.m_nTagID <= 253) d->DeleteTag(0, i);
    DeleteListedMain(d, 0, delete0th);
}

// XResolution, YResolution and ResolutionUnit of IFD0: the values given, or, when either is
// negative, the model's own when it has all three, else 72 dots per inch.
void PutResolution(QelZTiffExif* d, int32_t xResolution, int32_t yResolution) {
    if (xResolution < 0 || yResolution < 0) {
        if (HasTag(d, 0, 282) && HasTag(d, 0, 283) && HasTag(d, 0, 296)) return;
        xResolution = yResolution = 72;
    }
    QelZTiffExifTag t;
    t.SetRATIONAL(282, uint32_t(xResolution), 1);
    d->InsertOrReplaceTag(t, 0);
    t.SetRATIONAL(283, uint32_t(yResolution), 1);
    d->InsertOrReplaceTag(t, 0);
    PutShort(d, 0, 296, 2);
}

// The thumbnail of IFD1: switched off by a zero size, set from the bytes when both sizes are
// positive, else left as the model has it. false when a thumbnail cannot be set.
bool PutThumbnail(QelZTiffExif* d, int32_t thumbWidth, int32_t thumbHeight,
                  const QelZBuffer<uint8_t>* thumbnail, uint8_t thumbIsJpeg) {
    if (thumbWidth == 0 || thumbHeight == 0) {
        d->SetCustomize(0);
        return true;
    }
    if (thumbWidth < 0 || thumbHeight < 0 || !thumbnail || thumbnail->GetCount() <= 0) return true;
    while (d->GetIFDCount() < 2)
        if (d->InsertIFD(QelZTiffExifIFD(), -1) != 0) return false;
    d->SetCustomize(1);
    const int16_t st = thumbIsJpeg ? d->SetIFD1JpegImage(thumbnail, 72, 72)
                                   : d->SetIFD1UncompressedImage(thumbnail, thumbWidth, thumbHeight, 72, 72);
    return st == 0;
}

// The wide-gamut white point and primaries (Adobe RGB) in IFD0.
void PutWideGamutChromaticities(QelZTiffExif* d) {
    const uint32_t white[] = {313, 1000, 329, 1000};
    const uint32_t primaries[] = {64, 100, 33, 100, 21, 100, 71, 100, 15, 100, 6, 100};
    PutRationals(d, 0, 318, white, 2);
    PutRationals(d, 0, 319, primaries, 6);
}

// Strip offsets of main directory (or sub-directory) ifd: the first strip right behind the
// metadata, each following one behind the previous. false when the strips cannot be placed.
bool PlaceStrips(QelZTiffExif* d, bool sub, int32_t height) {
    const int32_t start = d->CalcWriteBytes();
    if (start < 0) return false;
    const QelZTiffExifIFD* ifd = sub ? d->GetConstSubIFDPtr(nullptr, 0) : d->GetConstIFDPtr(nullptr, 0);
    if (!ifd) return false;
    QelZBuffer<uint32_t> counts;
    if (ifd->GetStripByteCounts(&counts) != 0) return height == 0 && !sub;
    if (counts.GetCount() != height) return false;
    QelZBuffer<uint32_t> offsets(counts.GetCount());
    if (!offsets.GetData()) return false;
    int64_t at = start;
    for (int32_t i = 0; i < counts.GetCount(); ++i) {
        if (at > UINT32_MAX) return false;
        offsets[i] = uint32_t(at);
        at += counts[i];
    }
    if (at > UINT32_MAX) return false;
    QelZTiffExifTag t;
    if (t.SetLONG(273, offsets) != 0) return false;
    return (sub ? d->InsertOrReplaceSubTag(t, 0) : d->InsertOrReplaceTag(t, 0)) == 0;
}

int32_t SourceSize(int32_t given, int32_t fromSource) {
    if (given >= 0) return given;
    return fromSource < 0 ? 0 : fromSource;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TIFF

QelZTiffExif* QelZTiffExif::DupForTIFF(int32_t width, int32_t height, int32_t bitsPerSample,
                                       int32_t samplesPerPixel, const _QELZPIXEL64* minSample,
                                       const _QELZPIXEL64* maxSample, int32_t xResolution,
                                       int32_t yResolution, int32_t thumbWidth, int32_t thumbHeight,
                                       const QelZBuffer<uint8_t>* thumbnail, uint8_t thumbIsJpeg,
                                       uint8_t updateExif, TD::_COLORSPACE colorSpace,
                                       int32_t exifVersion, uint8_t deleteDNGTags,
                                       const QelZTiffExifTagList* tagList) const {
    std::unique_ptr<QelZTiffExif> d(Dup());
    if (!d) return nullptr;
    CommonSteps(d.get(), tagList, kDelete0thTIFF);
    if (!tagList && deleteDNGTags) d->DeleteDNGTags(0);
    DeleteListedMain(d.get(), 1, kDelete1st);
    d->DeleteSubIFDAll();

    width = SourceSize(width, GetImageWidth(0));
    height = SourceSize(height, GetImageLength(0));
    if (bitsPerSample < 0) bitsPerSample = d->GetBitsPerSample(0);
    if (bitsPerSample < 0) bitsPerSample = 8;
    if (samplesPerPixel < 0) samplesPerPixel = d->GetSamplesPerPixel(0);
    if (samplesPerPixel < 0) samplesPerPixel = 3;
    // The SHORT tags cannot hold more; a row must fit a 32-bit byte count.
    if (bitsPerSample > 0xFFFF || samplesPerPixel > 0xFFFF) return nullptr;
    const int64_t rowBytes = (int64_t(width) * bitsPerSample * samplesPerPixel + 7) / 8;
    if (rowBytes > int64_t(UINT32_MAX)) return nullptr;
    const int32_t fullScale = FullScale(bitsPerSample);

    d->SetMagicNumber(42);
    d->SetTIFF(1);
    if (d->GetIFDCount() == 0 && d->InsertIFD(QelZTiffExifIFD(), -1) != 0) return nullptr;

    QelZTiffExif* m = d.get();
    PutLong(m, 0, 256, uint32_t(width));
    PutLong(m, 0, 257, uint32_t(height));
    {
        QelZBuffer<uint16_t> bits(samplesPerPixel);
        for (int32_t i = 0; i < bits.GetCount(); ++i) bits[i] = uint16_t(bitsPerSample);
        QelZTiffExifTag t;
        t.SetSHORT(258, bits);
        m->InsertOrReplaceTag(t, 0);
    }
    PutShort(m, 0, 259, 1);
    PutShort(m, 0, 262, samplesPerPixel == 1 ? 1 : 2);
    {
        QelZBuffer<uint32_t> offsets(height), counts(height);
        for (int32_t i = 0; i < offsets.GetCount(); ++i) offsets[i] = 0;
        for (int32_t i = 0; i < counts.GetCount(); ++i) counts[i] = uint32_t(rowBytes);
        QelZTiffExifTag t;
        t.SetLONG(273, offsets);
        m->InsertOrReplaceTag(t, 0);
        t.SetLONG(279, counts);
        m->InsertOrReplaceTag(t, 0);
    }
    if (!HasTag(m, 0, 274)) PutShort(m, 0, 274, 1);
    PutShort(m, 0, 277, uint16_t(samplesPerPixel));
    PutLong(m, 0, 278, 1);
    PutShort(m, 0, 284, 1);

    const bool rgb = samplesPerPixel == 3;
    const bool minIsZero = !minSample || (minSample->r == 0 && minSample->g == 0 && minSample->b == 0);
    const bool maxIsFull = !maxSample || (maxSample->r == fullScale && maxSample->g == fullScale &&
                                          maxSample->b == fullScale);
    if (!updateExif && rgb && !minIsZero) {
        const uint16_t v[3] = {minSample->r, minSample->g, minSample->b};
        PutShorts(m, 0, 280, v, 3);
    } else {
        DeleteEvery(m, 0, 280);
    }
    if (!updateExif && rgb && !maxIsFull) {
        const uint16_t v[3] = {maxSample->r, maxSample->g, maxSample->b};
        PutShorts(m, 0, 281, v, 3);
    } else {
        DeleteEvery(m, 0, 281);
    }
    if (updateExif && rgb && minSample && maxSample && (!minIsZero || !maxIsFull)) {
        // RATIONAL, as TIFF 6.0 defines ReferenceBlackWhite.
        const uint32_t v[12] = {minSample->r, 1, maxSample->r, 1, minSample->g, 1,
                                maxSample->g, 1, minSample->b, 1, maxSample->b, 1};
        PutRationals(m, 0, 532, v, 6);
    } else {
        DeleteEvery(m, 0, 532);
    }
    PutResolution(m, xResolution, yResolution);

    if (!PutThumbnail(m, thumbWidth, thumbHeight, thumbnail, thumbIsJpeg)) return nullptr;

    const bool wideGamut = colorSpace == TD::COLORSPACE_AdobeRGB && exifVersion > 0x220;
    if (wideGamut) PutWideGamutChromaticities(m);

    if (updateExif) {
        if (m->GetExifIFDCount() == 0 && m->InsertExifIFD(QelZTiffExifIFD(), -1) != 0) return nullptr;
        DeleteListedExif(m, 0, kDeleteExifTIFF);
        m->DeleteIOIFDAll();
        PutExifVersions(m, exifVersion);
        PutExifShort(m, 40961,
                     colorSpace == TD::COLORSPACE_AdobeRGB || colorSpace == TD::COLORSPACE_WIDE ? 0xFFFF : 1);
        if (wideGamut) PutExifRational(m, 42240, 22, 10);
    }
    m->DeleteIOIFDAll();

    if (!PlaceStrips(m, false, height)) return nullptr;
    return d.release();
}

// ---------------------------------------------------------------------------------------------
// JPEG

QelZTiffExif* QelZTiffExif::DupForJPEG(int32_t width, int32_t height, int32_t xResolution,
                                       int32_t yResolution, int32_t thumbWidth, int32_t thumbHeight,
                                       const QelZBuffer<uint8_t>* thumbnail, uint8_t thumbIsJpeg,
                                       uint8_t updateExif, TD::_COLORSPACE colorSpace,
                                       TD::_YCBCRPOSITIONING ycbcrPositioning, int32_t exifVersion,
                                       const QelZTiffExifTagList* tagList) const {
    std::unique_ptr<QelZTiffExif> d(Dup());
    if (!d) return nullptr;
    QelZTiffExif* m = d.get();
    CommonSteps(m, tagList, kDelete0thJPEG);
    m->DeleteDNGTags(0);
    DeleteListedMain(m, 1, kDelete1st);
    m->DeleteSubIFDAll();

    width = SourceSize(width, GetImageWidth(0));
    height = SourceSize(height, GetImageLength(0));

    m->SetMagicNumber(42);
    m->SetTIFF(0);
    if (m->GetIFDCount() == 0 && m->InsertIFD(QelZTiffExifIFD(), -1) != 0) return nullptr;

    if (!HasTag(m, 0, 274)) PutShort(m, 0, 274, 1);
    QelZTiffExifTag t;
    if (!HasTag(m, 0, 271)) {
        t.SetASCII(271, " ");
        m->InsertOrReplaceTag(t, 0);
    }
    if (!HasTag(m, 0, 272)) {
        t.SetASCII(272, " ");
        m->InsertOrReplaceTag(t, 0);
    }
    PutResolution(m, xResolution, yResolution);
    PutShort(m, 0, 531, uint16_t(ycbcrPositioning));

    if (!PutThumbnail(m, thumbWidth, thumbHeight, thumbnail, thumbIsJpeg)) return nullptr;

    const bool wideGamut = colorSpace == TD::COLORSPACE_AdobeRGB && exifVersion > 0x220;
    if (wideGamut) {
        PutWideGamutChromaticities(m);
        const uint32_t coefficients[] = {299, 1000, 587, 1000, 114, 1000};
        PutRationals(m, 0, 529, coefficients, 3);
    }

    if (!updateExif) return d.release();

    if (m->GetExifIFDCount() == 0 && m->InsertExifIFD(QelZTiffExifIFD(), -1) != 0) return nullptr;
    DeleteListedExif(m, 0, kDeleteExifJPEG);
    for (const uint16_t id : {uint16_t(36867), uint16_t(36868)}) {
        if (m->SearchExifTag(nullptr, 0, id) == 0) continue;
        t.SetASCII_NowDateTime(id);
        m->InsertOrReplaceExifTag(t, 0);
    }
    PutExifVersions(m, exifVersion);
    const uint8_t components[4] = {1, 2, 3, 0};
    PutExifUndefined(m, 37121, components, 4);
    t.SetLONG(40962, uint32_t(width));
    m->InsertOrReplaceExifTag(t, 0);
    t.SetLONG(40963, uint32_t(height));
    m->InsertOrReplaceExifTag(t, 0);

    QelZTiffExifTag related;
    if (SearchIOTag(&related, 0, 4097) == 0) {
        if (m->GetIOIFDCount() == 0 && m->InsertIOIFD(QelZTiffExifIFD(), -1) != 0) return nullptr;
        // SHORT as Exif has it; LONG for a size that SHORT cannot hold.
        for (const auto& size : {std::make_pair(uint16_t(4097), width), std::make_pair(uint16_t(4098), height)}) {
            if (size.second <= 0xFFFF)
                t.SetSHORT(size.first, uint16_t(size.second));
            else
                t.SetLONG(size.first, uint32_t(size.second));
            m->InsertOrReplaceIOTag(t, 0);
        }
    }

    auto putInteroperability = [&](const char* index) -> bool {
        if (m->GetIOIFDCount() == 0 && m->InsertIOIFD(QelZTiffExifIFD(), -1) != 0) return false;
        t.SetASCII(1, index);
        m->InsertOrReplaceIOTag(t, 0);
        t.SetUNDEFINED(2, "0100", 4);
        m->InsertOrReplaceIOTag(t, 0);
        return true;
    };
    if (colorSpace == TD::COLORSPACE_AdobeRGB) {
        PutExifShort(m, 40961, 0xFFFF);
        if (exifVersion <= 0x220) {
            m->DeleteIOIFDAll();
        } else {
            PutExifRational(m, 42240, 22, 10);
            if (!putInteroperability("R03")) return nullptr;
        }
    } else if (colorSpace == TD::COLORSPACE_WIDE) {
        PutExifShort(m, 40961, 0xFFFF);
        m->DeleteIOIFDAll();
    } else {
        PutExifShort(m, 40961, 1);
        if (!putInteroperability("R98")) return nullptr;
    }
    return d.release();
}

// ---------------------------------------------------------------------------------------------
// DNG

QelZTiffExif* QelZTiffExif::DupForDNG(int32_t width, int32_t height, int32_t bitsPerSample,
                                      int32_t samplesPerPixel, const _QELZPIXEL64* minSample,
                                      const _QELZPIXEL64* maxSample, int32_t xResolution,
                                      int32_t yResolution, int32_t thumbWidth, int32_t thumbHeight,
                                      const QelZBuffer<uint8_t>* thumbnail, uint8_t thumbIsJpeg,
                                      uint8_t updateExif, int32_t exifVersion,
                                      const QelZTiffExifDNGWriteInfo* writeInfo,
                                      const QelZTiffExifTagList* tagList) const {
    std::unique_ptr<QelZTiffExif> d(DupForTIFF(width, height, bitsPerSample, samplesPerPixel,
                                               minSample, maxSample, xResolution, yResolution,
                                               thumbWidth, thumbHeight, thumbnail, thumbIsJpeg,
                                               updateExif, TD::COLORSPACE_sRGB, exifVersion, 0, tagList));
    if (!d) return nullptr;
    QelZTiffExif* m = d.get();
    std::unique_ptr<QelZTiffExifDNGWriteInfo> defaultInfo;
    if (!writeInfo) {
        defaultInfo.reset(new (std::nothrow) QelZTiffExifDNGWriteInfo);
        if (!defaultInfo) return nullptr;
        writeInfo = defaultInfo.get();
    }
    const QelZTiffExifDNGWriteInfo& info = *writeInfo;
    width = SourceSize(width, GetImageWidth(0));
    height = SourceSize(height, GetImageLength(0));
    if (samplesPerPixel < 0) samplesPerPixel = m->GetSamplesPerPixel(0);
    if (samplesPerPixel < 0) samplesPerPixel = 3;
    if (bitsPerSample < 0) bitsPerSample = m->GetBitsPerSample(0);
    const int32_t fullScale = FullScale(bitsPerSample < 0 ? 8 : bitsPerSample);
    const int32_t topLeft = info.m_TopLeftColor;
    if (topLeft < 0 || topLeft > 11) return nullptr;
    const bool fourColours = topLeft >= 4;

    // The thumbnail directory becomes IFD0, the image directory SubIFD 0.
    if (m->GetIFDCount() < 2) return nullptr;
    {
        QelZTiffExifIFD image, thumb;
        if (m->GetIFD(&image, 0) != 0 || m->GetIFD(&thumb, 1) != 0) return nullptr;
        if (m->SetIFD(thumb, 0) != 0 || m->DeleteIFD(1) != 0) return nullptr;
        if (m->InsertSubIFD(image, 0) != 0) return nullptr;
    }
    m->m_bWriteIFD0Image = true;
    m->m_bIFD0ImageIsJpeg = thumbIsJpeg != 0;
    m->m_nIFD0ImageWidth = thumbWidth;
    m->m_nIFD0ImageHeight = thumbHeight;
    if (thumbnail && thumbnail->GetCount() > 0) {
        m->m_IFD0ImageData = *thumbnail;
        if (m->m_IFD0ImageData.GetCount() != thumbnail->GetCount()) return nullptr;
    } else {
        m->m_IFD0ImageData.DeleteFunc();
    }
    m->SetIFD1JpegImage(nullptr, 72, 72);
    m->SetIFD1UncompressedImage(nullptr, 0, 0, 72, 72);
    m->SetCustomize(0);

    // Identity tags go to IFD0; the Model text names the camera.
    QelZString cameraModel;
    QelZTiffExifTag t;
    for (const uint16_t id : {uint16_t(271), uint16_t(272), uint16_t(305), uint16_t(306), uint16_t(274)}) {
        if (m->SearchSubTag(&t, 0, id) != 0) continue;
        if (id == 272 && t.m_FieldType == TD::TYPE_ASCII && t.GetASCII(&cameraModel) == 0) {
            int32_t n = cameraModel.GetLength();
            const char* text = cameraModel;
            while (n > 0 && text[n - 1] == ' ') --n;
            cameraModel = cameraModel.Left(n);
        }
        m->InsertOrReplaceTag(t, 0);
        m->SearchAndDeleteSubTag(0, id);
    }
    m->SearchAndDeleteSubTag(0, 34665);

    auto putSub = [&](QelZTiffExifTag& tag) { m->InsertOrReplaceSubTag(tag, 0); };
    auto put0 = [&](QelZTiffExifTag& tag) { m->InsertOrReplaceTag(tag, 0); };

    t.SetLONG(254, 1);
    put0(t);
    t.SetLONG(254, 0);
    putSub(t);
    t.SetSHORT(262, uint16_t(info.m_Photometric));
    putSub(t);
    t.SetSHORT(33421, kCFARepeatPatternDim, 2);
    putSub(t);
    t.SetBYTE(33422, kCFAPattern[topLeft], 4);
    putSub(t);
    t.SetBYTE(50706, kDNGVersion, 4);
    put0(t);
    t.SetBYTE(50707, kDNGVersion, 4);
    put0(t);
    if (cameraModel.GetLength() > 0) {
        t.SetASCII(50708, cameraModel);
        put0(t);
        t.SetASCII(50709, cameraModel);
        put0(t);
    }
    if (fourColours) {
        t.SetBYTE(50710, kCFAPlaneColor4, 4);
        putSub(t);
    }
    t.SetSHORT(50711, uint16_t(info.m_CFALayout));
    putSub(t);

    const int32_t rows = info.m_bBlackLevelRepeatDim ? info.m_nBlackLevelRepeatRows : 1;
    const int32_t cols = info.m_bBlackLevelRepeatDim ? info.m_nBlackLevelRepeatCols : 1;
    {
        const uint16_t dim[2] = {uint16_t(rows), uint16_t(cols)};
        t.SetSHORT(50713, dim, 2);
        putSub(t);
    }
    if (info.m_bBlackLevel) {
        t.SetSHORT(50714, info.m_BlackLevel);
    } else {
        const uint16_t minR = minSample ? minSample->r : 0, minG = minSample ? minSample->g : 0,
                       minB = minSample ? minSample->b : 0;
        const uint16_t largest = std::max(minR, std::max(minG, minB));
        QelZBuffer<uint16_t> v(int32_t(int64_t(rows) * cols * samplesPerPixel));
        for (int32_t i = 0; i < v.GetCount(); ++i) {
            if (samplesPerPixel == 3) {
                const int32_t k = i % 3;
                v[i] = k == 0 ? minR : k == 1 ? minG : minB;
            } else {
                v[i] = largest;
            }
        }
        t.SetSHORT(50714, v);
    }
    putSub(t);
    {
        const uint16_t maxR = maxSample ? maxSample->r : uint16_t(fullScale);
        const uint16_t maxG = maxSample ? maxSample->g : uint16_t(fullScale);
        const uint16_t maxB = maxSample ? maxSample->b : uint16_t(fullScale);
        const uint16_t smallest = std::min(maxR, std::min(maxG, maxB));
        QelZBuffer<uint16_t> v(samplesPerPixel);
        for (int32_t i = 0; i < v.GetCount(); ++i)
            v[i] = samplesPerPixel == 3 ? (i == 0 ? maxR : i == 1 ? maxG : maxB) : smallest;
        t.SetSHORT(50717, v);
        putSub(t);
    }
    if (info.m_CFALayout == TD::DNG_CFALAYOUT_RECTANGULAR) {
        QelZBuffer<QelZTiffExifRational> v(2);
        if (v.GetData()) v[0] = v[1] = QelZTiffExifRational{65536, 65536};
        t.SetRATIONAL(50718, v);
        putSub(t);
    } else {
        QelZBuffer<QelZTiffExifRational> v(2);
        if (v.GetData()) {
            v[0] = QelZTiffExifRational{3024, 2128};
            v[1] = QelZTiffExifRational{3024, 4256};
        }
        t.SetRATIONAL(50718, v);
        putSub(t);
        t.SetRATIONAL(50780, 4256, 3024);
        putSub(t);
    }
    {
        const uint16_t origin[2] = {info.m_nCropOriginX, info.m_nCropOriginY};
        t.SetSHORT(50719, origin, 2);
        putSub(t);
        const int64_t cw = info.m_nCropWidth == 0 || info.m_nCropHeight == 0 ? width : info.m_nCropWidth;
        const int64_t ch = info.m_nCropWidth == 0 || info.m_nCropHeight == 0 ? height : info.m_nCropHeight;
        if (cw <= 0xFFFF && ch <= 0xFFFF) {
            const uint16_t size[2] = {uint16_t(cw), uint16_t(ch)};
            t.SetSHORT(50720, size, 2);
        } else {
            const uint32_t size[2] = {uint32_t(cw), uint32_t(ch)};
            t.SetLONG(50720, size, 2);
        }
        putSub(t);
    }

    // Colour matrices: transposed into the DNG's column-vector form, or the fixed 4 x 3 matrix.
    for (int k = 0; k < 2; ++k) {
        const uint16_t id = k == 0 ? 50721 : 50722;
        QelZBuffer<QelZTiffExifSrational> v;
        if (fourColours) {
            if (QelZTiffExifDNGWriteInfo::GetColorMatrix4x3(&v) != 0) return nullptr;
        } else {
            const QelZMatrix3& cm = k == 0 ? info.m_ColorMatrix1 : info.m_ColorMatrix2;
            if (v.New(9))
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) v[r * 3 + c] = QelZTiffExifDNGWriteInfo::ToSrational65536(cm.At(c, r));
        }
        t.SetSRATIONAL(id, v);
        put0(t);
    }
    // Unsigned rationals of negative values are left out rather than written as nonsense.
    auto putRationals = [&](uint16_t id, const double* values, int32_t n) {
        QelZBuffer<QelZTiffExifRational> v(n);
        for (int32_t i = 0; i < v.GetCount(); ++i)
            if (!QelZTiffExifDNGWriteInfo::ToRational65536(values[i], &v[i])) {
                m->SearchAndDeleteTag(0, id);
                return;
            }
        t.SetRATIONAL(id, v);
        put0(t);
    };
    if (fourColours) {
        const double ones[4] = {1, 1, 1, 1};
        putRationals(50727, ones, 4);
    } else {
        putRationals(50727, info.m_AnalogBalance, 3);
    }
    if (info.m_bAsShotNeutral && !fourColours) {
        putRationals(50728, info.m_AsShotNeutral, 3);
    } else {
        const double xy[2] = {info.m_AsShotWhiteXY.x, info.m_AsShotWhiteXY.y};
        putRationals(50729, xy, 2);
    }
    {
        QelZBuffer<QelZTiffExifSrational> v(1);
        if (v.GetData())
            v[0] = QelZTiffExifDNGWriteInfo::ToSrational65536(info.m_dBaselineExposure - 0.5);
        if (v.GetData())
            t.SetSRATIONAL(50730, v);
        else
            t.SetSRATIONAL(50730, -5, 10);
        put0(t);
    }
    t.SetSHORT(50778, uint16_t(info.m_CalibrationIlluminant1));
    put0(t);
    t.SetSHORT(50779, uint16_t(info.m_CalibrationIlluminant2));
    put0(t);

    // The screennail directory becomes SubIFD 1.
    if (GetScreennailForDNG()) {
        if (m->InsertSubIFD(m_ScreennailForDNGIFD, 1) != 0) return nullptr;
        const int32_t screennailRows = m_ScreennailForDNGIFD.GetImageLength();
        t.SetLONG(254, 1);
        m->InsertOrReplaceSubTag(t, 1);
        t.SetSHORT(259, 7);
        m->InsertOrReplaceSubTag(t, 1);
        t.SetSHORT(262, 6);
        m->InsertOrReplaceSubTag(t, 1);
        const uint16_t eight[3] = {8, 8, 8};
        t.SetSHORT(258, eight, 3);
        m->InsertOrReplaceSubTag(t, 1);
        t.SetSHORT(277, 3);
        m->InsertOrReplaceSubTag(t, 1);
        t.SetLONG(278, uint32_t(screennailRows < 0 ? 0 : screennailRows));
        m->InsertOrReplaceSubTag(t, 1);
        t.SetLONG(273, 0);
        m->InsertOrReplaceSubTag(t, 1);
        t.SetLONG(279, uint32_t(m_ScreennailForDNGData.GetCount()));
        m->InsertOrReplaceSubTag(t, 1);
        m->SearchAndDeleteSubTag(1, 513);
        m->SearchAndDeleteSubTag(1, 514);
    }

    if (!PlaceStrips(m, true, height)) return nullptr;
    return d.release();
}
