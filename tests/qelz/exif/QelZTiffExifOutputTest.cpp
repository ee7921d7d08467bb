// Copies of a model for developed TIFF, JPEG and DNG files, at the level of their tags.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZString.h"

namespace {

using namespace exif_test;
using TD = QelZTiffExifTypeDefine;
using Model = std::unique_ptr<QelZTiffExif>;

// A model whose metadata always takes 1000 bytes, so that strip placement can be checked
// without the writer.
class SizedModel : public QelZTiffExif {
public:
    SizedModel() = default;
    SizedModel(const SizedModel&) = default;
    QelZTiffExif* Dup() const override { return new SizedModel(*this); }
    int32_t CalcWriteBytes() override { return 1000; }
};

enum Set { kMain, kExif, kIO, kSub, kGPS };

const QelZTiffExifIFD* Dir(const QelZTiffExif* m, Set set, int32_t i) {
    switch (set) {
        case kMain: return m->GetConstIFDPtr(nullptr, i);
        case kExif: return m->GetConstExifIFDPtr(nullptr, i);
        case kIO: return m->GetConstIOIFDPtr(nullptr, i);
        case kSub: return m->GetConstSubIFDPtr(nullptr, i);
        default: return m->GetConstGPSIFDPtr(nullptr, i);
    }
}

bool Has(const QelZTiffExif* m, Set set, uint16_t id, int32_t i = 0) {
    const QelZTiffExifIFD* d = Dir(m, set, i);
    return d && d->SearchConstTagPtr(id);
}

const QelZTiffExifTag* Tag(const QelZTiffExif* m, Set set, uint16_t id, int32_t i = 0) {
    const QelZTiffExifIFD* d = Dir(m, set, i);
    return d ? d->SearchConstTagPtr(id) : nullptr;
}

// Values of numeric tags (rationals as quotients).
std::vector<double> Values(const QelZTiffExif* m, Set set, uint16_t id, int32_t i = 0) {
    const QelZTiffExifTag* t = Tag(m, set, id, i);
    QelZBuffer<double> v;
    if (!t || t->GetFLT64(&v) != 0) return {};
    return std::vector<double>(v.GetData(), v.GetData() + v.GetCount());
}

// Rationals as "n/d" texts.
std::vector<std::string> Rationals(const QelZTiffExif* m, Set set, uint16_t id, int32_t i = 0) {
    const QelZTiffExifTag* t = Tag(m, set, id, i);
    std::vector<std::string> out;
    if (!t) return out;
    QelZBuffer<QelZTiffExifRational> v;
    QelZBuffer<QelZTiffExifSrational> s;
    if (t->GetRATIONAL(&v) == 0)
        for (int32_t k = 0; k < v.GetCount(); ++k)
            out.push_back(std::to_string(v[k].m_nNumerator) + "/" + std::to_string(v[k].m_nDenominator));
    else if (t->GetSRATIONAL(&s) == 0)
        for (int32_t k = 0; k < s.GetCount(); ++k)
            out.push_back(std::to_string(s[k].m_nNumerator) + "/" + std::to_string(s[k].m_nDenominator));
    return out;
}

std::string Text(const QelZTiffExif* m, Set set, uint16_t id, int32_t i = 0) {
    const QelZTiffExifTag* t = Tag(m, set, id, i);
    if (!t) return "(none)";
    if (t->m_FieldType == TD::TYPE_ASCII) {
        QelZString s;
        t->GetASCII(&s);
        return static_cast<const char*>(s);
    }
    const Bytes b = ToBytes(*t);
    return std::string(b.begin(), b.end());
}

QelZTiffExifTag RationalTag(uint16_t id, uint32_t n, uint32_t d) {
    QelZTiffExifTag t;
    t.SetRATIONAL(id, n, d);
    return t;
}

// A camera file's model: identity and private tags in IFD0, a thumbnail directory, Exif,
// interoperability, sub-image and GPS directories.
void FillSource(QelZTiffExif* m) {
    QelZTiffExifIFD ifd0;
    ifd0.InsertOrReplaceTag(AsciiTag(271, "Camera Maker"));
    ifd0.InsertOrReplaceTag(AsciiTag(272, "Model X  "));
    ifd0.InsertOrReplaceTag(ShortTag(1, 7));         // below 254: never taken over
    ifd0.InsertOrReplaceTag(ShortTag(254, 1));
    ifd0.InsertOrReplaceTag(ShortTag(513, 1));
    ifd0.InsertOrReplaceTag(AsciiTag(305, "Camera firmware"));
    ifd0.InsertOrReplaceTag(AsciiTag(306, "2021:02:03 04:05:06"));
    ifd0.InsertOrReplaceTag(UndefinedTag(700, Bytes{'<', 'x', '/', '>'}));
    ifd0.InsertOrReplaceTag(UndefinedTag(50706, Bytes{1, 4, 0, 0}));
    ifd0.InsertOrReplaceTag(ShortTag(33434, 1));  // not a TIFF tag: survives without a list
    ifd0.InsertOrReplaceTag(ShortTag(256, 4000));
    ifd0.InsertOrReplaceTag(ShortTag(257, 3000));
    QelZTiffExifTag empty;
    empty.m_nTagID = 315;
    empty.m_FieldType = TD::TYPE_ASCII;
    ifd0.InsertOrReplaceTag(empty);
    ASSERT_EQ(m->InsertIFD(ifd0, -1), 0);
    QelZTiffExifIFD ifd1;
    ifd1.InsertOrReplaceTag(ShortTag(254, 1));
    ifd1.InsertOrReplaceTag(ShortTag(259, 6));
    ASSERT_EQ(m->InsertIFD(ifd1, -1), 0);

    QelZTiffExifIFD exif;
    exif.InsertOrReplaceTag(AsciiTag(36867, "2020:01:02 03:04:05"));
    exif.InsertOrReplaceTag(UndefinedTag(37121, Bytes{4, 5, 6, 0}));
    exif.InsertOrReplaceTag(ShortTag(40962, 4000));
    exif.InsertOrReplaceTag(ShortTag(41730, 1));
    exif.InsertOrReplaceTag(RationalTag(33434, 1, 250));
    ASSERT_EQ(m->InsertExifIFD(exif, -1), 0);
    QelZTiffExifIFD io;
    io.InsertOrReplaceTag(AsciiTag(1, "R98"));
    io.InsertOrReplaceTag(ShortTag(4097, 4000));
    ASSERT_EQ(m->InsertIOIFD(io, -1), 0);
    QelZTiffExifIFD sub;
    sub.InsertOrReplaceTag(ShortTag(254, 0));
    ASSERT_EQ(m->InsertSubIFD(sub, -1), 0);
    QelZTiffExifIFD gps;
    QelZTiffExifTag gpsEmpty;
    gpsEmpty.m_nTagID = 5;
    gpsEmpty.m_FieldType = TD::TYPE_BYTE;
    gps.InsertOrReplaceTag(gpsEmpty);
    gps.InsertOrReplaceTag(AsciiTag(1, "N"));
    ASSERT_EQ(m->InsertGPSIFD(gps, -1), 0);
}

_QELZPIXEL64 Pixel(uint16_t r, uint16_t g, uint16_t b) { return _QELZPIXEL64{b, g, r, 0}; }

Model TIFF(const QelZTiffExif& src, uint8_t updateExif, TD::_COLORSPACE cs = TD::COLORSPACE_sRGB,
           int32_t version = 0x221, const _QELZPIXEL64* mn = nullptr, const _QELZPIXEL64* mx = nullptr,
           int32_t bits = 16, int32_t xRes = 300, uint8_t deleteDNG = 1,
           const QelZTiffExif::QelZTiffExifTagList* list = nullptr) {
    return Model(src.DupForTIFF(64, 3, bits, 3, mn, mx, xRes, xRes, 0, 0, nullptr, 0, updateExif, cs, version,
                                deleteDNG, list));
}

Model JPEG(const QelZTiffExif& src, uint8_t updateExif, TD::_COLORSPACE cs = TD::COLORSPACE_sRGB,
           int32_t version = 0x221, const QelZTiffExif::QelZTiffExifTagList* list = nullptr) {
    return Model(src.DupForJPEG(640, 480, 96, 96, 0, 0, nullptr, 0, updateExif, cs, TD::YCBCRPOSITIONING_COSITED,
                                version, list));
}

}  // namespace

