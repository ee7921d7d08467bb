#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "support/TestSupport.h"

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;

namespace {

// The model with the members of its image blocks made visible: a test stands in for the output
// copies that set them.
class Probe : public QelZTiffExif {
public:
    Probe() { EnableReadMakerNote(0); }
    using QelZTiffExif::m_bIFD0ImageIsJpeg;
    using QelZTiffExif::m_bWriteIFD0Image;
    using QelZTiffExif::m_IFD0ImageData;
    using QelZTiffExif::m_IFD1ImageData;
    using QelZTiffExif::m_nExifApp1Offset;
    using QelZTiffExif::m_nExifApp1Size;
    using QelZTiffExif::m_nIFD0ImageHeight;
    using QelZTiffExif::m_nIFD0ImageWidth;
};

int16_t ReadBytes(QelZTiffExif* m, const void* data, size_t n) {
    QelZStorageMemBrowse s(data, uint32_t(n));
    return m->Read(&s);
}

QelZTiffExifTag LongTag(uint16_t id, uint32_t v) {
    QelZTiffExifTag t;
    t.SetLONG(id, v);
    return t;
}
QelZTiffExifTag ShortTag(uint16_t id, uint16_t v) {
    QelZTiffExifTag t;
    t.SetSHORT(id, v);
    return t;
}
QelZTiffExifTag AsciiTag(uint16_t id, const char* s) {
    QelZTiffExifTag t;
    t.SetASCII(id, s);
    return t;
}

// Writes the model into a buffer and checks the size against CalcWriteBytes.
Bytes WriteChecked(QelZTiffExif* m) {
    const int32_t expected = m->CalcWriteBytes();
    QelZBuffer<uint8_t> out;
    EXPECT_EQ(m->Write(&out), 0);
    EXPECT_EQ(out.GetCount(), expected);
    return Bytes(out.GetData(), out.GetData() + out.GetCount());
}

uint32_t U32(const Bytes& b, size_t at, bool big) {
    return big ? uint32_t(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3])
               : uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

int32_t Value(const QelZTiffExifIFD* ifd, uint16_t tag, uint32_t index = 0) {
    QelZTiffExifTag t;
    int32_t v = -1;
    if (!ifd || ifd->SearchTag(&t, tag) != 0 || t.GetSingleValue(&v, index) != 0) return -1;
    return v;
}

// Tags equal in number, type, count and value bytes.
void ExpectSameTags(const QelZTiffExifIFD* a, const QelZTiffExifIFD* b, const char* what,
                    std::initializer_list<uint16_t> ignore = {}) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(a && b);
    auto skip = [&](uint16_t id) {
        for (uint16_t i : ignore)
            if (i == id) return true;
        return false;
    };
    std::vector<const QelZTiffExifTag*> ta, tb;
    for (int32_t k = 0; k < a->GetTagCount(); ++k)
        if (!skip(a->GetConstTagPtr(k)->m_nTagID)) ta.push_back(a->GetConstTagPtr(k));
    for (int32_t k = 0; k < b->GetTagCount(); ++k)
        if (!skip(b->GetConstTagPtr(k)->m_nTagID)) tb.push_back(b->GetConstTagPtr(k));
    ASSERT_EQ(ta.size(), tb.size());
    for (size_t k = 0; k < ta.size(); ++k) {
        SCOPED_TRACE("tag " + std::to_string(ta[k]->m_nTagID));
        EXPECT_EQ(ta[k]->m_nTagID, tb[k]->m_nTagID);
        EXPECT_EQ(ta[k]->m_FieldType, tb[k]->m_FieldType);
        EXPECT_EQ(ta[k]->m_nCount, tb[k]->m_nCount);
        ASSERT_EQ(ta[k]->GetValueBytes(), tb[k]->GetValueBytes());
        if (ta[k]->GetValueBytes() > 0) {
            EXPECT_EQ(std::memcmp(ta[k]->GetValuePtr(), tb[k]->GetValuePtr(),
                                  size_t(ta[k]->GetValueBytes())),
                      0);
        }
    }
}

}  // namespace

