// The Brevanite RAW reader on synthetic files: quick and full checks, the note header rules,
// the Make check and ISO copy of Read, the raw tags, the per-camera rectangles and sensor sizes
// (camera ids from an installed table of invented model texts), defects, correction records,
// the packed-data byte map, a note written back in the other byte order and every cut of a
// file. The header rule is also checked on every real note that begins "LEICA".
#include "qelz/makernote/QelZTiffExifBrevanite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelz/exif/PeerTools.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/MamiyaBrevaniteFiles.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/rawcodec/QelZPixelDefects.h"
#include "support/TestSupport.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;
using exif_test::ToBytes;
using Brevanite = QelZTiffExifBrevanite;

// Invented model texts "BRV-<id>" for every id of the table (14 is unused).
class CameraTable {
public:
    CameraTable() {
        for (int32_t id = 0; id <= 24; ++id) {
            if (id == 14) continue;
            m_Texts.push_back("BRV-" + std::to_string(id));
        }
        size_t i = 0;
        for (int32_t id = 0; id <= 24; ++id) {
            if (id == 14) continue;
            m_Rows.push_back({m_Texts[i++].c_str(), id});
        }
        m_Table = {m_Rows.data(), int32_t(m_Rows.size())};
        m_Previous = Brevanite::SetCameraTable(&m_Table);
    }
    ~CameraTable() { Brevanite::SetCameraTable(m_Previous); }

private:
    std::vector<std::string> m_Texts;
    std::vector<Brevanite::_CAMERA_TABLE_ENTRY> m_Rows;
    Brevanite::_CAMERA_TABLE m_Table{};
    const Brevanite::_CAMERA_TABLE* m_Previous = nullptr;
};

int16_t ReadRaw(Brevanite* r, const BrevaniteSpec& spec) {
    Bytes file = MakeBrevanite(spec);
    MemoryStream s(file);
    return r->Read(&s);
}

Bytes Header(const std::string& text, size_t total, uint8_t fill = 0) {
    Bytes b(text.begin(), text.end());
    b.resize(total, fill);
    return b;
}

TEST(QelZTiffExifBrevanite, QuickCheckNeedsTheMagic55) {
    Bytes plain = MakeBrevanite();
    plain[2] = 42;
    Bytes big = MakeBrevanite();
    big[0] = big[1] = 'M';
    Bytes farDirectory = MakeBrevanite();
    farDirectory[4] = 16;
    const struct {
        const char* name;
        Bytes file;
        size_t n;
        int16_t status;
    } cases[] = {
        {"synthetic file", MakeBrevanite(), 8, 0},
        {"plain little-endian TIFF", plain, 8, -1},
        {"MM with 0x55", big, 8, -1},
        {"first directory at 16", farDirectory, 8, -1},
        {"seven bytes", MakeBrevanite(), 7, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Brevanite::PreCheckRAW(HeadOf(c.file, c.n)), c.status);
    }
}