TEST(QelZTiffExifOutput, TIFFImageStructure) {
    SizedModel src;
    FillSource(&src);
    const Model d = TIFF(src, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->IsTIFF(), 1);
    EXPECT_EQ(d->GetMagicNumber(), 42);
    EXPECT_EQ(Values(d.get(), kMain, 256), std::vector<double>{64});
    EXPECT_EQ(Values(d.get(), kMain, 257), std::vector<double>{3});
    EXPECT_EQ(Values(d.get(), kMain, 258), (std::vector<double>{16, 16, 16}));
    EXPECT_EQ(Values(d.get(), kMain, 259), std::vector<double>{1});
    EXPECT_EQ(Values(d.get(), kMain, 262), std::vector<double>{2});
    EXPECT_EQ(Values(d.get(), kMain, 277), std::vector<double>{3});
    EXPECT_EQ(Values(d.get(), kMain, 278), std::vector<double>{1});
    EXPECT_EQ(Values(d.get(), kMain, 284), std::vector<double>{1});
    // Rows of 64 x 16 x 3 bits, placed one behind the other after the metadata.
    EXPECT_EQ(Values(d.get(), kMain, 279), (std::vector<double>{384, 384, 384}));
    EXPECT_EQ(Values(d.get(), kMain, 273), (std::vector<double>{1000, 1384, 1768}));
    EXPECT_EQ(Values(d.get(), kMain, 274), std::vector<double>{1});
    EXPECT_EQ(Rationals(d.get(), kMain, 282), std::vector<std::string>{"300/1"});
    EXPECT_EQ(Values(d.get(), kMain, 296), std::vector<double>{2});

    // What a developed TIFF does not carry, and what it keeps.
    for (const uint16_t id : {1, 254, 513, 700, 50706, 315})
        EXPECT_FALSE(Has(d.get(), kMain, id)) << id;
    EXPECT_EQ(Text(d.get(), kMain, 271), "Camera Maker");
    EXPECT_EQ(Text(d.get(), kMain, 305), "Camera firmware");
    EXPECT_TRUE(Has(d.get(), kMain, 33434));
    EXPECT_FALSE(Has(d.get(), kMain, 254, 1));
    EXPECT_TRUE(Has(d.get(), kMain, 259, 1));
    EXPECT_EQ(d->GetSubIFDCount(), 0);
    EXPECT_EQ(d->GetIOIFDCount(), 0);
    EXPECT_EQ(d->GetGPSTagCount(0), 1);
    // Exif rewritten.
    EXPECT_EQ(Text(d.get(), kExif, 36864), "0221");
    EXPECT_EQ(Text(d.get(), kExif, 40960), "0100");
    EXPECT_EQ(Values(d.get(), kExif, 40961), std::vector<double>{1});
    for (const uint16_t id : {37121, 40962, 41730}) EXPECT_FALSE(Has(d.get(), kExif, id)) << id;
    EXPECT_TRUE(Has(d.get(), kExif, 36867));
    EXPECT_TRUE(Has(d.get(), kExif, 33434));

    // The source is unchanged.
    EXPECT_TRUE(Has(&src, kMain, 700));
    EXPECT_EQ(src.GetSubIFDCount(), 1);
    EXPECT_EQ(src.GetIOIFDCount(), 1);
    EXPECT_EQ(Values(&src, kMain, 256), std::vector<double>{4000});
}