TEST(TiffExifWrite, LayoutOfTheSets) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        Probe m;
        m.SetIndeanBig(big);
        ASSERT_EQ(m.InsertIFD(QelZTiffExifIFD(), -1), 0);
        m.InsertOrReplaceTag(AsciiTag(271, "Maker"), 0);
        m.InsertOrReplaceTag(ShortTag(274, 1), 0);
        for (int k = 0; k < 2; ++k) {  // two Exif directories: only the first is written
            ASSERT_EQ(m.InsertExifIFD(QelZTiffExifIFD(), -1), 0);
            m.InsertOrReplaceExifTag(LongTag(40962, 100u + uint32_t(k)), k);
        }
        ASSERT_EQ(m.InsertIOIFD(QelZTiffExifIFD(), -1), 0);
        m.InsertOrReplaceIOTag(AsciiTag(1, "R98"), 0);
        ASSERT_EQ(m.InsertGPSIFD(QelZTiffExifIFD(), -1), 0);
        m.InsertOrReplaceGPSTag(AsciiTag(1, "N"), 0);
        for (int k = 0; k < 3; ++k) {  // three SubIFDs and no screennail: one is written
            ASSERT_EQ(m.InsertSubIFD(QelZTiffExifIFD(), -1), 0);
            m.InsertOrReplaceSubTag(LongTag(256, 10u + uint32_t(k)), k);
        }

        const Bytes out = WriteChecked(&m);
        ASSERT_GE(out.size(), 8u);
        EXPECT_EQ(out[0], big ? 'M' : 'I');
        EXPECT_EQ(U32(out, 4, big), 8u);
        const int32_t a = m.GetConstIFDPtr(nullptr, 0)->CalcWriteBytes();
        const int32_t b = m.GetConstExifIFDPtr(nullptr, 0)->CalcWriteBytes();
        const int32_t c = m.GetConstIOIFDPtr(nullptr, 0)->CalcWriteBytes();
        const int32_t d = m.GetConstGPSIFDPtr(nullptr, 0)->CalcWriteBytes();
        const int32_t s0 = m.GetConstSubIFDPtr(nullptr, 0)->CalcWriteBytes();
        EXPECT_EQ(int32_t(out.size()), 8 + a + b + c + d + s0);
        const QelZTiffExifIFD* ifd0 = m.GetConstIFDPtr(nullptr, 0);
        EXPECT_EQ(Value(ifd0, 34665), 8 + a);
        EXPECT_EQ(Value(m.GetConstExifIFDPtr(nullptr, 0), 40965), 8 + a + b);
        EXPECT_EQ(Value(ifd0, 34853), 8 + a + b + c);
        QelZTiffExifTag subs;
        ASSERT_EQ(ifd0->SearchTag(&subs, 330), 0);
        EXPECT_EQ(subs.m_nCount, 1u);
        EXPECT_EQ(Value(ifd0, 330), 8 + a + b + c + d);

        Probe r;
        ASSERT_EQ(ReadBytes(&r, out.data(), out.size()), 0);
        EXPECT_EQ(r.GetExifIFDCount(), 1);
        EXPECT_EQ(Value(r.GetConstExifIFDPtr(nullptr, 0), 40962), 100);
        EXPECT_EQ(r.GetIOIFDCount(), 1);
        EXPECT_EQ(r.GetGPSIFDCount(), 1);
        ASSERT_EQ(r.GetSubIFDCount(), 1);
        EXPECT_EQ(Value(r.GetConstSubIFDPtr(nullptr, 0), 256), 10);
        ExpectSameTags(m.GetConstIFDPtr(nullptr, 0), r.GetConstIFDPtr(nullptr, 0), "IFD0");
    }
}

