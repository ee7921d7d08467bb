// Every synthetic X3F and MOS file of the Sigma and Leaf tests, and every X3F and Leaf TIFF of the
// samples folder, cut at every length up to 64 KiB and then every 4 KiB: checks, reads, getters,
// calibration parse, dumps and byte maps end with a status, never outside the bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/makernote/LeafBytes.h"
#include "qelz/makernote/QelZTiffExifLeaf.h"
#include "qelz/makernote/QelZTiffExifSigma.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/makernote/X3FBytes.h"
#include "support/TestSupport.h"

namespace {

using exif_test::MemoryStream;
using Bytes = std::vector<uint8_t>;

void Sink(const char*, void*) {}

std::vector<Bytes> SyntheticX3F() {
    using namespace x3f_test;
    morvelin_tiff::TiffBytes t(true);
    t.Header(8);
    t.Directory({morvelin_tiff::TiffBytes::Ascii(271, "SIGMA"), morvelin_tiff::TiffBytes::Ascii(272, "SIGMA DP2")});
    const Bytes jpeg = morvelin_tiff::TiffBytes::JpegWithExif(t.Data());
    const uint16_t initial[4] = {1, 2, 3, 4};
    const uint32_t sizes[3] = {40, 33, 7};
    std::vector<float> planes(4 * 5 * 3, 1.5f);
    const Bytes block = Chain({CMbT("Info", "calibration"), CMbP("Params", {{"ISO", "100"}}),
                               CMbM("SpatialGain", 3, {4, 5, 3}, Floats(planes)),
                               CMbM("SaturationLevel", 6, {3}, Words16({1, 2, 3})),
                               CMbM("BadPixels", 1, {2}, Words32({(1u << 20) | (2u << 8), 0})),
                               CMbM("CalTemperature", 3, {1}, Floats({20})),
                               CMbM("Bytes", 5, {3}, {1, 2, 3})});
    const auto props = Properties(AsciiProps({{"CAMMANUF", "SIGMA"}, {"WB_DESC", "Auto"}, {"CAMSERIAL", "1"}}));
    return {
        Container(Header(), {{"IMA2", Image(2, 18, 8, 8, jpeg)},
                             {"IMA2", Raw30(16, 8, initial, sizes)},
                             {"CAMF", Camf2(block)},
                             {"PROP", props}}),
        Container(Header(), {{"IMAG", Image(2, 3, 2, 2, Bytes(12, 0))},
                             {"CAMF", Camf4(3, 4, Bytes(20, 9))},
                             {"IMAG", Image(3, 5, 8, 8, Bytes(16, 0))}}),
    };
}

std::vector<Bytes> SyntheticMos() {
    using namespace leaf_test;
    std::vector<Bytes> out;
    for (bool big : {true, false}) {
        MosSpec spec;
        spec.big = big;
        spec.xmp = Xmp("2007-06-12T13:05:22+02:00");
        spec.privateData = Cat({Record("ShootObj_back_type", Text("12"), big),
                                Record("JPEG_preview_data", Bytes(20, 0xFF), big),
                                Record("icc_camera_profile", Bytes(130, 0), big),
                                Record("Blk", Record("Inner", Record("CameraObj_camera_type", Text("XYZ"), big), big),
                                       big),
                                Record("CaptProf_CCD_rect", Text("0\n0\n4\n2"), big)});
        out.push_back(Mos(spec));
    }
    return out;
}

void ExerciseSigma(Bytes file) {
    {
        int32_t length = -1;
        mnote_test::FullCheck<QelZTiffExifSigma>(file, &QelZTiffExifSigma::IsValidX3F, &length);
        QelZTiffExifSigma::PreCheckX3F(mnote_test::HeadOf(file, 256));
    }
    QelZTiffExifSigma r;
    MemoryStream s(file);
    r.Read(&s);
    double d = 0;
    int32_t a = 0, b = 0, c = 0;
    uint16_t u = 0;
    QelZMatrixN planes[3];
    QelZPixelDefects defects;
    r.GetCalTemp(&d), r.GetSensorTemp(&d), r.GetSensorBoardTemp(&d);
    r.GetSpatialGain(planes), r.GetSpatialGain_Shade(planes);
    r.GetSaturationLevel(&a, &b, &c), r.GetRawSaturationLevel(&a, &b, &c);
    r.GetBadPixels(&defects);
    r.GetInitialValue(&u, &u, &u), r.GetRGBOffset(&a, &b, &c), r.GetRGBDataLength(&a, &b, &c);
    QelZListTemplate<uint32_t> values;
    QelZTiffExifSigma::GetCamfileMatrix(r.GetCamFileBytes(), "SpatialGain", &values, nullptr);
    QelZTiffExifSigma::GetCamfileParam(r.GetCamFileBytes(), "Params", "ISO");
    r.Dump(Sink, nullptr);
    QelZMapAnalize map;
    r.MakeDumpMapping(&map);
}

void ExerciseLeaf(Bytes file) {
    QelZTiffExifLeaf r;
    MemoryStream s(file);
    r.Read(&s);
    r.GetRawImageOffset(), r.GetRawImageByteCounts(), r.GetColorSpace4Develop();
    r.Dump(Sink, nullptr);
}

struct ToyCamfile {
    ToyCamfile() { QelZTiffExifSigma::SetCamfileDescrambler(&x3f_test::ToyDescrambler); }
    ~ToyCamfile() { QelZTiffExifSigma::SetCamfileDescrambler(nullptr); }
};

template <typename Exercise>
void CutEverywhere(const Bytes& file, Exercise exercise) {
    for (size_t n : mnote_test::CutLengths(file.size())) exercise(Bytes(file.begin(), file.begin() + n));
}

TEST(SigmaLeafTruncationTest, SyntheticFilesCutAtEveryLength) {
    ToyCamfile toy;
    for (const Bytes& f : SyntheticX3F()) CutEverywhere(f, ExerciseSigma);
    for (const Bytes& f : SyntheticMos()) CutEverywhere(f, ExerciseLeaf);
}

TEST(SigmaLeafTruncationTest, SampleFilesCutAtEveryLength) {
    MORVELIN_REQUIRE_SAMPLES();
    ToyCamfile toy;
    const auto x3f = morvelin_peer::SampleFilesByContent(
        4, [](const std::string& h) { return h.size() >= 4 && h.compare(0, 4, "FOVb") == 0; });
    for (const auto& path : x3f) {
        SCOPED_TRACE(path);
        const std::string s = morvelin_test::ReadWholeFile(path);
        CutEverywhere(Bytes(s.begin(), s.end()), ExerciseSigma);
    }
    const auto tiffs = morvelin_peer::SampleFilesByContent(4, [](const std::string& h) {
        return h.size() >= 4 && (h.compare(0, 4, std::string("II*\0", 4)) == 0 || h.compare(0, 4, "MM\0*") == 0);
    });
    for (const auto& path : tiffs) {
        const std::string s = morvelin_test::ReadWholeFile(path);
        Bytes bytes(s.begin(), s.end());
        QelZTiffExif plain;
        MemoryStream ps(bytes);
        QelZTiffExifTag tag;
        if (plain.Read(&ps) != 0 || plain.SearchTag(&tag, 0, QelZTiffExifLeaf::kPrivateTag) != 0) continue;
        SCOPED_TRACE(path);
        CutEverywhere(bytes, ExerciseLeaf);
    }
}

}  // namespace
