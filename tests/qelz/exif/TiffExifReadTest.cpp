#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZStorageMemBrowse.h"

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;

namespace {

// count bytes of fill followed by tail. Kept out of line: inlined into a test, g++ 12 at -O3
// warns of an overflow of the copy that cannot happen.
[[gnu::noinline]] Bytes Prefixed(size_t count, uint8_t fill, const Bytes& tail) {
    Bytes out(count, fill);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The model with the members the reader fills made visible.
class Probe : public QelZTiffExif {
public:
    Probe() { EnableReadMakerNote(0); }
    using QelZTiffExif::m_bIFD1ImageIsJpeg;
    using QelZTiffExif::m_bReadIOIFD;
    using QelZTiffExif::m_bReadSubIFD;
    using QelZTiffExif::m_IFD1ImageData;
    using QelZTiffExif::m_nExifApp1Offset;
    using QelZTiffExif::m_nExifApp1Size;
    using QelZTiffExif::m_nIFD1ImageHeight;
    using QelZTiffExif::m_nIFD1ImageWidth;
    using QelZTiffExif::m_nJpegImageLength;
    using QelZTiffExif::m_nJpegImageWidth;
    using QelZTiffExif::m_nJpegSOIOffset;
};

int16_t ReadBytes(QelZTiffExif* model, const Bytes& b, int32_t start = 0) {
    QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
    s.SetMarker(start, QelZStorage::FROM_BEGIN);
    return model->Read(&s);
}

int32_t Value(const QelZTiffExifIFD* ifd, uint16_t tag) {
    int32_t v = -1;
    return ifd && ifd->SearchSingleValue(&v, tag) == 0 ? v : -1;
}

}  // namespace

TEST(TiffExifRead, HeaderChainAndSatellites) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffBytes t(big);
        t.Header(0, 42);
        const uint32_t gps = t.Directory({TiffBytes::Ascii(1, "N")});
        const uint32_t io = t.Directory({TiffBytes::Ascii(1, "R98")});
        const uint32_t exif = t.Directory({t.Rational(33434, {{1, 250}}), t.Long(40965, {io})});
        const uint32_t exif2 = t.Directory({t.Rational(33434, {{1, 60}}), t.Long(40965, {io})});
        const uint32_t sub1 = t.Directory({t.Long(256, {11})});
        const uint32_t sub2 = t.Directory({t.Long(256, {22})});
        const uint32_t ifd2 = t.Directory({t.Long(256, {80}), t.Long(34665, {exif})});
        const uint32_t ifd1 = t.Directory({t.Long(256, {160}), t.Long(34665, {exif2})}, ifd2);
        // Entries out of order: the directory comes out sorted with entry indices kept.
        const uint32_t ifd0 =
            t.Directory({TiffBytes::Ascii(306, "2020:01:01 00:00:00"), TiffBytes::Ascii(271, "Make"),
                         t.Long(34665, {exif}), t.Long(330, {sub1, sub2, sub1}),
                         t.Long(34853, {gps})},
                        ifd1);
        t.SetIFD0(ifd0);

        Probe m;
        ASSERT_EQ(ReadBytes(&m, t.Data()), 0);
        EXPECT_EQ(m.IsIndeanBig(), big ? 1 : 0);
        EXPECT_EQ(m.IsTIFF(), 1);
        EXPECT_EQ(m.GetMagicNumber(), 42);
        EXPECT_EQ(m.GetFileKind(), QelZPathSpecTypeDefine::_FILEKIND_ID(100));
        ASSERT_EQ(m.GetIFDCount(), 3);
        const QelZTiffExifIFD* d0 = m.GetConstIFDPtr(nullptr, 0);
        ASSERT_EQ(d0->GetTagCount(), 5);
        const uint16_t order[] = {271, 306, 330, 34665, 34853};
        const int32_t entries[] = {1, 0, 3, 2, 4};
        for (int32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(d0->GetConstTagPtr(k)->m_nTagID, order[k]);
            EXPECT_EQ(d0->GetConstTagPtr(k)->m_nEntryIndex, entries[k]);
        }
        // Two Exif directories, in chain order; IFD2 names the first one again, which is not
        // read twice, nor is the interoperability directory both name.
        ASSERT_EQ(m.GetExifIFDCount(), 2);
        QelZTiffExifTag t33434;
        ASSERT_EQ(m.SearchExifTag(&t33434, 1, 33434), 0);
        double v = 0;
        t33434.GetSingleValue(&v, 0);
        EXPECT_DOUBLE_EQ(v, 1.0 / 60);
        EXPECT_EQ(m.GetIOIFDCount(), 1);
        // The SubIFDs tag names one directory twice: it is read once.
        ASSERT_EQ(m.GetSubIFDCount(), 2);
        EXPECT_EQ(Value(m.GetConstSubIFDPtr(nullptr, 0), 256), 11);
        EXPECT_EQ(Value(m.GetConstSubIFDPtr(nullptr, 1), 256), 22);
        EXPECT_EQ(m.GetGPSIFDCount(), 1);
        int32_t header = -1;
        m.GetConstIFDPtr(&header, 0);
        EXPECT_EQ(header, 0);
    }
}