TEST(TiffExifWrite, SmallModels) {
    // No main directory: the header alone, with a zero IFD0 offset.
    Probe empty;
    const Bytes header = WriteChecked(&empty);
    EXPECT_EQ(header, (Bytes{'M', 'M', 0, 42, 0, 0, 0, 0}));

    // Interoperability directories without an Exif directory are not written.
    Probe m;
    m.SetIndeanBig(0);
    m.InsertIFD(QelZTiffExifIFD(), -1);
    m.InsertOrReplaceTag(ShortTag(274, 6), 0);
    m.InsertOrReplaceTag(LongTag(34665, 12345), 0);  // stale pointer of a file read earlier
    m.InsertIOIFD(QelZTiffExifIFD(), -1);
    m.InsertOrReplaceIOTag(AsciiTag(1, "R98"), 0);
    const Bytes out = WriteChecked(&m);
    EXPECT_EQ(int32_t(out.size()), 8 + m.GetConstIFDPtr(nullptr, 0)->CalcWriteBytes());
    EXPECT_NE(m.SearchTag(nullptr, 0, 34665), 0);
    Probe r;
    ASSERT_EQ(ReadBytes(&r, out.data(), out.size()), 0);
    EXPECT_EQ(r.GetExifIFDCount(), 0);
    EXPECT_EQ(r.GetIOIFDCount(), 0);

    // An Exif directory without tags is no directory: no pointer to an invalid empty one.
    Probe e;
    e.InsertIFD(QelZTiffExifIFD(), -1);
    e.InsertOrReplaceTag(ShortTag(274, 1), 0);
    e.InsertExifIFD(QelZTiffExifIFD(), -1);
    WriteChecked(&e);
    EXPECT_NE(e.SearchTag(nullptr, 0, 34665), 0);
}

TEST(TiffExifWrite, ThumbnailsAndStalePointers) {
    Probe m;
    m.SetIndeanBig(1);
    m.InsertIFD(QelZTiffExifIFD(), -1);
    m.InsertOrReplaceTag(ShortTag(274, 1), 0);
    // IFD2 read from some file: its pointers would name bytes this writer does not write.
    QelZTiffExifIFD third;
    third.InsertOrReplaceTag(LongTag(256, 64));
    third.InsertOrReplaceTag(LongTag(273, 999999));
    third.InsertOrReplaceTag(LongTag(279, 4096));
    third.InsertOrReplaceTag(LongTag(34665, 777));

    const int32_t w = 160, h = 120;
    QelZBuffer<uint8_t> rgb;
    rgb.New(w * h * 3);
    for (int32_t i = 0; i < rgb.GetCount(); ++i) rgb[i] = uint8_t(i * 31);
    ASSERT_EQ(m.SetIFD1UncompressedImage(&rgb, w, h, 72, 72), 0);
    ASSERT_EQ(m.InsertIFD(third, -1), 0);

    const Bytes out = WriteChecked(&m);
    const QelZTiffExifIFD* ifd1 = m.GetConstIFDPtr(nullptr, 1);
    const int32_t ifd1At = 8 + m.GetConstIFDPtr(nullptr, 0)->CalcWriteBytes();
    const int32_t first = ifd1At + ifd1->CalcWriteBytes();
    EXPECT_EQ(Value(ifd1, 273, 0), first);
    EXPECT_EQ(Value(ifd1, 273, 119), first + 119 * 480);
    EXPECT_EQ(std::memcmp(out.data() + first, rgb.GetData(), size_t(rgb.GetCount())), 0);
    const QelZTiffExifIFD* ifd2 = m.GetConstIFDPtr(nullptr, 2);
    EXPECT_EQ(ifd2->SearchTag(nullptr, 273), -1);
    EXPECT_EQ(ifd2->SearchTag(nullptr, 279), -1);
    EXPECT_EQ(ifd2->SearchTag(nullptr, 34665), -1);
    EXPECT_EQ(Value(ifd2, 256), 64);

    Probe r;
    r.SetCustomize(1);
    ASSERT_EQ(ReadBytes(&r, out.data(), out.size()), 0);
    ASSERT_EQ(r.GetIFDCount(), 3);
    QelZBuffer<uint8_t> back;
    int32_t bw = 0, bh = 0;
    ASSERT_EQ(r.GetIFD1UncompressedImage(&back, &bw, &bh), 0);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    ASSERT_EQ(back.GetCount(), rgb.GetCount());
    EXPECT_EQ(std::memcmp(back.GetData(), rgb.GetData(), size_t(rgb.GetCount())), 0);

    // A JPEG thumbnail of 5000 bytes instead: 513 right behind IFD1, IFD2 behind the data.
    QelZBuffer<uint8_t> jpeg;
    jpeg.New(5000);
    std::memset(jpeg.GetData(), 0xA5, 5000);
    ASSERT_EQ(m.SetIFD1JpegImage(&jpeg, 72, 72), 0);
    const Bytes out2 = WriteChecked(&m);
    ifd1 = m.GetConstIFDPtr(nullptr, 1);
    EXPECT_EQ(ifd1->SearchTag(nullptr, 273), -1);
    EXPECT_EQ(Value(ifd1, 513), ifd1At + ifd1->CalcWriteBytes());
    EXPECT_EQ(Value(ifd1, 514), 5000);
    Probe r2;
    r2.SetCustomize(1);
    ASSERT_EQ(ReadBytes(&r2, out2.data(), out2.size()), 0);
    ASSERT_EQ(r2.GetIFDCount(), 3);
    QelZBuffer<uint8_t> jback;
    ASSERT_EQ(r2.GetIFD1JpegImage(&jback), 0);
    EXPECT_EQ(jback.GetCount(), 5000);
}

