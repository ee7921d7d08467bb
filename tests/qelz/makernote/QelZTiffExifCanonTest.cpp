// The Canon reader over small CR2, CRW and note files built for each rule: value conversions,
// the white-balance index map, the CIFF conversion (exposure codes, the camera's clock date in
// any time zone), the CR2 full check, the EOS 20Da rename, the colour-data bounds, the record
// counts and the highlight-priority position.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/makernote/MakerNoteFiles.h"
#include "qelz/makernote/QelZTiffExifCanon.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/rawcodec/CiffTestSupport.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;

// --- Builders ------------------------------------------------------------------------------

struct Cr2Spec {
    std::string make = "Canon";
    std::string model = "Canon EOS 20D";
    uint32_t cameraId = 0x80000175;
    bool cameraInfo = true;
    bool colourData = true;
    std::vector<uint16_t> colour = std::vector<uint16_t>(200, 1);
    uint32_t stripBytes = 64;
    bool stripEndMarker = true;
    bool stripInFile = true;
    std::vector<Entry> extraNote;
    std::vector<Entry> extraIfd3;
};

// Header "II*\0", IFD 0 at 16 with "CR" at 8, IFD 0 -> Exif (with the note), IFD 1, IFD 2 and
// IFD 3 with one lossless-JPEG strip.
Bytes MakeCr2(const Cr2Spec& s = Cr2Spec()) {
    TiffBytes t(false);
    t.Header(16);
    t.PadTo(16);
    t.Data()[8] = 'C';
    t.Data()[9] = 'R';
    const uint32_t d0 = t.Directory(
        Sorted({TiffBytes::Ascii(271, s.make), TiffBytes::Ascii(272, s.model), t.Long(34665, {0})}));
    std::vector<Entry> note = s.extraNote;
    if (s.cameraInfo) note.push_back(t.Long(0x10, {s.cameraId}));
    if (s.colourData) note.push_back(t.Short(0x4001, s.colour));
    const Entry noteEntry = t.PlaceNote([&](uint32_t at) { return TiffBytes::MakerNote({}, false, Sorted(note), at); });
    const uint32_t exif = t.Directory({noteEntry});
    t.PatchLong(d0, 34665, exif);
    const uint32_t d1 = t.Directory({t.Short(256, {1})});
    t.SetNext(d0, d1);
    const uint32_t d2 = t.Directory({t.Short(256, {1})});
    t.SetNext(d1, d2);
    Bytes strip = Pattern(s.stripBytes, 3);
    if (strip.size() >= 2) strip[0] = 0xFF, strip[1] = 0xD8;
    if (strip.size() >= 4 && s.stripEndMarker) strip[strip.size() - 2] = 0xFF, strip[strip.size() - 1] = 0xD9;
    // The strip ends the file, behind IFD 3.
    std::vector<Entry> ifd3 = s.extraIfd3;
    ifd3.push_back(t.Long(273, {0}));
    ifd3.push_back(t.Long(279, {s.stripBytes}));
    const uint32_t d3 = t.Directory(Sorted(ifd3));
    t.SetNext(d2, d3);
    const uint32_t stripAt = t.Strips({strip})[0];
    t.PatchLong(d3, 273, stripAt);
    Bytes out = t.Data();
    if (!s.stripInFile) out.resize(stripAt + s.stripBytes / 2);
    return out;
}

// A JPEG-like note model: a little-endian TIFF with a Canon note of the given entries.
Bytes MakeNoteTiff(const std::vector<Entry>& note, const std::vector<Entry>& exifExtra = {}) {
    TiffBytes t(false);
    t.Header(8);
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(271, "Canon"), t.Long(34665, {0})}));
    const Entry noteEntry = t.PlaceNote([&](uint32_t at) { return TiffBytes::MakerNote({}, false, Sorted(note), at); });
    std::vector<Entry> exif = exifExtra;
    exif.push_back(noteEntry);
    const uint32_t e = t.Directory(Sorted(exif));
    t.PatchLong(d0, 34665, e);
    return t.Data();
}

int16_t ReadCanon(QelZTiffExifCanon* r, Bytes file) {
    MemoryStream s(file);
    return r->Read(&s);
}

// Exposure information words: element 0 (the size), then the values of index 0 to 31.
std::vector<uint16_t> ExposureWords(std::vector<std::pair<int, uint16_t>> set) {
    std::vector<uint16_t> w(33, 0);
    w[0] = 66;
    w[1 + 4] = 0x8000;
    for (const auto& kv : set) w[1 + kv.first] = kv.second;
    return w;
}

