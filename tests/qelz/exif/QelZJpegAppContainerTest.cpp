// The APPn container: payload limits on both sides, segment addressing, and the payloads built
// from a TIFF/Exif model.
#include "qelz/exif/QelZJpegAppContainer.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/ExifModelBuilder.h"
#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZPSImageResource.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZEndian.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Payload(const QelZJpegAppContainer& c, int32_t kind, int32_t index) {
    QelZBuffer<uint8_t> b;
    EXPECT_EQ(c.GetAppData(kind, &b, index), 0);
    return Bytes(b.GetData(), b.GetData() + b.GetCount());
}

Bytes Filled(size_t n) {
    Bytes d(n);
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(i * 13 + (i >> 8));
    return d;
}

QelZBuffer<uint8_t> Buf(const Bytes& b) {
    QelZBuffer<uint8_t> out(int32_t(b.size()));
    if (!b.empty()) std::memcpy(out.GetData(), b.data(), b.size());
    return out;
}

TEST(QelZJpegAppContainer, AddressingAndStatuses) {
    QelZJpegAppContainer c;
    for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(c.GetAppDataCount(k), 0);
    EXPECT_EQ(c.GetAppDataCount(-1), -1);
    EXPECT_EQ(c.GetAppDataCount(16), -1);
    ASSERT_EQ(c.SetAppData(5, "abc", 3), 0);
    ASSERT_EQ(c.SetAppData(5, "de", 2), 0);
    ASSERT_EQ(c.SetAppData(5, "f", 1), 0);
    ASSERT_EQ(c.GetAppDataCount(5), 3);

    QelZBuffer<uint8_t> b;
    struct Case {
        int32_t kind, index;
        int16_t status;
    } gets[] = {{5, 0, 0}, {5, 2, 0}, {5, 3, 1}, {5, -1, 1}, {4, 0, 1}, {16, 0, -1}, {-1, 0, -1}};
    for (const Case& g : gets) EXPECT_EQ(c.GetAppData(g.kind, &b, g.index), g.status) << g.kind << "/" << g.index;
    EXPECT_EQ(c.GetAppData(5, nullptr, 0), -1);

    // Ownership flag kept and the watch location follows the new data.
    uint8_t* watch = nullptr;
    QelZBuffer<uint8_t> watched;
    watched.New(1, 1, &watch);
    ASSERT_EQ(c.GetAppData(5, &watched, 1), 0);
    EXPECT_EQ(watch, watched.GetData());
    EXPECT_EQ(watched.IsAutoDelete(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(watched.GetData()), 2), "de");

    // A segment's own buffer is left as it is.
    int32_t index = -1;
    QelZBuffer<uint8_t>* own = c.CreateEmptyAppData(5, index);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(index, 3);
    own->New(2, 1);
    own->GetData()[0] = 'x';
    own->GetData()[1] = 'y';
    EXPECT_EQ(c.GetAppData(5, own, 3), 0);
    EXPECT_EQ(Payload(c, 5, 3), (Bytes{'x', 'y'}));
    EXPECT_EQ(c.CreateEmptyAppData(16, index), nullptr);

    struct Del {
        int32_t kind, index;
        int16_t status;
        int32_t left;
    } dels[] = {{16, 0, -3, 4}, {5, 4, -2, 4}, {5, -2, -2, 4}, {5, 1, 0, 3}, {7, -1, 0, 3}, {16, -1, -1, 3}};
    for (const Del& d : dels) {
        EXPECT_EQ(c.DeleteAppData(d.kind, d.index), d.status) << d.kind << "/" << d.index;
        EXPECT_EQ(c.GetAppDataCount(5), d.left);
    }
    EXPECT_EQ(Payload(c, 5, 1), (Bytes{'f'}));  // later positions moved down
    EXPECT_EQ(c.DeleteAppData(5, -1), 0);
    EXPECT_EQ(c.GetAppDataCount(5), 0);

    // No data removes the kind.
    ASSERT_EQ(c.SetAppData(9, "a", 1), 0);
    EXPECT_EQ(c.SetAppData(9, nullptr, 5), 0);
    EXPECT_EQ(c.GetAppDataCount(9), 0);
    EXPECT_EQ(c.SetAppData(16, "a", 1), -1);
    EXPECT_EQ(c.SetAppData(-1, nullptr, 0), -1);
}