TEST(TiffExifRead, ChainsThatReturnEnd) {
    // IFD0 -> IFD1 -> IFD0: read twice would never end.
    TiffBytes t(false);
    t.Header(0);
    const uint32_t a = t.Directory({t.Long(256, {1})});
    const uint32_t b = t.Directory({t.Long(256, {2})}, a);
    const uint32_t c = t.Directory({t.Long(256, {3})}, b);
    t.SetNext(a, c);
    t.SetIFD0(a);
    Probe m;
    ASSERT_EQ(ReadBytes(&m, t.Data()), 0);
    ASSERT_EQ(m.GetIFDCount(), 3);
    EXPECT_EQ(Value(m.GetConstIFDPtr(nullptr, 2), 256), 2);

    // A directory whose next offset is its own.
    TiffBytes u(true);
    u.Header(0);
    const uint32_t s = u.Directory({u.Long(256, {1})});
    u.SetNext(s, s);
    u.SetIFD0(s);
    Probe n;
    ASSERT_EQ(ReadBytes(&n, u.Data()), 0);
    EXPECT_EQ(n.GetIFDCount(), 1);

    // IFD0 offset 0: no directories, no failure.
    TiffBytes v(false);
    v.Header(0);
    Probe o;
    ASSERT_EQ(ReadBytes(&o, v.Data()), 0);
    EXPECT_EQ(o.GetIFDCount(), 0);
}

TEST(TiffExifRead, HeaderVariants) {
    TiffBytes t(true);
    t.Header(0, 0x4F52);
    t.SetIFD0(t.Directory({t.Long(256, {7})}));
    Probe m;
    ASSERT_EQ(ReadBytes(&m, t.Data()), 0);
    EXPECT_EQ(m.GetMagicNumber(), 0x4F52);
    EXPECT_EQ(m.GetIFDCount(), 1);

    Bytes mixed = t.Data();
    mixed[1] = 'I';
    Probe n;
    EXPECT_EQ(ReadBytes(&n, mixed), -1);

    Probe e;
    EXPECT_NE(ReadBytes(&e, Bytes{}), 0);
    EXPECT_EQ(e.m_nJpegSOIOffset, -1);
    EXPECT_EQ(e.Read(nullptr), -1);

    // A TIFF stream that starts inside a larger stream: offsets count from its header.
    const Bytes shifted = Prefixed(100, 0xAB, t.Data());
    Probe f;
    ASSERT_EQ(ReadBytes(&f, shifted, 100), 0);
    EXPECT_EQ(f.GetTiffHeaderOffset(), 100u);
    EXPECT_EQ(Value(f.GetConstIFDPtr(nullptr, 0), 256), 7);

    QelZBuffer<uint8_t> head;
    head.New(4);
    const uint8_t cases[][4] = {{0x49, 0x49, 0x2A, 0x00}, {0x4D, 0x4D, 0x00, 0x2A},
                                {0x4D, 0x4D, 0x00, 0x2B}, {0x49, 0x49, 0x00, 0x2A}};
    const int16_t expect[] = {0, 0, -1, -1};
    for (int k = 0; k < 4; ++k) {
        std::memcpy(head.GetData(), cases[k], 4);
        EXPECT_EQ(QelZTiffExif::PreCheckTIFF(head), expect[k]) << k;
    }
    head.New(3);
    EXPECT_EQ(QelZTiffExif::PreCheckTIFF(head), -1);
}