TEST(QelZTiffExifOutput, TIFFOrientationAndResolution) {
    SizedModel src;
    FillSource(&src);
    src.InsertOrReplaceTag(ShortTag(274, 6), 0);
    src.InsertOrReplaceTag(RationalTag(282, 240, 1), 0);
    src.InsertOrReplaceTag(RationalTag(283, 240, 1), 0);
    src.InsertOrReplaceTag(ShortTag(296, 3), 0);
    Model d = TIFF(src, 1, TD::COLORSPACE_sRGB, 0x221, nullptr, nullptr, 8, -1);
    ASSERT_TRUE(d);
    EXPECT_EQ(Values(d.get(), kMain, 274), std::vector<double>{6});
    EXPECT_EQ(Rationals(d.get(), kMain, 282), std::vector<std::string>{"240/1"});
    EXPECT_EQ(Values(d.get(), kMain, 296), std::vector<double>{3});
    src.SearchAndDeleteTag(0, 296);
    d = TIFF(src, 1, TD::COLORSPACE_sRGB, 0x221, nullptr, nullptr, 8, -1);
    ASSERT_TRUE(d);
    EXPECT_EQ(Rationals(d.get(), kMain, 282), std::vector<std::string>{"72/1"});
    EXPECT_EQ(Rationals(d.get(), kMain, 283), std::vector<std::string>{"72/1"});
    EXPECT_EQ(Values(d.get(), kMain, 296), std::vector<double>{2});
}

