// The KVR recogniser over the samples folder: real files never carry the firm's maker name, so
// the quick and full checks claim none of them, whatever their kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qele/raw/QelEISInputBayerKVR.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "support/TestSupport.h"

TEST(QelEISInputBayerKVRSamples, ClaimsNoSampleFile) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<std::string> files = morvelin_test::FilesBelow(morvelin_test::SamplesDir());
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        QelEISInputBayerKVR checker;
        bool claimed = false;
        if (data.size() >= size_t(checker.ZizuvoroGetPreCheckBytes()) &&
            checker.ZizuvoroPreCheck(reinterpret_cast<const unsigned char*>(data.data()))) {
            QelZStorageMemBrowse storage(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
            claimed = checker.ZizuvoroCheck(storage);
        }
        EXPECT_FALSE(claimed) << path;
    }
}