TEST(QelZTiffExifBrevanite, NoteHeaderJudgement) {
    const struct {
        const char* name;
        Bytes note;
        int32_t judged;
    } cases[] = {
        {"Brevanite, zero", Header("Brevanite", 12), 12},
        {"LEICA, then 0xEE", Header("LEICA", 12, 0xEE), -1},
        {"LEICA, zero byte, then anything", [] { Bytes b = Header("LEICA", 20, 0x37); b[5] = 0; return b; }(), 12},
        {"LEICA, blank", Header("LEICA ", 12), -1},
        {"11 bytes", Header("Brevanite", 11), -1},
        {"11 bytes LEICA", Header("LEICA", 11), -1},
        {"lower case", Header("leica", 12), -1},
        {"Brevanite without its zero", Header("BrevaniteX", 12), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Brevanite r;
        EXPECT_EQ(r.JudgeMakerNoteHeader(c.note.data(), int32_t(c.note.size())), c.judged);
    }
    Brevanite r;
    Bytes made(12, 0xAA);
    EXPECT_EQ(r.GetMakerNoteHeaderBytes(), 12);
    EXPECT_EQ(r.MakeMakerNoteHeader(made.data()), 0);
    EXPECT_EQ(made, Header("Brevanite", 12));
}

TEST(QelZTiffExifBrevanite, ReadChecksTheMakeOnlyWithoutANote) {
    const struct {
        const char* name;
        Bytes note;
        std::string make;
        int16_t status;
    } cases[] = {
        {"note and Make", Header("Brevanite", 12), "Brevanite", 0},
        {"LEICA note, other Make", [] { Bytes b = Header("LEICA", 12); return b; }(), "Someone", 0},
        {"no note, Make Brevanite", {}, "Brevanite", 0},
        {"no note, Make LEICA", {}, "LEICA", 0},
        {"no note, Make in other case", {}, "Leica", -1},
        {"no note, other Make", {}, "Someone", -1},
        {"unknown note, Make Brevanite", Header("OTHERNOTE", 12), "Brevanite", 0},
        {"unknown note, other Make", Header("OTHERNOTE", 12), "Someone", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrevaniteSpec spec;
        spec.noteHeader = c.note;
        spec.make = c.make;
        Brevanite r;
        EXPECT_EQ(ReadRaw(&r, spec), c.status);
        EXPECT_EQ(r.GetObjectType(), 110);
    }
    // Without Make and note.
    BrevaniteSpec spec;
    spec.noteHeader = {};
    spec.drop = {271};
    Brevanite r;
    EXPECT_EQ(ReadRaw(&r, spec), -1);
}

TEST(QelZTiffExifBrevanite, ReadCopiesAPositiveIsoSpeed) {
    TiffBytes t(false);
    const struct {
        const char* name;
        std::vector<Entry> ifd0;
        std::set<uint16_t> drop;
        std::vector<Entry> exif;
        int32_t iso;  // -1: no tag
    } cases[] = {
        {"ISOSpeed 200", {}, {}, {}, 200},
        {"replacing a value", {}, {}, {t.Short(34855, {50})}, 200},
        {"ISOSpeed 0", {t.Short(23, {0})}, {}, {}, -1},
        {"no ISOSpeed", {}, {23}, {}, -1},
        {"ISOSpeed 0 keeps a value", {t.Short(23, {0})}, {}, {t.Short(34855, {50})}, 50},
        {"two values", {t.Short(23, {100, 200})}, {}, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrevaniteSpec spec;
        spec.ifd0 = c.ifd0;
        spec.drop = c.drop;
        spec.exif = c.exif;
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, spec), 0);
        int32_t v = -1;
        if (r.SearchExifSingleValue(&v, 0, 34855) != 0) v = -1;
        EXPECT_EQ(v, c.iso);
    }
}

TEST(QelZTiffExifBrevanite, RawTags) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        BrevaniteSpec spec;
        spec.big = big;
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, spec), 0);
        EXPECT_EQ(r.GetMakerNoteTagCount(), 3);
        EXPECT_EQ(r.GetRawImageWidth(), 56);
        EXPECT_EQ(r.GetRawImageHeight(), 4);
        EXPECT_EQ(r.GetRawAnalogGain(), 200);
        EXPECT_STREQ(static_cast<const char*>(r.GetVersion()), "0100");
        double red = 0, blue = 0;
        ASSERT_EQ(r.GetWhiteBalance(&red, &blue), 0);
        EXPECT_EQ(red, 2.0);
        EXPECT_EQ(blue, 1.5);
        QelZBuffer<uint16_t> ob;
        ASSERT_EQ(r.GetOpticalBlack(&ob, nullptr), 0);
        ASSERT_EQ(ob.GetCount(), 4);
        EXPECT_EQ(ob[0], 17);
        EXPECT_EQ(ob[1], 16);
        EXPECT_EQ(ob[2], 16);
        EXPECT_EQ(ob[3], 15);
        EXPECT_EQ(r.GetPackedDetail(), 1);
        EXPECT_EQ(r.GetRawImageSize(), 56 * 4 * 2);
        EXPECT_GT(r.GetRawImageOffset(), 0);
        EXPECT_EQ(r.GetColorSpace4Develop(), 1);
        // The preview's bytes are not loaded; its offset is where the JPEG starts.
        const int32_t jpegAt = r.GetScreennailJpegOffset();
        Bytes file = MakeBrevanite(spec);
        const Bytes jpeg = TiffBytes::SmallJpeg();
        ASSERT_GT(jpegAt, 0);
        ASSERT_LE(size_t(jpegAt) + jpeg.size(), file.size());
        EXPECT_EQ(Bytes(file.begin() + jpegAt, file.begin() + jpegAt + jpeg.size()), jpeg);
        QelZTiffExifTag preview;
        ASSERT_EQ(r.SearchTag(&preview, 0, 46), 0);
        EXPECT_EQ(preview.GetValueBytes(), 0);
        int32_t length = -1;
        MemoryStream s(file);
        Brevanite fresh;
        EXPECT_EQ(fresh.IsValidRAW(&s, &length), 0);
        EXPECT_EQ(length, int32_t(file.size()));
    }
    // Missing tags.
    BrevaniteSpec spec;
    spec.drop = {1, 2, 17, 29, 46};
    Brevanite r;
    ASSERT_EQ(ReadRaw(&r, spec), 0);
    EXPECT_EQ(r.GetRawImageWidth(), -1);
    EXPECT_STREQ(static_cast<const char*>(r.GetVersion()), "");
    double red = 7, blue = 7;
    EXPECT_NE(r.GetWhiteBalance(&red, &blue), 0);
    EXPECT_EQ(red, 7);
    EXPECT_EQ(blue, 7);
    QelZBuffer<uint16_t> ob;
    EXPECT_EQ(r.GetOpticalBlack(&ob, nullptr), -1);
    EXPECT_EQ(ob.GetCount(), 0);
    EXPECT_EQ(r.GetScreennailJpegOffset(), -1);
}

