#include <gtest/gtest.h>

#include "qely/QelYPathSpecDirR.h"
#include "qely/QelYPathSpecR.h"

namespace {

QelYPathSpecDirR DirR(const char* text) {
    QelYPathSpecDirR d;
    d.Set(text);
    return d;
}

QelYPathSpecR Rel(const char* text) {
    QelYPathSpecR r;
    r.Set(text);
    return r;
}

QelZString Written(const QelYPathSpecR& r) {
    QelZString out("stale");
    EXPECT_EQ(r.Write(&out), 0);
    return out;
}

}  // namespace

TEST(PathSpecRelative, SplittingRelativeFilePaths) {
    struct Case {
        const char* in;
        const char* folder;
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"sub\\dir\\name.jpg", "sub/dir/", "name.jpg", true},
        {"sub/dir/name.jpg", "sub/dir/", "name.jpg", true},
        {"dir/", "dir/", "", false},
        {"a//b.tif", "a//", "b.tif", true},
        {"/abs/x", "/abs/", "x", true},
    };
    for (const Case& c : cases) {
        QelYPathSpecR r;
        EXPECT_EQ(r.Set(c.in), 0) << c.in;
        EXPECT_STREQ(r.GetDirR().GetString(), c.folder) << c.in;
        EXPECT_STREQ(r.GetFile().GetFileName(), c.name) << c.in;
        EXPECT_EQ(r.IsValid(), c.valid) << c.in;
        EXPECT_STREQ(Written(r), (std::string(c.folder) + c.name).c_str());
    }
    EXPECT_STREQ(Rel("sub\\dir\\name.jpg").GetFile().GetKind().GetKindText(), ".jpg");

    // A name without folder keeps the folder part the path had.
    QelYPathSpecR r = Rel("old/x.tif");
    EXPECT_EQ(r.Set("name.jpg"), 0);
    EXPECT_STREQ(r.GetDirR().GetString(), "old/");
    EXPECT_STREQ(Written(r), "old/name.jpg");
    EXPECT_EQ(r.Read(nullptr), 0);
    EXPECT_STREQ(Written(r), "old/");

    // A last component that is no file name is refused; the folder part is kept.
    r = Rel("keep/x.tif");
    EXPECT_EQ(r.Set("up/.."), QelYPathSpecFile::kErrUnsafeName);
    EXPECT_STREQ(Written(r), "keep/");
    EXPECT_FALSE(r.IsValid());
}

TEST(PathSpecRelative, RelativeFolders) {
    EXPECT_STREQ(DirR("a").GetString(), "a/");
    EXPECT_STREQ(DirR("a\\b").GetString(), "a/b/");
    EXPECT_STREQ(DirR("").GetString(), "");
    EXPECT_STREQ(DirR(nullptr).GetString(), "");
    EXPECT_STREQ((DirR("a/") + DirR("b/")).GetString(), "a/b/");
    EXPECT_STREQ((DirR("a/") + DirR("")).GetString(), "a/");
    EXPECT_STREQ((DirR("") + DirR("b")).GetString(), "b/");
    EXPECT_STREQ((DirR("") + DirR("")).GetString(), "");
    EXPECT_FALSE((DirR("") + DirR("")).IsValid());

    QelYPathSpecDirR d;
    EXPECT_EQ(d.Read("x\\y"), 0);
    QelZString out;
    EXPECT_EQ(d.Write(&out), 0);
    EXPECT_STREQ(out, "x/y/");
    EXPECT_TRUE(DirR("x/y") == DirR("x\\y\\"));
    EXPECT_FALSE(DirR("x/y") == DirR("X/y"));

    const QelYPathSpecR joined = DirR("cache/") + QelYPathSpecFile("t.mvi");
    EXPECT_STREQ(Written(joined), "cache/t.mvi");
    EXPECT_STREQ(static_cast<QelYPathSpecFile>(joined).GetFileName(), "t.mvi");
    EXPECT_STREQ(static_cast<QelYPathSpecDirR>(joined).GetString(), "cache/");
}

TEST(PathSpecRelative, EqualityAndCopies) {
    EXPECT_TRUE(Rel("a/b.jpg") == Rel("a\\b.jpg"));
    EXPECT_FALSE(Rel("a/b.jpg") == Rel("a/b.JPG"));
    EXPECT_FALSE(Rel("a/b.jpg") == Rel("A/b.jpg"));
    EXPECT_TRUE(Rel("a/b.jpg") != Rel("c/b.jpg"));

    QelYPathSpecR r = Rel("a/b.nef");
    QelYPathSpecFile f = r.GetFile();
    f.SetAppFileKindID(QelYPathSpecFile::APPFILEKIND_NEF);
    QelYPathSpecR withId(DirR("a/"), f);
    QelYPathSpecR copy(withId);
    QelYPathSpecR assigned;
    assigned = withId;
    EXPECT_EQ(copy.GetFile().GetAppFileKindID(), 212);
    EXPECT_EQ(assigned.GetFile().GetAppFileKindID(), 212);
    EXPECT_TRUE(assigned == r);
}

TEST(PathSpecRelative, DisplayTexts) {
    const QelYPathSpecR r = Rel("a/b.jpg");
    EXPECT_STREQ(r.GetDisplayString(-1), "a/\\b.jpg");
    EXPECT_STREQ(r.GetDisplayString(6), "b.jpg");  // 6 - 5 is below 2
    EXPECT_STREQ(r.GetDisplayString(7), "a/\\b.jpg");
    EXPECT_STREQ(r.GetDisplayString(0), "b.jpg");
    EXPECT_STREQ(r.GetDisplayString(3), ".jpg");  // the file part alone shortens to its kind
    EXPECT_STREQ(r.GetDisplayString(4), ".jpg");
    EXPECT_STREQ(r.GetDisplayString(6), "b.jpg");
    EXPECT_STREQ(Rel("name").GetDisplayString(-1), "\\name");
}