TEST(QelZJpegAppContainer, PayloadLimitsOnBothSides) {
    const Bytes big = Filled(70000);
    const QelZBuffer<uint8_t> six = Buf({1, 2, 3, 4, 5, 6});
    struct Case {
        const char* what;
        int32_t header;  // 0 or 6
        int32_t length;
        int16_t status;
    } cases[] = {
        {"plain 65531", 0, 65531, 0},  {"plain 65532", 0, 65532, -1},
        {"header 6 + 65525", 6, 65525, 0}, {"header 6 + 65526", 6, 65526, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QelZJpegAppContainer c;
        EXPECT_EQ(c.SetAppData(3, big.data(), k.length, k.header ? &six : nullptr), k.status);
        EXPECT_EQ(c.GetAppDataCount(3), k.status == 0 ? 1 : 0);
        if (k.status == 0) {
            const Bytes p = Payload(c, 3, 0);
            ASSERT_EQ(p.size(), size_t(k.header + k.length));
            EXPECT_TRUE(std::equal(big.begin(), big.begin() + k.length, p.begin() + k.header));
        }
    }

    // Exif: 65525 bytes of stream fit; 65526 clears APP1.
    for (int32_t n : {65525, 65526}) {
        QelZJpegAppContainer c;
        ASSERT_EQ(c.SetAppData(1, "keep", 4), 0);
        const int16_t st = c.SetApp1FromTiffHeader(big.data(), n);
        if (n == 65525) {
            EXPECT_EQ(st, 0);
            ASSERT_EQ(c.GetAppDataCount(1), 2);
            const Bytes p = Payload(c, 1, 1);
            EXPECT_EQ(p.size(), 65531u);
            EXPECT_EQ(0, std::memcmp(p.data(), "Exif\0\0", 6));
        } else {
            EXPECT_EQ(st, -1);
            EXPECT_EQ(c.GetAppDataCount(1), 0);
        }
    }

    // XMP: 65502 bytes fit; 65503 fail and leave the Exif segment.
    for (int32_t n : {65502, 65503}) {
        QelZJpegAppContainer c;
        ASSERT_EQ(c.SetApp1FromTiffHeader("MM\0*\0\0\0\x08", 8), 0);
        const QelZBuffer<uint8_t> packet = Buf(Bytes(big.begin(), big.begin() + n));
        EXPECT_EQ(c.SetXmpMetadata(packet), n == 65502 ? 0 : -1);
        ASSERT_EQ(c.GetAppDataCount(1), n == 65502 ? 2 : 1);
        EXPECT_EQ(Payload(c, 1, 0).size(), 14u);
        if (n == 65502) {
            const Bytes p = Payload(c, 1, 1);
            EXPECT_EQ(p.size(), 65531u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data())),
                      "http://ns.adobe.com/xap/1.0/");
            EXPECT_EQ(p[28], 0);
        }
    }
    QelZJpegAppContainer c;
    ASSERT_EQ(c.SetAppData(1, "x", 1), 0);
    EXPECT_EQ(c.SetXmpMetadata(QelZBuffer<uint8_t>()), 0);  // an empty packet clears APP1
    EXPECT_EQ(c.GetAppDataCount(1), 0);
}

