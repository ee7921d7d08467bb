// The metadata dump and the byte-range map.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/exif/QelZTiffExifTools.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/runtime/QelZString.h"
#include "support/TestSupport.h"

namespace {

using namespace exif_test;
using TD = QelZTiffExifTypeDefine;

void Collect(const char* text, void* context) { static_cast<std::string*>(context)->append(text); }

// Every piece as its own element, to check how the text is cut.
void CollectPieces(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

std::string Line(const QelZTiffExifTag& t, const TD::_TAG_STRING_TBL* table = nullptr, uint8_t big = 1) {
    QelZString s;
    EXPECT_EQ(t.FormatStr(&s, table, big), 0);
    return static_cast<const char*>(s);
}

// A tag as a directory read from a file holds it: bound from its 12-byte entry.
QelZTiffExifTag FromEntry(uint16_t id, uint16_t type, uint32_t count, const Bytes& value4, bool big) {
    _QELZTIFFEXIF_IFDENTRY e;
    QelZTiffExifBasicFunctions::Cnv_INT16UToShort(e.m_TagID, id, big);
    QelZTiffExifBasicFunctions::Cnv_INT16UToShort(e.m_Type, type, big);
    QelZTiffExifBasicFunctions::Cnv_INT32UToLong(e.m_Count, count, big);
    std::memcpy(e.m_ValueOffset, value4.data(), 4);
    QelZTiffExifTag t;
    EXPECT_EQ(t.BindIFDEntry(&e, 100, big), 0);
    t.m_nEntryIndex = 0;
    return t;
}

// Models with the stream facts a reader sets.
class Facts : public QelZTiffExif {
public:
    using QelZTiffExif::m_bCustomize;
    using QelZTiffExif::m_bTIFF;
    using QelZTiffExif::m_IFD1ImageData;
    using QelZTiffExif::m_nExifApp1Offset;
    using QelZTiffExif::m_nExifApp1Size;
    using QelZTiffExif::m_nJpegSOIOffset;
    using QelZTiffExif::m_nTiffHeaderOffset;
};

// Reads the directory at position at of the image into a new main directory of the model.
void ReadIFD(QelZTiffExif* m, Bytes& image, int32_t at, uint8_t big, int32_t base) {
    MemoryStream s(image);
    ASSERT_EQ(s.SetMarker(at, QelZStorage::FROM_BEGIN), 0);
    QelZTiffExifIFD ifd;
    ASSERT_EQ(ifd.Read(&s, big, base, 0, 0, 1, QelZTiffExifIFD::kNoSizeLimit), 0);
    ASSERT_EQ(m->InsertIFD(ifd, -1), 0);
}

void Entry(Bytes* b, size_t at, uint16_t id, uint16_t type, uint32_t count, uint32_t value, bool big) {
    if (b->size() < at + 12) b->resize(at + 12);
    QelZTiffExifBasicFunctions::Cnv_INT16UToShort(b->data() + at, id, big);
    QelZTiffExifBasicFunctions::Cnv_INT16UToShort(b->data() + at + 2, type, big);
    QelZTiffExifBasicFunctions::Cnv_INT32UToLong(b->data() + at + 4, count, big);
    if (type == 3 && count == 1)
        QelZTiffExifBasicFunctions::Cnv_INT16UToShort(b->data() + at + 8, uint16_t(value), big);
    else
        QelZTiffExifBasicFunctions::Cnv_INT32UToLong(b->data() + at + 8, value, big);
}

// A little-endian TIFF: IFD0 of six entries at 8 (the fifth a SHORT value 0), Make at 86, a
// Software value overlapping it at 88, three stray bytes, one strip of 6 bytes at 97, then an
// embedded FF D8 ... FF D9.
Bytes SmallTiff() {
    Bytes b = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 6, 0};
    Entry(&b, 10, 256, 3, 1, 4, false);
    Entry(&b, 22, 271, 2, 6, 86, false);
    Entry(&b, 34, 273, 4, 1, 97, false);
    Entry(&b, 46, 279, 4, 1, 6, false);
    Entry(&b, 58, 296, 3, 1, 0, false);
    Entry(&b, 70, 305, 2, 6, 88, false);
    PutAt(&b, 82, Bytes{0, 0, 0, 0});
    PutAt(&b, 86, Bytes{'C', 'a', 'n', 'o', 'n', 0, 'A', 'B'});
    PutAt(&b, 94, Bytes{1, 2, 3});
    PutAt(&b, 97, Bytes{10, 11, 12, 13, 14, 15});
    PutAt(&b, 103, Bytes{0xFF, 0xD8, 0x00, 0xFF, 0xD9, 0x00});
    return b;
}

const char* const kSmallTiffLines[] = {
    "(  256)[0x00000004] ImageWidth:SHORT[1] =  0x0004(    4)\n",
    "(  271)[0x00000056] Make:ASCII[6] = \"Canon\"\n",
    "(  273)[0x00000061] StripOffsets:LONG[1] =  0x00000061(        97)\n",
    "(  279)[0x00000006] StripByteCounts:LONG[1] =  0x00000006(         6)\n",
    "(  296)[0x00000000] ResolutionUnit:SHORT[1] =  0x0000(    0)\n",
    "(  305)[0x00000058] Software:ASCII[6] = \"non\"\n",
};

}  // namespace