TEST(QelZTiffExifBrevanite, FullCheckFailures) {
    TiffBytes t(false);
    const struct {
        const char* name;
        std::string make;
        std::vector<Entry> ifd0;
        std::set<uint16_t> drop;
    } cases[] = {
        {"other Make", "Someone", {}, {}},
        {"zero raw offset", "Brevanite", {t.Long(45, {4}), t.Long(280, {0})}, {}},
        {"no stored area", "Brevanite", {}, {7}},
        {"unequal strip tables", "Brevanite", {t.Long(279, {10, 20})}, {}},
        {"strip beyond the file", "Brevanite", {t.Long(279, {1000000})}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrevaniteSpec spec;
        spec.make = c.make;
        spec.ifd0 = c.ifd0;
        spec.drop = c.drop;
        Bytes file = MakeBrevanite(spec);
        int32_t length = -1;
        EXPECT_NE(FullCheck<Brevanite>(file, &Brevanite::IsValidRAW, &length), 0);
        EXPECT_EQ(length, -1);
    }
}

TEST(QelZTiffExifBrevanite, ColorAddressFromBayerPattern) {
    TiffBytes t(false);
    const struct {
        std::vector<Entry> with;
        int16_t status;
        int32_t address;
    } cases[] = {
        {{t.Short(9, {0})}, -1, 99}, {{t.Short(9, {1})}, 0, 0},  {{t.Short(9, {4})}, 0, 3},
        {{t.Short(9, {5})}, -1, 99}, {{t.Short(9, {2, 2})}, -1, 99}, {{t.Long(9, {2})}, -1, 99},
    };
    for (const auto& c : cases) {
        BrevaniteSpec spec;
        spec.ifd0 = c.with;
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, spec), 0);
        QelZMV2TypeDefine::_COLORADDRESS a = 99;
        EXPECT_EQ(r.GetColorAddress(&a), c.status);
        EXPECT_EQ(a, c.address);
    }
    BrevaniteSpec spec;
    spec.drop = {9};
    Brevanite r;
    ASSERT_EQ(ReadRaw(&r, spec), 0);
    QelZMV2TypeDefine::_COLORADDRESS a = 99;
    EXPECT_NE(r.GetColorAddress(&a), 0);
    EXPECT_EQ(a, 99);
}

