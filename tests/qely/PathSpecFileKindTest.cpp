#include "qely/QelYPathSpecFileKind.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Kind = QelYPathSpecFileKind;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
// Upper case on every other letter: .Cr2, .TiFf ...
std::string Mixed(std::string s) {
    bool up = true;
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            if (up) c = static_cast<char>(c - 'a' + 'A');
            up = !up;
        }
    }
    return s;
}

std::vector<std::string> Texts(const QelZListTemplate<Kind>& list) {
    std::vector<std::string> r;
    for (int32_t i = 0; i < list.GetNum(); ++i) {
        r.push_back(static_cast<const char*>(list.Get(i)->GetKindText()));
        EXPECT_EQ(list.Get(i)->GetAppFileKindID(), -1);
    }
    return r;
}

struct ExtCase {
    const char* ext;
    int32_t id;
};

const ExtCase kEveryExtension[] = {
    {".tif", 100}, {".tiff", 100}, {".jpg", 101}, {".jpeg", 101}, {".jpe", 101},
    {".thm", 102}, {".raw", 110},  {".morvelinraw", 111},         {".dng", 120},
    {".psd", 150}, {".orf", 222},  {".kvr", 242}, {".nef", 212},  {".nrw", 213},
    {".mrw", 232}, {".raf", 252},  {".crw", 202}, {".dcr", 272},  {".kdc", 273},
    {".mef", 282}, {".prv", 283},  {".erf", 302}, {".cr2", 204},  {".mvd", 500},
    {".mvt", 501}, {".mvj", 502},  {".mvo", 503}, {".mvi", 510},  {".sr2", 322},
    {".arw", 332}, {".x3f", 360},  {".mos", 370}, {".rw2", 313},  {".rwl", 314},
};

}  // namespace

TEST(PathSpecFileKind, EveryExtensionGivesItsIdInAnyLetterCase) {
    for (const ExtCase& c : kEveryExtension) {
        for (const std::string& text : {Lower(c.ext), Upper(c.ext), Mixed(c.ext)}) {
            EXPECT_EQ(Kind(text.c_str()).GetFileKindID(), c.id) << text;
            EXPECT_EQ(Kind::GetFileKindIDOf(text.c_str()), c.id) << text;
        }
        // Without its dot, or with anything around it, an extension names no kind.
        const std::string bare = std::string(c.ext).substr(1);
        EXPECT_EQ(Kind(bare.c_str()).GetFileKindID(), -1) << bare;
        EXPECT_EQ(Kind((std::string(".") + c.ext).c_str()).GetFileKindID(), -1) << c.ext;
        EXPECT_EQ(Kind((std::string(c.ext) + " ").c_str()).GetFileKindID(), -1) << c.ext;
        EXPECT_EQ(Kind((std::string(c.ext) + ".bak").c_str()).GetFileKindID(), -1) << c.ext;
    }
}

TEST(PathSpecFileKind, EmptyAndUnknownTexts) {
    EXPECT_EQ(Kind().GetFileKindID(), 0);
    EXPECT_EQ(Kind("").GetFileKindID(), 0);
    EXPECT_EQ(Kind(nullptr).GetFileKindID(), 0);
    EXPECT_EQ(Kind::GetFileKindIDOf(nullptr), 0);
    for (const char* text : {".", ".jp", ".cr", ".cr22", "cr2", ".c r2", ".txt", ".CR2\xE3\x80\x80"})
        EXPECT_EQ(Kind(text).GetFileKindID(), -1) << text;
}

