#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZJpegSegmentWalker.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds JPEG byte streams segment by segment.
struct JpegBuilder {
    Bytes b{0xFF, 0xD8};

    JpegBuilder& Raw(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    JpegBuilder& Segment(uint8_t code, const Bytes& payload) {
        const size_t l = payload.size() + 2;
        Raw({0xFF, code, uint8_t(l >> 8), uint8_t(l)});
        return Raw(payload);
    }
    JpegBuilder& Segment(uint8_t code, const std::string& sig, const Bytes& rest) {
        Bytes p(sig.begin(), sig.end());
        p.insert(p.end(), rest.begin(), rest.end());
        return Segment(code, p);
    }
    JpegBuilder& Frame(uint16_t w, uint16_t h) {
        return Segment(0xC0, Bytes{8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), 1,
                                   1, 0x11, 0});
    }
    JpegBuilder& Sos() { return Segment(0xDA, Bytes{1, 1, 0, 0, 63, 0}).Raw({0x12, 0x34}); }
};

// Scans the bytes behind SOI.
int16_t ScanBytes(const Bytes& b, QelZJpegMetadataScan* scan) {
    QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
    s.SetMarker(2, QelZStorage::FROM_BEGIN);
    return scan->Scan(&s);
}

std::string Sig(const char* s, size_t n) { return std::string(s, n); }

class RecordingScan : public QelZJpegMetadataScan {
public:
    std::vector<int32_t> app3Positions;  // stream position at each APP3 call
    std::vector<Bytes> photoshop;

protected:
    void OnApp3(QelZStorage* s, const QelZJpegSegment& seg) override {
        app3Positions.push_back(s->GetMarker());
        // The hook may move the stream anywhere; the scan must go on behind the segment.
        s->SetMarker(0, QelZStorage::FROM_BEGIN);
        EXPECT_EQ(seg.m_Code, 0xE3);
    }
    void OnPhotoshopResources(const unsigned char* r, int32_t n) override {
        photoshop.emplace_back(r, r + n);
    }
};

}  // namespace

TEST(JpegSegmentWalker, CollectsSegmentsUpToTheScan) {
    const std::string exif = Sig(QelZJpegMetadataScan::kExifSignature, 6);
    const std::string xmp = Sig(QelZJpegMetadataScan::kXMPSignature, 29);
    JpegBuilder j;
    j.Segment(0xE0, "JFIF", Bytes{0, 1, 2})
        .Segment(0xE1, xmp, Bytes{'<', 'x', '/', '>'})
        .Segment(0xE1, exif, Bytes{'I', 'I', 42, 0, 8, 0, 0, 0})  // first Exif: taken
        .Segment(0xE1, exif, Bytes{'M', 'M', 0, 42, 0, 0, 0, 8})  // second: ignored
        .Segment(0xE3, Bytes{9, 9, 9})
        .Segment(0xED, Sig(QelZJpegMetadataScan::kPhotoshopSignature, 14), Bytes{'8', 'B'})
        .Frame(4000, 3000)
        .Sos();
    const size_t exifFF = 2 + (4 + 7) + (4 + 29 + 4);  // SOI, JFIF segment, XMP segment
    j.Raw({0xFF, 0xD9});

    RecordingScan scan;
    ASSERT_EQ(ScanBytes(j.b, &scan), 0);
    EXPECT_EQ(scan.m_nExifApp1Offset, int32_t(exifFF));
    EXPECT_EQ(scan.m_nExifApp1Size, 2 + 2 + 6 + 8);
    EXPECT_EQ(scan.m_nTiffHeaderOffset, int32_t(exifFF + 4 + 6));
    EXPECT_EQ(j.b[size_t(scan.m_nTiffHeaderOffset)], 'I');
    ASSERT_TRUE(scan.m_bXMP);
    ASSERT_EQ(scan.m_XMP.GetCount(), 4);
    EXPECT_EQ(std::memcmp(scan.m_XMP.GetData(), "<x/>", 4), 0);
    EXPECT_TRUE(scan.m_bFrame);
    EXPECT_EQ(scan.m_nImageWidth, 4000);
    EXPECT_EQ(scan.m_nImageHeight, 3000);
    ASSERT_EQ(scan.app3Positions.size(), 1u);
    ASSERT_EQ(scan.photoshop.size(), 1u);
    EXPECT_EQ(scan.photoshop[0], (Bytes{'8', 'B'}));
    EXPECT_EQ(scan.m_ICC.GetCount(), 0);
}