struct CrwSpec {
    std::string make = "Canon";
    std::string model = "Canon EOS D30";
    bool makeModel = true;
    bool exposure = true;
    std::vector<std::pair<int, uint16_t>> exposureValues;
    bool date = true;
    uint32_t seconds = 1000000000;
    std::vector<ciff_test::Rec> extra;
};

Bytes MakeCrw(const CrwSpec& s = CrwSpec()) {
    using ciff_test::Builder;
    Builder b;
    std::vector<ciff_test::Rec> recs = s.extra;
    if (s.makeModel) {
        std::string mm = s.make + std::string(1, '\0') + s.model + std::string(1, '\0');
        recs.push_back(Builder::Text(0x080a, mm));
    }
    if (s.exposure) recs.push_back(Builder::Data(0x102a, b.Words(ExposureWords(s.exposureValues))));
    if (s.date) recs.push_back(Builder::Data(0x180e, b.Longs({s.seconds, 0, 0})));
    recs.push_back(Builder::Data(0x5834, b.Longs({0x80000174, 0})));
    const std::string f = b.File(recs);
    return Bytes(f.begin(), f.end());
}

// --- Conversions and the index map ---------------------------------------------------------

TEST(CanonReader, ConvR32toR72HitsThirdsQuartersAndEighths) {
    const struct {
        int32_t in, out;
    } cases[] = {{0, 0},     {1, 0},     {2, 9},     {6, 9},     {7, 18},     {9, 18},   {10, 24},
                 {13, 24},   {14, 36},   {16, 36},   {18, 36},   {19, 48},    {22, 48},  {23, 54},
                 {25, 54},   {26, 63},   {30, 63},   {31, 72},   {32, 72},    {160, 360}, {-31, -72},
                 {-16, -36}, {-32, -72}, {-35, -81}, {-32768, -73728}};
    for (const auto& c : cases) EXPECT_EQ(QelZTiffExifCanon::ConvR32toR72(c.in), c.out) << c.in;
}

TEST(CanonReader, CnvWBIndexOverEveryModelRow) {
    struct Row {
        std::vector<uint32_t> ids;
        std::vector<int32_t> map;  // empty: the setting itself, for `any` settings up to `limit`
        int32_t limit;             // -1: any setting
    };
    const Row rows[] = {
        {{0x1400000, 0x1380000, 0x1390000}, {0, 1, 2, 9, 4, 3, 6, 7, 8, 9, 10, 0, 0, 0, 7, 0, 0, 8}, 18},
        {{0x1370000}, {}, -1},
        {{0x1100000, 0x1190000, 0x1210000, 0x1290000, 0x1310000}, {0, 1, 7, 4, 5, 6, 1, -1, -1, -1, -1, -1, -1, -1, 3}, 15},
        {{0x1110000, 0x1120000}, {8, 3, 6, 4, 5, 7, 3, -1, -1, -1, -1, -1, -1, -1, 1}, 15},
        {{0x1140000}, {}, 7},
        {{0x1668000}, {}, 8},
        {{0x80000001, 0x80000167}, {}, -1},
        {{0x80000168}, {0, 1, 3, 4, 5, 6, 7, -1, 2, 8}, 10},
        {{0x80000174, 0x80000188}, {0, 3, 5, 6, 7, 9, 27, -1, 4, 8, 24, 25, 26}, 13},
        {{0x80000175, 0x80000189}, {1, 2, 4, 5, 6, 7, 8, -1, 3, 9}, 10},
        {{0x80000213, 0x80000232, 0x80000234, 0x80000236}, {1, 3, 5, 6, 7, 9, 13, -1, 4, 2}, 10},
        {{0x80000169, 0x12345678, 0}, {1, 4, 6, 7, 8, 10, 15, -1, 5, 9}, 10},
    };
    for (const Row& r : rows) {
        for (uint32_t id : r.ids) {
            SCOPED_TRACE(id);
            EXPECT_EQ(QelZTiffExifCanon::CnvWBIndex(-1, id), -1);
            EXPECT_EQ(QelZTiffExifCanon::CnvWBIndex(-32768, id), -1);
            for (int16_t s = 0; s < 40; ++s) {
                int32_t want;
                if (r.map.empty())
                    want = r.limit < 0 || s < r.limit ? s : -1;
                else
                    want = s < r.limit ? r.map[size_t(s)] : -1;
                EXPECT_EQ(QelZTiffExifCanon::CnvWBIndex(s, id), want) << "setting " << s;
            }
            if (r.limit < 0) { EXPECT_EQ(QelZTiffExifCanon::CnvWBIndex(32767, id), 32767); }
        }
    }
}

