// The XMP packet model: tags made from tiff:/exif: properties and the kept properties, compared
// with exiftool's reading of the same packets (synthetic and every packet of the samples);
// refused declarations; writing a packet back; the generic operations.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PeerTools.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifXMP.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageTools.h"
#include "support/TestSupport.h"

namespace {

using morvelin_peer::JsonValue;

const char kAux[] = "http://ns.adobe.com/exif/1.0/aux/";
const char kXmpNs[] = "http://ns.adobe.com/xap/1.0/";

std::string Str(const QelZString& s) {
    const char* p = static_cast<const char*>(s);
    return p ? p : "";
}

QelZBuffer<unsigned char> Buf(const std::string& s) {
    QelZBuffer<unsigned char> b;
    b.New(int32_t(s.size()));
    if (!s.empty()) std::memcpy(b.GetData(), s.data(), s.size());
    return b;
}

std::string Packet(const std::string& body) {
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n" +
           body + "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
}

// How exiftool -n names and converts the tags the model makes from tiff:/exif: properties.
struct PeerName {
    bool exifDir;
    uint16_t id;
    const char* group;  // "XMP-tiff" or "XMP-exif"
    const char* name;   // exiftool's tag name
    int apex;           // 1: aperture (2^(v/2)), 2: shutter speed (2^-v), 0: as it is
};
const PeerName kPeerNames[] = {
    {false, 256, "XMP-tiff", "ImageWidth", 0},       {false, 257, "XMP-tiff", "ImageHeight", 0},
    {false, 259, "XMP-tiff", "Compression", 0},      {false, 262, "XMP-tiff", "PhotometricInterpretation", 0},
    {false, 274, "XMP-tiff", "Orientation", 0},      {false, 277, "XMP-tiff", "SamplesPerPixel", 0},
    {false, 284, "XMP-tiff", "PlanarConfiguration", 0}, {false, 531, "XMP-tiff", "YCbCrPositioning", 0},
    {false, 282, "XMP-tiff", "XResolution", 0},      {false, 283, "XMP-tiff", "YResolution", 0},
    {false, 296, "XMP-tiff", "ResolutionUnit", 0},   {false, 306, "XMP-tiff", "DateTime", 0},
    {false, 271, "XMP-tiff", "Make", 0},             {false, 272, "XMP-tiff", "Model", 0},
    {false, 305, "XMP-tiff", "Software", 0},         {false, 315, "XMP-tiff", "Artist", 0},
    {true, 36864, "XMP-exif", "ExifVersion", 0},     {true, 40960, "XMP-exif", "FlashpixVersion", 0},
    {true, 40961, "XMP-exif", "ColorSpace", 0},      {true, 37122, "XMP-exif", "CompressedBitsPerPixel", 0},
    {true, 40962, "XMP-exif", "ExifImageWidth", 0},  {true, 40963, "XMP-exif", "ExifImageHeight", 0},
    {true, 40964, "XMP-exif", "RelatedSoundFile", 0}, {true, 36867, "XMP-exif", "DateTimeOriginal", 0},
    {true, 36868, "XMP-exif", "DateTimeDigitized", 0}, {true, 33434, "XMP-exif", "ExposureTime", 0},
    {true, 33437, "XMP-exif", "FNumber", 0},         {true, 34850, "XMP-exif", "ExposureProgram", 0},
    {true, 34852, "XMP-exif", "SpectralSensitivity", 0}, {true, 37377, "XMP-exif", "ShutterSpeedValue", 2},
    {true, 37378, "XMP-exif", "ApertureValue", 1},   {true, 37379, "XMP-exif", "BrightnessValue", 0},
    {true, 37380, "XMP-exif", "ExposureCompensation", 0}, {true, 37381, "XMP-exif", "MaxApertureValue", 1},
    {true, 37382, "XMP-exif", "SubjectDistance", 0}, {true, 37383, "XMP-exif", "MeteringMode", 0},
    {true, 37384, "XMP-exif", "LightSource", 0},     {true, 37386, "XMP-exif", "FocalLength", 0},
    {true, 41483, "XMP-exif", "FlashEnergy", 0},     {true, 41486, "XMP-exif", "FocalPlaneXResolution", 0},
    {true, 41487, "XMP-exif", "FocalPlaneYResolution", 0}, {true, 41488, "XMP-exif", "FocalPlaneResolutionUnit", 0},
    {true, 41493, "XMP-exif", "ExposureIndex", 0},   {true, 41495, "XMP-exif", "SensingMethod", 0},
    {true, 41728, "XMP-exif", "FileSource", 0},      {true, 41729, "XMP-exif", "SceneType", 0},
    {true, 41985, "XMP-exif", "CustomRendered", 0},  {true, 41986, "XMP-exif", "ExposureMode", 0},
    {true, 41987, "XMP-exif", "WhiteBalance", 0},    {true, 41988, "XMP-exif", "DigitalZoomRatio", 0},
    {true, 41989, "XMP-exif", "FocalLengthIn35mmFormat", 0}, {true, 41990, "XMP-exif", "SceneCaptureType", 0},
    {true, 41991, "XMP-exif", "GainControl", 0},     {true, 41992, "XMP-exif", "Contrast", 0},
    {true, 41993, "XMP-exif", "Saturation", 0},      {true, 41994, "XMP-exif", "Sharpness", 0},
    {true, 41996, "XMP-exif", "SubjectDistanceRange", 0}, {true, 42016, "XMP-exif", "ImageUniqueID", 0},
};

// exiftool prints XMP dates in the Exif form even with -n.
std::string ExifDate(std::string t) {
    if (t.size() >= 19 && t[4] == '-' && t[7] == '-' && t[10] == 'T') {
        t[4] = t[7] = ':';
        t[10] = ' ';
    }
    return t;
}

// Every tag the model made equals exiftool's value, and every mapped tag exiftool reports is
// among the model's tags. peer: exiftool's object for the packet (-j -n -G1).
void ExpectTagsMatchPeer(const QelZTiffExifXMP& m, const JsonValue& peer) {
    for (const PeerName& p : kPeerNames) {
        SCOPED_TRACE(std::string(p.group) + ":" + p.name);
        QelZTiffExifTag tag;
        const bool ours = (p.exifDir ? m.SearchExifTag(&tag, 0, p.id) : m.SearchTag(&tag, 0, p.id)) == 0;
        const JsonValue* theirs = peer.Find(std::string(p.group) + ":" + p.name);
        if (!ours) {
            // Only a value that is not a number of the tag's type is left out.
            if (theirs) {
                EXPECT_NE(theirs->kind, JsonValue::kNumber) << theirs->text;
            }
            continue;
        }
        ASSERT_NE(theirs, nullptr);
        if (tag.m_FieldType == QelZTiffExifTypeDefine::TYPE_ASCII) {
            QelZString text;
            ASSERT_EQ(tag.GetASCII(&text), 0);
            EXPECT_EQ(ExifDate(Str(text)), theirs->text);
        } else if (tag.m_FieldType == QelZTiffExifTypeDefine::TYPE_UNDEFINED && tag.m_nCount > 1) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag.GetValuePtr()), size_t(tag.GetValueBytes())),
                      theirs->text);
        } else {
            double v = 0;
            if (tag.m_FieldType == QelZTiffExifTypeDefine::TYPE_UNDEFINED)
                v = tag.GetValuePtr()[0];
            else
                ASSERT_EQ(tag.GetSingleValue(&v, 0), 0);
            if (p.apex == 1) v = std::pow(2.0, v / 2);
            if (p.apex == 2) v = std::pow(2.0, -v);
            ASSERT_EQ(theirs->kind, JsonValue::kNumber) << theirs->text;
            EXPECT_NEAR(v, theirs->number, 1e-9 * std::max(1.0, std::fabs(v)));
        }
    }
    const struct {
        const char* ns;
        const char* name;
        const char* peerKey;
    } kept[] = {{kXmpNs, "CreatorTool", "XMP-xmp:CreatorTool"},
                {kXmpNs, "CreateDate", "XMP-xmp:CreateDate"},
                {kAux, "Lens", "XMP-aux:Lens"}};
    for (const auto& k : kept) {
        SCOPED_TRACE(k.peerKey);
        QelZString value;
        const bool ours = m.GetProperty(QelZString(k.ns), QelZString(k.name), value) == 0;
        const JsonValue* theirs = peer.Find(k.peerKey);
        ASSERT_EQ(ours, theirs != nullptr);
        if (ours) {
            EXPECT_EQ(ExifDate(Str(value)), theirs->text);
        }
    }
}

