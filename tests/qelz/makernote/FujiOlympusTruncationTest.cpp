// Every synthetic RAF, ORF and Olympus file of these tests, and every real RAF, ORF and Olympus or
// Fuji JPEG and TIFF of the samples folder, cut at every length up to 64 KiB and then every 4 KiB,
// read by its reader (and, for JPEG and TIFF files, attached to a plain model's note): reads,
// checks, getters, dumps and note building end with a status, never outside the bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/makernote/FujiOlympusFiles.h"
#include "qelz/makernote/FujiOlympusSamples.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;

void Sink(const char*, void*) {}

void Exercise(QelZTiffExifWithMakerNote* r) {
    QelZMapAnalize map;
    r->MakeDumpMapping(&map);
    r->Dump(Sink, nullptr);
    QelZString text;
    r->GetLensName(&text, 1);
    r->GetColorSpace4Develop();
    if (auto* f = dynamic_cast<QelZTiffExifFuji*>(r)) {
        QelZBuffer<uint32_t> black;
        QelZBuffer<_QELZVECTOR2> points;
        QelZCnvPolyLine a, b;
        double d[4];
        int32_t first = 0;
        QelZTiffExifTypeDefine::_TOPLEFTCOLOR colour;
        f->GetCompatibleCodeID(), f->GetDynamicRangeSetting(), f->GetDynamicRangeSettingValue();
        f->GetHS10HS11RawDataOffset(), f->GetHS10HS11ExtRawDataOffset(), f->GetHS10HS11ColorID(&colour);
        f->GetHS10HS11OpticalBlack(&black), f->GetHS10HS11ExtOpticalBlack(&black);
        f->GetHS10HS11LensDistortionRatio(&points, &first), f->GetHS10HS11LensRelativeIllumination(&a);
        f->GetHS10HS11ChromaticAberrationRatio(&a, &b), f->GetHS10HS11IndividualColorGain(d, d + 1, d + 2, d + 3);
        f->GetHS10HS11AutoColorGain(d, d + 1), f->GetHS10HS11CustomColorGain(d, d + 1);
    }
    if (auto* o = dynamic_cast<QelZTiffExifOlympus*>(r)) {
        double red = 0, blue = 0, gain = 1;
        QelZCnvPolyLine curve;
        QelZMatrix3 m;
        uint16_t ob[4];
        QelZBuffer<float> coef;
        QelZBuffer<int16_t> ch;
        QelZBuffer<uint8_t> thumb;
        o->GetWhiteBalance(&red, &blue), o->GetDigitalGain(&gain), o->GetDistortion(&curve), o->GetColorMatrix(&m);
        o->GetOBCorrect(ob), o->GetDistortionInfo(&coef), o->GetCharacteristics(&ch), o->GetThumbnail(&thumb);
        o->GetCameraTYPE(&text), o->GetCameraID(&text), o->GetOutputImageWidth(), o->GetValidBitsPerPixel();
        o->Get3000KGain(&red, &blue), o->GetScreennailJpegOffset();
    }
    QelZTiffExifTag tag;
    r->MakeMakerNoteTag(&tag, 0);
}

// Every length up to 64 KiB in steps of `step` (every length of the first 4 KiB, where headers
// and directories lie), then every 4 KiB.
template <typename Reader>
void CutAndRead(const Bytes& file, size_t step = 1, bool attach = false) {
    for (size_t n : CutLengths(file.size(), step)) {
        Bytes cut(file.begin(), file.begin() + n);
        {
            Reader r;
            MemoryStream s(cut);
            if (r.Read(&s) == 0) Exercise(&r);
        }
        {
            Reader f;
            MemoryStream fs(cut);
            int32_t length = -1;
            int16_t st;
            if constexpr (std::is_same<Reader, QelZTiffExifFuji>::value)
                st = f.IsValidRAF(&fs, &length);
            else
                st = f.IsValidORF(&fs, &length);
            if (st == 0) {
                EXPECT_LE(size_t(length), n);
            }
        }
        if (attach) {
            QelZTiffExif plain;
            plain.EnableReadMakerNote(0);
            MemoryStream s(cut);
            if (plain.Read(&s) != 0) continue;
            int16_t status = 1;
            const NoteMaker maker = std::is_same<Reader, QelZTiffExifFuji>::value ? NoteMaker::kFuji : NoteMaker::kOlympus;
            std::unique_ptr<QelZTiffExifWithMakerNote> r = AttachReader(plain, &s, maker, &status);
            if (status == 0) Exercise(r.get());
        }
    }
}