TEST(QelZTiffExifDump, TagLines) {
    static const TD::_TAG_STRING_TBL own[] = {{271, "Maker"}, {0, "Zero"}, {5, "After the end"}, {0, ""}};
    QelZTiffExifTag t = AsciiTag(271, "Canon");
    EXPECT_EQ(Line(t), "(  271)[0x00000000] Make:ASCII[6] = \"Canon\"\n");
    EXPECT_EQ(Line(t, own), "(  271)[0x00000000] Maker:ASCII[6] = \"Canon\"\n");
    t = ShortTag(305, 1);
    EXPECT_EQ(Line(t, own), "(  305)[0x00000000] Software:SHORT[1] =  0x0001(    1)\n");
    t = ShortTag(5, 1);
    EXPECT_EQ(Line(t, own), "(    5)[0x00000000] UNKNOWN:SHORT[1] =  0x0001(    1)\n");
    t = ShortTag(0, 2);
    EXPECT_EQ(Line(t), "(    0)[0x00000000] :SHORT[1] =  0x0002(    2)\n");
    EXPECT_EQ(Line(t, own), "(    0)[0x00000000] Zero:SHORT[1] =  0x0002(    2)\n");
    t = ShortTag(0xC612, 0);
    t.m_FieldType = TD::_FiledType(14);
    EXPECT_EQ(Line(t), "(50706)[0x00000000] DNG Version:UNKNOWN\n");
    t.m_FieldType = TD::TYPE_NONE;
    EXPECT_EQ(Line(t), "(50706)[0x00000000] DNG Version:UNKNOWN\n");

    Bytes eleven(11);
    for (size_t i = 0; i < eleven.size(); ++i) eleven[i] = uint8_t(i + 1);
    const Bytes ten(eleven.begin(), eleven.begin() + 10);
    t.SetBYTE(1, ten.data(), 10);
    EXPECT_EQ(Line(t), "(    1)[0x00000000] InteroperabilityIndex:BYTE[10] =  0x01(  1) 0x02(  2) 0x03(  3) 0x04(  4) "
                       "0x05(  5) 0x06(  6) 0x07(  7) 0x08(  8) 0x09(  9) 0x0a( 10)\n");
    t.SetBYTE(1, eleven.data(), 11);
    EXPECT_EQ(Line(t), "(    1)[0x00000000] InteroperabilityIndex:BYTE[11] =  01 02 03 04 05 06 07 08 09 0a 0b\n");
    const Bytes many(5000, 0xAB);
    t.SetBYTE(1, many.data(), 5000);
    const std::string manyLine = Line(t);
    EXPECT_EQ(manyLine.size(), std::string("(    1)[0x00000000] InteroperabilityIndex:BYTE[5000] = ").size() +
                                   4096 * 3 + 1);

    t = FromEntry(7, 6, 2, Bytes{0xFF, 0x05, 0, 0}, true);
    EXPECT_EQ(Line(t), "(    7)[0xff050000] UNKNOWN:SBYTE[2] =  0xffffffff(  -1) 0x05(   5)\n");
    t = FromEntry(8, 8, 1, Bytes{0xFF, 0xFE, 0, 0}, false);
    EXPECT_EQ(Line(t, nullptr, 0), "(    8)[0x0000feff] UNKNOWN:SSHORT[1] =  0xfffffeff(  -257)\n");
    t = UndefinedTag(9, Bytes{0x41, 0x01});
    EXPECT_EQ(Line(t), "(    9)[0x00000000] UNKNOWN:UNDEFINED[2] =  0x41'A' 0x01'\xA5'\n");
    t.SetRATIONAL(282, 1, 0);
    EXPECT_EQ(Line(t), "(  282)[0x00000000] XResolution:RATIONAL[1] = 1/0(    0.0000)\n");
    t.SetSRATIONAL(0x9204, -1, 3);
    EXPECT_EQ(Line(t), "(37380)[0x00000000] ExposureBiasValue:SRATIONAL[1] = -1/3(   -0.3333)\n");
    t = FromEntry(11, 11, 1, Bytes{0x3F, 0xC0, 0, 0}, true);
    EXPECT_EQ(Line(t), "(   11)[0x3fc00000] UNKNOWN:FLOAT[1] =     1.5000\n");
    t = FromEntry(0x8769, 13, 1, Bytes{0, 0, 1, 0}, true);
    EXPECT_EQ(Line(t), "(34665)[0x00000100] ExifIFDPointer:IFD[1] =  0x00000100(       256)\n");
    // An inline SHORT shows the entry's word in the file's byte order.
    t = FromEntry(274, 3, 1, Bytes{0, 6, 0, 0}, true);
    EXPECT_EQ(Line(t, nullptr, 1), "(  274)[0x00060000] Orientation:SHORT[1] =  0x0006(    6)\n");
    // A value left in the file.
    t = FromEntry(258, 3, 3, Bytes{0, 0, 0, 0x40}, true);
    EXPECT_EQ(Line(t), "(  258)[0x00000040] BitsPerSample:SHORT[3] = No Data\n");
}