TEST(TiffExifWrite, IptcAndIccTags) {
    Probe m;
    m.InsertIFD(QelZTiffExifIFD(), -1);
    m.InsertOrReplaceTag(ShortTag(274, 1), 0);
    QelZIptcRecord rec;
    const char title[] = "title";
    rec.AddDataSet(2, 5, title, 5);
    ASSERT_EQ(m.SetIPTCRecord(&rec), 0);
    const uint8_t icc[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(m.SetICCProfile(icc, 7), 0);
    for (uint8_t asLong : {0, 1}) {
        m.SetIPTCRecordLONG(asLong);
        const Bytes out = WriteChecked(&m);
        QelZTiffExifTag iptc;
        ASSERT_EQ(m.SearchTag(&iptc, 0, 33723), 0);
        EXPECT_EQ(iptc.m_FieldType, asLong ? QelZTiffExifTypeDefine::TYPE_LONG
                                           : QelZTiffExifTypeDefine::TYPE_BYTE);
        EXPECT_EQ(iptc.m_nCount, asLong ? 3u : 10u);
        Probe r;
        ASSERT_EQ(ReadBytes(&r, out.data(), out.size()), 0);
        std::unique_ptr<QelZIptcRecord> got(r.GetIPTCRecord());
        ASSERT_TRUE(got);
        EXPECT_EQ(got->GetIPTCCount(), 1);
        ASSERT_TRUE(r.GetICCProfile());
        EXPECT_EQ(r.GetICCProfile()->GetCount(), 7);
    }
    // Without a profile the tag goes; a record that was dropped leaves its tag alone.
    m.SetICCProfile(nullptr, 0);
    m.SetIPTCRecord(nullptr);
    WriteChecked(&m);
    EXPECT_NE(m.SearchTag(nullptr, 0, 34675), 0);
    EXPECT_EQ(m.SearchTag(nullptr, 0, 33723), 0);
}

TEST(TiffExifWrite, DirectTagPatching) {
    TiffBytes t(true);
    t.Header(0);
    const uint32_t exif = t.Directory({t.Rational(33434, {{1, 250}}), TiffBytes::Ascii(36867, "2001:02:03 04:05:06")});
    t.SetIFD0(t.Directory({TiffBytes::Ascii(271, "Make"), t.Short(274, {1}), t.Long(34665, {exif})}));
    Bytes file = t.Data();

    Probe m;
    {
        QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
        ASSERT_EQ(m.Read(&s), 0);
    }
    QelZStorageMemory stream(file.data(), int32_t(file.size()));
    const size_t before = file.size();

    // A SHORT orientation is patched inside its entry, in the file's byte order.
    ASSERT_EQ(m.DirectWriteTag(&stream, ShortTag(274, 6), 0), 0);
    EXPECT_EQ(file.size(), before);
    Probe r;
    ASSERT_EQ(ReadBytes(&r, file.data(), file.size()), 0);
    EXPECT_EQ(Value(r.GetConstIFDPtr(nullptr, 0), 274), 6);
    EXPECT_EQ(Value(m.GetConstIFDPtr(nullptr, 0), 274), 6);
    // ... and can be patched again.
    ASSERT_EQ(m.DirectWriteTag(&stream, ShortTag(274, 8), 0), 0);

    // The value of an Exif tag outside its entry.
    QelZTiffExifTag date;
    date.SetASCII(36867, "2011:12:13 14:15:16");
    ASSERT_EQ(m.DirectWriteExifTag(&stream, date, 0), 0);
    ASSERT_EQ(ReadBytes(&r, file.data(), file.size()), 0);
    QelZTiffExifTag back;
    ASSERT_EQ(r.SearchExifTag(&back, 0, 36867), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetValuePtr())), "2011:12:13 14:15:16");
    EXPECT_EQ(Value(r.GetConstIFDPtr(nullptr, 0), 274), 8);

    // Another type or count, or a tag that is not in the file: refused.
    EXPECT_EQ(m.DirectWriteTag(&stream, LongTag(274, 3), 0), -1);
    EXPECT_EQ(m.DirectWriteTag(&stream, AsciiTag(271, "Longer"), 0), -1);
    EXPECT_EQ(m.DirectWriteTag(&stream, ShortTag(296, 2), 0), -1);

    // Writing rebases the value positions: a patch of the file read is refused from then on,
    // unless it is made through a duplicate taken before the write.
    std::unique_ptr<QelZTiffExif> dup(m.Dup());
    ASSERT_TRUE(dup);
    QelZBuffer<uint8_t> written;
    ASSERT_EQ(m.Write(&written), 0);
    const Bytes snapshot = file;
    EXPECT_EQ(m.DirectWriteTag(&stream, ShortTag(274, 3), 0), -1);
    EXPECT_EQ(file, snapshot);
    ASSERT_EQ(dup->DirectWriteTag(&stream, ShortTag(274, 3), 0), 0);
    ASSERT_EQ(ReadBytes(&r, file.data(), file.size()), 0);
    EXPECT_EQ(Value(r.GetConstIFDPtr(nullptr, 0), 274), 3);
    // Reading the file again makes the positions true again.
    ASSERT_EQ(ReadBytes(&m, file.data(), file.size()), 0);
    EXPECT_EQ(m.DirectWriteTag(&stream, ShortTag(274, 1), 0), 0);
}