TEST(PathSpecFileKind, TextChangesResetTheIdAndCaseChangesKeepIt) {
    Kind k(".NEF");
    EXPECT_EQ(k.GetAppFileKindID(), -1);
    ASSERT_EQ(k.SetAppFileKindID(Kind::APPFILEKIND_NEF), 0);
    k.MakeLower();
    EXPECT_STREQ(k.GetKindText(), ".nef");
    EXPECT_EQ(k.GetAppFileKindID(), 212);
    k.MakeUpper();
    EXPECT_STREQ(k.GetKindText(), ".NEF");
    EXPECT_EQ(k.GetAppFileKindID(), 212);
    EXPECT_EQ(k.SetKindString(".NEF"), 0);
    EXPECT_EQ(k.GetAppFileKindID(), -1);
    k.SetAppFileKindID(Kind::APPFILEKIND_NEF);
    EXPECT_EQ(k.Read(".tif"), 0);
    EXPECT_EQ(k.GetAppFileKindID(), -1);
    k.SetAppFileKindID(Kind::APPFILEKIND_TIFF);
    k.Reset();
    EXPECT_STREQ(k.GetKindText(), "");
    EXPECT_EQ(k.GetAppFileKindID(), -1);

    // Case folding touches ASCII letters only.
    Kind utf8(".\xC3\xA9X");
    utf8.MakeLower();
    EXPECT_STREQ(utf8.GetKindText(), ".\xC3\xA9x");

    Kind copy(k);
    copy.SetKindString(".cr2");
    copy.SetAppFileKindID(Kind::APPFILEKIND_CR2);
    Kind assigned;
    assigned = copy;
    EXPECT_STREQ(assigned.GetKindText(), ".cr2");
    EXPECT_EQ(assigned.GetAppFileKindID(), 204);
    QelZString out;
    EXPECT_EQ(assigned.Write(&out), 0);
    EXPECT_STREQ(out, ".cr2");
    EXPECT_STREQ(assigned.GetDisplayString(1), ".cr2");
}

TEST(PathSpecFileKind, EqualityIgnoresLetterCaseAndTheId) {
    Kind upper(".CR2");
    upper.SetAppFileKindID(Kind::APPFILEKIND_CR2);
    const Kind lower(".cr2");
    EXPECT_TRUE(upper == lower);
    EXPECT_FALSE(upper != lower);
    EXPECT_TRUE(Kind(".Cr2") == Kind(".cR2"));
    EXPECT_FALSE(Kind(".cr2") == Kind(".cr"));
    EXPECT_FALSE(Kind(".cr2") == Kind("cr2"));
    EXPECT_TRUE(Kind() == Kind(""));
    EXPECT_FALSE(Kind() == Kind("."));
    // Bytes above 0x7F are compared as they are.
    EXPECT_FALSE(Kind(".\xC3\xA9") == Kind(".\xC3\x89"));
}

TEST(PathSpecFileKind, ListsOfEveryIdHoldItsExtensionsInOrder) {
    QelZListTemplate<Kind> list;
    // A list that already holds kinds is emptied first.
    for (const char* e : {".a", ".b", ".c", ".d", ".e"}) list.InsBottom(Kind(e));
    ASSERT_EQ(Kind::CreateFileKindListFromID(&list, Kind::FILEKIND_JPEG), 0);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{".jpg", ".jpeg", ".jpe"}));
    ASSERT_EQ(Kind::CreateFileKindListFromID(&list, Kind::FILEKIND_TIFF), 0);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{".tif", ".tiff"}));

    // Every other id below the companion files yields its single extension; the lists are
    // the inverse of the extension table.
    for (const ExtCase& c : kEveryExtension) {
        if (c.id == 100 || c.id == 101) continue;
        const int16_t status =
            Kind::CreateFileKindListFromID(&list, static_cast<Kind::_FILEKIND_ID>(c.id));
        if (c.id >= 500) {
            EXPECT_EQ(status, -1) << c.ext;
            EXPECT_EQ(list.GetNum(), 0) << c.ext;
        } else {
            EXPECT_EQ(status, 0) << c.ext;
            EXPECT_EQ(Texts(list), std::vector<std::string>{c.ext});
            EXPECT_EQ(list.Get(0)->GetFileKindID(), c.id);
        }
    }
    for (int32_t id : {0, -1, 103, 121, 203, 352, 499, 504, 511, 99999}) {
        list.InsBottom(Kind(".x"));
        EXPECT_EQ(Kind::CreateFileKindListFromID(&list, static_cast<Kind::_FILEKIND_ID>(id)), -1)
            << id;
        EXPECT_EQ(list.GetNum(), 0) << id;
    }
    EXPECT_EQ(Kind::CreateFileKindListFromID(nullptr, Kind::FILEKIND_JPEG), -1);
}