TEST(FujiOlympusTruncation, SyntheticFiles) {
    RafSpec hs20;
    hs20.name = "FinePix HS20EXR";
    hs20.rawBlock = true;
    hs20.secondRawBlock = true;
    auto tags = [](const TiffBytes& t) {
        return std::vector<Entry>{t.Long(0xF001, {4032}), t.Long(0xF007, {2048}), t.Long(0xF00A, {1, 2, 3, 4}),
                                  t.SRational(0xF00B, {{5, 2}, {0, 1}, {1, 1}, {50, 1}, {60, 1}}),
                                  t.SRational(0xF00F, {{0, 2}, {0, 1}, {1, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}),
                                  t.SRational(0xF010, {{0, 2}, {0, 1}, {1, 1}, {100, 1}, {70, 1}}),
                                  t.Long(0xF00C, {512, 1024, 768, 0x11, 400, 600, 1000, 0x15})};
    };
    hs20.rawTags = tags;
    hs20.secondTags = tags;
    RafSpec basic;
    basic.version = "0200";
    for (const Bytes& f : {MakeRaf(), MakeRaf(hs20), MakeRaf(basic)}) CutAndRead<QelZTiffExifFuji>(f);

    OlympusSpec twoFields;
    twoFields.main = [](const TiffBytes& t) {
        return std::vector<Entry>{t.Short(0x103F, {2}), TiffBytes::Ascii(0x0207, "SX1"), t.Short(0x1011, {256, 0, 0, 0, 256, 0, 0, 0, 256})};
    };
    twoFields.stripOffsets = {1000, 3000, 5000};
    twoFields.stripCounts = {2000, 2000, 3000};
    twoFields.fileLength = 9192;
    for (int form : {0, 1}) {
        OlympusSpec spec;
        spec.form = form;
        spec.main = [](const TiffBytes& t) {
            return std::vector<Entry>{t.Short(0x1017, {512, 64}), t.Short(0x1018, {384, 64}), t.Short(0x0202, {1}),
                                      t.Short(0x1029, {2})};
        };
        spec.hardware = [](const TiffBytes& t) { return std::vector<Entry>{t.Short(0x0207, {14}), t.Short(0x0208, {42})}; };
        spec.camera = [](const TiffBytes& t) { return std::vector<Entry>{t.Long(0x0101, {4096})}; };
        spec.application = [](const TiffBytes& t) { return std::vector<Entry>{t.Short(0x0100, {7})}; };
        spec.image = [](const TiffBytes& t) {
            return std::vector<Entry>{t.Short(0x0100, {470, 390}), t.Short(0x0610, {384}), t.Short(0x0804, {1, 192})};
        };
        spec.big = form == 1;
        CutAndRead<QelZTiffExifOlympus>(OlympusTiff(spec));
        spec.orf = false;
        CutAndRead<QelZTiffExifOlympus>(TiffBytes::JpegWithExif(OlympusTiff(spec)), 1, true);
    }
    CutAndRead<QelZTiffExifOlympus>(OlympusTiff(twoFields));
}

// Real JPEG and TIFF files are large and a read of a cut costs a scan of its bytes: beyond the
// first 4 KiB their cuts go in steps of 61 bytes (odd, so they fall at every alignment). RAF and
// ORF files are cut at every length.
constexpr size_t kRealStep = 61;

TEST(FujiOlympusTruncation, RealFiles) {
    MORVELIN_REQUIRE_SAMPLES();
    for (const std::string& path : RafFiles()) {
        SCOPED_TRACE(path);
        CutAndRead<QelZTiffExifFuji>(ReadSample(path));
    }
    for (const std::string& path : OrfFiles()) {
        SCOPED_TRACE(path);
        CutAndRead<QelZTiffExifOlympus>(ReadSample(path));
    }
    for (const NoteFile& nf : OlympusAndFujiNoteFiles()) {
        SCOPED_TRACE(nf.path);
        if (nf.maker == NoteMaker::kFuji)
            CutAndRead<QelZTiffExifFuji>(ReadSample(nf.path), kRealStep, true);
        else
            CutAndRead<QelZTiffExifOlympus>(ReadSample(nf.path), kRealStep, true);
    }
}

}  // namespace
