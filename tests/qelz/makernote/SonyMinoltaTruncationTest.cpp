// Every synthetic ARW and MRW file of these tests, and every real ARW, MRW and Sony or Minolta
// JPEG and TIFF of the samples folder, cut at every length up to 64 KiB and then every 4 KiB, read
// by its reader: reads, checks, getters, dumps and writers end with a status, never outside the
// bytes.
#include <strings.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "qelz/exif/PeerTools.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/makernote/QelZTiffExifMinolta.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/makernote/SonyMinoltaFiles.h"
#include "qelz/runtime/QelZString.h"
#include "support/TestSupport.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;

void Sink(const char*, void*) {}

void Exercise(QelZTiffExifWithMakerNote* r, QelZStorage* s) {
    QelZMapAnalize map;
    r->MakeDumpMapping(&map);
    r->Dump(Sink, nullptr);
    QelZString text;
    r->GetLensName(&text, 0);
    r->GetColorSpace4Develop();
    if (auto* a = dynamic_cast<QelZTiffExifSonyARW*>(r)) {
        double red, blue;
        int32_t v;
        QelZBuffer<uint16_t> tone;
        a->GetRawImageWidth(), a->GetRawImageHeight(), a->GetWhiteBalance(&red, &blue), a->GetToneTable(&tone);
        a->GetRawOffset(), a->GetRawLength(), a->GetCameraID(), a->GetRawType(), a->GetColorAddress(&v);
    }
    if (auto* m = dynamic_cast<QelZTiffExifMinolta*>(r)) {
        QelZBuffer<uint8_t> jpeg;
        _QELZTIFFEXIFMINOLTA_CAMERA_SETTING cs;
        m->GetRawImageBytes(nullptr), m->GetCameraID(), m->GetCameraSetting(&cs);
        m->ReadScreennailJpegImage(&jpeg, s);
        m->SetScreennailJPEGImage(&jpeg, 8, 8, nullptr, 1);
    }
    QelZTiffExifTag tag;
    r->MakeMakerNoteTag(&tag, 0);
}

// Every length up to 64 KiB in steps of `step` (every length of the first 4 KiB, where the
// headers and directories lie), then every 4 KiB.
template <typename Reader>
void CutAndRead(const Bytes& file, bool fullCheck, size_t step = 1) {
    QelZTiffExifSonyARW::SetCipherKeystreamProvider(&ToyKeystream);
    for (size_t n : CutLengths(file.size(), step)) {
        Bytes cut(file.begin(), file.begin() + n);
        Reader r;
        MemoryStream s(cut);
        if (r.Read(&s) == 0) Exercise(&r, &s);
        if (fullCheck) {
            Reader f;
            MemoryStream fs(cut);
            int32_t length = -1;
            int16_t st = 0;
            if constexpr (std::is_same<Reader, QelZTiffExifSonyARW>::value)
                st = f.IsValidARW(&fs, &length);
            else
                st = f.IsValidMRW(&fs, &length);
            if (st == 0) {
                EXPECT_LE(size_t(length), n);
            }
        }
    }
    QelZTiffExifSonyARW::SetCipherKeystreamProvider(nullptr);
}

TEST(SonyMinoltaTruncation, SyntheticFiles) {
    ArwSpec mri;
    mri.mri = true;
    mri.mriSubs = {{"PRD", PrdData(20, 24)}, {"WBG", WbgData({0, 1, 1, 0}, {512, 256, 256, 1024})}, {"RIF", Bytes(9, 1)}};
    for (const Bytes& f : {MakeArw(), MakeArw(mri)}) CutAndRead<QelZTiffExifSonyARW>(f, true);
    A100Spec a100;
    a100.jpegStep = 0;
    CutAndRead<QelZTiffExifSonyARW>(MakeA100(a100), true);
    MinoltaNoteSpec n;
    n.screennail136 = true;
    for (const Bytes& f : {MakeStandardMrw(), MakeStandardMrw(n), MinoltaTiff(n)}) CutAndRead<QelZTiffExifMinolta>(f, true);
}

bool JpegOrTiff(const std::string& head) {
    return head.compare(0, 2, "\xFF\xD8") == 0 || head.compare(0, 4, std::string("II*\0", 4)) == 0 ||
           head.compare(0, 4, std::string("MM\0*", 4)) == 0;
}

// Real files are large: a read of a long cut costs a scan of its bytes, so beyond the first 4 KiB
// the cuts go in steps of 61 bytes (odd, so they fall at every alignment).
constexpr size_t kRealStep = 61;

TEST(SonyMinoltaTruncation, RealFiles) {
    MORVELIN_REQUIRE_SAMPLES();
    for (const std::string& path : morvelin_peer::SampleFiles({"arw"})) {
        SCOPED_TRACE(path);
        const std::string s = morvelin_test::ReadWholeFile(path);
        CutAndRead<QelZTiffExifSonyARW>(Bytes(s.begin(), s.end()), true, kRealStep);
    }
    for (const std::string& path : morvelin_peer::SampleFiles({"mrw"})) {
        SCOPED_TRACE(path);
        const std::string s = morvelin_test::ReadWholeFile(path);
        CutAndRead<QelZTiffExifMinolta>(Bytes(s.begin(), s.end()), true, kRealStep);
    }
    for (const std::string& path : morvelin_peer::SampleFilesByContent(4, JpegOrTiff)) {
        const std::string s = morvelin_test::ReadWholeFile(path);
        Bytes file(s.begin(), s.end());
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        MemoryStream ms(file);
        if (plain.Read(&ms) != 0) continue;
        QelZString make;
        if (plain.GetMake(&make, 0) != 0) continue;
        const char* m = make;
        SCOPED_TRACE(path);
        if (strncasecmp(m, "SONY", 4) == 0)
            CutAndRead<QelZTiffExifSonyARW>(file, false, kRealStep);
        else if (strncasecmp(m, "Minolta Co., Ltd.", 17) == 0 || strncasecmp(m, "KONICA MINOLTA", 14) == 0)
            CutAndRead<QelZTiffExifMinolta>(file, false, kRealStep);
    }
}

}  // namespace