TEST(TiffExifWrite, ThumbnailSetters) {
    Probe m;
    QelZBuffer<uint8_t> jpeg;
    jpeg.New(5000);
    EXPECT_EQ(m.SetIFD1JpegImage(&jpeg, 72, 72), -1);  // no IFD0
    m.InsertIFD(QelZTiffExifIFD(), -1);
    ASSERT_EQ(m.SetIFD1JpegImage(&jpeg, 72, 72), 0);
    ASSERT_EQ(m.GetIFDCount(), 2);
    const QelZTiffExifIFD* ifd1 = m.GetConstIFDPtr(nullptr, 1);
    const uint16_t order[] = {259, 282, 283, 296, 513, 514};
    ASSERT_EQ(ifd1->GetTagCount(), 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(ifd1->GetConstTagPtr(k)->m_nTagID, order[k]);
    EXPECT_EQ(Value(ifd1, 259), 6);
    EXPECT_EQ(Value(ifd1, 514), 5000);
    EXPECT_EQ(m.IsWriteIFD1JpegImage(), 1);
    QelZBuffer<uint8_t> out;
    int32_t w, h;
    EXPECT_EQ(m.GetIFD1UncompressedImage(&out, &w, &h), -1);

    QelZBuffer<uint8_t> rgb;
    rgb.New(160 * 120 * 3);
    EXPECT_EQ(m.SetIFD1UncompressedImage(&rgb, 160, 121, 72, 72), -1);  // size does not match
    ASSERT_EQ(m.SetIFD1UncompressedImage(&rgb, 160, 120, -1, -1), 0);
    ifd1 = m.GetConstIFDPtr(nullptr, 1);
    EXPECT_EQ(ifd1->SearchTag(nullptr, 513), -1);
    EXPECT_EQ(ifd1->SearchTag(nullptr, 514), -1);
    EXPECT_EQ(Value(ifd1, 282), 72);  // kept: all three were there
    EXPECT_EQ(Value(ifd1, 278), 1);
    EXPECT_EQ(Value(ifd1, 279, 119), 480);
    EXPECT_EQ(Value(ifd1, 258, 2), 8);
    EXPECT_EQ(m.GetIFD1JpegImage(&out), -1);
    ASSERT_EQ(m.SetIFD1JpegImage(&jpeg, 300, 300), 0);
    for (uint16_t gone : {256, 257, 258, 262, 273, 277, 278, 279, 284})
        EXPECT_EQ(m.GetConstIFDPtr(nullptr, 1)->SearchTag(nullptr, gone), -1) << gone;

    ASSERT_EQ(m.SetIFD1JpegImage(nullptr, 72, 72), 0);
    EXPECT_EQ(m.IsWriteIFD1Image(), 0);
    EXPECT_EQ(m.GetIFDCount(), 2);

    // Blocks.
    EXPECT_EQ(m.GetICCProfile(), nullptr);
    const uint8_t p[3] = {1, 2, 3};
    m.SetICCProfile(p, 3);
    ASSERT_TRUE(m.GetICCProfile());
    EXPECT_EQ(m.SetICCProfile(m.GetICCProfile()), 0);  // its own buffer
    EXPECT_EQ(m.GetICCProfile()->GetCount(), 3);
    m.SetICCProfile(p, 0);
    EXPECT_EQ(m.GetICCProfile(), nullptr);
    QelZBuffer<uint8_t> xmp;
    EXPECT_EQ(m.GetXMPMetadata(&xmp), -1);
    QelZTiffExifTag t700;
    t700.SetUNDEFINED(700, "<x/>", 4);
    m.InsertOrReplaceTag(t700, 0);
    EXPECT_EQ(m.GetXMPMetadata(&xmp), -1);  // not of type BYTE
    t700.SetBYTE(700, reinterpret_cast<const uint8_t*>("<x/>"), 4);
    m.InsertOrReplaceTag(t700, 0);
    ASSERT_EQ(m.GetXMPMetadata(&xmp), 0);
    EXPECT_EQ(xmp.GetCount(), 4);
    QelZIptcRecord rec;
    rec.AddDataSet(2, 5, "t", 1);
    ASSERT_EQ(m.SetIPTCRecord(&rec), 0);
    std::unique_ptr<QelZIptcRecord> held(m.GetIPTCRecord());
    ASSERT_TRUE(held);
    EXPECT_EQ(m.SetIPTCRecord(nullptr), 0);
    EXPECT_EQ(m.GetIPTCRecord(), nullptr);
}

// --- Real files ---------------------------------------------------------------------------------

TEST(TiffExifWrite, RealFiles_RoundTripKeepsTheTags) {
    MORVELIN_REQUIRE_SAMPLES();
    int files = 0;
    for (const std::string& path : morvelin_peer::SampleFiles({})) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        if (data.size() < 4) continue;
        SCOPED_TRACE(path);
        Probe m;
        m.SetCustomize(1);  // thumbnails travel with the model
        if (ReadBytes(&m, data.data(), data.size()) != 0 || m.GetIFDCount() == 0) continue;
        std::unique_ptr<QelZTiffExif> before(m.Dup());
        const Bytes out = WriteChecked(&m);
        Probe r;
        r.SetCustomize(1);
        ASSERT_EQ(ReadBytes(&r, out.data(), out.size()), 0);
        ASSERT_EQ(r.GetIFDCount(), m.GetIFDCount());
        // The written model is what was written: every directory reads back equal.
        for (int32_t i = 0; i < m.GetIFDCount(); ++i)
            ExpectSameTags(m.GetConstIFDPtr(nullptr, i), r.GetConstIFDPtr(nullptr, i), "main");
        EXPECT_EQ(r.GetExifIFDCount(), std::min(1, m.GetExifIFDCount()));
        if (r.GetExifIFDCount() > 0) {
            ExpectSameTags(m.GetConstExifIFDPtr(nullptr, 0), r.GetConstExifIFDPtr(nullptr, 0), "Exif");
            // Against the model as read: only the pointer tags differ.
            ExpectSameTags(before->GetConstExifIFDPtr(nullptr, 0), r.GetConstExifIFDPtr(nullptr, 0),
                           "Exif as read", {40965});
        }
        if (r.GetGPSIFDCount() > 0)
            ExpectSameTags(before->GetConstGPSIFDPtr(nullptr, 0), r.GetConstGPSIFDPtr(nullptr, 0), "GPS");
        if (r.GetIOIFDCount() > 0)
            ExpectSameTags(before->GetConstIOIFDPtr(nullptr, 0), r.GetConstIOIFDPtr(nullptr, 0), "IO");
        ExpectSameTags(before->GetConstIFDPtr(nullptr, 0), r.GetConstIFDPtr(nullptr, 0), "IFD0 as read",
                       {330, 34665, 34853, 33723, 34675});
        EXPECT_EQ(r.GetIFD1ImageSize(), m.GetIFD1ImageSize());
        ++files;
    }
    EXPECT_GE(files, 50);
}

