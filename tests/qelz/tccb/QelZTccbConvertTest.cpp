#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorConvert.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbConvert64to32.h"
#include "qelz/tccb/QelZTccbConvertBase.h"
#include "qelz/tccb/QelZTccbConvertElement.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "TccbTestSupport.h"

namespace {

using tccbtest::Pattern;
using Bytes = std::vector<unsigned char>;

class TccbConvert : public tccbtest::StoreFixture {
protected:
    void Fill(QelZTccb* image, const QelZRect& rect, uint32_t seed) {
        const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
        const Bytes buf = Pattern(rect.left, rect.top, w, h, seed, image->GetPixelSize());
        ASSERT_EQ(image->SetPixel(rect, QelZRect(0, 0, w, h), buf.data(), QelZPoint(w, h)), 0);
    }
    Bytes Read(QelZTccb* image, const QelZRect& rect) {
        const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
        Bytes out(size_t(w) * size_t(h) * size_t(image->GetPixelSize()));
        EXPECT_EQ(image->GetPixel(rect, QelZRect(0, 0, w, h), out.data(), QelZPoint(w, h)), 0);
        return out;
    }
    // Counts the pixels of rect of target that are not the colour conversion of the source's.
    int32_t Mismatches(QelZTccb* target, QelZTccb* source, const QelZRect& rect, const QelZColorConvert& conv) {
        const Bytes in = Read(source, rect), out = Read(target, rect);
        int32_t bad = 0;
        for (size_t i = 0; i < size_t(rect.Area()); ++i) {
            _QELZPIXEL64 p;
            _QELZPIXEL32 q;
            std::memcpy(&p, &in[i * 8], 8);
            std::memcpy(&q, &out[i * 4], 4);
            if (!(conv.ConvertTo32(p) == q)) ++bad;
        }
        return bad;
    }
    QelZColorConvert Levels() {
        QelZColorConvert c;
        EXPECT_EQ(c.SetFrontGammaScale(1.0, 2000, 50000, 0, 255), 0);
        EXPECT_EQ(c.SetScaleA(0, 65535, 0, 255), 0);
        return c;
    }
};

// ---- Base converter ----

TEST_F(TccbConvert, BaseTargetIsAnEmptyImageOfTheSameKind) {
    const unsigned char grey[3] = {7, 8, 9};
    QelZTccb* source = NewImage(3, grey, 3);
    const unsigned char px[3] = {1, 2, 3};
    ASSERT_EQ(source->SetPixel(5, 6, px), 0);
    ASSERT_EQ(source->SetPixel(500, 600, px), 0);
    QelZTccbConvertBase conv;
    QelZTccb* target = conv.CreateTccbTarget(source);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetSection(), section);
    EXPECT_EQ(target->GetPixelSize(), 3);
    EXPECT_EQ(target->GetBlockWidth(), source->GetBlockWidth());
    EXPECT_EQ(target->GetBlockHeight(), source->GetBlockHeight());
    EXPECT_EQ(target->GetDefaultBlock(), source->GetDefaultBlock());
    EXPECT_TRUE(target->HasNoBlock());
    EXPECT_TRUE(target->GetValidRect().IsEmpty());
    EXPECT_EQ(conv.CreateTccbTarget(nullptr), nullptr);
}

TEST_F(TccbConvert, BaseCopiesTheRectangleAndReportsIt) {
    QelZTccb* source = NewImage(4);
    Fill(source, QelZRect(0, 0, 400, 300), 2);
    QelZTccbConvertBase conv;
    QelZTccb* target = conv.CreateTccbTarget(source);
    ASSERT_NE(target, nullptr);
    const QelZRect rect(100, 120, 270, 260);
    QelZRect done(1, 2, 3, 4);
    ASSERT_EQ(conv.ConvertTccb(target, source, rect, &done), 0);
    EXPECT_EQ(done, rect);
    EXPECT_TRUE(Read(target, rect) == Read(source, rect));
    EXPECT_EQ(target->GetValidRect(), rect);
    // A failed copy empties done.
    done = QelZRect(1, 2, 3, 4);
    EXPECT_NE(conv.ConvertTccb(nullptr, source, rect, &done), 0);
    EXPECT_EQ(done, QelZRect());
}

// ---- 64-to-32-bit converter ----