TEST(QelZTiffExifDump, DumpOfAModel) {
    Facts m;
    QelZTiffExifIFD ifd0;
    ifd0.InsertOrReplaceTag(AsciiTag(271, "Canon"));
    QelZTiffExifTag xmp;
    const char packet[] = "<x:xmpmeta/>";
    xmp.SetBYTE(700, reinterpret_cast<const uint8_t*>(packet), int32_t(sizeof packet - 1));
    ifd0.InsertOrReplaceTag(xmp);
    m.InsertIFD(ifd0, -1);
    m.InsertIFD(QelZTiffExifIFD(), -1);
    QelZTiffExifIFD exif;
    exif.InsertOrReplaceTag(ShortTag(0xA001, 1));
    m.InsertExifIFD(exif, -1);
    m.InsertSubIFD(QelZTiffExifIFD(), -1);
    std::string text;
    EXPECT_EQ(m.Dump(Collect, &text), 0);
    const std::string expected =
        "ObjectType = Base\n"
        "Endean = Big\n"
        "JPEGorTIFF = TIFF\n"
        "MagicNumber = 002a\n"
        "TIFF Header Offset = 00000000\n"
        "IFD Count = 2\n"
        "0th IFD (Tag Count = 2)\n"
        "(  271)[0x00000000] Make:ASCII[6] = \"Canon\"\n"
        "(  700)[0x00000000] XML MetaData:BYTE[12] =  3c 78 3a 78 6d 70 6d 65 74 61 2f 3e\n"
        "1th IFD (Tag Count = 0)\n"
        "\n<<<XML MetaData>>> --  Start of XML MetaData  ------------------------\n"
        "<x:xmpmeta/>"
        "\n<<<XML MetaData>>> --\x81\x40"
        "End of XML MetaData  --------------------------\n\n"
        "ExifIFD Count = 1\n"
        "0th Exif IFD (Tag Count = 1)\n"
        "(40961)[0x00000000] ColorSpace:SHORT[1] =  0x0001(    1)\n"
        "InteroperabilityIFD Count = 0\n"
        "SubIFD Count = 1\n"
        "0th Sub IFD (Tag Count = 0)\n"
        "IFD1 Image is not exist (may be not read)\n"
        "IPTC info is not exist\n";
    EXPECT_EQ(text, expected);

    // The packet is one piece; an UNDEFINED packet gives no XML section.
    std::vector<std::string> pieces;
    m.Dump(CollectPieces, &pieces);
    EXPECT_NE(std::find(pieces.begin(), pieces.end(), "<x:xmpmeta/>"), pieces.end());
    m.InsertOrReplaceTag(UndefinedTag(700, Bytes{'<', '/', '>'}), 0);
    m.m_bCustomize = true;
    text.clear();
    m.Dump(Collect, &text);
    EXPECT_EQ(text.find("<<<XML"), std::string::npos);
    EXPECT_NE(text.find("IFD1 Image is not exist\nIPTC"), std::string::npos);
    m.m_IFD1ImageData.New(5000);
    text.clear();
    m.Dump(Collect, &text);
    EXPECT_NE(text.find("IFD1 Image is UNCOMPRESSED (5000 Bytes[0 x 0 pixels])\n"), std::string::npos);
    EXPECT_EQ(m.Dump(nullptr, nullptr), 0);
}