TEST(QelZTiffExifBrevanite, PackedDataOffsetAndMap) {
    EXPECT_EQ(Brevanite::PackedRawBytes(4000, 3000), 13729792);
    EXPECT_EQ(Brevanite::PackedRawBytes(14, 1), 16384);
    EXPECT_EQ(Brevanite::PackedRawBytes(0, 10), 0);
    TiffBytes t(false);
    const struct {
        const char* name;
        std::vector<Entry> with;
        int32_t offset;  // -1: the strip's
    } cases[] = {
        {"packing 4, LONG", {t.Short(45, {4}), t.Long(280, {70000})}, 70000},
        {"packing 4, SHORT", {t.Short(45, {4}), t.Short(280, {60000})}, 60000},
        {"packing 4, two offsets", {t.Short(45, {4}), t.Long(280, {1, 2})}, 0},
        {"packing 4, no tag 280", {t.Short(45, {4})}, 0},
        {"packing 2", {t.Short(45, {2}), t.Long(280, {70000})}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrevaniteSpec spec;
        spec.ifd0 = c.with;
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, spec), 0);
        QelZBuffer<uint32_t> strips;
        ASSERT_EQ(r.GetStripOffsets(&strips, 0), 0);
        EXPECT_EQ(r.GetRawImageOffset(), c.offset < 0 ? int32_t(strips[0]) : c.offset);
    }
    // The map of a packed file: the strip's range gives way to the packed range.
    BrevaniteSpec spec;
    spec.width = 4000;
    spec.height = 3;
    spec.ifd0 = {t.Short(45, {4}), t.Long(280, {4096})};
    Brevanite r;
    ASSERT_EQ(ReadRaw(&r, spec), 0);
    QelZBuffer<uint32_t> strips, counts;
    ASSERT_EQ(r.GetStripOffsets(&strips, 0), 0);
    ASSERT_EQ(r.GetStripByteCounts(&counts, 0), 0);
    QelZMapAnalize map;
    ASSERT_EQ(r.MakeDumpMapping(&map), 0);
    bool packed = false;
    for (int32_t i = 0; i < map.GetNum(); ++i) {
        const QelZMapAnalizeElement* e = map.Get(i);
        EXPECT_FALSE(e->GetOffset() == int32_t(strips[0]) && e->GetLength() == int32_t(counts[0]));
        if (e->GetOffset() == 4096) {
            packed = true;
            EXPECT_EQ(e->GetLength(), 16384);
            EXPECT_STREQ(static_cast<const char*>(e->GetLabel()), "IFD0 Image Strip=1/1\n");
        }
    }
    EXPECT_TRUE(packed);
}

// --- Camera ids --------------------------------------------------------------------------------

struct Area {
    int32_t l, t, r, b;
};

BrevaniteSpec WithCamera(int32_t id, uint16_t height, Area stored, bool withStored = true) {
    TiffBytes t(false);
    BrevaniteSpec spec;
    spec.model = "BRV-" + std::to_string(id);
    spec.height = 2;
    spec.ifd0 = {t.Short(3, {height}), t.Short(5, {uint16_t(stored.l)}), t.Short(4, {uint16_t(stored.t)}),
                 t.Short(7, {uint16_t(stored.r)}), t.Short(6, {uint16_t(stored.b)})};
    if (!withStored) spec.drop = {4, 5, 6, 7};
    return spec;
}

void ExpectRect(const QelZRect& r, Area a) {
    EXPECT_EQ(r.left, a.l);
    EXPECT_EQ(r.top, a.t);
    EXPECT_EQ(r.right, a.r);
    EXPECT_EQ(r.bottom, a.b);
}

TEST(QelZTiffExifBrevanite, CameraIdComesFromTheInstalledTable) {
    Brevanite plain;
    ASSERT_EQ(ReadRaw(&plain, WithCamera(6, 100, {1, 2, 3, 4})), 0);
    EXPECT_EQ(plain.GetCameraID(), -2) << "the built-in table names no camera";
    CameraTable table;
    for (int32_t id : {0, 13, 15, 24}) {
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, WithCamera(id, 100, {1, 2, 3, 4})), 0);
        EXPECT_EQ(r.GetCameraID(), id);
        Brevanite copy(r);
        EXPECT_EQ(copy.GetCameraID(), id);
    }
    for (const char* model : {"BRV-14", "BRV-1 ", "brv-1"}) {
        BrevaniteSpec spec;
        spec.model = model;
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, spec), 0);
        EXPECT_EQ(r.GetCameraID(), -2) << model;
    }
    // The id is kept once determined.
    Brevanite cached;
    ASSERT_EQ(ReadRaw(&cached, WithCamera(3, 100, {1, 2, 3, 4})), 0);
    EXPECT_EQ(cached.GetCameraID(), 3);
    ASSERT_EQ(ReadRaw(&cached, WithCamera(5, 100, {1, 2, 3, 4})), 0);
    EXPECT_EQ(cached.GetCameraID(), 3);
}