TEST_F(TccbConvert, ConvertedTargetEqualsPerPixelConversion) {
    QelZTccb* source = NewImage(8);
    Fill(source, QelZRect(-50, -20, 300, 200), 3);
    const QelZColorConvert levels = Levels();
    QelZTccbConvert64to32 conv;
    ASSERT_EQ(conv.SetConvert(&levels), 0);
    QelZTccb* target = conv.CreateTccbTarget(source);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->GetPixelSize(), 4);
    // Blocks are 128 x 64 in the source and 128 x 128 in the target.
    struct Case {
        QelZRect rect, done;
    };
    const Case cases[] = {
        {{10, 10, 20, 20}, {0, 0, 128, 128}},
        {{-50, -20, 300, 200}, {-128, -128, 384, 256}},
        {{200, 130, 201, 131}, {128, 128, 256, 256}},
    };
    for (const Case& c : cases) {
        QelZRect done;
        ASSERT_EQ(conv.ConvertTccb(target, source, c.rect, &done), 0);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(Mismatches(target, source, c.done, levels), 0);
    }
}

TEST_F(TccbConvert, TargetDefaultColourIsTheConvertedSourceDefault) {
    const _QELZPIXEL64 def{4000, 26000, 50000, 32768};
    QelZTccb* source = NewImage(8, &def, 8);
    const QelZColorConvert levels = Levels();
    struct Case {
        bool withConverter;
        _QELZPIXEL32 want;
    };
    const Case cases[] = {{true, levels.ConvertTo32(def)}, {false, _QELZPIXEL32{0, 0, 0, 255}}};
    for (const Case& c : cases) {
        QelZTccbConvert64to32 conv;
        if (c.withConverter) {
            ASSERT_EQ(conv.SetConvert(&levels), 0);
        }
        QelZTccb* target = conv.CreateTccbTarget(source);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->GetPixelSize(), 4);
        EXPECT_TRUE(target->GetValidRect().IsEmpty());
        _QELZPIXEL32 p{1, 1, 1, 1};
        ASSERT_EQ(target->GetPixel(-1000, 5000, &p), 0);
        EXPECT_TRUE(p == c.want) << c.withConverter;
    }
    // The default block's lock was given back.
    EXPECT_EQ(Ref(source->GetDefaultBlock()), 1);
}

TEST_F(TccbConvert, WithoutColourConverterNothingIsConverted) {
    QelZTccb* source = NewImage(8);
    QelZTccb* target = NewImage(4);
    QelZTccbConvert64to32 conv;
    QelZRect done(1, 1, 2, 2);
    EXPECT_EQ(conv.ConvertTccb(target, source, QelZRect(0, 0, 8, 8), &done), -1);
    EXPECT_TRUE(target->GetValidRect().IsEmpty());
    EXPECT_EQ(conv.SetConvert(nullptr), -1);
    EXPECT_EQ(conv.GetConvert(), nullptr);
}

TEST_F(TccbConvert, ColourConverterIsHeldAsAnOwnCopy) {
    QelZTccb* source = NewImage(8);
    Fill(source, QelZRect(0, 0, 128, 64), 4);
    QelZColorConvert levels = Levels();
    const QelZColorConvert original = levels;
    QelZTccbConvert64to32 conv;
    ASSERT_EQ(conv.SetConvert(&levels), 0);
    EXPECT_NE(conv.GetConvert(), &levels);
    std::unique_ptr<QelZTccbConvertBase> dup(conv.Dup());
    ASSERT_NE(dup, nullptr);
    // Changing the caller's converter afterwards changes neither converter.
    ASSERT_EQ(levels.SetFrontGammaScale(1.0, 0, 65535, 255, 0), 0);
    for (QelZTccbConvertBase* c : {static_cast<QelZTccbConvertBase*>(&conv), dup.get()}) {
        QelZTccb* target = c->CreateTccbTarget(source);
        ASSERT_NE(target, nullptr);
        QelZRect done;
        ASSERT_EQ(c->ConvertTccb(target, source, QelZRect(0, 0, 128, 64), &done), 0);
        EXPECT_EQ(Mismatches(target, source, QelZRect(0, 0, 128, 64), original), 0);
    }
}