TEST(QelZTiffExifDump, DumpToTextFile) {
    morvelin_test::TempDir dir;
    Facts m;
    m.InsertIFD(QelZTiffExifIFD(), -1);
    m.InsertOrReplaceTag(AsciiTag(271, "Canon"), 0);
    const std::string path = dir.file("model.dmp.txt");
    {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("an older and much longer text that the dump replaces entirely", f);
        std::fclose(f);
    }
    ASSERT_EQ(m.DumpToTextFile(path.c_str()), 0);
    std::string text;
    m.Dump(Collect, &text);
    EXPECT_EQ(morvelin_test::ReadWholeFile(path), text);
    EXPECT_NE(m.DumpToTextFile((dir.path() + "/missing/folder/x.txt").c_str()), 0);
}

TEST(QelZTiffExifDump, MappingOfATiff) {
    Bytes image = SmallTiff();
    Facts m;
    m.SetIndeanBig(0);
    ReadIFD(&m, image, 8, 0, 0);
    const auto L = kSmallTiffLines;
    const std::string ranges = std::string() +
        "0x00000000 - 0x00000001 : TIFF Header : Indean = Little\n"
        "0x00000002 - 0x00000003 : TIFF Header : MagicNo = 0x002a\n"
        "0x00000004 - 0x00000007 : TIFF Header : 0th IFD Offset\n"
        "0x00000008 - 0x00000009 : IFD0 EntryNum(TagCount=6) OffsetOrg=0x00000000\n"
        "0x0000000a - 0x00000015 : IFD0 " + L[0] +
        "0x00000016 - 0x00000021 : IFD0 " + L[1] +
        "0x00000022 - 0x0000002d : IFD0 " + L[2] +
        "0x0000002e - 0x00000039 : IFD0 " + L[3] +
        "@GAP12@"
        "0x00000046 - 0x00000051 : IFD0 " + L[5] +
        "0x00000052 - 0x00000055 : NextIFDPointer\n"
        "0x00000056 - 0x0000005b : IFD0 Value " + L[1] +
        "OVERWRAP 0x00000058 - 0x0000005d : IFD0 Value " + L[5] +
        "@GAP3@"
        "0x00000061 - 0x00000066 : IFD0 Image Strip=1/1\n";
    auto fill = [](std::string s, const char* gap12, const char* gap3) {
        s.replace(s.find("@GAP12@"), 7, gap12);
        s.replace(s.find("@GAP3@"), 6, gap3);
        return s;
    };

    std::string text;
    MemoryStream s(image);
    EXPECT_EQ(m.DumpMapping(Collect, &text, &s), 0);
    EXPECT_EQ(text, fill(ranges,
                         "0x0000003a - 0x00000045 : UnReferenced Data (Bytes=12) "
                         "28 01 03 00 01 00 00 00 00 00 00 00 \n",
                         "0x0000005e - 0x00000060 : UnReferenced Data (Bytes=3) 01 02 03 \n") +
                        "0x00000067 - 0x0000006c : UnReferenced Data (Bytes=6) ff d8 00 ff d9 00 \n"
                        "\t\tSOI:0x00000067 EOI:0x0000006a\n"
                        "EOF\n");

    text.clear();
    EXPECT_EQ(m.DumpMapping(Collect, &text, nullptr), 0);
    EXPECT_EQ(text, fill(ranges, "0x0000003a - 0x00000045 : UnReferenced Data (Bytes=12) \n",
                         "0x0000005e - 0x00000060 : UnReferenced Data (Bytes=3) \n"));

    // A stream shorter than the ranges: the end step shows the overlap.
    Bytes cut(image.begin(), image.begin() + 100);
    MemoryStream shortStream(cut);
    text.clear();
    m.DumpMapping(Collect, &text, &shortStream);
    EXPECT_NE(text.find("Strip=1/1\nOVERWRAP 0x00000064 - 0xffffffff : EOF\n"), std::string::npos);

    // A gap with an SOI but no EOI adds no SOI text.
    image[106] = 0x00;
    text.clear();
    MemoryStream s2(image);
    m.DumpMapping(Collect, &text, &s2);
    EXPECT_EQ(text.find("SOI:"), std::string::npos);
}