TEST(QelZTiffExifBrevanite, ValidRectangleByCamera) {
    CameraTable table;
    const Area stored = {10, 6, 3658, 2754};
    const struct {
        const char* name;
        int32_t id;
        uint16_t height;
        Area stored;
        bool withStored;
        int16_t status;
        Area rect;
    } cases[] = {
        {"id 0 with stored area", 0, 100, stored, true, 0, stored},
        {"id 0 without", 0, 100, stored, false, -1, {2, 4, 2562, 1924}},
        {"id 1 ignores tags 4-7", 1, 100, stored, false, 0, {10, 2, 3850, 2162}},
        {"id 3", 3, 100, stored, true, 0, {10, 2, 3850, 2162}},
        {"id 2 height 2186", 2, 2186, stored, true, 0, {10, 2, 3274, 2178}},
        {"id 2 height 2458", 2, 2458, stored, true, 0, {10, 2, 3274, 2450}},
        {"id 2 height 1846", 2, 1846, stored, false, 0, {10, 2, 3274, 1838}},
        {"id 2 height 2000", 2, 2000, stored, true, 0, stored},
        {"id 2 height 2000 without", 2, 2000, stored, false, -1, {0, 0, 0, 0}},
        {"id 11 height 2187", 11, 2187, stored, true, 0, {16, 3, 3280, 2179}},
        {"id 11 height 2463", 11, 2463, stored, true, 0, {16, 7, 3280, 2455}},
        {"id 11 height 1851", 11, 1851, stored, true, 0, {16, 2, 3280, 1842}},
        {"id 11 other height", 11, 1000, stored, true, 0, stored},
        {"id 12 unchanged", 12, 100, stored, true, 0, stored},
        {"id 15", 15, 100, stored, true, 0, {9, 3, 3657, 2751}},
        {"id 23", 23, 100, stored, true, 0, {9, 3, 3657, 2751}},
        {"id 6, width 3168", 6, 100, {12, 0, 3180, 10}, true, 0, {4, 0, 3172, 10}},
        {"id 6, width 3568", 6, 100, {12, 0, 3580, 10}, true, 0, {4, 0, 3572, 10}},
        {"id 6, width 3169", 6, 100, {12, 0, 3181, 10}, true, 0, {12, 0, 3181, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, WithCamera(c.id, c.height, c.stored, c.withStored)), 0);
        ASSERT_EQ(r.GetCameraID(), c.id);
        QelZRect rect;
        EXPECT_EQ(r.GetRawValidImageRect(&rect), c.status);
        ExpectRect(rect, c.rect);
    }
    // Ids 2 and 11 without a height tag: the lookup's status.
    BrevaniteSpec spec = WithCamera(2, 2186, stored);
    spec.drop = {3};
    Brevanite r;
    ASSERT_EQ(ReadRaw(&r, spec), 0);
    QelZRect rect;
    EXPECT_NE(r.GetRawValidImageRect(&rect), 0);
}