bool RunExiftoolOn(const std::string& path, JsonValue* out) {
    std::map<std::string, JsonValue> byFile;
    std::string error;
    if (!morvelin_peer::RunExiftoolJson("-n -G1 -xmp:all", {path}, &byFile, &error)) return false;
    *out = byFile[path];
    return true;
}

void WriteFile(const std::string& path, const void* data, size_t n) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(n));
}

const std::string kRichBody =
    "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/'"
    " xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
    " xmlns:aux='http://ns.adobe.com/exif/1.0/aux/' xmlns:dc='http://purl.org/dc/elements/1.1/'"
    " xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'"
    " tiff:Make='Korvan' tiff:ImageLength='70000' tiff:ImageWidth='4000' exif:ExposureBiasValue='-2/3'"
    " exif:PixelXDimension='4000' exif:FileSource='3' exif:ExifVersion='0230' exif:MaxApertureValue='3/1'"
    " exif:ShutterSpeedValue='7/1' exif:BrightnessValue='-1/2' xmp:CreatorTool='Tool &amp; &lt;Co&gt;'"
    " xmlns:leaf='http://ns.leafamerica.com/1.0/' leaf:Flags='3'"
    " photoshop:City='Kept nowhere'>\n"
    "<tiff:Model>K-1</tiff:Model><tiff:Orientation>6</tiff:Orientation><tiff:Compression> 1 </tiff:Compression>"
    "<tiff:XResolution>300/1</tiff:XResolution><tiff:DateTime>2020-01-02T03:04:05</tiff:DateTime>"
    "<exif:ExposureTime>1/125</exif:ExposureTime><exif:FNumber>28/10</exif:FNumber>"
    "<exif:DateTimeOriginal>2020-01-02T03:04:05+02:00</exif:DateTimeOriginal>"
    "<exif:ISOSpeedRatings><rdf:Seq><rdf:li>200</rdf:li></rdf:Seq></exif:ISOSpeedRatings>"
    "<exif:Flash rdf:parseType='Resource'><exif:Fired>True</exif:Fired></exif:Flash>"
    "<exif:MeteringMode>pattern</exif:MeteringMode>"
    "<exif:GainControl>0</exif:GainControl>"
    "<xmp:CreateDate>2020-01-02T03:04:05</xmp:CreateDate>"
    "<aux:Lens xml:lang='x-default'>24-70mm</aux:Lens>"
    "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>T</rdf:li></rdf:Alt></dc:title>\n"
    "</rdf:Description>\n";

}  // namespace

