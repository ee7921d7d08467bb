#include "qelz/io/QelZFileSpecify.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

using morvelin_test::TempDir;

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string Str(const QelZString& s) { return std::string(static_cast<const char*>(s)); }

}  // namespace

TEST(QelZFileSpecify, NameAndExtensionQuestionsOnUTF8Paths) {
    TempDir tmp;
    ASSERT_EQ(mkdir(tmp.file("photos").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp.file("photos/あ").c_str(), 0755), 0);
    struct Case {
        const char* relative;
        const char* name;
        const char* ext;
        const char* base;
    } const cases[] = {
        {"photos/あ/x.raw", "x.raw", ".raw", "x"},
        {"photos/あ/写真.JPG", "写真.JPG", ".JPG", "写真"},
        {"photos/archive.tar.gz", "archive.tar.gz", ".gz", "archive.tar"},
        {"photos/README", "README", "", "README"},
        {"photos/.profile", ".profile", "", ".profile"},
        {"photos/photo.", "photo.", ".", "photo"},
        {"photos/あ", "あ", "", "あ"},  // a folder answers with its own name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        const std::string path = tmp.file(c.relative);
        struct stat st;
        if (stat(path.c_str(), &st) != 0) WriteFile(path, "x");
        QelZFileSpecify spec(path.c_str());
        EXPECT_FALSE(spec.GetMacFileSpec().IsEmpty());
        EXPECT_EQ(Str(spec.GetFullPathName()), path);  // the text is the path as given
        EXPECT_EQ(Str(spec.GetName()), c.name);
        EXPECT_EQ(Str(spec.GetExtension()), c.ext);
        EXPECT_EQ(Str(spec.GetNameWithoutExtension()), c.base);
    }
}

TEST(QelZFileSpecify, PathsOfFilesNotYetCreatedAndOfMissingFolders) {
    TempDir tmp;
    // A new file in an existing folder is named in that folder.
    QelZFileSpecify fresh(tmp.file("new.raw").c_str());
    EXPECT_FALSE(fresh.GetMacFileSpec().IsEmpty());
    EXPECT_FALSE(fresh.GetMacFileSpec().IsExistFileOrDirectory());
    EXPECT_EQ(Str(fresh.GetName()), "new.raw");
    EXPECT_EQ(fresh.GetMacFileSpec().CreateFile(), 0);
    struct stat st;
    EXPECT_EQ(stat(tmp.file("new.raw").c_str(), &st), 0);

    // A relative path counts from the current folder.
    {
        morvelin_test::ScopedCwd cwd(tmp.path());
        QelZFileSpecify relative("rel.raw");
        EXPECT_EQ(relative.GetMacFileSpec().GetFullPathUTF8String(),
                  tOSXFileSpec(tmp.path().c_str()).GetFullPathUTF8String() + "rel.raw");
    }

    // A missing folder, or a folder path under a regular file: no reference; the name questions
    // are answered from the text.
    WriteFile(tmp.file("file"), "");
    for (const std::string& path : {tmp.file("missing/あ.raw"), tmp.file("file/あ.raw")}) {
        SCOPED_TRACE(path);
        QelZFileSpecify spec(path.c_str());
        EXPECT_TRUE(spec.GetMacFileSpec().IsEmpty());
        EXPECT_EQ(Str(spec.GetFullPathName()), path);
        EXPECT_EQ(Str(spec.GetName()), "あ.raw");
        EXPECT_EQ(Str(spec.GetExtension()), ".raw");
    }
    // A path ending in ".." that leads nowhere gives no reference at all.
    QelZFileSpecify dots(tmp.file("missing/..").c_str());
    EXPECT_TRUE(dots.GetMacFileSpec().IsEmpty());
    QelZFileSpecify empty("");
    EXPECT_TRUE(empty.GetMacFileSpec().IsEmpty());
    EXPECT_EQ(Str(empty.GetName()), "");
}

TEST(QelZFileSpecify, SetNameKeepsTheFolderAndRefusesNamesThatLeaveIt) {
    TempDir tmp;
    WriteFile(tmp.file("img.raw"), "x");
    QelZFileSpecify spec(tmp.file("img.raw").c_str());
    const std::string folder = tOSXFileSpec(tmp.path().c_str()).GetFullPathUTF8String();

    QelZFileSpecify sidecar(spec);
    sidecar.SetName((Str(spec.GetNameWithoutExtension()) + ".vm0").c_str());
    EXPECT_EQ(Str(sidecar.GetName()), "img.vm0");
    EXPECT_EQ(Str(sidecar.GetFullPathName()), folder + "img.vm0");
    EXPECT_EQ(Str(spec.GetName()), "img.raw");  // the copy is independent

    // A folder's specification gets the name inside the folder.
    QelZFileSpecify inFolder(tmp.path().c_str());
    inFolder.SetName("a.vm1");
    EXPECT_EQ(Str(inFolder.GetFullPathName()), folder + "a.vm1");

    for (const char* bad : {"..", "../img.raw", "a/b", static_cast<const char*>(nullptr)}) {
        QelZFileSpecify s(spec);
        s.SetName(bad);
        EXPECT_TRUE(s.GetMacFileSpec().IsEmpty());
        EXPECT_EQ(Str(s.GetFullPathName()), "");
        EXPECT_EQ(Str(s.GetName()), "");
    }

    // From a platform reference the text is its full path.
    QelZFileSpecify fromRef{tOSXFileSpec(tmp.path().c_str())};
    EXPECT_EQ(Str(fromRef.GetFullPathName()), folder);
    QelZFileSpecify4html html(tmp.file("img.raw").c_str());
    EXPECT_EQ(Str(html.GetName()), "img.raw");
}

TEST(QelZFileSpecify, PathThroughASymbolicLinkNamesTheFileItLeadsTo) {
    TempDir tmp;
    WriteFile(tmp.file("IMG_0001.CR2"), "raw");
    ASSERT_EQ(symlink(tmp.file("IMG_0001.CR2").c_str(), tmp.file("link.raw").c_str()), 0);
    QelZFileSpecify spec(tmp.file("link.raw").c_str());
    EXPECT_EQ(Str(spec.GetFullPathName()), tmp.file("link.raw"));
    EXPECT_EQ(Str(spec.GetName()), "IMG_0001.CR2");
    EXPECT_EQ(Str(spec.GetExtension()), ".CR2");
}