TEST(TiffExifRead, BrokenPointersFailOrArePassedOver) {
    TiffBytes t(false);
    t.Header(0);
    const uint32_t ifd0 = t.Directory({t.Long(256, {1}), t.Long(34665, {0x7FFFFF00})});
    t.SetIFD0(ifd0);
    Probe m;
    EXPECT_NE(ReadBytes(&m, t.Data()), 0);  // the Exif directory lies beyond the stream
    EXPECT_EQ(m.GetIFDCount(), 1);          // what was read before stays
    EXPECT_EQ(m.GetExifIFDCount(), 0);

    // Interoperability and GPS pointers without values.
    TiffBytes u(true);
    u.Header(0);
    const uint32_t exif = u.Directory({Entry{40965, 4, 0, {}}, u.Long(33434, {1})});
    u.SetIFD0(u.Directory({u.Long(34665, {exif}), Entry{34853, 4, 0, {}}}));
    Probe n;
    ASSERT_EQ(ReadBytes(&n, u.Data()), 0);
    EXPECT_EQ(n.GetExifIFDCount(), 1);
    EXPECT_EQ(n.GetIOIFDCount(), 0);
    EXPECT_EQ(n.GetGPSIFDCount(), 0);

    // With interoperability and sub-image reading off, those sets end up empty.
    TiffBytes v(false);
    v.Header(0);
    const uint32_t io = v.Directory({TiffBytes::Ascii(1, "R98")});
    const uint32_t ex = v.Directory({v.Long(40965, {io})});
    const uint32_t sub = v.Directory({v.Long(256, {5})});
    v.SetIFD0(v.Directory({v.Long(330, {sub}), v.Long(34665, {ex})}));
    Probe o;
    o.m_bReadIOIFD = false;
    o.m_bReadSubIFD = false;
    ASSERT_EQ(o.InsertIOIFD(QelZTiffExifIFD(), 0), 0);
    ASSERT_EQ(ReadBytes(&o, v.Data()), 0);
    EXPECT_EQ(o.GetIOIFDCount(), 0);
    EXPECT_EQ(o.GetSubIFDCount(), 0);
    EXPECT_EQ(o.GetExifIFDCount(), 1);
}

TEST(TiffExifRead, UncompressedThumbnail) {
    const int32_t w = 16, h = 5, rps = 2;
    TiffBytes t(true);
    t.Header(0);
    Bytes pixels(size_t(w * 3 * h));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    // Three strips stored in reverse order, so that rows must come from the right strip.
    std::vector<uint32_t> offsets(3);
    for (int s = 2; s >= 0; --s) {
        const size_t from = size_t(s * rps * w * 3);
        const size_t n = std::min(pixels.size() - from, size_t(rps * w * 3));
        offsets[size_t(s)] = t.Blob(Bytes(pixels.begin() + long(from), pixels.begin() + long(from + n)));
    }
    auto ifd1Entries = [&](std::vector<uint32_t> strips) {
        return std::vector<Entry>{t.Long(256, {uint32_t(w)}), t.Long(257, {uint32_t(h)}),
                                  t.Short(258, {8, 8, 8}), t.Short(259, {1}), t.Long(273, strips),
                                  t.Short(277, {3}), t.Long(278, {uint32_t(rps)})};
    };
    const uint32_t ifd1 = t.Directory(ifd1Entries(offsets));
    t.SetIFD0(t.Directory({t.Long(256, {1})}, ifd1));

    Probe m;
    m.SetCustomize(1);
    ASSERT_EQ(ReadBytes(&m, t.Data()), 0);
    ASSERT_EQ(m.m_IFD1ImageData.GetCount(), int32_t(pixels.size()));
    EXPECT_EQ(std::memcmp(m.m_IFD1ImageData.GetData(), pixels.data(), pixels.size()), 0);
    EXPECT_EQ(m.m_nIFD1ImageWidth, w);
    EXPECT_EQ(m.m_nIFD1ImageHeight, h);
    EXPECT_FALSE(m.m_bIFD1ImageIsJpeg);
    EXPECT_EQ(m.IsWriteIFD1UncompressedImage(), 1);

    // Too few strip offsets for the rows: no thumbnail rather than a read outside the array.
    TiffBytes u(true);
    u.Header(0);
    const uint32_t short1 = u.Directory(ifd1Entries({offsets[0]}));
    u.Blob(pixels);
    u.SetIFD0(u.Directory({u.Long(256, {1})}, short1));
    Probe n;
    n.SetCustomize(1);
    ASSERT_EQ(ReadBytes(&n, u.Data()), 0);
    EXPECT_EQ(n.m_IFD1ImageData.GetCount(), 0);

    // Not customised: nothing is loaded.
    Probe o;
    ASSERT_EQ(ReadBytes(&o, t.Data()), 0);
    EXPECT_EQ(o.m_IFD1ImageData.GetCount(), 0);
}