TEST(QelZTiffExifXMP, PropertiesBecomeTagsAsExiftoolReadsThem) {
    QelZTiffExifXMP m;
    ASSERT_EQ(m.Read(Buf(Packet(kRichBody))), 0);
    EXPECT_EQ(m.GetObjectType(), 10);
    // Types as given: a length above 65535 is a LONG, rationals keep their terms, the version is text.
    QelZTiffExifTag tag;
    ASSERT_EQ(m.SearchTag(&tag, 0, 257), 0);
    EXPECT_EQ(tag.m_FieldType, QelZTiffExifTypeDefine::TYPE_LONG);
    ASSERT_EQ(m.SearchTag(&tag, 0, 256), 0);
    EXPECT_EQ(tag.m_FieldType, QelZTiffExifTypeDefine::TYPE_SHORT);
    ASSERT_EQ(m.SearchExifTag(&tag, 0, 33437), 0);
    QelZBuffer<QelZTiffExifRational> r;
    ASSERT_EQ(tag.GetRATIONAL(&r), 0);
    EXPECT_EQ(r.GetData()[0].m_nNumerator, 28u);
    EXPECT_EQ(r.GetData()[0].m_nDenominator, 10u);
    ASSERT_EQ(m.SearchExifTag(&tag, 0, 37380), 0);
    EXPECT_EQ(tag.m_FieldType, QelZTiffExifTypeDefine::TYPE_SRATIONAL);
    // Values that do not parse as their tag's type, arrays and structs make no tag.
    EXPECT_NE(m.SearchExifTag(&tag, 0, 37383), 0);  // "pattern"
    EXPECT_NE(m.SearchTag(&tag, 0, 259), 0);        // " 1 ": whitespace is no part of a number
    EXPECT_NE(m.SearchExifTag(&tag, 0, 34855), 0);  // ISOSpeedRatings (a Seq)
    EXPECT_NE(m.SearchExifTag(&tag, 0, 37385), 0);  // Flash (a struct)
    // Kept properties; any other answers -1.
    QelZString v;
    ASSERT_EQ(m.GetProperty(QelZString(kXmpNs), QelZString("CreatorTool"), v), 0);
    EXPECT_EQ(Str(v), "Tool & <Co>");
    ASSERT_EQ(m.GetProperty(QelZString(kAux), QelZString("aux:Lens"), v), 0);
    EXPECT_EQ(Str(v), "24-70mm");
    ASSERT_EQ(m.GetProperty(QelZString(QelZTiffExifXMP::kNamespaceLeaf), QelZString("Flags"), v), 0);
    EXPECT_EQ(Str(v), "3");
    EXPECT_EQ(m.GetProperty(QelZString("http://ns.adobe.com/photoshop/1.0/"), QelZString("City"), v), -1);
    EXPECT_EQ(m.GetProperty(QelZString("http://ns.adobe.com/tiff/1.0/"), QelZString("Make"), v), -1);

    MORVELIN_REQUIRE_TOOL("exiftool");
    morvelin_test::TempDir dir;
    const std::string path = dir.file("rich.xmp");
    const std::string packet = Packet(kRichBody);
    WriteFile(path, packet.data(), packet.size());
    JsonValue peer;
    ASSERT_TRUE(RunExiftoolOn(path, &peer));
    ExpectTagsMatchPeer(m, peer);
}