// --- Quick checks and Read ------------------------------------------------------------------

TEST(CanonReader, QuickChecksAndShortStreams) {
    const Bytes cr2 = MakeCr2();
    EXPECT_EQ(QelZTiffExifCanon::PreCheckCR2(HeadOf(cr2, 10)), 0);
    EXPECT_EQ(QelZTiffExifCanon::PreCheckCR2(HeadOf(cr2, 9)), -1);
    Bytes notCr2 = cr2;
    notCr2[9] = 'X';
    EXPECT_EQ(QelZTiffExifCanon::PreCheckCR2(HeadOf(notCr2, 10)), -1);
    const Bytes crw = MakeCrw();
    EXPECT_EQ(QelZTiffExifCanon::PreCheckCRW(HeadOf(crw, 16)), 0);
    EXPECT_EQ(QelZTiffExifCanon::PreCheckCRW(HeadOf(crw, 15)), -1);

    Bytes raw(512, 0);
    raw[0] = 'M', raw[1] = 'M', raw[2] = 0, raw[3] = '*';
    std::memcpy(raw.data() + 499, "Canon EOS-1D", 12);
    EXPECT_EQ(QelZTiffExifCanon::PreCheckCanonRawTIFF(HeadOf(raw)), 0);
    Bytes late = raw;
    std::memset(late.data() + 499, 0, 12);
    std::memcpy(late.data() + 500, "Canon EOS-1", 11);
    EXPECT_EQ(QelZTiffExifCanon::PreCheckCanonRawTIFF(HeadOf(late)), -1);
    raw[0] = raw[1] = 'I';
    EXPECT_EQ(QelZTiffExifCanon::PreCheckCanonRawTIFF(HeadOf(raw)), -1);

    // Fewer than 16 bytes: -3, whatever they begin with.
    for (const Bytes& f : {cr2, crw}) {
        for (size_t n : {0, 1, 10, 15}) {
            QelZTiffExifCanon r;
            EXPECT_EQ(ReadCanon(&r, Bytes(f.begin(), f.begin() + long(n))), -3) << n;
            EXPECT_FALSE(r.IsCRW());
        }
    }
}

// --- CIFF conversion ------------------------------------------------------------------------