TEST(QelZTiffExifBrevanite, ActiveRectangleAndSensorSize) {
    CameraTable table;
    const struct {
        int32_t id;
        uint16_t height;
        int16_t status;
        Area rect;
    } active[] = {
        {6, 2391, 0, {3, 0, 4251, 2388}},  {6, 2439, 0, {20, 15, 4265, 2415}}, {6, 2000, -1, {7, 7, 7, 7}},
        {11, 2187, 0, {0, 0, 3298, 2187}}, {11, 2463, 0, {0, 0, 3298, 2463}},  {11, 1851, 0, {0, 0, 3295, 1851}},
        {2, 2391, 1, {7, 7, 7, 7}},        {12, 2187, 1, {7, 7, 7, 7}},
    };
    for (const auto& c : active) {
        SCOPED_TRACE(std::to_string(c.id) + " / " + std::to_string(c.height));
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, WithCamera(c.id, c.height, {1, 1, 2, 2})), 0);
        QelZRect rect(7, 7, 7, 7);
        EXPECT_EQ(r.GetActiveRect(&rect), c.status);
        ExpectRect(rect, c.rect);
    }

    const struct {
        int32_t id;
        Area stored;
        int16_t status;
        double w, h;
    } sizes[] = {
        // Ids 15 to 23 move the stored area up by 3 and left by 1: the size is unchanged.
        {15, {0, 0, 100, 3201}, 0, 7.43, 5.58},   {18, {0, 0, 100, 3200}, 0, 7.43, 4.953},
        {15, {0, 0, 100, 2800}, 0, 7.43, 4.179},  {16, {0, 0, 100, 2700}, 0, 6.32, 4.213},
        {16, {0, 0, 100, 2701}, 0, 6.32, 4.64},   {16, {0, 0, 100, 2400}, 0, 6.32, 2.994},
        {17, {0, 0, 3901, 10}, 0, 8.1, 4.556},    {17, {0, 0, 3900, 10}, 0, 7.721, 5.14},
        {17, {0, 0, 3700, 10}, 0, 7.427, 5.57},   {22, {0, 0, 10, 2673}, 0, 6.16, 4.62},
        {23, {0, 0, 10, 2249}, 0, 6.16, 4.11},    {23, {0, 0, 10, 2248}, 0, 6.16, 3.47},
        {12, {0, 0, 10, 5000}, -1, 9, 9},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(std::to_string(c.id) + " / " + std::to_string(c.stored.r) + " x " + std::to_string(c.stored.b));
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, WithCamera(c.id, 100, c.stored)), 0);
        QelZVector2 size;
        size.x = size.y = 9;
        EXPECT_EQ(r.GetSensorSize(&size), c.status);
        EXPECT_EQ(size.x, c.w);
        EXPECT_EQ(size.y, c.h);
    }
    // Without a valid rectangle the area counts as empty.
    Brevanite r;
    ASSERT_EQ(ReadRaw(&r, WithCamera(16, 100, {0, 0, 1, 1}, false)), 0);
    QelZVector2 size;
    EXPECT_EQ(r.GetSensorSize(&size), 0);
    EXPECT_EQ(size.y, 2.994);
}

TEST(QelZTiffExifBrevanite, DefectList) {
    for (const bool big : {false, true}) {
        TiffBytes t(big);
        auto list = [&](uint16_t count, std::vector<uint16_t> xy) {
            Bytes b = t.U16(count);
            for (uint16_t v : xy) TiffBytes::Append(b, t.U16(v));
            return TiffBytes::Undefined(31, b);
        };
        const struct {
            const char* name;
            std::vector<Entry> with;
            std::set<uint16_t> drop;
            int16_t status;
            int32_t points;
        } cases[] = {
            {"three points", {list(3, {1, 1, 5, 2, 55, 3})}, {}, 0, 3},
            {"count 4 in 14 bytes", {list(4, {1, 1, 5, 2, 55, 3})}, {}, 0, 0},
            {"count 0", {list(0, {})}, {}, 0, 0},
            {"point outside the raw", {list(2, {1, 1, 57, 1})}, {}, 0, 1},
            {"no width", {list(1, {1, 1})}, {2}, 0, 0},
            {"not UNDEFINED", {t.Short(31, {1, 1, 1})}, {}, -1, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(big ? "MM " : "II ") + c.name);
            BrevaniteSpec spec;
            spec.big = big;
            spec.ifd0 = c.with;
            spec.drop = c.drop;
            Brevanite r;
            ASSERT_EQ(ReadRaw(&r, spec), 0);
            QelZPixelDefects d;
            EXPECT_EQ(r.GetPixelDefects(&d), c.status);
            EXPECT_EQ(d.GetCount(), c.points);
            if (c.points == 3) {
                EXPECT_TRUE(d.IsDefectPixel(55, 3));
                EXPECT_EQ(d.GetMaxColumn(), 56);
                EXPECT_EQ(d.GetMaxRow(), 4);
            }
        }
    }
    Brevanite r;
    BrevaniteSpec spec;
    ASSERT_EQ(ReadRaw(&r, spec), 0);
    QelZPixelDefects d;
    EXPECT_NE(r.GetPixelDefects(&d), 0) << "no tag 31";
}