TEST(QelZTiffExifXMP, StreamAndBufferFormsAgree) {
    const std::string packet = Packet(kRichBody) + std::string(3, '\0') + "<trailing garbage";
    QelZTiffExifXMP a, b;
    ASSERT_EQ(a.Read(Buf(packet)), 0);
    std::vector<uint8_t> image(10, 0xEE);
    image.insert(image.end(), packet.begin(), packet.end());
    QelZStorageMemory s(image.data(), int32_t(image.size()));
    ASSERT_EQ(QelZStorageTools::SeekStorage(&s, 10, QelZStorage::FROM_BEGIN), 0);
    ASSERT_EQ(b.Read(&s), 0);
    ASSERT_EQ(a.GetExifIFDCount(), 1);
    ASSERT_EQ(b.GetExifIFDCount(), 1);
    QelZTiffExifIFD ea, eb, ia, ib;
    ASSERT_EQ(a.GetExifIFD(&ea, 0), 0);
    ASSERT_EQ(b.GetExifIFD(&eb, 0), 0);
    EXPECT_EQ(ea.GetTagCount(), eb.GetTagCount());
    ASSERT_EQ(a.GetIFD(&ia, 0), 0);
    ASSERT_EQ(b.GetIFD(&ib, 0), 0);
    EXPECT_EQ(ia.GetTagCount(), ib.GetTagCount());
    std::string da, db;
    auto collect = [](const char* t, void* c) { static_cast<std::string*>(c)->append(t); };
    ASSERT_EQ(a.Dump(collect, &da), 0);
    ASSERT_EQ(b.Dump(collect, &db), 0);
    EXPECT_EQ(da, db);
    EXPECT_NE(da.find("ExposureTime"), std::string::npos);
}

