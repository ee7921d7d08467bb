// The dump and the byte-range map of real files against committed texts. With
// MORVELIN_UPDATE_EXPECTED=1 in the environment the texts are written instead of compared.
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "support/TestSupport.h"

namespace {

void Collect(const char* text, void* context) { static_cast<std::string*>(context)->append(text); }

std::string DataDir() {
    return std::string(MORVELIN_TESTS_SOURCE_DIR) + "/qelz/exif/data";
}

void CompareWithExpected(const std::string& text, const std::string& name) {
    const std::string path = DataDir() + "/" + name;
    const char* update = std::getenv("MORVELIN_UPDATE_EXPECTED");
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, morvelin_test::ReadWholeFile(path)) << "compared with " << path;
}

void DumpSample(const std::string& sample, const std::string& expectedBase) {
    const std::string path = morvelin_test::SamplesDir() + "/" + sample;
    QelZTiffExif model;
    ASSERT_EQ(model.ReadFile(path.c_str()), 0) << path;
    std::string dump;
    ASSERT_EQ(model.Dump(Collect, &dump), 0);
    CompareWithExpected(dump, expectedBase + ".dmp.txt");

    QelZFileSpecify4html spec(path.c_str());
    QelZStorageFile* file = new QelZStorageFile(&spec);
    QelZObjContainer<QelZStorageFile> holder(file);
    ASSERT_EQ(file->Open(QelZFile::PERM_READ), 0);
    std::string map;
    ASSERT_EQ(model.DumpMapping(Collect, &map, file), 0);
    CompareWithExpected(map, expectedBase + ".map.txt");
}

}  // namespace

TEST(QelZTiffExifDumpSample, TiffWithExifAndICC) {
    MORVELIN_REQUIRE_SAMPLES();
    DumpSample("tiff/exiftool_ExifTool.tif", "exiftool_ExifTool.tif");
}

TEST(QelZTiffExifDumpSample, JpegWithMakerNote) {
    MORVELIN_REQUIRE_SAMPLES();
    DumpSample("jpeg/STRIPPED_exiftool_Canon1DmkIII.jpg", "exiftool_Canon1DmkIII.jpg");
}