TEST(TiffExifRead, JpegThumbnailMustFitTheStream) {
    for (uint32_t length : {5000u, 0x7FFFFFF0u}) {
        TiffBytes t(false);
        t.Header(0);
        const uint32_t data = t.Blob(Bytes(5000, 0x5A));
        const uint32_t ifd1 = t.Directory({t.Short(259, {6}), t.Long(513, {data}),
                                           t.Long(514, {length})});
        t.SetIFD0(t.Directory({t.Long(256, {1})}, ifd1));
        Probe m;
        m.SetCustomize(1);
        ASSERT_EQ(ReadBytes(&m, t.Data()), 0);
        if (length == 5000u) {
            ASSERT_EQ(m.m_IFD1ImageData.GetCount(), 5000);
            EXPECT_TRUE(m.m_bIFD1ImageIsJpeg);
            QelZBuffer<uint8_t> thumb;
            ASSERT_EQ(m.GetIFD1JpegImage(&thumb), 0);
            EXPECT_EQ(thumb[4999], 0x5A);
        } else {
            EXPECT_EQ(m.m_IFD1ImageData.GetCount(), 0);
        }
    }
}

TEST(TiffExifRead, IptcAndIccOfTiffFiles) {
    const Bytes iim = {0x1C, 2, 5, 0, 3, 'a', 'b', 'c', 0x1C, 2, 25, 0, 2, 'k', 'w'};
    Bytes padded = iim;
    padded.resize(16, 0);
    for (uint16_t type : {uint16_t(1), uint16_t(4)}) {
        TiffBytes t(true);
        t.Header(0);
        Entry iptc = TiffBytes::Raw(33723, type, type == 4 ? padded : iim);
        if (type == 4) iptc.count = 4;
        t.SetIFD0(t.Directory({t.Long(256, {1}), iptc,
                               TiffBytes::Raw(34675, 7, Bytes{1, 2, 3, 4, 5, 6})}));
        Probe m;
        ASSERT_EQ(ReadBytes(&m, t.Data()), 0);
        std::unique_ptr<QelZIptcRecord> rec(m.GetIPTCRecord());
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->GetIPTCCount(), 2);
        EXPECT_EQ(m.IsIPTCRecordLONG(), type == 4 ? 1 : 0);
        ASSERT_TRUE(m.GetICCProfile());
        EXPECT_EQ(m.GetICCProfile()->GetCount(), 6);

        // Read again from a file without the tags: the record goes, the profile of another
        // type is emptied.
        TiffBytes u(false);
        u.Header(0);
        u.SetIFD0(u.Directory({u.Long(256, {1}), u.Long(34675, {1, 2})}));
        ASSERT_EQ(ReadBytes(&m, u.Data()), 0);
        EXPECT_EQ(m.GetIPTCRecord(), nullptr);
        EXPECT_EQ(m.GetICCProfile(), nullptr);
    }
}