TEST(JpegSegmentWalker, SkipsFillBytesAndStandaloneMarkers) {
    JpegBuilder j;
    j.Raw({0xFF, 0xFF, 0xFF})  // fill bytes in front of the frame header
        .Frame(17, 5)
        .Raw({0xFF, 0x01, 0xFF, 0xD0})  // TEM and a restart marker carry no length
        .Raw({0xFF, 0xFF})
        .Raw({0xFF, 0xD9});  // EOI ends the walk without a length field behind it
    QelZJpegMetadataScan scan;
    ASSERT_EQ(ScanBytes(j.b, &scan), 0);
    EXPECT_EQ(scan.m_nImageWidth, 17);
    EXPECT_EQ(scan.m_nImageHeight, 5);
    EXPECT_EQ(scan.m_nTiffHeaderOffset, -1);
    EXPECT_FALSE(scan.m_bXMP);

    // The walker reports the marker position of the last fill byte.
    QelZStorageMemBrowse s(j.b.data(), uint32_t(j.b.size()));
    s.SetMarker(2, QelZStorage::FROM_BEGIN);
    QelZJpegSegmentWalker w(&s);
    QelZJpegSegment seg;
    ASSERT_EQ(w.Next(&seg), 0);
    EXPECT_EQ(seg.m_Code, 0xC0);
    EXPECT_EQ(seg.m_nMarkerPos, 5);
    EXPECT_EQ(seg.m_nPayloadPos, 9);
}

TEST(JpegSegmentWalker, JoinsIccChunksBySequenceNumber) {
    const std::string icc = Sig(QelZJpegMetadataScan::kICCSignature, 12);
    JpegBuilder j;
    j.Segment(0xE2, icc, Bytes{3, 3, 'c', 'c'})
        .Segment(0xE2, icc, Bytes{1, 3, 'a'})
        .Segment(0xE2, icc, Bytes{2, 3})  // no chunk bytes: adds nothing
        .Segment(0xE2, icc, Bytes{2, 3, 'b', 'b', 'b'})
        .Segment(0xE2, "ICC_PROFILX", Bytes{0, 1, 3, 'z'})  // other signature: ignored
        .Sos();
    QelZJpegMetadataScan scan;
    ASSERT_EQ(ScanBytes(j.b, &scan), 0);
    EXPECT_EQ(scan.m_nICCChunks, 3);
    ASSERT_EQ(scan.m_ICC.GetCount(), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(scan.m_ICC.GetData()), 6), "abbbcc");
}

TEST(JpegSegmentWalker, ShortSegmentsAreNotReadPastTheirEnd) {
    // Every payload here is shorter than the signature it might carry; the scan must go on with
    // the next marker instead of taking the following bytes as part of the segment.
    JpegBuilder j;
    j.Segment(0xE1, Bytes{'E', 'x', 'i'})
        .Segment(0xE1, Bytes{})
        .Segment(0xE2, Bytes{'I', 'C', 'C'})
        .Segment(0xED, Bytes{'P', 'h', 'o', 't', 'o'})
        .Segment(0xED, Sig(QelZJpegMetadataScan::kPhotoshopSignature, 13), Bytes{})
        .Frame(2, 3)
        .Sos();
    RecordingScan scan;
    ASSERT_EQ(ScanBytes(j.b, &scan), 0);
    EXPECT_EQ(scan.m_nTiffHeaderOffset, -1);
    EXPECT_EQ(scan.m_ICC.GetCount(), 0);
    EXPECT_TRUE(scan.photoshop.empty());
    EXPECT_EQ(scan.m_nImageWidth, 2);

    // A payload read that would leave the segment is refused without reading.
    QelZStorageMemBrowse s(j.b.data(), uint32_t(j.b.size()));
    s.SetMarker(2, QelZStorage::FROM_BEGIN);
    QelZJpegSegmentWalker w(&s);
    QelZJpegSegment seg;
    ASSERT_EQ(w.Next(&seg), 0);
    uint8_t buf[8];
    EXPECT_EQ(w.ReadPayload(seg, 0, buf, 4), -1);
    EXPECT_EQ(w.ReadPayload(seg, 2, buf, 2), -1);
    EXPECT_EQ(w.ReadPayload(seg, -1, buf, 1), -1);
    EXPECT_EQ(w.ReadPayload(seg, 1, buf, 2), 0);
    EXPECT_EQ(buf[1], 'i');
}