TEST(CanonReader, CrwConversionOfExposureCodes) {
    const struct {
        const char* what;
        std::vector<std::pair<int, uint16_t>> values;
        uint16_t iso;
        int32_t tvNum;       // ShutterSpeedValue numerator; INT32_MIN: absent
        int32_t timeNum;     // ExposureTime numerator over 10; -1: absent
        uint32_t avNum;
        int32_t biasNum;
        int32_t distance;    // SubjectDistance numerator over 100; -1: absent
    } cases[] = {
        {"defaults", {{1, 160}, {3, 64}, {23, 25}}, 100, INT32_MIN, 25, 144, 0, -1},
        {"time code", {{1, 192}, {4, 96}, {3, 160}}, 200, 216, -1, 357, 0, -1},
        {"negative codes", {{1, 128}, {4, uint16_t(-31)}, {5, uint16_t(-16)}}, 50, -72, -1, 0, -36, -1},
        {"ISO 64", {{1, 139}}, 64, INT32_MIN, 0, 0, 0, -1},
        {"distance", {{18, 300}, {19, 250}}, 100, INT32_MIN, 0, 0, 0, 250},
        {"negative distance", {{18, uint16_t(-5)}, {19, 300}}, 100, INT32_MIN, 0, 0, 0, -1},
        {"zero distance", {{18, 0}, {19, 0}}, 100, INT32_MIN, 0, 0, 0, -1},
        {"largest ISO code", {{1, 32767}}, 65535, INT32_MIN, 0, 0, 0, -1},
        {"smallest ISO code", {{1, 0x8000}}, 0, INT32_MIN, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CrwSpec spec;
        spec.exposureValues = c.values;
        if (std::none_of(c.values.begin(), c.values.end(), [](const auto& kv) { return kv.first == 1; }))
            spec.exposureValues.push_back({1, 160});
        QelZTiffExifCanon r;
        ASSERT_EQ(ReadCanon(&r, MakeCrw(spec)), 0);
        EXPECT_TRUE(r.IsCRW());
        EXPECT_EQ(r.GetExifISOSpeedRatings(), c.iso);
        QelZTiffExifTag t;
        if (c.tvNum == INT32_MIN) {
            EXPECT_NE(r.SearchExifTag(&t, 0, 37377), 0);
            ASSERT_EQ(r.SearchExifTag(&t, 0, 33434), 0);
            QelZBuffer<QelZTiffExifRational> v;
            ASSERT_EQ(t.GetRATIONAL(&v), 0);
            EXPECT_EQ(v[0].m_nNumerator, uint32_t(c.timeNum));
            EXPECT_EQ(v[0].m_nDenominator, 10u);
        } else {
            EXPECT_NE(r.SearchExifTag(&t, 0, 33434), 0);
            ASSERT_EQ(r.SearchExifTag(&t, 0, 37377), 0);
            QelZBuffer<QelZTiffExifSrational> v;
            ASSERT_EQ(t.GetSRATIONAL(&v), 0);
            EXPECT_EQ(v[0].m_nNumerator, c.tvNum);
            EXPECT_EQ(v[0].m_nDenominator, 72);
        }
        ASSERT_EQ(r.SearchExifTag(&t, 0, 37378), 0);
        QelZBuffer<QelZTiffExifRational> av;
        ASSERT_EQ(t.GetRATIONAL(&av), 0);
        EXPECT_EQ(av[0].m_nNumerator, c.avNum);
        EXPECT_EQ(av[0].m_nDenominator, 72u);
        ASSERT_EQ(r.SearchExifTag(&t, 0, 37380), 0);
        QelZBuffer<QelZTiffExifSrational> bias;
        ASSERT_EQ(t.GetSRATIONAL(&bias), 0);
        EXPECT_EQ(bias[0].m_nNumerator, c.biasNum);
        if (c.distance < 0) {
            EXPECT_NE(r.SearchExifTag(&t, 0, 37382), 0);
        } else {
            ASSERT_EQ(r.SearchExifTag(&t, 0, 37382), 0);
            QelZBuffer<QelZTiffExifRational> d;
            ASSERT_EQ(t.GetRATIONAL(&d), 0);
            EXPECT_EQ(d[0].m_nNumerator, uint32_t(c.distance));
            EXPECT_EQ(d[0].m_nDenominator, 100u);
        }
    }
}

// Sets TZ for the scope.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* tz) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTZ() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(CanonReader, CrwDateIsTheCameraClockInEveryZone) {
    const struct {
        uint32_t seconds;
        const char* text;
    } dates[] = {{1000000000, "2001:09:09 01:46:40"},
                 {1120000000, "2005:06:28 23:06:40"},  // summer in the northern zones
                 {1101900000, "2004:12:01 11:20:00"},
                 {0, "1970:01:01 00:00:00"}};
    for (const char* tz : {"UTC", "America/New_York", "Europe/Berlin", "Australia/Sydney"}) {
        ScopedTZ zone(tz);
        for (const auto& d : dates) {
            SCOPED_TRACE(std::string(tz) + " " + d.text);
            CrwSpec spec;
            spec.seconds = d.seconds;
            QelZTiffExifCanon r;
            ASSERT_EQ(ReadCanon(&r, MakeCrw(spec)), 0);
            EXPECT_EQ(std::string(r.GetExifDateTimeOriginal()), d.text);
            EXPECT_EQ(std::string(r.GetExifDateTimeDigitized()), d.text);
            EXPECT_EQ(std::string(r.GetDateTime(0)), d.text);
        }
    }
}

TEST(CanonReader, CrwConversionFailures) {
    CrwSpec nothing;
    nothing.makeModel = false;
    nothing.exposure = false;
    QelZTiffExifCanon r1;
    EXPECT_EQ(ReadCanon(&r1, MakeCrw(nothing)), -1);
    EXPECT_FALSE(r1.IsCRW());

    // Without a date record the conversion ends with the CIFF reader's status for it.
    CrwSpec noDate;
    noDate.date = false;
    QelZTiffExifCanon r2;
    EXPECT_EQ(ReadCanon(&r2, MakeCrw(noDate)), -1);
    EXPECT_FALSE(r2.IsCRW());

    // Make and model alone are enough to convert.
    CrwSpec onlyNames;
    onlyNames.exposure = false;
    QelZTiffExifCanon r3;
    ASSERT_EQ(ReadCanon(&r3, MakeCrw(onlyNames)), 0);
    QelZString model;
    ASSERT_EQ(r3.GetModel(&model, 0), 0);
    EXPECT_EQ(std::string(model), "Canon EOS D30");
    EXPECT_EQ(r3.GetCameraID(), int32_t(0x80000174));
    EXPECT_TRUE(r3.GetCRW().Get() != nullptr);

    // Copies get their own CIFF reader.
    QelZTiffExifCanon copy(r3);
    EXPECT_TRUE(copy.IsCRW());
    EXPECT_NE(copy.GetCRW().Get(), r3.GetCRW().Get());
    EXPECT_EQ(copy.GetCameraID(), int32_t(0x80000174));
}

