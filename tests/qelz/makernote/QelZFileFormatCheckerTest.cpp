// The file-format recogniser base: its answers, the forwarding of the entry points to a format's
// slots and the kept result of the full check.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZStorageMemory.h"
#include "qelz/makernote/QelZFileFormatChecker.h"

namespace {

std::string Str(const QelZString& s) {
    const char* p = static_cast<const char*>(s);
    return p ? p : "";
}

// A format whose files start with "FMT1" and whose full check reports the stream's length,
// failing for streams shorter than 8 bytes.
class FourByteFormat : public QelZFileFormatChecker {
protected:
    QelZFileFormatChecker* ZizuvoroNewInstanceSelf() override { return new FourByteFormat; }
    QelZString ZizuvoroGetFileExtSelf() const override { return QelZString("fmt"); }
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return 4; }
    bool ZizuvoroPreCheckSelf(const unsigned char* b) override { return b && std::memcmp(b, "FMT1", 4) == 0; }
    bool ZizuvoroCheckSelf(QelZStorage& s, uint64_t& value) override {
        value = 0xDEAD;  // written even on failure: the entry point must not keep it
        if (s.GetLength() < 8) return false;
        value = (uint64_t(1) << 40) + uint64_t(s.GetLength());
        return true;
    }
};

}  // namespace

TEST(QelZFileFormatChecker, BaseAnswers) {
    QelZFileFormatChecker c;
    EXPECT_EQ(c.ZizuvoroNewInstance(), nullptr);
    EXPECT_EQ(Str(c.ZizuvoroGetFileExt()), "");
    EXPECT_EQ(c.ZizuvoroGetPreCheckBytes(), 0);
    const unsigned char bytes[4] = {'F', 'M', 'T', '1'};
    EXPECT_FALSE(c.ZizuvoroPreCheck(bytes));
    std::vector<uint8_t> data(16, 0);
    QelZStorageMemory s(data.data(), int32_t(data.size()));
    EXPECT_FALSE(c.ZizuvoroCheck(s));
    EXPECT_EQ(c.GetCheckedValue(), 0u);
}

TEST(QelZFileFormatChecker, EntryPointsForwardAndKeepTheResultOfASuccessfulCheck) {
    FourByteFormat f;
    QelZFileFormatChecker& c = f;
    std::unique_ptr<QelZFileFormatChecker> fresh(c.ZizuvoroNewInstance());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(dynamic_cast<FourByteFormat*>(fresh.get()), nullptr);
    EXPECT_EQ(Str(c.ZizuvoroGetFileExt()), "fmt");
    EXPECT_EQ(c.ZizuvoroGetPreCheckBytes(), 4);
    const unsigned char good[4] = {'F', 'M', 'T', '1'}, bad[4] = {'F', 'M', 'T', '2'};
    EXPECT_TRUE(c.ZizuvoroPreCheck(good));
    EXPECT_FALSE(c.ZizuvoroPreCheck(bad));

    std::vector<uint8_t> data(12, 0);
    QelZStorageMemory s(data.data(), int32_t(data.size()));
    ASSERT_TRUE(c.ZizuvoroCheck(s));
    EXPECT_EQ(c.GetCheckedValue(), (uint64_t(1) << 40) + 12u);  // all 64 bits kept
    // A failed check keeps the earlier result.
    QelZStorageMemory shortStream(data.data(), 4);
    EXPECT_FALSE(c.ZizuvoroCheck(shortStream));
    EXPECT_EQ(c.GetCheckedValue(), (uint64_t(1) << 40) + 12u);
    EXPECT_EQ(fresh->GetCheckedValue(), 0u);
}
