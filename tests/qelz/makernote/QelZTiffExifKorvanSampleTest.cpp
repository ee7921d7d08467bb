// Real files carry no Korvan note: every JPEG and TIFF-structured file of the samples folder
// (DNG included, found by content) reads with no Korvan reader attached, its maker note (if any)
// is no Korvan header, and the KVR checks refuse it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/QelZTiffExifDNG.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "support/TestSupport.h"

namespace {

using exif_test::MemoryStream;
using Bytes = std::vector<uint8_t>;

bool IsJpeg(const Bytes& b) { return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
bool IsTiff(const Bytes& b) {
    return b.size() > 8 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                            (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42));
}

void ExpectNoKorvanNote(const QelZTiffExif& m) {
    const auto& note = m.GetTiffExifMakerNote();
    if (!note.IsEmpty()) {
        EXPECT_NE(note->GetObjectType(), QelZTiffExifKorvan::kObjectType);
    }
    QelZTiffExifTag t;
    for (int32_t i = 0; i < m.GetExifIFDCount(); ++i) {
        if (m.SearchExifTag(&t, i, QelZTiffExifWithMakerNote::kMakerNoteTagID) != 0 || !t.GetValuePtr()) continue;
        EXPECT_EQ(QelZTiffExifKorvan::JudgeMakerNoteHeaderStatic(t.GetValuePtr(), t.GetValueBytes(), nullptr), -1);
    }
}

TEST(QelZTiffExifKorvanSamples, RealFilesHaveNoKorvanNote) {
    MORVELIN_REQUIRE_SAMPLES();
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(morvelin_test::SamplesDir())) {
        if (!e.is_regular_file()) continue;
        const std::string path = e.path().string();
        const std::string s = morvelin_test::ReadWholeFile(path);
        Bytes file(s.begin(), s.end());
        if (!IsJpeg(file) && !IsTiff(file)) continue;
        SCOPED_TRACE(path);
        ++files;

        QelZTiffExif plain;
        int16_t plainStatus = 0;
        {
            MemoryStream st(file);
            plainStatus = plain.Read(&st);
            if (plainStatus == 0) ExpectNoKorvanNote(plain);
        }
        EXPECT_EQ(QelZTiffExifKorvan::PreCheckKVR(mnote_test::HeadOf(file)), -1);
        int32_t length = -1;
        EXPECT_NE(mnote_test::FullCheck<QelZTiffExifKorvan>(file, &QelZTiffExifKorvan::IsValidKVR, &length), 0);
        EXPECT_EQ(length, -1);

        // The reader reads what the plain model reads, and finds no note of its own.
        QelZTiffExifKorvan reader;
        {
            MemoryStream st(file);
            EXPECT_EQ(reader.Read(&st), plainStatus);
        }
        EXPECT_EQ(reader.GetMakerNoteTagCount(), 0);

        if (!IsTiff(file) || plainStatus != 0) continue;
        QelZTiffExifTag version;
        if (plain.SearchTag(&version, 0, 50706) != 0) continue;
        QelZTiffExifDNG dng;
        {
            MemoryStream st(file);
            EXPECT_EQ(dng.Read(&st), 0);
        }
        ExpectNoKorvanNote(dng);
        EXPECT_FALSE(std::unique_ptr<QelZTiffExifKorvan>(QelZTiffExifKorvan::Dup(dng)));
    }
    EXPECT_GT(files, 0);
}

}  // namespace