// --- CR2 full check -------------------------------------------------------------------------

TEST(CanonReader, IsValidCR2Statuses) {
    const struct {
        const char* what;
        std::function<void(Cr2Spec*)> change;
        int16_t status;
    } cases[] = {
        {"valid", [](Cr2Spec*) {}, 0},
        {"make with more characters", [](Cr2Spec* s) { s->make = "Canon Inc."; }, -1},
        {"make of another firm", [](Cr2Spec* s) { s->make = "NIKON"; }, -1},
        {"strip of 4 bytes", [](Cr2Spec* s) { s->stripBytes = 4; }, -2},
        {"strip of 5 bytes", [](Cr2Spec* s) { s->stripBytes = 5; }, 0},
        {"strip without end marker", [](Cr2Spec* s) { s->stripEndMarker = false; }, -2},
        {"strip past the file's end", [](Cr2Spec* s) { s->stripInFile = false; }, -2},
        {"no colour data", [](Cr2Spec* s) { s->colourData = false; }, -1},
        {"unknown camera", [](Cr2Spec* s) { s->cameraId = 0x80000999; }, -3},
        {"no camera information", [](Cr2Spec* s) { s->cameraInfo = false; }, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Cr2Spec spec;
        c.change(&spec);
        const Bytes file = MakeCr2(spec);
        int32_t length = -1;
        EXPECT_EQ(FullCheck<QelZTiffExifCanon>(file, &QelZTiffExifCanon::IsValidCR2, &length), c.status);
        if (c.status == 0) {
            EXPECT_EQ(length, int32_t(file.size()));
        } else {
            EXPECT_EQ(length, -1);
        }
    }
}

TEST(CanonReader, Cr2GeometryAndOffsets) {
    Cr2Spec spec;
    std::vector<uint16_t> censor(17, 0);
    censor[1] = 3516, censor[2] = 2328, censor[5] = 42, censor[6] = 14, censor[7] = 3515, censor[8] = 2327;
    spec.extraNote = {TiffBytes(false).Short(0xe0, censor), TiffBytes(false).Long(0x9a, {0, 100, 50, 7, 9})};
    spec.extraIfd3 = {TiffBytes(false).Short(0xc640, {1, 2, 3}), TiffBytes(false).Short(0xc6c5, {4})};
    const Bytes file = MakeCr2(spec);
    QelZTiffExifCanon r;
    ASSERT_EQ(ReadCanon(&r, file), 0);
    EXPECT_EQ(r.GetRawImageWidth(), 3516);
    EXPECT_EQ(r.GetRawImageHeight(), 2328);
    QelZSize size;
    ASSERT_EQ(r.GetImageSize(size), 0);
    EXPECT_EQ(size.cx, 3516);
    QelZBuffer<uint32_t> strips;
    ASSERT_EQ(r.GetStripOffsets(&strips, 3), 0);
    EXPECT_EQ(r.GetRawImageOffset(), int32_t(strips[0]));
    EXPECT_EQ(r.GetRawLosslessJpegOffset(), int32_t(0x80000000));
    QelZBuffer<uint16_t> split;
    ASSERT_EQ(r.GetCR2SplitInfo(&split), 0);
    EXPECT_EQ(split[2], 3);
    QelZRect trim;
    ASSERT_EQ(r.GetTrimmingRect(&trim), 0);
    EXPECT_EQ(trim.left, 7);
    EXPECT_EQ(trim.top, 9);
    EXPECT_EQ(trim.right, 107);
    EXPECT_EQ(trim.bottom, 59);
    EXPECT_TRUE(r.IssRAW());
    EXPECT_EQ(std::string(r.GetsRAWTypeString()), "sRAW");

    // Outside CR2: Exif pixel dimensions, -1 when they are absent.
    QelZTiffExifCanon note;
    ASSERT_EQ(ReadCanon(&note, MakeNoteTiff({TiffBytes(false).Long(0x10, {0x80000175})})), 0);
    EXPECT_EQ(note.GetRawImageWidth(), -1);
    EXPECT_EQ(note.GetRawImageHeight(), -1);
    EXPECT_EQ(note.GetRawImageOffset(), -1);
    EXPECT_EQ(note.GetImageSize(size), -1);
    QelZTiffExifCanon sized;
    ASSERT_EQ(ReadCanon(&sized, MakeNoteTiff({TiffBytes(false).Long(0x81, {4096})},
                                             {TiffBytes(false).Long(40962, {640}), TiffBytes(false).Long(40963, {480})})),
              0);
    EXPECT_EQ(sized.GetRawImageWidth(), 640);
    EXPECT_EQ(sized.GetRawImageHeight(), 480);
    EXPECT_EQ(sized.GetRawImageOffset(), 4096);
    EXPECT_EQ(sized.GetRawLosslessJpegOffset(), 4096);
    EXPECT_EQ(sized.GetCameraID(), 0);
}

// --- Camera information and the 20Da ----------------------------------------------------------

// Colour data of a 0x80000175 body whose record 2 (setting 1) has value 0 / value 1 = ratio.
std::vector<uint16_t> ColourWithRatio(uint16_t v0, uint16_t v1) {
    std::vector<uint16_t> c(200, 1);
    c[25 + 5 * 2] = v0;
    c[25 + 5 * 2 + 1] = v1;
    return c;
}

TEST(CanonReader, EOS20DaRenameAtRatioBelow1_6) {
    const bool old = QelZTiffExifCanon::m_bSupportEOS20Da.exchange(true);
    const struct {
        uint16_t v0, v1;
        uint32_t id;
        bool renamed;
    } cases[] = {{150, 100, 0x80000175, true},  {160, 100, 0x80000175, false},
                 {159, 100, 0x80000175, true},  {150, 100, 0x80000189, false},
                 {150, 0, 0x80000175, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.v0) + "/" + std::to_string(c.v1));
        Cr2Spec spec;
        spec.cameraId = c.id;
        spec.colour = ColourWithRatio(c.v0, c.v1);
        QelZTiffExifCanon r;
        ASSERT_EQ(ReadCanon(&r, MakeCr2(spec)), 0);
        QelZString model;
        ASSERT_EQ(r.GetModel(&model, 0), 0);
        EXPECT_EQ(std::string(model), c.renamed ? "Canon EOS 20Da" : "Canon EOS 20D");
        EXPECT_EQ(r.Is20Da(), c.renamed);
    }
    // Switched off, nothing is renamed.
    QelZTiffExifCanon::m_bSupportEOS20Da = false;
    Cr2Spec spec;
    spec.colour = ColourWithRatio(150, 100);
    QelZTiffExifCanon r;
    ASSERT_EQ(ReadCanon(&r, MakeCr2(spec)), 0);
    QelZString model;
    ASSERT_EQ(r.GetModel(&model, 0), 0);
    EXPECT_EQ(std::string(model), "Canon EOS 20D");
    QelZTiffExifCanon::m_bSupportEOS20Da = old;
}