TEST(QelZJpegAppContainer, IccChunks) {
    const int64_t chunk = 65517;
    struct Case {
        int64_t length;
        int16_t status;
        int32_t segments;
    } cases[] = {
        {1, 0, 1}, {chunk, 0, 1}, {chunk + 1, 0, 2}, {557536, 0, 9},
        {255 * chunk, 0, 255}, {255 * chunk + 1, -1, 0},
    };
    const Bytes profile = Filled(size_t(255 * chunk + 1));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        QelZJpegAppContainer c;
        ASSERT_EQ(c.SetAppData(2, "earlier", 7), 0);
        EXPECT_EQ(c.SetApp2FromICCProfile(profile.data(), int32_t(k.length)), k.status);
        const int32_t expected = k.status == 0 ? k.segments + 1 : 0;
        ASSERT_EQ(c.GetAppDataCount(2), expected);
        Bytes joined;
        for (int32_t i = 1; i < expected; ++i) {
            QelZBuffer<uint8_t> p;
            ASSERT_EQ(c.GetAppData(2, &p, i), 0);
            ASSERT_GE(p.GetCount(), 15);
            ASSERT_LE(p.GetCount(), 65531);
            EXPECT_EQ(0, std::memcmp(p.GetData(), "ICC_PROFILE\0", 12));
            EXPECT_EQ(p[12], i);
            EXPECT_EQ(p[13], k.segments);
            joined.insert(joined.end(), p.GetData() + 14, p.GetData() + p.GetCount());
        }
        if (k.status == 0) {
            ASSERT_EQ(joined.size(), size_t(k.length));
            EXPECT_TRUE(std::equal(joined.begin(), joined.end(), profile.begin()));
        }
    }
    QelZJpegAppContainer c;
    ASSERT_EQ(c.SetAppData(2, "x", 1), 0);
    EXPECT_EQ(c.SetApp2FromICCProfile(nullptr, 10), 0);
    EXPECT_EQ(c.GetAppDataCount(2), 0);
    ASSERT_EQ(c.SetAppData(2, "x", 1), 0);
    EXPECT_EQ(c.SetApp2FromICCProfile(profile.data(), 0), 0);
    EXPECT_EQ(c.GetAppDataCount(2), 0);
    ASSERT_EQ(c.SetAppData(2, "x", 1), 0);
    EXPECT_EQ(c.SetApp2FromICCProfile(static_cast<const QelZBuffer<uint8_t>*>(nullptr)), 0);
    EXPECT_EQ(c.GetAppDataCount(2), 0);
}

TEST(QelZJpegAppContainer, JfifPayload) {
    QelZJpegAppContainer c;
    ASSERT_EQ(c.CreateApp0JFIF(), 0);
    EXPECT_EQ(Payload(c, 0, 0), (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 96, 0, 96, 0, 0}));
}

TEST(QelZJpegAppContainer, IptcFromTheModelAtTheLimit) {
    // One dataset of n bytes in the extended form takes 7 + n bytes.
    struct Case {
        int32_t iptcBytes;
        int16_t status;
        int32_t payload;
    } cases[] = {{11, 0, 38}, {65503, 0, 65530}, {65504, 0, 65530}, {65505, -1, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.iptcBytes);
        QelZIptcRecord rec;
        const int32_t n = k.iptcBytes > 32767 + 5 ? k.iptcBytes - 7 : k.iptcBytes - 5;
        const Bytes data = Filled(size_t(n));
        ASSERT_EQ(rec.AddDataSet(2, 202, data.data(), n), 0);
        ASSERT_EQ(rec.TotalLength(), k.iptcBytes);
        exif_test::TestModel m;
        ASSERT_EQ(m.SetIPTCRecord(&rec), 0);
        QelZJpegAppContainer c;
        ASSERT_EQ(c.SetAppData(13, "old", 3), 0);
        EXPECT_EQ(c.SetApp13From(&m), k.status);
        ASSERT_EQ(c.GetAppDataCount(13), 2 - (k.status != 0));
        if (k.status != 0) continue;
        const Bytes p = Payload(c, 13, 1);
        ASSERT_EQ(int32_t(p.size()), k.payload);
        EXPECT_EQ(0, std::memcmp(p.data(), "Photoshop 3.0\0008BIM\x04\x04\0\0", 22));
        EXPECT_EQ(int32_t(QelZEndianBig::GetDWORD(p.data() + 22)), k.iptcBytes);
        QelZPSImageResource r;
        ASSERT_EQ(r.ReadFromMemory(p.data() + 14, int32_t(p.size()) - 14), 0);
        std::unique_ptr<QelZIptcRecord> back(r.GetIptcRecord());
        ASSERT_TRUE(back);
        ASSERT_EQ(back->GetIPTCCount(), 1);
        EXPECT_EQ(Bytes(back->NthTag(0)->GetData(), back->NthTag(0)->GetData() + n), data);
    }
    QelZJpegAppContainer c;
    exif_test::TestModel none;
    ASSERT_EQ(c.SetAppData(13, "old", 3), 0);
    EXPECT_EQ(c.SetApp13From(&none), 0);
    EXPECT_EQ(c.GetAppDataCount(13), 0);
    ASSERT_EQ(c.SetAppData(13, "old", 3), 0);
    EXPECT_EQ(c.SetApp13From(nullptr), 0);
    EXPECT_EQ(c.GetAppDataCount(13), 0);
}