TEST(QelZTiffExifXMP, RefusedAndMalformedPackets) {
    const std::string rdf = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                            "<rdf:Description xmlns:aux='http://ns.adobe.com/exif/1.0/aux/' aux:Lens='&e;'/>"
                            "</rdf:RDF>";
    const struct {
        const char* name;
        std::string packet;
        int16_t status;
    } cases[] = {
        {"doctype", "<!DOCTYPE x:xmpmeta><x:xmpmeta xmlns:x='adobe:ns:meta/'/>", QelZTiffExifXMP::kErrRefused},
        {"internal entity", "<!DOCTYPE rdf:RDF [<!ENTITY e 'lens'>]>" + rdf, QelZTiffExifXMP::kErrRefused},
        {"external entity", "<!DOCTYPE rdf:RDF [<!ENTITY e SYSTEM 'file:///etc/passwd'>]>" + rdf,
         QelZTiffExifXMP::kErrRefused},
        {"external subset", "<!DOCTYPE rdf:RDF SYSTEM 'http://example.com/x.dtd'>" + rdf, QelZTiffExifXMP::kErrRefused},
        {"billion laughs", "<!DOCTYPE r [<!ENTITY a 'aaaa'><!ENTITY b '&a;&a;&a;&a;'>]><r>&b;</r>",
         QelZTiffExifXMP::kErrRefused},
        {"undeclared entity", rdf, QelZTiffExifXMP::kErrRefused},
        {"unterminated", "<x:xmpmeta xmlns:x='adobe:ns:meta/'>", QelZTiffExifXMP::kErrMalformed},
        {"unbound prefix", "<rdf:RDF/>", QelZTiffExifXMP::kErrMalformed},
        {"not xml", "plain text", QelZTiffExifXMP::kErrMalformed},
        {"empty", "", QelZTiffExifXMP::kErrEmpty},
        {"only a NUL", std::string(1, '\0') + "<a/>", QelZTiffExifXMP::kErrEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QelZTiffExifXMP m;
        ASSERT_EQ(m.Read(Buf(Packet(kRichBody))), 0);
        EXPECT_EQ(m.Read(Buf(c.packet)), c.status);
        // A failed read leaves the model empty.
        EXPECT_EQ(m.GetIFDCount(), 0);
        QelZString v;
        EXPECT_EQ(m.GetProperty(QelZString(kAux), QelZString("Lens"), v), -1);
    }
}

TEST(QelZTiffExifXMP, SerializedPacketReadsBackWithAndWithoutTheLens) {
    QelZTiffExifXMP m;
    ASSERT_EQ(m.Read(Buf(Packet(kRichBody))), 0);
    const char* lens = "EF 24-70mm f/2.8L \"II\" & <USM>";
    ASSERT_EQ(m.SetProperty(QelZString(kAux), QelZString("Lens"), QelZString(lens)), 0);
    QelZBuffer<unsigned char> with, without;
    ASSERT_EQ(m.SerializeToBuffer(with), 0);
    ASSERT_EQ(m.DeleteProperty(QelZString(kAux), QelZString("Lens")), 0);
    QelZString v;
    EXPECT_EQ(m.GetProperty(QelZString(kAux), QelZString("Lens"), v), -1);
    ASSERT_EQ(m.SerializeToBuffer(without), 0);
    // "lens" is the lens too.
    ASSERT_EQ(m.SetProperty(QelZString(kAux), QelZString("lens"), QelZString("x")), 0);
    ASSERT_EQ(m.GetProperty(QelZString(kAux), QelZString("Lens"), v), 0);
    EXPECT_EQ(Str(v), "x");

    // Our own parser reads both back.
    QelZTiffExifXMP back;
    ASSERT_EQ(back.Read(with), 0);
    ASSERT_EQ(back.GetProperty(QelZString(kAux), QelZString("Lens"), v), 0);
    EXPECT_EQ(Str(v), lens);
    ASSERT_EQ(back.GetProperty(QelZString(kXmpNs), QelZString("CreatorTool"), v), 0);
    EXPECT_EQ(Str(v), "Tool & <Co>");
    ASSERT_EQ(back.Read(without), 0);
    EXPECT_EQ(back.GetProperty(QelZString(kAux), QelZString("Lens"), v), -1);
    ASSERT_EQ(back.GetProperty(QelZString(kXmpNs), QelZString("CreateDate"), v), 0);

    MORVELIN_REQUIRE_TOOL("exiftool");
    morvelin_test::TempDir dir;
    const std::string a = dir.file("with.xmp"), b = dir.file("without.xmp");
    WriteFile(a, with.GetData(), size_t(with.GetCount()));
    WriteFile(b, without.GetData(), size_t(without.GetCount()));
    JsonValue pa, pb;
    ASSERT_TRUE(RunExiftoolOn(a, &pa));
    ASSERT_TRUE(RunExiftoolOn(b, &pb));
    ASSERT_NE(pa.Find("XMP-aux:Lens"), nullptr);
    EXPECT_EQ(pa.Find("XMP-aux:Lens")->text, lens);
    EXPECT_EQ(pb.Find("XMP-aux:Lens"), nullptr);
    ASSERT_NE(pb.Find("XMP-xmp:CreatorTool"), nullptr);
    EXPECT_EQ(pb.Find("XMP-xmp:CreatorTool")->text, "Tool & <Co>");
    EXPECT_EQ(pa.Find("ExifTool:Warning"), nullptr);
    EXPECT_EQ(pa.Find("ExifTool:Error"), nullptr);
}

TEST(QelZTiffExifXMP, OnlyTheLensCanBeSetOrDeleted) {
    QelZTiffExifXMP m;
    const QelZString aux(kAux), xmp(kXmpNs), value("v");
    EXPECT_EQ(m.SetProperty(xmp, QelZString("CreatorTool"), value), -1);
    EXPECT_EQ(m.SetProperty(aux, QelZString("LensID"), value), -1);
    EXPECT_EQ(m.SetProperty(QelZString("http://example.com/"), QelZString("Lens"), value), -1);
    EXPECT_EQ(m.DeleteProperty(xmp, QelZString("CreatorTool")), -1);
    EXPECT_EQ(m.DeleteProperty(aux, QelZString("Lens")), 0);  // nothing to delete: still done
}

TEST(QelZTiffExifXMP, GenericOperationsAnswerMinusOne) {
    QelZTiffExifXMP m;
    ASSERT_EQ(m.Read(Buf(Packet(kRichBody))), 0);
    const QelZString ns("http://purl.org/dc/elements/1.1/"), name("subject"), v("x");
    QelZString out("unchanged");
    uint32_t options = 7;
    const struct {
        const char* name;
        int16_t status;
    } cases[] = {
        {"GetArrayItem", m.GetArrayItem(ns, name, 1, out, &options)},
        {"AppendArrayItem", m.AppendArrayItem(ns, name, 512, v, 0)},
        {"SeparateArrayItems", m.SeparateArrayItems(ns, name, 1024, QelZString("a; b"))},
        {"CatenateArrayItems", m.CatenateArrayItems(ns, name, QelZString("; "), QelZString("\""), 0, out)},
        {"GetStructField", m.GetStructField(ns, name, ns, QelZString("f"), out, &options)},
        {"SetStructField", m.SetStructField(ns, name, ns, QelZString("f"), v, 0)},
        {"DeleteStructField", m.DeleteStructField(ns, name, ns, QelZString("f"))},
        {"DeleteProperty", m.DeleteProperty(ns, name)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, -1) << c.name;
    EXPECT_EQ(Str(out), "unchanged");
    EXPECT_EQ(options, 7u);
}

namespace {
bool JpegOrTiff(const std::string& head) {
    return head.compare(0, 2, "\xFF\xD8") == 0 || head.compare(0, 4, std::string("II*\0", 4)) == 0 ||
           head.compare(0, 4, std::string("MM\0*", 4)) == 0;
}
}  // namespace

TEST(QelZTiffExifXMP, EverySamplePacketReadsAsExiftoolReadsIt) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    const std::vector<std::string> files = morvelin_peer::SampleFilesByContent(4, JpegOrTiff);
    std::map<std::string, JsonValue> peer;
    std::string error;
    ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-n -G1 -xmp:all", files, &peer, &error)) << error;
    int packets = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        if (plain.ReadFile(path.c_str()) != 0) continue;
        QelZBuffer<uint8_t> packet;
        // The packet of the APP1 XMP segment or of tag 700 in IFD 0 (exiftool also reads packets
        // elsewhere, such as in sub-IFDs, which the model does not hold).
        const bool ours = plain.GetXMPMetadata(&packet) == 0 && packet.GetCount() > 0;
        if (!ours) continue;
        ++packets;
        QelZTiffExifXMP m;
        ASSERT_EQ(m.Read(packet), 0);
        ExpectTagsMatchPeer(m, peer[path]);
    }
    if (morvelin_test::UnderCI()) {
        EXPECT_GT(packets, 0);
    }
}