TEST(TiffExifRead, JpegWithExifIccAndIptc) {
    TiffBytes t(false);
    t.Header(8);
    t.Directory({t.Long(256, {640}), TiffBytes::Ascii(271, "Cam")});
    const Bytes& tiff = t.Data();

    auto segment = [](uint8_t code, const Bytes& payload) {
        const size_t l = payload.size() + 2;
        Bytes b{0xFF, code, uint8_t(l >> 8), uint8_t(l)};
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    };
    auto sig = [](const char* s, size_t n, const Bytes& rest) {
        Bytes b(s, s + n);
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    Bytes exif = sig("Exif\0\0", 6, tiff);
    Bytes resource = sig("8BIM\x04\x04\0\0\0\0\0\x08", 12, {0x1C, 2, 5, 0, 3, 'a', 'b', 'c'});
    Bytes jpeg = {0xFF, 0xD8};
    for (const Bytes& s :
         {segment(0xE1, exif), segment(0xE1, sig("Exif\0\0", 6, {'I', 'I'})),
          segment(0xE2, sig("ICC_PROFILE\0\x02\x02", 14, {'B'})),
          segment(0xE2, sig("ICC_PROFILE\0\x01\x02", 14, {'A'})),
          segment(0xED, sig("Photoshop 3.0\0", 14, resource)),
          segment(0xC0, {8, 0x0B, 0xB8, 0x0F, 0xA0, 3, 1, 0x11, 0}),
          segment(0xDA, {1, 1, 0, 0, 63, 0})})
        jpeg.insert(jpeg.end(), s.begin(), s.end());

    Probe m;
    ASSERT_EQ(ReadBytes(&m, jpeg), 0);
    EXPECT_EQ(m.IsTIFF(), 0);
    EXPECT_EQ(m.m_nJpegSOIOffset, 0);
    EXPECT_EQ(m.m_nExifApp1Offset, 2);
    EXPECT_EQ(m.m_nExifApp1Size, int32_t(exif.size() + 4));
    EXPECT_EQ(m.GetTiffHeaderOffset(), 2u + 4u + 6u);
    EXPECT_EQ(m.GetFileKind(), QelZPathSpecTypeDefine::_FILEKIND_ID(101));
    EXPECT_EQ(m.m_nJpegImageWidth, 4000);
    EXPECT_EQ(m.m_nJpegImageLength, 3000);
    EXPECT_EQ(Value(m.GetConstIFDPtr(nullptr, 0), 256), 640);
    ASSERT_TRUE(m.GetICCProfile());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.GetICCProfile()->GetData()), 2), "AB");
    std::unique_ptr<QelZIptcRecord> rec(m.GetIPTCRecord());
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->GetIPTCCount(), 1);

    // A JPEG file without Exif leaves the directory sets alone.
    Bytes plain = {0xFF, 0xD8};
    const Bytes sos = segment(0xDA, {1, 1, 0, 0, 63, 0});
    plain.insert(plain.end(), sos.begin(), sos.end());
    ASSERT_EQ(ReadBytes(&m, plain), 0);
    EXPECT_EQ(m.GetIFDCount(), 1);
    EXPECT_EQ(m.m_nExifApp1Offset, -1);

    // Cut before the scan: the stream's failure, even with the Exif segment complete.
    Bytes cut(jpeg.begin(), jpeg.end() - long(sos.size()));
    Probe n;
    EXPECT_NE(ReadBytes(&n, cut), 0);
}

TEST(TiffExifRead, Read4IFDCheckAndValidity) {
    TiffBytes t(true);
    t.Header(0);
    t.SetIFD0(t.Directory({t.Long(256, {9}), t.Long(34665, {0})}));
    Bytes noMark = t.Data();
    noMark[0] = noMark[1] = 0;
    Probe m;
    {
        QelZStorageMemBrowse s(noMark.data(), uint32_t(noMark.size()));
        EXPECT_EQ(m.Read4IFDCheck(&s, _QELZBOOL(-1), 0), -1);
    }
    {
        QelZStorageMemBrowse s(noMark.data(), uint32_t(noMark.size()));
        ASSERT_EQ(m.Read4IFDCheck(&s, _QELZBOOL(1), 0), 0);
        EXPECT_EQ(Value(m.GetConstIFDPtr(nullptr, 0), 256), 9);
    }

    // A baseline RGB file of 8 bits is valid; its length is rounded up to even.
    auto baseline = [](uint16_t bits, uint32_t extra) {
        TiffBytes b(false);
        b.Header(0);
        const uint32_t data = b.Blob(Bytes(2 * 3 * 1 + extra, 1));
        b.SetIFD0(b.Directory({b.Long(256, {2}), b.Long(257, {1}), b.Short(258, {bits, bits, bits}),
                               b.Short(259, {1}), b.Short(262, {2}), b.Long(273, {data}),
                               b.Short(277, {3}), b.Long(278, {1}), b.Long(279, {6 + extra}),
                               b.Rational(282, {{72, 1}}), b.Rational(283, {{72, 1}}),
                               b.Short(296, {2})}));
        return b.Data();
    };
    Probe v;
    const Bytes good = baseline(8, 0);
    QelZStorageMemBrowse s(good.data(), uint32_t(good.size()));
    int32_t length = 0;
    ASSERT_EQ(v.IsValidTIFF(&s, &length), 0);
    int32_t end = 0;
    ASSERT_EQ(v.GetValidDataLangth(&end), 0);
    EXPECT_EQ(length, end + (end & 1));
    const Bytes deep = baseline(12, 0);
    QelZStorageMemBrowse s12(deep.data(), uint32_t(deep.size()));
    EXPECT_EQ(v.IsValidTIFF(&s12, &length), -1);
}