TEST(TiffExifWrite, WrittenTiffPassesTiffinfo) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("tiffinfo");
    MORVELIN_REQUIRE_TOOL("exiftool");
    // An in-camera RGB TIFF: its tags, its Exif data and its pixels (rows taken from the strips).
    const std::string src = morvelin_test::SamplesDir() + "/tiff/olympus_d450_P3110005.tif";
    const std::string data = morvelin_test::ReadWholeFile(src);
    Probe m;
    ASSERT_EQ(ReadBytes(&m, data.data(), data.size()), 0);
    const int32_t w = m.GetImageWidth(0), h = m.GetImageLength(0), rps = m.GetRowsPerStrip(0);
    ASSERT_EQ(m.GetBitsPerSample(0), 8);
    ASSERT_EQ(m.GetSamplesPerPixel(0), 3);
    ASSERT_EQ(m.GetCompression(0), 1);
    QelZBuffer<uint32_t> strips;
    ASSERT_EQ(m.GetStripOffsets(&strips, 0), 0);
    const int32_t row = w * 3;
    m.m_IFD0ImageData.New(row * h);
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(m.m_IFD0ImageData.GetData() + int64_t(r) * row,
                    data.data() + strips[r / rps] + int64_t(r % rps) * row, size_t(row));
    m.m_bWriteIFD0Image = true;
    m.m_bIFD0ImageIsJpeg = false;
    m.m_nIFD0ImageWidth = w;
    m.m_nIFD0ImageHeight = h;
    const std::vector<uint32_t> counts(static_cast<size_t>(h), static_cast<uint32_t>(row));
    QelZTiffExifTag tag;
    tag.SetLONG(279, counts.data(), h);
    m.InsertOrReplaceTag(tag, 0);
    m.InsertOrReplaceTag(LongTag(278, 1), 0);
    // A thumbnail in IFD1 as well.
    QelZBuffer<uint8_t> thumb;
    thumb.New(8 * 6 * 3);
    for (int32_t i = 0; i < thumb.GetCount(); ++i) thumb[i] = uint8_t(i);
    ASSERT_EQ(m.SetIFD1UncompressedImage(&thumb, 8, 6, 72, 72), 0);
    m.InsertOrReplaceTag(LongTag(254, 1), 1);

    morvelin_test::TempDir tmp;
    const std::string path = tmp.file("out.tif");
    {
        QelZStorageMemoryWrite mem;
        const int32_t expected = m.CalcWriteBytes();
        ASSERT_EQ(m.Write(&mem), 0);
        ASSERT_EQ(mem.GetLength(), expected);
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(mem.GetPointer()), mem.GetLength());
    }
    std::string err;
    EXPECT_EQ(morvelin_peer::RunTiffinfo(path, &err), 0);
    EXPECT_EQ(err, "");
    std::string out;
    EXPECT_EQ(morvelin_peer::Run("tiffinfo -D " + morvelin_peer::ShellQuote(path), &out, &err), 0);
    EXPECT_EQ(err, "");

    // The pixels come back from where the strips say, and exiftool reads the same Exif values.
    const std::string written = morvelin_test::ReadWholeFile(path);
    Probe r;
    ASSERT_EQ(ReadBytes(&r, written.data(), written.size()), 0);
    QelZBuffer<uint32_t> newStrips;
    ASSERT_EQ(r.GetStripOffsets(&newStrips, 0), 0);
    ASSERT_EQ(newStrips.GetCount(), h);
    EXPECT_EQ(std::memcmp(written.data() + newStrips[h - 1],
                          m.m_IFD0ImageData.GetData() + int64_t(h - 1) * row, size_t(row)),
              0);
    std::map<std::string, morvelin_peer::JsonValue> peer;
    ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-n -G1 -ExifIFD:all -IFD0:Make -IFD0:Model",
                                               {src, path}, &peer, &err))
        << err;
    ASSERT_EQ(peer.size(), 2u);
    const auto& a = peer[src].members;
    const auto& b = peer[path].members;
    ASSERT_GT(a.size(), 10u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 1; k < a.size(); ++k) {  // member 0 is the file name
        EXPECT_EQ(a[k].first, b[k].first);
        EXPECT_EQ(a[k].second.text, b[k].second.text) << a[k].first;
        EXPECT_EQ(a[k].second.number, b[k].second.number) << a[k].first;
    }
}