TEST(JpegSegmentWalker, MalformedStreamsFail) {
    struct Case {
        const char* what;
        Bytes tail;  // bytes behind SOI
        bool streamStatus;  // the failure is the stream's (a short read), not -1
    };
    const Case cases[] = {
        {"first byte not 0xFF", {0x00, 0xE0, 0, 2}, false},
        {"stuffed zero as code", {0xFF, 0x00}, false},
        {"length below 2", {0xFF, 0xE0, 0, 1, 0xFF, 0xD9}, false},
        {"length 0", {0xFF, 0xE5, 0, 0, 0xFF, 0xD9}, false},
        {"frame header shorter than 8", {0xFF, 0xC0, 0, 7, 8, 0, 1, 0, 1}, false},
        {"ends before the scan", {0xFF, 0xE0, 0, 4, 1, 2}, true},
        {"ends in fill bytes", {0xFF, 0xFF, 0xFF}, true},
        {"ends inside a length", {0xFF, 0xE0, 0}, true},
        {"empty", {}, true},
    };
    for (const Case& c : cases) {
        JpegBuilder j;
        j.Raw(c.tail);
        QelZJpegMetadataScan scan;
        const int16_t st = ScanBytes(j.b, &scan);
        EXPECT_NE(st, 0) << c.what;
        if (!c.streamStatus) {
            EXPECT_EQ(st, -1) << c.what;
        }
    }
    QelZJpegMetadataScan scan;
    EXPECT_EQ(scan.Scan(nullptr), -1);
}

TEST(JpegSegmentWalker, Scan_RealJpegs_AgreeWithExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    const auto files = morvelin_peer::SampleFiles({"jpg", "jpeg"});
    ASSERT_GE(files.size(), 20u);
    std::map<std::string, morvelin_peer::JsonValue> peer;
    std::string err;
    ASSERT_TRUE(morvelin_peer::RunExiftoolJson(
        "-n -b -G1 -File:ImageWidth -File:ImageHeight -File:ExifByteOrder -ICC_Profile -XMP",
        files, &peer, &err))
        << err;
    int withIcc = 0, withXmp = 0, withExif = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string data = morvelin_test::ReadWholeFile(path);
        ASSERT_GE(data.size(), 2u);
        ASSERT_EQ(uint8_t(data[0]), 0xFF);
        ASSERT_EQ(uint8_t(data[1]), 0xD8);
        QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
        s.SetMarker(2, QelZStorage::FROM_BEGIN);
        QelZJpegMetadataScan scan;
        ASSERT_EQ(scan.Scan(&s), 0);

        ASSERT_EQ(peer.count(path), 1u);
        const morvelin_peer::JsonValue& t = peer[path];
        const morvelin_peer::JsonValue* width = t.Find("File:ImageWidth");
        const morvelin_peer::JsonValue* height = t.Find("File:ImageHeight");
        ASSERT_TRUE(width && height);
        EXPECT_EQ(scan.m_nImageWidth, int32_t(width->number));
        EXPECT_EQ(scan.m_nImageHeight, int32_t(height->number));
        if (const morvelin_peer::JsonValue* order = t.Find("File:ExifByteOrder")) {
            ++withExif;
            ASSERT_GT(scan.m_nTiffHeaderOffset, 0);
            EXPECT_EQ(data.substr(size_t(scan.m_nTiffHeaderOffset), 2), order->text);
            EXPECT_EQ(data.substr(size_t(scan.m_nExifApp1Offset), 2), "\xFF\xE1");
        } else {
            EXPECT_EQ(scan.m_nTiffHeaderOffset, -1);
        }
        const morvelin_peer::JsonValue* icc = t.Find("ICC_Profile:ICC_Profile");
        const std::string iccBytes = icc ? morvelin_peer::BinaryValue(*icc) : std::string();
        EXPECT_EQ(size_t(scan.m_ICC.GetCount()), iccBytes.size());
        if (!iccBytes.empty() && size_t(scan.m_ICC.GetCount()) == iccBytes.size()) {
            ++withIcc;
            EXPECT_EQ(std::memcmp(scan.m_ICC.GetData(), iccBytes.data(), iccBytes.size()), 0);
        }
        const morvelin_peer::JsonValue* xmp = t.Find("XMP:XMP");
        const std::string xmpBytes = xmp ? morvelin_peer::BinaryValue(*xmp) : std::string();
        EXPECT_EQ(scan.m_bXMP, xmp != nullptr);
        if (xmp) {
            ++withXmp;
            ASSERT_EQ(size_t(scan.m_XMP.GetCount()), xmpBytes.size());
            EXPECT_EQ(std::memcmp(scan.m_XMP.GetData(), xmpBytes.data(), xmpBytes.size()), 0);
        }
    }
    // The samples cover every kind of segment the scan collects.
    EXPECT_GE(withExif, 20);
    EXPECT_GE(withIcc, 1);
    EXPECT_GE(withXmp, 1);
}