TEST(QelZTiffExifBrevanite, CorrectionRecordsFromTheirScrambledOffsets) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffBytes t(big);
        // Word at byte offset o holds 1000 + o; bytes 14 and 29 are the enable bytes.
        auto record = [&](size_t n, size_t enableAt) {
            Bytes b;
            for (size_t o = 0; o < n; o += 2) TiffBytes::Append(b, t.U16(uint16_t(1000 + o)));
            b[enableAt] = 1;
            return b;
        };
        BrevaniteSpec spec;
        spec.big = big;
        spec.ifd0 = {TiffBytes::Undefined(281, record(32, 14)), TiffBytes::Undefined(283, record(64, 29))};
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, spec), 0);
        Brevanite::_CORRECTION_INFO c{};
        ASSERT_EQ(r.GetCorrectionInfo(&c), 0);
        const uint16_t cw[] = {c.f1, c.f2, c.f3, c.f4, c.f5, c.f7, c.f8, c.f9, c.f10};
        const int co[] = {24, 10, 16, 8, 22, 2, 28, 0, 30};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(cw[i], 1000 + co[i]) << i;
        EXPECT_EQ(c.enable, 1);
        Brevanite::_ABERRATION_INFO a{};
        ASSERT_EQ(r.GetAbberationInfo(&a), 0);
        const uint16_t aw[] = {a.f1, a.f2, a.f3, a.f4, a.f5, a.f6, a.f7, a.f8,
                               a.f9, a.f10, a.f11, a.f12, a.f14, a.f15, a.f16, a.f17};
        const int ao[] = {34, 32, 8, 22, 24, 46, 16, 52, 54, 20, 40, 58, 2, 60, 0, 62};
        for (int i = 0; i < 16; ++i) EXPECT_EQ(aw[i], 1000 + ao[i]) << i;
        EXPECT_EQ(a.enable, 1);
    }
    TiffBytes t(false);
    for (const size_t n : {size_t(31), size_t(33)}) {
        BrevaniteSpec spec;
        spec.ifd0 = {TiffBytes::Undefined(281, Bytes(n, 1)), TiffBytes::Undefined(283, Bytes(n + 32, 1))};
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, spec), 0);
        Brevanite::_CORRECTION_INFO c{};
        c.f1 = 77;
        EXPECT_EQ(r.GetCorrectionInfo(&c), -1);
        EXPECT_EQ(c.f1, 77);
        Brevanite::_ABERRATION_INFO a{};
        EXPECT_EQ(r.GetAbberationInfo(&a), -1);
    }
    Brevanite r;
    ASSERT_EQ(ReadRaw(&r, BrevaniteSpec()), 0);
    Brevanite::_CORRECTION_INFO c{};
    EXPECT_NE(r.GetCorrectionInfo(&c), 0);
}

TEST(QelZTiffExifBrevanite, NoteWrittenInTheOtherByteOrderReadsBack) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM to II" : "II to MM");
        BrevaniteSpec spec;
        spec.big = big;
        spec.drop = {46};  // a tag whose bytes are not loaded cannot be written back
        Brevanite r;
        ASSERT_EQ(ReadRaw(&r, spec), 0);
        ASSERT_EQ(r.SetIndeanBig(big ? 0 : 1), 0);
        QelZStorageMemoryWrite ms;
        ASSERT_EQ(r.Write(&ms), 0);
        Bytes out(size_t(ms.GetLength()));
        QelZStorageTools::SeekStorage(&ms, 0, QelZStorage::FROM_BEGIN);
        QelZStorageTools::ReadStorage(&ms, out.data(), int32_t(out.size()));
        ASSERT_EQ(out[0], big ? 'I' : 'M');
        Brevanite back;
        MemoryStream s(out);
        ASSERT_EQ(back.Read(&s), 0);
        ASSERT_EQ(back.GetMakerNoteTagCount(), r.GetMakerNoteTagCount());
        for (int32_t i = 0; i < r.GetMakerNoteTagCount(); ++i) {
            QelZTiffExifTag x, y;
            r.GetMakerNoteTag(&x, i);
            back.GetMakerNoteTag(&y, i);
            EXPECT_EQ(x.m_nTagID, y.m_nTagID);
            EXPECT_EQ(x.m_nCount, y.m_nCount);
            int32_t a = 0, b = 0;
            x.GetSingleValue(&a, 0);
            y.GetSingleValue(&b, 0);
            EXPECT_EQ(a, b);
        }
        QelZTiffExifTag text;
        ASSERT_EQ(back.SearchMakerNoteTag(&text, 2), 0);
        EXPECT_EQ(ToBytes(text), (Bytes{'1', '.', '0', '2', 0}));
        EXPECT_EQ(back.GetRawImageWidth(), 56);
    }
}