// A model written by the container's Exif segment, read back.
std::unique_ptr<QelZTiffExif> ReadExifPayload(const Bytes& payload) {
    std::unique_ptr<QelZTiffExif> m(new QelZTiffExif);
    if (payload.size() < 6) return nullptr;
    QelZStorageMemBrowse s(payload.data() + 6, uint32_t(payload.size() - 6));
    if (m->Read(&s) != 0) return nullptr;
    return m;
}

TEST(QelZJpegAppContainer, App1FromTheModelSplitsOutTag700) {
    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    exif_test::TestModel m;
    exif_test::Put(m, QelZTiffExif::IFD_TYPE_IFD, exif_test::Ascii(271, "Maker"));
    QelZTiffExifTag xmp;
    xmp.SetBYTE(700, reinterpret_cast<const uint8_t*>(packet.data()), int32_t(packet.size()));
    m.InsertOrReplaceTag(xmp, 0);

    QelZJpegAppContainer c;
    ASSERT_EQ(c.SetApp1From(&m), 0);
    ASSERT_EQ(c.GetAppDataCount(1), 2);
    const Bytes exif = Payload(c, 1, 0);
    ASSERT_EQ(0, std::memcmp(exif.data(), "Exif\0\0", 6));
    std::unique_ptr<QelZTiffExif> back = ReadExifPayload(exif);
    ASSERT_TRUE(back);
    QelZTiffExifTag tag;
    EXPECT_EQ(back->SearchTag(&tag, 0, 271), 0);
    EXPECT_NE(back->SearchTag(&tag, 0, 700), 0);
    const Bytes second = Payload(c, 1, 1);
    ASSERT_EQ(second.size(), 29 + packet.size());
    EXPECT_EQ(std::string(second.begin() + 29, second.end()), packet);
    // The caller's model still holds the packet.
    EXPECT_EQ(m.SearchTag(&tag, 0, 700), 0);

    // Without tag 700 (or with a tag 700 that is not BYTE): one segment.
    exif_test::TestModel plain;
    exif_test::Put(plain, QelZTiffExif::IFD_TYPE_IFD, exif_test::Ascii(271, "Maker"));
    exif_test::Put(plain, QelZTiffExif::IFD_TYPE_IFD, exif_test::Undefined(700, packet));
    QelZJpegAppContainer one;
    ASSERT_EQ(one.SetApp1From(&plain), 0);
    EXPECT_EQ(one.GetAppDataCount(1), 1);
    back = ReadExifPayload(Payload(one, 1, 0));
    ASSERT_TRUE(back);
    EXPECT_NE(back->SearchTag(&tag, 0, 700), 0);

    // An Exif block that cannot fit one segment leaves APP1 empty; the thumbnail or a large tag
    // is never dropped to make it fit.
    exif_test::TestModel huge;
    exif_test::Put(huge, QelZTiffExif::IFD_TYPE_IFD, exif_test::Undefined(0xC000, std::string(70000, 'u')));
    QelZJpegAppContainer none;
    EXPECT_EQ(none.SetApp1From(&huge), -1);
    EXPECT_EQ(none.GetAppDataCount(1), 0);
    ASSERT_EQ(none.SetAppData(1, "x", 1), 0);
    EXPECT_EQ(none.SetApp1From(nullptr), 0);
    EXPECT_EQ(none.GetAppDataCount(1), 0);
}

TEST(QelZJpegAppContainer, App2FromTheModel) {
    exif_test::TestModel m;
    const Bytes icc = Filled(70000);
    ASSERT_EQ(m.SetICCProfile(icc.data(), int32_t(icc.size())), 0);
    QelZJpegAppContainer c;
    ASSERT_EQ(c.SetApp2From(&m), 0);
    ASSERT_EQ(c.GetAppDataCount(2), 2);
    EXPECT_EQ(Payload(c, 2, 1).size(), size_t(14 + 70000 - 65517));
    exif_test::TestModel none;
    EXPECT_EQ(c.SetApp2From(&none), 0);
    EXPECT_EQ(c.GetAppDataCount(2), 0);
    ASSERT_EQ(c.SetApp2From(&m), 0);
    EXPECT_EQ(c.SetApp2From(nullptr), 0);
    EXPECT_EQ(c.GetAppDataCount(2), 0);
}

}  // namespace