// A JPEG file: SOI, the Exif APP1 with a one-entry big-endian IFD0, a table segment, the scan
// with stuffed bytes, EOI and one byte behind it.
TEST(QelZTiffExifDump, MappingOfAJpeg) {
    Bytes image = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                   'M', 'M', 0x00, 0x2A, 0, 0, 0, 8, 0x00, 0x01};
    Entry(&image, 22, 274, 3, 1, 1, true);
    PutAt(&image, 34, Bytes{0, 0, 0, 0});
    PutAt(&image, 38, Bytes{0xFF, 0xDB, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22, 0xFF, 0x00,
                            0x33, 0xFF, 0xD9, 0x00});
    Facts m;
    m.m_bTIFF = false;
    m.m_nJpegSOIOffset = 0;
    m.m_nExifApp1Offset = 2;
    m.m_nExifApp1Size = 36;
    m.m_nTiffHeaderOffset = 12;
    ReadIFD(&m, image, 20, 1, 12);
    std::string text;
    MemoryStream s(image);
    ASSERT_EQ(m.DumpMapping(Collect, &text, &s), 0);
    EXPECT_EQ(text,
              "0x00000000 - 0x00000001 : SOI \x81\x60 APP1\n"
              "0x00000002 - 0x0000000b : APP1 Marker + Exif\\0\\0\n"
              "0x0000000c - 0x0000000d : TIFF Header : Indean = Big\n"
              "0x0000000e - 0x0000000f : TIFF Header : MagicNo = 0x002a\n"
              "0x00000010 - 0x00000013 : TIFF Header : 0th IFD Offset\n"
              "0x00000014 - 0x00000015 : IFD0 EntryNum(TagCount=1) OffsetOrg=0x0000000c\n"
              "0x00000016 - 0x00000021 : IFD0 (  274)[0x00010000] Orientation:SHORT[1] =  0x0001(    1)\n"
              "0x00000022 - 0x00000025 : NextIFDPointer\n"
              "0x00000035 - 0x00000036 : EOI\n"
              "0x00000037 - 0x00000037 : UnReferenced Data (Bytes=1) "
              "EOF\n");

    // Data that ends inside a segment.
    Bytes cut(image.begin(), image.begin() + 42);
    MemoryStream c(cut);
    text.clear();
    m.DumpMapping(Collect, &text, &c);
    EXPECT_NE(text.find("0x0000002c -            : JPEG Marker (0xff 0xdb) Unexpected EOF\nEOF\n"), std::string::npos);
    Bytes cut2(image.begin(), image.begin() + 39);
    MemoryStream c2(cut2);
    text.clear();
    m.DumpMapping(Collect, &text, &c2);
    EXPECT_NE(text.find("NextIFDPointer\n0x00000026 -            : Unexpected EOF\nEOF\n"), std::string::npos);
}