// Sample ranges: Min/MaxSampleValue without the Exif update, ReferenceBlackWhite (RATIONAL) with
// it, nothing for the full range; values red, green, blue.
TEST(QelZTiffExifOutput, TIFFSampleRanges) {
    SizedModel src;
    FillSource(&src);
    const _QELZPIXEL64 zero = Pixel(0, 0, 0), full = Pixel(65535, 65535, 65535);
    const _QELZPIXEL64 lo = Pixel(10, 20, 30), hi = Pixel(60000, 61000, 62000);
    for (const uint8_t update : {0, 1}) {
        const Model d = TIFF(src, update, TD::COLORSPACE_sRGB, 0x221, &zero, &full);
        ASSERT_TRUE(d);
        for (const uint16_t id : {280, 281, 532}) EXPECT_FALSE(Has(d.get(), kMain, id)) << id;
    }
    Model d = TIFF(src, 0, TD::COLORSPACE_sRGB, 0x221, &lo, &hi);
    ASSERT_TRUE(d);
    EXPECT_EQ(Values(d.get(), kMain, 280), (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(Values(d.get(), kMain, 281), (std::vector<double>{60000, 61000, 62000}));
    EXPECT_FALSE(Has(d.get(), kMain, 532));
    d = TIFF(src, 1, TD::COLORSPACE_sRGB, 0x221, &lo, &full);
    ASSERT_TRUE(d);
    EXPECT_FALSE(Has(d.get(), kMain, 280));
    EXPECT_EQ(Tag(d.get(), kMain, 532)->m_FieldType, TD::TYPE_RATIONAL);
    EXPECT_EQ(Rationals(d.get(), kMain, 532),
              (std::vector<std::string>{"10/1", "65535/1", "20/1", "65535/1", "30/1", "65535/1"}));
    // 8-bit data: 255 is the full scale.
    const _QELZPIXEL64 full8 = Pixel(255, 255, 255);
    d = TIFF(src, 0, TD::COLORSPACE_sRGB, 0x221, &zero, &full8, 8);
    ASSERT_TRUE(d);
    EXPECT_FALSE(Has(d.get(), kMain, 281));
}

TEST(QelZTiffExifOutput, TIFFColourSpaces) {
    SizedModel src;
    FillSource(&src);
    struct Case {
        TD::_COLORSPACE cs;
        int32_t version;
        double colorSpace;
        bool wide;
    };
    const Case cases[] = {
        {TD::COLORSPACE_sRGB, 0x221, 1, false},
        {TD::COLORSPACE_AdobeRGB, 0x220, 0xFFFF, false},
        {TD::COLORSPACE_AdobeRGB, 0x221, 0xFFFF, true},
        {TD::COLORSPACE_WIDE, 0x230, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cs << " " << std::hex << c.version);
        const Model d = TIFF(src, 1, c.cs, c.version);
        ASSERT_TRUE(d);
        EXPECT_EQ(Values(d.get(), kExif, 40961), std::vector<double>{c.colorSpace});
        EXPECT_EQ(Has(d.get(), kMain, 318), c.wide);
        EXPECT_EQ(Has(d.get(), kExif, 42240), c.wide);
        if (c.wide) {
            EXPECT_EQ(Rationals(d.get(), kMain, 318), (std::vector<std::string>{"313/1000", "329/1000"}));
            EXPECT_EQ(Rationals(d.get(), kMain, 319),
                      (std::vector<std::string>{"64/100", "33/100", "21/100", "71/100", "15/100", "6/100"}));
            EXPECT_EQ(Rationals(d.get(), kExif, 42240), std::vector<std::string>{"22/10"});
        }
    }
    // Without the Exif update the Exif directory is left alone, but no interoperability
    // directory goes into a TIFF.
    const Model d = TIFF(src, 0);
    ASSERT_TRUE(d);
    EXPECT_TRUE(Has(d.get(), kExif, 37121));
    EXPECT_FALSE(Has(d.get(), kExif, 36864));
    EXPECT_EQ(d->GetIOIFDCount(), 0);
}

TEST(QelZTiffExifOutput, TIFFTagListAndDNGTags) {
    SizedModel src;
    FillSource(&src);
    Model keep = TIFF(src, 1, TD::COLORSPACE_sRGB, 0x221, nullptr, nullptr, 16, 300, 0);
    ASSERT_TRUE(keep);
    EXPECT_TRUE(Has(keep.get(), kMain, 50706));
    QelZTiffExif::QelZTiffExifTagList list;
    list.Create4TIFF();
    const Model listed = TIFF(src, 1, TD::COLORSPACE_sRGB, 0x221, nullptr, nullptr, 16, 300, 1, &list);
    ASSERT_TRUE(listed);
    EXPECT_FALSE(Has(listed.get(), kMain, 33434));
    EXPECT_FALSE(Has(listed.get(), kMain, 50706));
    EXPECT_TRUE(Has(listed.get(), kMain, 271));
    EXPECT_TRUE(Has(listed.get(), kMain, 273));
}

TEST(QelZTiffExifOutput, TIFFRefusesImpossibleLayouts) {
    SizedModel src;
    FillSource(&src);
    // A row that no 32-bit byte count can hold.
    EXPECT_EQ(src.DupForTIFF(0x7FFFFFFF, 2, 16, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr, 0, 1,
                             TD::COLORSPACE_sRGB, 0x221, 1, nullptr),
              nullptr);
    // Strips that run past what 32-bit offsets address.
    EXPECT_EQ(src.DupForTIFF(0x10000000, 64, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr, 0, 1,
                             TD::COLORSPACE_sRGB, 0x221, 1, nullptr),
              nullptr);
    // Sizes taken from the source when negative.
    const Model d(src.DupForTIFF(-1, -1, -1, -1, nullptr, nullptr, 72, 72, 0, 0, nullptr, 0, 1,
                                 TD::COLORSPACE_sRGB, 0x221, 1, nullptr));
    ASSERT_TRUE(d);
    EXPECT_EQ(Values(d.get(), kMain, 256), std::vector<double>{4000});
    EXPECT_EQ(Values(d.get(), kMain, 258), (std::vector<double>{8, 8, 8}));
    EXPECT_EQ(Values(d.get(), kMain, 273).size(), 3000u);
}

TEST(QelZTiffExifOutput, JPEGExifSegment) {
    SizedModel src;
    FillSource(&src);
    src.SearchAndDeleteTag(0, 272);
    const Model d = JPEG(src, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->IsTIFF(), 0);
    for (const uint16_t id : {256, 257, 259, 273, 513, 700, 50706, 1, 254})
        EXPECT_FALSE(Has(d.get(), kMain, id)) << id;
    EXPECT_EQ(Text(d.get(), kMain, 271), "Camera Maker");
    EXPECT_EQ(Text(d.get(), kMain, 272), " ");
    EXPECT_EQ(Values(d.get(), kMain, 274), std::vector<double>{1});
    EXPECT_EQ(Values(d.get(), kMain, 531), std::vector<double>{2});
    EXPECT_EQ(Rationals(d.get(), kMain, 282), std::vector<std::string>{"96/1"});
    EXPECT_EQ(d->GetSubIFDCount(), 0);
    EXPECT_EQ(Text(d.get(), kExif, 36867), "2020:01:02 03:04:05");
    EXPECT_EQ(Text(d.get(), kExif, 36868).size(), 19u);  // now
    EXPECT_EQ(Text(d.get(), kExif, 36864), "0221");
    EXPECT_EQ(ToBytes(*Tag(d.get(), kExif, 37121)), (Bytes{1, 2, 3, 0}));
    EXPECT_EQ(Values(d.get(), kExif, 40962), std::vector<double>{640});
    EXPECT_EQ(Values(d.get(), kExif, 40963), std::vector<double>{480});
    EXPECT_FALSE(Has(d.get(), kExif, 41730));
    EXPECT_EQ(Values(d.get(), kIO, 4097), std::vector<double>{640});
    EXPECT_EQ(Values(d.get(), kIO, 4098), std::vector<double>{480});

    // The DNG tags go whatever the list says.
    QelZTiffExif::QelZTiffExifTagList list;
    list.Create4JPEG();
    list.InsertTag(50706);
    const Model listed = JPEG(src, 1, TD::COLORSPACE_sRGB, 0x221, &list);
    ASSERT_TRUE(listed);
    EXPECT_FALSE(Has(listed.get(), kMain, 50706));

    // Without the Exif update the Exif directory stays as it was.
    const Model plain = JPEG(src, 0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(ToBytes(*Tag(plain.get(), kExif, 37121)), (Bytes{4, 5, 6, 0}));
    EXPECT_EQ(Text(plain.get(), kIO, 1), "R98");
}

TEST(QelZTiffExifOutput, JPEGColourSpaceAndInteroperability) {
    SizedModel src;
    FillSource(&src);
    struct Case {
        TD::_COLORSPACE cs;
        int32_t version;
        double colorSpace;
        const char* index;  // null: no interoperability directory
        bool wide;
    };
    const Case cases[] = {
        {TD::COLORSPACE_sRGB, 0x220, 1, "R98", false},
        {TD::COLORSPACE_AdobeRGB, 0x220, 0xFFFF, nullptr, false},
        {TD::COLORSPACE_AdobeRGB, 0x221, 0xFFFF, "R03", true},
        {TD::COLORSPACE_WIDE, 0x221, 0xFFFF, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cs << " " << std::hex << c.version);
        const Model d = JPEG(src, 1, c.cs, c.version);
        ASSERT_TRUE(d);
        EXPECT_EQ(Values(d.get(), kExif, 40961), std::vector<double>{c.colorSpace});
        if (c.index) {
            EXPECT_EQ(Text(d.get(), kIO, 1), c.index);
            EXPECT_EQ(Text(d.get(), kIO, 2), "0100");
        } else {
            EXPECT_EQ(d->GetIOIFDCount(), 0);
        }
        EXPECT_EQ(Has(d.get(), kMain, 318), c.wide);
        EXPECT_EQ(Has(d.get(), kMain, 529), c.wide);
        EXPECT_EQ(Has(d.get(), kExif, 42240), c.wide);
        if (c.wide) {
            EXPECT_EQ(Rationals(d.get(), kMain, 529),
                      (std::vector<std::string>{"299/1000", "587/1000", "114/1000"}));
        }
    }
    // A model without Exif or interoperability directories gets both.
    QelZTiffExif bare;
    bare.InsertIFD(QelZTiffExifIFD(), -1);
    const Model d = JPEG(bare, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(Text(d.get(), kIO, 1), "R98");
    EXPECT_FALSE(Has(d.get(), kIO, 4097));
    EXPECT_EQ(Text(d.get(), kMain, 271), " ");
}

TEST(QelZTiffExifOutput, DNGNeedsAThumbnail) {
    SizedModel src;
    FillSource(&src);
    src.DeleteIFD(1);
    EXPECT_EQ(src.DupForDNG(64, 3, 16, 1, nullptr, nullptr, 72, 72, 0, 0, nullptr, 0, 1, 0x221, nullptr, nullptr),
              nullptr);
}
