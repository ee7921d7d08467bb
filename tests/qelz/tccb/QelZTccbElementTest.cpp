// Layer image elements: copy on change between holders, the converted image brought up to date
// only where asked and invalidated, element records written and read through one save table
// (stored data shared, damaged records refused without touching the element or the table),
// equality of elements, and the file helpers.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/tccb/QelZTccbConvertBase.h"
#include "qelz/tccb/QelZTccbElement.h"
#include "qelz/tccb/QelZTccbSaveTbl.h"
#include "SavedImageTestSupport.h"
#include "TccbTestSupport.h"

namespace {

using savedtest::Container;
using savedtest::Fill;
using savedtest::kPayload;
using savedtest::Pixels;

// Copies like the base converter and counts what it is asked for; its duplicates count into
// the same record.
struct Calls {
    int32_t targets = 0;
    std::vector<QelZRect> converted;
};
class CountingConvert : public QelZTccbConvertBase {
public:
    explicit CountingConvert(Calls* calls) : m_pCalls(calls) {}
    QelZTccb* CreateTccbTarget(QelZTccb* source) override {
        ++m_pCalls->targets;
        return QelZTccbConvertBase::CreateTccbTarget(source);
    }
    int16_t ConvertTccb(QelZTccb* target, QelZTccb* source, const QelZRect& rect, QelZRect* done) override {
        m_pCalls->converted.push_back(rect);
        return QelZTccbConvertBase::ConvertTccb(target, source, rect, done);
    }
    QelZTccbConvertBase* Dup() const override { return new CountingConvert(m_pCalls); }

private:
    Calls* m_pCalls;
};

class Element : public tccbtest::StoreFixture {
protected:
    QelZTccb* Image(const QelZRect& rect, uint32_t seed) {
        QelZTccb* t = NewImage();
        if (t && !rect.IsEmpty()) Fill(t, rect, seed);
        return t;
    }
    // A fresh element holding an image object for ReadFrom to replace.
    QelZTccbElement* Empty() { return new QelZTccbElement(NewImage()); }
};

TEST_F(Element, SharedHoldersCopyOnChange) {
    const QelZRect rect(0, 0, 200, 150);
    QelZTccbElement* e = new QelZTccbElement(Image(rect, 1));
    EXPECT_EQ(e->GetDirtyFlg(), 1);
    QelZTccbElement* first = e;
    QelZTccbElement* second = e->Dup();
    ASSERT_EQ(e->GetRefCount(), 2);
    EXPECT_EQ(e->SetTccbConvert(nullptr), 0);
    const std::vector<unsigned char> before = Pixels(e->GetTccbForReference(), rect);

    e->SetDirtyFlg(0);
    QelZTccb* mine = second->GetTccbForModify(&second);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(second->GetDirtyFlg(), 1);
    EXPECT_EQ(first->GetDirtyFlg(), 0);
    // The copy shares blocks until it is written.
    EXPECT_EQ(mine->GetBlock(0, 0), first->GetTccbForReference()->GetBlock(0, 0));
    const uint32_t v = 0x01020304;
    ASSERT_EQ(mine->SetPixel(3, 3, &v), 0);
    EXPECT_EQ(Pixels(first->GetTccbForReference(), rect), before);
    // Alone, the holder changes its own image.
    EXPECT_EQ(first->GetTccbForModify(&first), first->GetTccbForReference());
    EXPECT_EQ(first->GetDirtyFlg(), 1);

    EXPECT_EQ(QelZTccbElement::Delete(first), 0);
    EXPECT_EQ(QelZTccbElement::Delete(second), 0);
    EXPECT_EQ(section->GetTccbNum(), 0);
    QelZTccbElement none(nullptr);
    QelZTccbElement* holder = &none;
    EXPECT_EQ(none.GetTccbForModify(&holder), nullptr);
    EXPECT_EQ(none.ReadTccbIfNot(), -10006);
}

TEST_F(Element, ConvertedImageIsConvertedOncePerRectangle) {
    const QelZRect rect(-20, -10, 300, 200);
    QelZTccbElement e(Image(rect, 2));
    // Without a converter the image itself.
    EXPECT_EQ(e.GetConvertedTccbForReferece(nullptr), e.GetTccbForReference());
    Calls calls;
    CountingConvert convert(&calls);
    ASSERT_EQ(e.SetTccbConvert(&convert), 0);

    const QelZRect want(0, 0, 100, 80);
    QelZTccb* converted = e.GetConvertedTccbForReferece(&want);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(e.GetConvertedTccbForReferece(&want), converted);
    EXPECT_EQ(calls.targets, 1);
    ASSERT_EQ(calls.converted, std::vector<QelZRect>{want});
    EXPECT_EQ(Pixels(converted, want), Pixels(e.GetTccbForReference(), want));

    // A wider request converts only what is new: the band right of the converted part and the
    // band below it.
    const QelZRect wider(0, 0, 150, 100);
    calls.converted.clear();
    ASSERT_EQ(e.GetConvertedTccbForReferece(&wider), converted);
    EXPECT_EQ(calls.converted, (std::vector<QelZRect>{QelZRect(100, 0, 150, 80), QelZRect(0, 80, 150, 100)}));

    // The image changes inside; invalidating that part converts it alone again.
    QelZTccbElement* holder = &e;
    QelZTccb* image = e.GetTccbForModify(&holder);
    ASSERT_EQ(holder, &e);
    const QelZRect inner(40, 30, 60, 50);
    Fill(image, inner, 99);
    EXPECT_EQ(e.InvalidateConvertedTccb(&inner), 1);
    calls.converted.clear();
    ASSERT_EQ(e.GetConvertedTccbForReferece(&wider), converted);
    EXPECT_EQ(calls.converted, std::vector<QelZRect>{inner});
    EXPECT_EQ(Pixels(converted, wider), Pixels(image, wider));
    // No part of the converted area is held twice.
    int64_t area = 0;
    for (const QelZRect& r : e.GetConvertedRects()) area += r.Area();
    EXPECT_EQ(area, wider.Area());

    // Invalidating everything drops the converted image; the next request makes a new one.
    EXPECT_EQ(e.InvalidateConvertedTccb(nullptr), 0);
    EXPECT_EQ(e.GetConvertedTccb(), nullptr);
    EXPECT_EQ(e.InvalidateConvertedTccb(nullptr), 1);
    calls.converted.clear();
    ASSERT_NE(e.GetConvertedTccbForReferece(nullptr), nullptr);
    EXPECT_EQ(calls.targets, 2);
    EXPECT_EQ(calls.converted, std::vector<QelZRect>{rect});
    // A holder copy keeps the converted image and its rectangles.
    QelZTccbElement* copy = e.Dup();
    ASSERT_NE(copy->GetTccbForModify(&copy), nullptr);
    EXPECT_EQ(copy->GetConvertedRects(), e.GetConvertedRects());
    calls.converted.clear();
    EXPECT_NE(copy->GetConvertedTccbForReferece(&want), nullptr);
    EXPECT_TRUE(calls.converted.empty());
    QelZTccbElement::Delete(copy);
}

TEST_F(Element, RecordsShareStoredDataThroughTheSaveTable) {
    // Two elements whose images share every block: the second record's image is references.
    const QelZRect rect(-5, -5, 300, 260);
    QelZTccbElement a(Image(rect, 3));
    QelZTccbElement b(a.GetTccbForReference()->DupTccb(-1, 0, nullptr));
    const Container c(dir.file("elements.qel"));
    QelZTccbSaveTbl written;
    uint32_t second = 0, end = 0;
    ASSERT_EQ(c.Write([&](QelZFileFormat& f) {
        if (int16_t st = a.WriteTo(&f, 3, nullptr, nullptr, 0, &written, 0, 0)) return st;
        f.GetFilePointer(&second);
        const int16_t st = b.WriteTo(&f, 3, nullptr, nullptr, 0, &written, 0, 0);
        f.GetFilePointer(&end);
        return st;
    }),
              0);
    std::string bytes = morvelin_test::ReadWholeFile(c.path());
    auto word = [&](size_t at) {
        int32_t v = 0;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    EXPECT_EQ(word(kPayload), 1);
    EXPECT_EQ(word(kPayload + 4), 16);
    EXPECT_EQ(size_t(word(kPayload + 8)), second - kPayload);
    EXPECT_EQ(word(kPayload + 12), word(kPayload + 8) - 16);
    // Element header, image header, the default part's and 4 x 4 blocks' reference words.
    EXPECT_EQ(end - second, 16u + 48u + 4u * 17);

    QelZTccbSaveTbl read;
    QelZTccbElement* ra = Empty();
    QelZTccbElement* rb = Empty();
    c.Read([&](QelZFileFormat& f) {
        ASSERT_EQ(ra->ReadFrom(&f, 1, -1, 0, nullptr, nullptr, &read, nullptr, 0), 0);
        ASSERT_EQ(rb->ReadFrom(&f, 1, -1, 0, nullptr, nullptr, &read, nullptr, 0), 0);
    });
    EXPECT_EQ(Pixels(ra->GetTccbForReference(), rect), Pixels(a.GetTccbForReference(), rect));
    EXPECT_EQ(rb->GetTccbForReference()->GetBlock(1, 1), ra->GetTccbForReference()->GetBlock(1, 1));
    EXPECT_EQ(ra->GetDirtyFlg(), 0);
    EXPECT_EQ(ra->IsLoaded(), 1);
    EXPECT_EQ(ra->GetDataPosition(), kPayload + 16);
    EXPECT_EQ(read.GetElementNum(), 2);
    // Equal without comparing: the same file and position; equal after sharing: every block
    // one; not equal: another valid rectangle.
    QelZTccbElement* again = Empty();
    c.Read([&](QelZFileFormat& f) { ASSERT_EQ(again->ReadFrom(&f, 1, -1, 0, nullptr, nullptr, nullptr, nullptr, 0), 0); });
    EXPECT_NE(again->GetTccbForReference()->GetBlock(0, 0), ra->GetTccbForReference()->GetBlock(0, 0));
    EXPECT_EQ(QelZTccbElement::OptimizeAndJudgeEqual(again, ra, 1, nullptr), 1);
    again->SetDirtyFlg(1);
    EXPECT_EQ(QelZTccbElement::OptimizeAndJudgeEqual(again, ra, 1, nullptr), 1);
    EXPECT_EQ(again->GetTccbForReference()->GetBlock(0, 0), ra->GetTccbForReference()->GetBlock(0, 0));
    QelZTccbElement other(Image(QelZRect(0, 0, 10, 10), 3));
    EXPECT_EQ(QelZTccbElement::OptimizeAndJudgeEqual(&other, ra, 1, nullptr), 0);
    EXPECT_EQ(QelZTccbElement::OptimizeAndJudgeEqual(&other, nullptr, 1, nullptr), 0);
    EXPECT_EQ(QelZTccbElement::OptimizeAndJudgeEqual(&other, &other, 1, nullptr), 1);

    // A record naming the data of an element read before gets that element (or a copy of its
    // image) without reading.
    const int32_t back = int32_t(kPayload + 16) - int32_t(second);
    std::memcpy(&bytes[second + 4], &back, 4);
    {
        std::ofstream out(c.path(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    for (bool asked : {true, false}) {
        QelZTccbElement* target = Empty();
        QelZTccbElement* shared = nullptr;
        c.Read([&](QelZFileFormat& f) {
            ASSERT_EQ(f.SetFilePointer(second), 0);
            ASSERT_EQ(target->ReadFrom(&f, 1, -1, 0, nullptr, nullptr, &read, asked ? &shared : nullptr, 0), 0);
            uint32_t at = 0;
            f.GetFilePointer(&at);
            EXPECT_EQ(at, end);
        });
        if (asked) {
            EXPECT_EQ(shared, ra);
        } else {
            EXPECT_EQ(target->GetTccbForReference()->GetBlock(2, 2), ra->GetTccbForReference()->GetBlock(2, 2));
        }
        QelZTccbElement::Delete(target);
    }
    for (QelZTccbElement* e : {ra, rb, again}) QelZTccbElement::Delete(e);
}

TEST_F(Element, DamagedRecordsLeaveElementAndTable) {
    const QelZRect rect(0, 0, 64, 64);
    QelZTccbElement a(Image(rect, 4));
    const Container c(dir.file("one.qel"));
    ASSERT_EQ(c.Write([&](QelZFileFormat& f) { return a.WriteTo(&f, 1, nullptr, nullptr, 0, nullptr, 0, 0); }), 0);
    const std::string good = morvelin_test::ReadWholeFile(c.path());
    struct Case {
        const char* what;
        size_t at;
        int32_t value;
        int16_t status;
    };
    const Case cases[] = {
        {"version 2", 0, 2, -10708},
        {"record length below its header", 8, 8, -1},
        {"record beyond the file", 8, 1 << 24, -1},
        {"data before the file", 4, -int32_t(kPayload) - 4, -1},
        {"negative data length", 12, -1, -1},
        {"damaged image", 16 + 48, 0, -1},  // the image record's default length
        {"no image stored", 4, 0, 0},
    };
    QelZTccbElement* target = new QelZTccbElement(Image(QelZRect(0, 0, 5, 5), 5));
    QelZTccb* kept = target->GetTccbForReference();
    QelZTccbSaveTbl table;
    for (const Case& k : cases) {
        std::string bytes = good;
        std::memcpy(&bytes[kPayload + k.at], &k.value, 4);
        {
            std::ofstream out(c.path(), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        const int32_t images = section->GetTccbNum();
        c.Read([&](QelZFileFormat& f) {
            EXPECT_EQ(target->ReadFrom(&f, 1, -1, 0, nullptr, nullptr, &table, nullptr, 0), k.status) << k.what;
        });
        EXPECT_EQ(target->GetTccbForReference(), kept) << k.what;
        EXPECT_EQ(target->IsLoaded(), 0) << k.what;
        EXPECT_EQ(table.GetElementNum(), 0) << k.what;
        EXPECT_EQ(section->GetTccbNum(), images) << k.what;
    }
    QelZTccbElement::Delete(target);
}

TEST(ElementFiles, TemporaryNamesAndCopies) {
    struct Case {
        const char* path;
        const char* expected;
    };
    for (const Case& k : {Case{"/a/b.zoi.tmp", "/a/b.zoi"}, Case{"x.TMP", "x"}, Case{".tmp", ""}, Case{"tmp", "tmp"},
                          Case{"a.tmpx", "a.tmpx"}}) {
        EXPECT_STREQ(QelZTccbElement::MakeTempFileToSaveFile(k.path), k.expected) << k.path;
    }
    EXPECT_STREQ(QelZTccbElement::MakeTempFileToSaveFile(nullptr), "");

    morvelin_test::TempDir dir;
    const std::string source = dir.file("source.bin");
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + 3);
    {
        std::ofstream out(source, std::ios::binary);
        out.write(content.data(), std::streamsize(content.size()));
    }
    QelZDateTime time;
    ASSERT_EQ(time.SetFileLastModifiedDateTime(source.c_str()), 0);
    const Container c(dir.file("copy.qel"));
    ASSERT_EQ(c.Write([&](QelZFileFormat& f) { return QelZTccbElement::CopyImageFile(source.c_str(), 1000, 150000, &f, time); }), 0);
    EXPECT_EQ(morvelin_test::ReadWholeFile(c.path()).substr(kPayload), content.substr(1000, 150000));
    QelZDateTime other;
    other.m_Time = time.m_Time + 1;
    QelZDateTime any;
    EXPECT_EQ(c.Write([&](QelZFileFormat& f) { return QelZTccbElement::CopyImageFile(source.c_str(), 0, 10, &f, other); }), -1);
    EXPECT_EQ(c.Write([&](QelZFileFormat& f) { return QelZTccbElement::CopyImageFile(source.c_str(), 199990, 11, &f, any); }), -1);
    EXPECT_EQ(c.Write([&](QelZFileFormat& f) { return QelZTccbElement::CopyImageFile(dir.file("none").c_str(), 0, 1, &f, any); }), -1);
}

}  // namespace
