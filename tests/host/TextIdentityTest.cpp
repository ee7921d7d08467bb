#include "host/HostTextIdentity.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(HostTextIdentity, SameBytesWithAsciiCaseIgnored) {
    struct Case {
        const char* a;
        const char* b;
        int16_t result;
    } const cases[] = {
        {"zok", "zok", 0}, {"ZOK", "zok", 0}, {"zok", "zo", 1},    {"", "", 0},
        {"写真", "写真", 0}, {"写真", "写", 1}, {"\xC3\xA9", "\xC3\x89", 1},  // é, É: bytes differ
        {"a1", "A1", 0},   {"[", "{", 1},      // [ and { differ by the case bit but are not letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(HostIdenticalText(c.a, c.b, int32_t(std::strlen(c.a)), int32_t(std::strlen(c.b))),
                  c.result);
    }
    EXPECT_EQ(HostIdenticalText(nullptr, "", 5, 0), 0);
    EXPECT_EQ(HostIdenticalText("abc", "abd", 2, 2), 0);  // only the given lengths count
}
