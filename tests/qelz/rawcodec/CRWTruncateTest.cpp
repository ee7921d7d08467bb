// Every CIFF sample cut at every byte below 16 KiB and at every 4 KiB boundary beyond: the reader
// and the full check give a status or a reader whose getters stay inside what was read. Run under
// AddressSanitizer and UndefinedBehaviorSanitizer to catch any read outside the bytes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/CiffTestSupport.h"
#include "qelz/rawcodec/QelZCRW.h"
#include "support/TestSupport.h"

namespace {

void ExerciseGetters(const QelZCRW& crw) {
    _QELCIFF_CAMERA_INFO cam;
    _QELCIFF_IMAGE_SPEC spec;
    QelZSize size;
    uint32_t t;
    _QELCIFF_EXPOSURE_INFO ex;
    _QELCIFF_SHOT_INFO shot;
    _QELCIFF_FOCAL_INFO focal;
    uint16_t space;
    int16_t gain;
    QelZBuffer<_QELCIFF_WB_PARAM> wb;
    _QELCIFF_D30_WB_TABLE d30;
    _QELCIFF_CENSOR_INFO s1;
    _QELCIFF_CENSOR_INFO2 s2;
    QelZBuffer<uint8_t> table;
    (void)crw.GetMake();
    (void)crw.GetModel();
    crw.GetCameraInfo(&cam);
    crw.GetImageSpec(&spec);
    crw.GetImageSize(&size);
    crw.GetDateTime(&t);
    crw.GetExposureInfo(&ex);
    crw.GetShotInfo(&shot);
    crw.GetFocalInfo(&focal);
    crw.GetColorSpace(&space);
    crw.GetGainBase(&gain);
    crw.GetWBParam(&wb);
    crw.GetD30WBTable(&d30);
    crw.GetD30WBTable2(&wb);
    crw.GetCensorInfo(&s1);
    crw.GetCensorInfo2(&s2);
    crw.GetRawImageWidth();
    crw.GetRawImageHeight();
    crw.GetDecorderTable(&table);
}

std::vector<size_t> Cuts(size_t n) {
    std::vector<size_t> out;
    for (size_t l = 0; l < std::min<size_t>(n, 16384); ++l) out.push_back(l);
    for (size_t l = 16384; l < n; l += 4096) out.push_back(l);
    out.push_back(n);
    return out;
}

}  // namespace

TEST(CRWTruncate, EveryCutOfEveryCiffSampleIsHandled) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<std::string> files = ciff_test::CiffSamples();
    if (files.empty()) GTEST_SKIP() << "no CIFF sample";
    size_t reads = 0, accepted = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string whole = morvelin_test::ReadWholeFile(path);
        for (size_t length : Cuts(whole.size())) {
            // A copy of exactly the cut length, so that the sanitizer sees any read past it.
            const std::vector<char> bytes(whole.begin(), whole.begin() + long(length));
            QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
            QelZCRW crw;
            ++reads;
            const int16_t st = crw.Read(&s);
            if (st == 0) {
                ++accepted;
                ExerciseGetters(crw);
                EXPECT_LE(crw.GetRawImageOffset(), int32_t(length));
            }
            QelZStorageMemBrowse s2(bytes.data(), uint32_t(bytes.size()));
            QelZCRW check;
            int32_t valid = -1;
            if (check.IsValidCRW(&s2, &valid) == 0) {
                EXPECT_LE(valid, int32_t(length));
            }
        }
        // The whole file is read; a cut one is refused (the table pointer sits at the end).
        QelZStorageMemBrowse s(whole.data(), uint32_t(whole.size()));
        QelZCRW crw;
        EXPECT_EQ(crw.Read(&s), 0);
    }
    EXPECT_GT(reads, 16384u);
    EXPECT_GE(accepted, files.size());
}