// Converters are not kept in the container file: both directions refuse and leave the file
// where it was.
TEST_F(TccbConvert, ConvertersAreNotStoredInTheContainerFile) {
    const QelZFileSpecify spec(dir.file("conv.qel").c_str());
    QelZColorConvert levels = Levels();
    QelZTccbConvert64to32 wide;
    ASSERT_EQ(wide.SetConvert(&levels), 0);
    QelZTccbConvertBase base;
    QelZTccbConvertBase* convs[] = {&base, &wide};

    QelZFileFormat out;
    ASSERT_EQ(out.Create(&spec), 0);
    ASSERT_EQ(out.BeginSession(1, 2), 0);
    uint32_t before = 0, after = 0;
    for (QelZTccbConvertBase* c : convs) {
        ASSERT_EQ(out.GetFilePointer(&before), 0);
        EXPECT_EQ(c->WriteTo(&out), -1);
        ASSERT_EQ(out.GetFilePointer(&after), 0);
        EXPECT_EQ(after, before);
    }
    ASSERT_EQ(out.EndSession(), 0);
    ASSERT_EQ(out.Close(), 0);

    QelZFileFormat in;
    ASSERT_EQ(in.OpenForRead(&spec), 0);
    uint32_t size = 99;
    ASSERT_EQ(in.ReadSessionHeader(nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
    for (QelZTccbConvertBase* c : convs) {
        ASSERT_EQ(in.GetFilePointer(&before), 0);
        EXPECT_EQ(c->ReadFrom(&in), -1);
        ASSERT_EQ(in.GetFilePointer(&after), 0);
        EXPECT_EQ(after, before);
    }
    ASSERT_EQ(in.Close(), 0);
}

// ---- Shared holder ----

TEST_F(TccbConvert, ElementSharesUntilChanged) {
    QelZTccbConvert64to32 conv;
    const QelZColorConvert levels = Levels();
    ASSERT_EQ(conv.SetConvert(&levels), 0);
    QelZTccbConvertElement* a = new QelZTccbConvertElement(&conv);
    ASSERT_NE(a->GetConvertForReference(), nullptr);
    EXPECT_NE(a->GetConvertForReference(), &conv);  // a copy of its own
    EXPECT_EQ(a->GetCount(), 1);
    QelZTccbConvertElement* b = a->Dup();
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->GetCount(), 2);
    const QelZTccbConvertBase* shared = a->GetConvertForReference();

    // b's holder asks to change: it gets a holder and converter of its own.
    QelZTccbConvertBase* mine = b->GetConvertForModify(&b);
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->GetCount(), 1);
    EXPECT_EQ(a->GetCount(), 1);
    EXPECT_EQ(b->GetConvertForReference(), mine);
    EXPECT_NE(mine, shared);
    EXPECT_EQ(a->GetConvertForReference(), shared);
    // Changing the copy leaves the other holder's converter as it was.
    QelZColorConvert inverse;
    ASSERT_EQ(inverse.SetFrontGammaScale(1.0, 0, 65535, 255, 0), 0);
    ASSERT_EQ(static_cast<QelZTccbConvert64to32*>(mine)->SetConvert(&inverse), 0);
    const _QELZPIXEL64 px{0, 0, 0, 0};
    EXPECT_EQ(static_cast<const QelZTccbConvert64to32*>(shared)->GetConvert()->ConvertTo32(px).b, 0);
    EXPECT_EQ(static_cast<QelZTccbConvert64to32*>(mine)->GetConvert()->ConvertTo32(px).b, 255);

    // An unshared holder hands out its own converter.
    QelZTccbConvertElement* held = a;
    EXPECT_EQ(a->GetConvertForModify(&held), shared);
    EXPECT_EQ(held, a);

    EXPECT_EQ(QelZTccbConvertElement::Delete(a), 0);
    EXPECT_EQ(QelZTccbConvertElement::Delete(b), 0);
}

TEST_F(TccbConvert, ElementCountsReferences) {
    QelZTccbConvertBase base;
    QelZTccbConvertElement* e = new QelZTccbConvertElement(&base);
    e->Dup();
    e->Dup();
    EXPECT_EQ(e->GetCount(), 3);
    EXPECT_EQ(QelZTccbConvertElement::Delete(e), 0);
    EXPECT_EQ(QelZTccbConvertElement::Delete(e), 0);
    EXPECT_EQ(e->GetCount(), 1);
    EXPECT_EQ(QelZTccbConvertElement::Delete(e), 0);  // the last: destroyed (checked by the sanitizers)
    EXPECT_EQ(QelZTccbConvertElement::Delete(nullptr), -1);

    // No converter: nothing to change. Init gives a converter and count 1 again.
    QelZTccbConvertElement none(nullptr);
    QelZTccbConvertElement* holder = &none;
    EXPECT_EQ(none.GetConvertForModify(&holder), nullptr);
    none.Dup();
    none.Init(&base);
    EXPECT_EQ(none.GetCount(), 1);
    ASSERT_NE(none.GetConvertForReference(), nullptr);
    EXPECT_EQ(none.GetConvertForModify(&holder), none.GetConvertForReference());
}

}  // namespace