TEST(CanonReader, CameraInfoCacheGivesOneAnswerToConcurrentCallers) {
    const Bytes file = MakeCr2();
    for (int round = 0; round < 20; ++round) {
        QelZTiffExifCanon r;
        {
            Bytes image = file;
            MemoryStream s(image);
            ASSERT_EQ(r.QelZTiffExifWithMakerNote::Read(&s), 0);
        }
        std::vector<int32_t> ids(8, -7);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < ids.size(); ++i) threads.emplace_back([&r, &ids, i] { ids[i] = r.GetCameraID(); });
        for (auto& t : threads) t.join();
        for (int32_t id : ids) EXPECT_EQ(id, int32_t(0x80000175));
    }
    // A failed lookup stays failed.
    Cr2Spec none;
    none.cameraInfo = false;
    QelZTiffExifCanon r;
    ASSERT_EQ(ReadCanon(&r, MakeCr2(none)), 0);
    _QELCIFF_CAMERA_INFO info{1, 2};
    EXPECT_EQ(r.GetCameraInfo(&info), -1);
    EXPECT_EQ(r.GetCameraInfo(&info), -1);
    EXPECT_EQ(info.id, 1u);
    EXPECT_EQ(r.GetCameraID(), 0);
}

// --- White-balance and colour records ----------------------------------------------------------