TEST(TiffExifWrite, App1SplicedIntoJpegReadsBackInExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    morvelin_test::TempDir tmp;
    int spliced = 0;
    std::vector<std::string> originals, copies;
    for (const std::string& path : morvelin_peer::SampleFiles({"jpg", "jpeg"})) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        SCOPED_TRACE(path);
        Probe m;
        m.SetCustomize(1);
        ASSERT_EQ(ReadBytes(&m, data.data(), data.size()), 0);
        if (m.m_nExifApp1Offset < 0 || m.GetIFDCount() == 0) continue;
        QelZBuffer<uint8_t> tiff;
        ASSERT_EQ(m.Write(&tiff), 0);
        if (tiff.GetCount() + 8 > 65535) continue;  // does not fit one segment
        std::string app1 = "\xFF\xE1";
        const size_t length = size_t(tiff.GetCount()) + 8;
        app1 += char(length >> 8);
        app1 += char(length & 0xFF);
        app1 += std::string("Exif\0\0", 6);
        app1.append(reinterpret_cast<const char*>(tiff.GetData()), size_t(tiff.GetCount()));
        const std::string jpeg = data.substr(0, size_t(m.m_nExifApp1Offset)) + app1 +
                                 data.substr(size_t(m.m_nExifApp1Offset + m.m_nExifApp1Size));
        const std::string out = tmp.file(std::to_string(spliced) + ".jpg");
        std::ofstream(out, std::ios::binary) << jpeg;
        originals.push_back(path);
        copies.push_back(out);
        ++spliced;
    }
    ASSERT_GE(spliced, 20);

    std::vector<std::string> all = originals;
    all.insert(all.end(), copies.begin(), copies.end());
    std::map<std::string, morvelin_peer::JsonValue> peer;
    std::string err;
    ASSERT_TRUE(morvelin_peer::RunExiftoolJson(
        "-n -G1 -a -IFD0:all -ExifIFD:all -GPS:all -InteropIFD:all -IFD1:all -ThumbnailImage -b",
        all, &peer, &err))
        << err;
    for (size_t k = 0; k < originals.size(); ++k) {
        SCOPED_TRACE(originals[k]);
        const auto& a = peer[originals[k]];
        const auto& b = peer[copies[k]];
        size_t same = 0;
        for (const auto& member : a.members) {
            if (member.first == "SourceFile") continue;
            // Offsets are positions in the file: they change with the layout.
            if (member.first.find("Offset") != std::string::npos) continue;
            const morvelin_peer::JsonValue* v = b.Find(member.first);
            if (!v) {
                ADD_FAILURE() << member.first << " missing in the copy";
                continue;
            }
            EXPECT_EQ(member.second.text, v->text) << member.first;
            EXPECT_EQ(member.second.number, v->number) << member.first;
            ++same;
        }
        EXPECT_GT(same, 5u);
    }
}