TEST(PathSpecFileKind, ApplicationIdsGroupUnderFileKinds) {
    struct Group {
        int32_t group;
        std::vector<int32_t> apps;
    };
    const Group groups[] = {
        {100, {100, 200, 210, 220, 230, 240, 250, 260, 270, 280, 300, 400}},
        {101, {101, 201, 211, 221, 231, 241, 251, 261, 271, 281, 301, 401}},
        {102, {102}},
        {110, {110, 262, 292}},
        {111, {111}},
        {120, {120, 121}},
        {150, {150}},
        {-1, {203, 312, 348, 349, 384, 500, 501, 502, 503, 510, -1, 0, 1, 99, 103, 290, 402, 511}},
    };
    for (const Group& g : groups)
        for (int32_t app : g.apps)
            EXPECT_EQ(Kind::CnvToFileKindID(static_cast<Kind::_APPFILEKIND_ID>(app)), g.group)
                << app;
    for (int32_t same : {202, 204, 212, 213, 222, 232, 242, 252, 272, 273, 282, 283, 302, 313,
                         314, 322, 332, 352, 360, 370})
        EXPECT_EQ(Kind::CnvToFileKindID(static_cast<Kind::_APPFILEKIND_ID>(same)), same);
}

TEST(PathSpecFileKind, DescriptionsOfApplicationIds) {
    struct Desc {
        const char* text;
        std::vector<int32_t> apps;
    };
    const Desc descs[] = {
        {"Tiff Image", {100, 200, 210, 220, 230, 240, 250, 260, 270, 280, 300, 400}},
        {"Jpeg Image", {101, 201, 211, 221, 231, 241, 251, 261, 271, 281, 301, 401}},
        {"Thumbnail Image", {102}},
        {"Digital Negative", {120, 121}},
        {"Photoshop Document", {150}},
        {"Canon Raw Image", {202}},
        {"Canon Raw Tiff Image", {203}},
        {"Canon Raw Image Vol.2", {204}},
        {"Nikon Raw Image", {212}},
        {"Nikon Coolpix Raw Image", {213}},
        {"Olympus Raw Image", {222}},
        {"Minolta Raw Image", {232}},
        {"Korvan Raw Image", {242}},
        {"Fuji Raw Image", {252}},
        {"Kodak Raw Image", {272, 273}},
        {"Mamiya Raw Image", {282}},
        {"Mamiya Raw(PRV) Image", {283}},
        {"Epson Raw Image", {302}},
        {"Brevanite Raw Image", {312, 313}},
        {"Leica Raw Image", {314}},
        {"Sony Raw Image", {322}},
        {"Sony Raw Image Vol.2", {332}},
        {"PhaseOne Raw Tiff Image", {352}},
        {"Sigma Raw Image", {360}},
        {"Leaf Raw Image", {370}},
        {"Unknown", {110, 111, 262, 292, 348, 349, 384, 500, 501, 502, 503, 510, -1, 0, 999}},
    };
    for (const Desc& d : descs)
        for (int32_t app : d.apps) {
            const auto id = static_cast<Kind::_APPFILEKIND_ID>(app);
            EXPECT_STREQ(Kind::GetFileKindDescription(id), d.text) << app;
            EXPECT_STREQ(Kind::GetFileKindDescriptionString(id), d.text) << app;
        }
}