TEST(CanonReader, Cr2ColourDataBounds) {
    const struct {
        uint32_t id;
        int32_t start;
    } bodies[] = {{0x80000174, 24}, {0x80000188, 24}, {0x80000175, 25}, {0x80000189, 25}, {0x80000169, 63}};
    for (const auto& b : bodies) {
        SCOPED_TRACE(b.id);
        for (int extra : {0, 1}) {
            Cr2Spec spec;
            spec.cameraId = b.id;
            spec.colour.assign(size_t(b.start + 140 + extra), 0);
            for (size_t i = 0; i < spec.colour.size(); ++i) spec.colour[i] = uint16_t(i);
            QelZTiffExifCanon r;
            ASSERT_EQ(ReadCanon(&r, MakeCr2(spec)), 0);
            QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM_CR2> wb;
            if (extra == 0) {
                EXPECT_EQ(r.GetWBParam(&wb), -1);
                EXPECT_EQ(wb.GetCount(), 0);
                continue;
            }
            ASSERT_EQ(r.GetWBParam(&wb), 0);
            ASSERT_EQ(wb.GetCount(), 28);
            EXPECT_EQ(wb[0].value[0], b.start);
            EXPECT_EQ(wb[27].value[4], b.start + 5 * 27 + 4);
        }
    }
    // The same tag in a note of a JPEG file starts at 24 for a body without a table of its own.
    std::vector<uint16_t> colour(165);
    for (size_t i = 0; i < colour.size(); ++i) colour[i] = uint16_t(i);
    QelZTiffExifCanon jpeg;
    ASSERT_EQ(ReadCanon(&jpeg, MakeNoteTiff({TiffBytes(false).Short(0x4001, colour)})), 0);
    QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM_CR2> wb;
    ASSERT_EQ(jpeg.GetWBParam(&wb), 0);
    EXPECT_EQ(wb[0].value[0], 24);
}

TEST(CanonReader, RecordCountsOfTheRawTiffTables) {
    const struct {
        uint16_t tag;
        size_t values;
        int32_t records;  // -1: refused
    } cases[] = {{0xa4, 264, 11}, {0xa4, 263, -1}, {0xa4, 240, -1}, {0xa4, 289, 12},
                 {0xa6, 90, 5},   {0xa6, 89, -1},  {0xa6, 72, -1},  {0xa6, 107, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + " " + std::to_string(c.values));
        std::vector<uint16_t> v(c.values);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(i);
        QelZTiffExifCanon r;
        ASSERT_EQ(ReadCanon(&r, MakeNoteTiff({TiffBytes(false).Short(c.tag, v)})), 0);
        if (c.tag == 0xa4) {
            QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM> wb;
            EXPECT_EQ(r.GetWBParam(&wb), c.records < 0 ? -1 : 0);
            if (c.records >= 0) {
                ASSERT_EQ(wb.GetCount(), c.records);
                EXPECT_EQ(wb[c.records - 1].value[23], 24 * c.records - 1);
            }
        } else {
            QelZBuffer<_QELTIFFEXIFCANON_COLOR_MATRIX_PARAM> m;
            EXPECT_EQ(r.GetColorMatrix(&m), c.records < 0 ? -1 : 0);
            if (c.records >= 0) {
                ASSERT_EQ(m.GetCount(), c.records);
                EXPECT_EQ(m[1].value[0], 18);
            }
        }
    }
    // The develop record needs 12 values; the CIFF records need a CRW file.
    QelZTiffExifCanon r;
    std::vector<uint16_t> dev(12);
    for (size_t i = 0; i < dev.size(); ++i) dev[i] = uint16_t(100 + i);
    ASSERT_EQ(ReadCanon(&r, MakeNoteTiff({TiffBytes(false).Short(0xa0, dev)})), 0);
    _QELTIFFEXICCANON_DEV_PARAM p;
    ASSERT_EQ(r.GetDevelopParam(&p), 0);
    EXPECT_EQ(p.value[0], 101);
    EXPECT_EQ(p.value[10], 111);
    QelZBuffer<_QELCIFF_WB_PARAM> ciffWB;
    EXPECT_EQ(r.GetWBParam(&ciffWB), -1);
    int16_t base = 0;
    EXPECT_EQ(r.GetGainBase(&base), -1);
    QelZTiffExifCanon shortDev;
    ASSERT_EQ(ReadCanon(&shortDev, MakeNoteTiff({TiffBytes(false).Short(0xa0, std::vector<uint16_t>(11, 1))})), 0);
    EXPECT_EQ(shortDev.GetDevelopParam(&p), -1);
}

TEST(CanonReader, HighlightPriorityPosition) {
    const struct {
        uint32_t id;
        size_t count;
        int32_t at;  // position of the 1
        bool want;
    } cases[] = {{0x80000250, 37, 36, false}, {0x80000250, 38, 37, true},  {0x80000169, 77, 76, true},
                 {0x80000215, 76, 75, false}, {0x80000176, 23, 22, true},  {0x80000252, 26, 25, true},
                 {0x80000252, 26, 24, false}, {0x80000175, 80, 37, false}, {0x80000261, 40, 37, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.count));
        std::vector<uint32_t> cf(c.count, 0);
        cf[size_t(c.at)] = 1;
        QelZTiffExifCanon r;
        ASSERT_EQ(ReadCanon(&r, MakeNoteTiff({TiffBytes(false).Long(0x10, {c.id}), TiffBytes(false).Long(0x99, cf)})), 0);
        EXPECT_EQ(bool(r.IsHighlightPriority()), c.want);
    }
}