TEST(QelZTiffExifBrevanite, EveryCutOfAFileReads) {
    CameraTable table;
    TiffBytes t(false);
    BrevaniteSpec spec;
    spec.model = "BRV-6";
    Bytes defects = t.U16(1);
    TiffBytes::Append(defects, t.U16(1));
    TiffBytes::Append(defects, t.U16(1));
    spec.ifd0 = {t.Short(45, {4}), t.Long(280, {64}), TiffBytes::Undefined(31, defects),
                 TiffBytes::Undefined(281, Bytes(32, 1)), TiffBytes::Undefined(283, Bytes(64, 2))};
    const Bytes whole = MakeBrevanite(spec);
    for (size_t n = 0; n <= whole.size(); ++n) {
        Bytes cut(whole.begin(), whole.begin() + n);
        MemoryStream s(cut);
        Brevanite r;
        int32_t length = 0;
        const int16_t st = r.IsValidRAW(&s, &length);
        if (st == 0) {
            EXPECT_LE(size_t(length), n);
        }
        QelZRect rect;
        QelZVector2 size;
        QelZPixelDefects d;
        Brevanite::_CORRECTION_INFO c;
        Brevanite::_ABERRATION_INFO a;
        QelZMapAnalize map;
        r.GetRawValidImageRect(&rect);
        r.GetActiveRect(&rect);
        r.GetSensorSize(&size);
        r.GetPixelDefects(&d);
        r.GetCorrectionInfo(&c);
        r.GetAbberationInfo(&a);
        r.MakeDumpMapping(&map);
        r.SetMakerNoteTagDumpStringTbl(nullptr);
        r.Dump([](const char*, void*) {}, nullptr);
    }
}

// --- Real notes ----------------------------------------------------------------------------------

bool JpegOrTiff(const std::string& head) {
    return head.compare(0, 2, "\xFF\xD8") == 0 || head.compare(0, 4, std::string("II*\0", 4)) == 0 ||
           head.compare(0, 4, std::string("MM\0*", 4)) == 0;
}

TEST(QelZTiffExifBrevanite, RealLeicaNotesAreJudgedByTheHeaderRule) {
    MORVELIN_REQUIRE_SAMPLES();
    int leicaNotes = 0;
    for (const std::string& path : morvelin_peer::SampleFilesByContent(4, JpegOrTiff)) {
        SCOPED_TRACE(path);
        const std::string text = morvelin_test::ReadWholeFile(path);
        Bytes image(text.begin(), text.end());
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        MemoryStream s(image);
        if (plain.Read(&s) != 0) continue;
        QelZBuffer<uint8_t> note;
        int32_t valueOffset = 0;
        if (plain.GetExifMakerNote(&note, &valueOffset) != 0 || note.GetCount() < 5) continue;
        if (std::memcmp(note.GetData(), "LEICA", 5) != 0) continue;
        ++leicaNotes;
        const int32_t expected = note.GetCount() >= 12 && note[5] == 0 ? 12 : -1;
        Brevanite judge;
        EXPECT_EQ(judge.JudgeMakerNoteHeader(note.GetData(), note.GetCount()), expected);
        // Attaching the reader ends with a status or a note; never a crash.
        Brevanite r;
        const int16_t st = QelZTiffExifWithMakerNote::PrepareMakerNoteReader(
            &r, &s, note.GetData(), note.GetCount(), plain.GetTiffHeaderOffset(), valueOffset);
        if (st != 0) {
            EXPECT_EQ(r.GetMakerNoteTagCount(), 0);
        }
        QelZRect rect;
        r.GetRawValidImageRect(&rect);
        r.GetCameraID();
    }
    RecordProperty("leica_notes", leicaNotes);
}

}  // namespace