// A model holding a maker-note model dumps and maps through it; the map shows the note's
// header and directory in place of the MakerNote value.
TEST(QelZTiffExifDump, MakerNoteThroughItsModel) {
    OwnNote src;
    src.SetMakerNoteVersion(1);
    const Bytes blob(40, 7);
    src.SetDevelopedParamMVD(blob.data(), int32_t(blob.size()));
    src.m_bMakerNoteIndeanBig = true;
    QelZBuffer<uint8_t> noteBuf;
    ASSERT_EQ(src.MakeMakerNote(&noteBuf, 16), 0);
    const Bytes note = ToBytes(noteBuf);

    Bytes image(100, 0);
    PutAt(&image, 100, note);
    Plain m;
    m.InsertIFD(QelZTiffExifIFD(), -1);
    m.InsertOrReplaceMake("Morvelin", 0);
    QelZTiffExifIFD exif;
    QelZTiffExifTag tag = UndefinedTag(37500, note);
    tag.m_nValueOffset = 100;
    exif.InsertOrReplaceTag(tag);
    m.InsertExifIFD(exif, -1);
    m.SetFileKind(QelZPathSpecTypeDefine::FILEKIND_TIFF);
    MemoryStream s(image);
    ASSERT_EQ(m.ReadMakerNote(&s), 0);
    ASSERT_FALSE(m.GetTiffExifMakerNote().IsEmpty());

    std::string text;
    EXPECT_EQ(m.Dump(Collect, &text), 0);
    EXPECT_EQ(text.rfind("ObjectType = QEL\n", 0), 0u);
    EXPECT_NE(text.find("IPTC info is not exist\n"
                        "MakerNote IFD [QEL] (Tag Count = 2)\n"
                        "(    1)[0x30303031] Version:UNDEFINED[4] =  0x30'0' 0x30'0' 0x30'0' 0x31'1'\n"
                        "(  256)[0x00000026] DevelopedParameter(MVD):UNDEFINED[40] = "),
              std::string::npos);

    text.clear();
    EXPECT_EQ(m.DumpMapping(Collect, &text, &s), 0);
    EXPECT_NE(text.find("0x00000064 - 0x0000007b : MakerNote Header [QEL] (24byte)\n"
                        "0x0000007c - 0x0000007d : MakerNote IFD EntryNum(TagCount=2) OffsetOrg=0x00000074\n"),
              std::string::npos);
    EXPECT_NE(text.find(" : MakerNote IFD Value (  256)"), std::string::npos);
    EXPECT_EQ(text.find("Exif-IFD0 Value"), std::string::npos);
}