// --- Lens, colour space, dump ------------------------------------------------------------------

TEST(CanonReader, LensNames) {
    TiffBytes t(false);
    std::vector<uint16_t> shot(47, 0);
    shot[0] = 94;
    shot[1 + 22] = 55, shot[1 + 23] = 18, shot[1 + 24] = 1;
    QelZString name = "unchanged";
    {
        QelZTiffExifCanon r;
        ASSERT_EQ(ReadCanon(&r, MakeNoteTiff({TiffBytes::Ascii(0x95, "EF-S18-55mm f/3.5-5.6"), t.Short(0x1, shot)})), 0);
        ASSERT_EQ(r.GetLensName(&name, 1), 0);
        EXPECT_EQ(std::string(name), "<CANON>EF-S18-55mm f/3.5-5.6");
    }
    {
        QelZTiffExifCanon r;
        ASSERT_EQ(ReadCanon(&r, MakeNoteTiff({t.Short(0x1, shot)})), 0);
        ASSERT_EQ(r.GetLensName(&name, 0), 0);
        EXPECT_EQ(std::string(name), "18-55mm");
    }
    shot[1 + 24] = 0;
    {
        QelZTiffExifCanon r;
        ASSERT_EQ(ReadCanon(&r, MakeNoteTiff({t.Short(0x1, shot)})), 0);
        name = "unchanged";
        EXPECT_EQ(r.GetLensName(&name, 1), -1);
        EXPECT_EQ(std::string(name), "unchanged");
    }
    {
        QelZTiffExifCanon r;
        ASSERT_EQ(ReadCanon(&r, MakeNoteTiff({t.Long(0x10, {1})})), 0);
        EXPECT_EQ(r.GetLensName(&name, 1), -1);
    }
}

TEST(CanonReader, ColourSpaceForDevelop) {
    TiffBytes t(false);
    const struct {
        int32_t note;   // tag 0xb4, -1: absent
        int32_t exif;   // ColorSpace, -1: absent
        int32_t want;
    } cases[] = {{1, 0xFFFF, 1}, {2, 1, 2}, {3, 1, 1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 0xFFFF, 2}, {-1, 2, 2}};
    for (const auto& c : cases) {
        std::vector<Entry> note = {t.Long(0x10, {0x80000175})}, exif;
        if (c.note >= 0) note.push_back(t.Short(0xb4, {uint16_t(c.note)}));
        if (c.exif >= 0) exif.push_back(t.Short(40961, {uint16_t(c.exif)}));
        QelZTiffExifCanon r;
        ASSERT_EQ(ReadCanon(&r, MakeNoteTiff(note, exif)), 0);
        EXPECT_EQ(r.GetColorSpace4Develop(), c.want) << c.note << " " << c.exif;
        uint16_t cs = 77;
        EXPECT_EQ(r.GetColorSpace(&cs), c.exif >= 0 && c.exif != 0xFFFF ? 0 : -1);
    }
}

TEST(CanonReader, DumpNamesTheNoteAndCopiesKeepTheState) {
    QelZTiffExifCanon r;
    TiffBytes t(false);
    ASSERT_EQ(ReadCanon(&r, MakeNoteTiff({t.Long(0x10, {0x80000175}), TiffBytes::Ascii(0x6, "Canon EOS 20D"),
                                          TiffBytes::Ascii(0x7, "Firmware 2.0.3")})),
              0);
    std::string dump;
    ASSERT_EQ(r.Dump([](const char* s, void* c) { *static_cast<std::string*>(c) += s; }, &dump), 0);
    EXPECT_NE(dump.find("MakerNote IFD [Canon]"), std::string::npos);
    EXPECT_NE(dump.find("CameraInfo"), std::string::npos);
    EXPECT_EQ(std::string(r.GetMakerNoteModel()), "Canon EOS 20D");
    EXPECT_EQ(std::string(r.GetFirmwareVersion()), "Firmware 2.0.3");
    EXPECT_EQ(r.GetObjectType(), 80);
    std::unique_ptr<QelZTiffExif> dup(r.Dup());
    auto* copy = dynamic_cast<QelZTiffExifCanon*>(dup.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCameraID(), int32_t(0x80000175));
    QelZTiffExifCanon assigned;
    assigned = r;
    EXPECT_EQ(std::string(assigned.GetMakerNoteModel()), "Canon EOS 20D");
}

}  // namespace
