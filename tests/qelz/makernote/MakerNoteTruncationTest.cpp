// Every synthetic file cut at every length and given to every reader: reads, checks, getters,
// dumps and byte maps end with a status, never outside the bytes; no full check accepts a file
// cut before the end of its data.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/makernote/MakerNoteFiles.h"
#include "qelz/makernote/QelZTiffExifEpson.h"
#include "qelz/makernote/QelZTiffExifKodak.h"
#include "qelz/makernote/QelZTiffExifKodakKDC.h"
#include "qelz/makernote/QelZTiffExifSony.h"
#include "qelz/makernote/ReaderTestSupport.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;

void Sink(const char*, void*) {}

// Everything a reader offers on whatever the read left.
void Exercise(QelZTiffExifWithMakerNote* r) {
    QelZMapAnalize map;
    r->MakeDumpMapping(&map);
    r->Dump(Sink, nullptr);
    int32_t length = 0;
    r->GetValidDataLangth(&length);
    r->JudgeColorSpace();
    r->GetColorSpace4Develop();
    if (auto* k = dynamic_cast<QelZTiffExifKodak*>(r)) {
        k->GetCameraID(), k->GetOutputImageWidth(), k->GetOutputImageHeight();
    }
    if (auto* k = dynamic_cast<QelZTiffExifKodakKDC*>(r)) {
        QelZBuffer<uint32_t> offsets;
        k->GetSubStripOffsetsKDC(&offsets);
        k->GetScreennailJpegOffset(), k->GetScreennailJpegLength();
    }
    if (auto* e = dynamic_cast<QelZTiffExifEpson*>(r)) {
        QelZRect area;
        uint16_t ob[4];
        double g1, g2, g3;
        QelZBuffer<uint8_t> jpeg;
        e->GetValidRect(area), e->GetOBCorrect(ob), e->GetWhiteBalance(&g1, &g2, &g3);
        e->GetScreennailJpegImage(&jpeg), e->GetCameraID(), e->GetOutputImageWidth();
    }
    if (auto* s = dynamic_cast<QelZTiffExifSony*>(r)) {
        double red, blue;
        s->GetRawImageWidth(), s->GetRawImageHeight(), s->GetRowsPerStrip(0), s->GetWhiteBalance(&red, &blue);
        s->GetThumbnailJpegOffset(), s->GetScreennailJpegOffset();
    }
    QelZTiffExifTag tag;
    r->MakeMakerNoteTag(&tag, 0);
}

struct Full {
    std::function<QelZTiffExifWithMakerNote*()> make;
    std::function<int16_t(QelZTiffExifWithMakerNote*, QelZStorage*, int32_t*)> check;
};

TEST(MakerNoteTruncation, EveryReaderOnEveryCutOfEveryFile) {
    ErfSpec little;
    little.big = false;
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"DCR", MakeDcr()},
        {"KDC", MakeKdc()},
        {"ERF", MakeErf()},
        {"ERF little-endian", MakeErf(little)},
        {"SR2", MakeSr2()},
        {"JPEG with an Epson note", TiffBytes::JpegWithExif(MakeErf())},
    };
    const Full readers[] = {
        {[] { return new QelZTiffExifKodak; },
         [](QelZTiffExifWithMakerNote* r, QelZStorage* s, int32_t* l) {
             return static_cast<QelZTiffExifKodak*>(r)->IsValidDCR(s, l);
         }},
        {[] { return new QelZTiffExifKodakKDC; },
         [](QelZTiffExifWithMakerNote* r, QelZStorage* s, int32_t* l) {
             return static_cast<QelZTiffExifKodakKDC*>(r)->IsValidKDC(s, l);
         }},
        {[] { return new QelZTiffExifEpson; },
         [](QelZTiffExifWithMakerNote* r, QelZStorage* s, int32_t* l) {
             return static_cast<QelZTiffExifEpson*>(r)->IsValidERF(s, l);
         }},
        {[] { return new QelZTiffExifSony; },
         [](QelZTiffExifWithMakerNote* r, QelZStorage* s, int32_t* l) {
             return static_cast<QelZTiffExifSony*>(r)->IsValidSR2(s, l);
         }},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.first);
        for (const Full& reader : readers) {
            // The length the check gives the whole file, if any.
            int32_t whole = -1;
            {
                Bytes image = f.second;
                MemoryStream s(image);
                std::unique_ptr<QelZTiffExifWithMakerNote> r(reader.make());
                if (reader.check(r.get(), &s, &whole) != 0) whole = -1;
            }
            for (size_t cut = 0; cut <= f.second.size(); ++cut) {
                // Exactly the cut bytes, in a buffer of their own, so any read beyond them is seen.
                Bytes image(f.second.begin(), f.second.begin() + cut);
                {
                    MemoryStream s(image);
                    std::unique_ptr<QelZTiffExifWithMakerNote> r(reader.make());
                    r->Read(&s);
                    Exercise(r.get());
                }
                MemoryStream s(image);
                std::unique_ptr<QelZTiffExifWithMakerNote> r(reader.make());
                int32_t length = -1;
                const int16_t st = reader.check(r.get(), &s, &length);
                if (whole > 0 && int32_t(cut) < whole) {
                    ASSERT_NE(st, 0) << "cut " << cut << " of " << whole << ", reader " << r->GetObjectType();
                }
                if (st == 0) {
                    ASSERT_LE(length, int32_t(cut));
                }
            }
        }
    }
}

}  // namespace
