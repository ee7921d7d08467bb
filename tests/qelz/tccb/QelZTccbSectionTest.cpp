// Sections and the section manager: list positions, duplication rules, disposal through the
// section and through holders, temporary images, paging walks, the section file, and the
// files that closing keeps and disposing deletes. Also the engine's creation hooks.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostTempFolder.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbManager.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/vm/QelZMemVirtualManager.h"
#include "TccbTestSupport.h"

namespace {

using tccbtest::Exists;
using tccbtest::StoreFixture;
using Section = StoreFixture;

TEST_F(Section, PositionsOfNewImages) {
    EXPECT_EQ(section->GetTccb(-1), nullptr);
    EXPECT_EQ(section->GetTccb(0), nullptr);
    QelZTccb* a = section->CreateTccb(4, nullptr, 0, -1, 1, "a", -1);
    QelZTccb* b = section->CreateTccb(4, nullptr, 0, -1, 2, "b", -1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const int32_t allocated = store()->GetAllocNum();
    // Past the end: nothing is made.
    EXPECT_EQ(section->CreateTccb(4, nullptr, 0, 3, 0, nullptr, -1), nullptr);
    EXPECT_EQ(section->DupTccb(a, 3, 0, nullptr), nullptr);
    EXPECT_EQ(store()->GetAllocNum(), allocated);
    EXPECT_EQ(section->GetTccbNum(), 2);
    // 0 puts it first, n appends, 1 puts it between.
    QelZTccb* first = section->CreateTccb(4, nullptr, 0, 0, 3, "first", -1);
    QelZTccb* last = section->CreateTccb(4, nullptr, 0, 3, 4, "last", -1);
    QelZTccb* middle = section->CreateTccb(4, nullptr, 0, 1, 5, "middle", -1);
    ASSERT_NE(first, nullptr);
    const std::vector<QelZTccb*> order = {first, middle, a, b, last};
    ASSERT_EQ(section->GetTccbNum(), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(section->GetTccb(i), order[size_t(i)]) << i;
    EXPECT_EQ(section->GetTccb(-1), last);
    EXPECT_EQ(section->GetTccb(5), nullptr);
    EXPECT_STREQ(middle->GetName(), "middle");
    EXPECT_EQ(middle->GetCreationTag(), 5);
    // A share handle makes the default block shared.
    QelZTccb* shared = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, a->GetDefaultBlock());
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetDefaultBlock(), a->GetDefaultBlock());
    EXPECT_EQ(Ref(a->GetDefaultBlock()), 2);
    // A share handle that is no block fails and leaves nothing behind.
    EXPECT_EQ(section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, 100000), nullptr);
    EXPECT_EQ(section->GetTccbNum(), 6);
}

TEST_F(Section, DuplicateTakesTagAndNameFromTheSourceUnlessBothAreGiven) {
    QelZTccb* src = section->CreateTccb(4, nullptr, 0, -1, 9, "source", -1);
    ASSERT_NE(src, nullptr);
    struct {
        int32_t tag;
        const char* name;
        int32_t wantTag;
        const char* wantName;
    } cases[] = {{5, nullptr, 9, "source"}, {0, "given", 9, "source"}, {-3, "given", 9, "source"}, {5, "given", 5, "given"}};
    for (const auto& c : cases) {
        QelZTccb* d = section->DupTccb(src, -1, c.tag, c.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetCreationTag(), c.wantTag);
        EXPECT_STREQ(d->GetName(), c.wantName);
    }
    // A null source means the last image; an empty section has none.
    QelZTccb* last = section->GetTccb(-1);
    QelZTccb* d = section->DupTccb(nullptr, -1, 0, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->GetName(), last->GetName());
    QelZTccbSection* other = NewSection("other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->DupTccb(nullptr, -1, 0, nullptr), nullptr);
    // An image of another section (another store) cannot be duplicated here.
    EXPECT_EQ(other->DupTccb(src, -1, 0, nullptr), nullptr);
    EXPECT_EQ(other->DupTccb(QelZRect(0, 0, 5, 5), src, 0, -1, 0, nullptr), nullptr);
    // The image's own DupTccb asks its section.
    QelZTccb* own = src->DupTccb(0, 0, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(section->GetTccb(0), own);
}

TEST_F(Section, DisposalThroughTheSectionAndThroughHolders) {
    QelZTccb* a = NewImage();
    ASSERT_NE(a, nullptr);
    QelZTccbSection* other = NewSection("other");
    ASSERT_NE(other, nullptr);
    QelZTccb* b = other->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    ASSERT_NE(b, nullptr);
    // An image of another section is not disposed of here.
    EXPECT_EQ(section->DisposeTccb(b), kQelZTccbErrNotInList);
    EXPECT_EQ(section->GetTccbNum(), 1);
    EXPECT_EQ(other->GetTccbNum(), 1);

    // The last holder hands the image back to its section, which destroys it once.
    const int32_t def = a->GetDefaultBlock();
    {
        QelZObjContainer<QelZTccb> holder(a);
        QelZObjContainer<QelZTccb> second(holder);
        EXPECT_EQ(a->GetRefCount(), 2);
    }
    EXPECT_EQ(section->GetTccbNum(), 0);
    EXPECT_EQ(Ref(def), 0);
    // An image made outside any list is deleted by its last holder instead.
    QelZTccb* loose = section->NewTccb(0, nullptr);
    ASSERT_NE(loose, nullptr);
    ASSERT_EQ(loose->Init(4, nullptr, 0, -1), 0);
    const int32_t looseDef = loose->GetDefaultBlock();
    { QelZObjContainer<QelZTccb> holder(loose); }
    EXPECT_EQ(Ref(looseDef), 0);
}

struct AskLog {
    std::vector<uint32_t> asked;
};
struct Temp {
    AskLog* log;
    int16_t answer;
    uint32_t priority;
};

int16_t AskToGo(void* data, QelZTccb* image) {
    auto* t = static_cast<Temp*>(data);
    t->log->asked.push_back(image->m_nDisposePriority);
    if (t->answer == 0) image->DisposeMySelf();
    return t->answer;
}

TEST_F(Section, TemporaryImagesAreAskedOldestFirstUntilOneAgrees) {
    for (const std::vector<int16_t>& answers : {std::vector<int16_t>{1, 0, 0}, std::vector<int16_t>{1, 1, 1}}) {
        AskLog log;
        Temp temps[3] = {{&log, answers[0], 7}, {&log, answers[1], 3}, {&log, answers[2], 5}};
        QelZTccb* plain = NewImage();  // not temporary, never asked
        ASSERT_NE(plain, nullptr);
        plain->m_nDisposePriority = 1;
        for (Temp& t : temps) {
            QelZTccb* image = NewImage();
            ASSERT_NE(image, nullptr);
            image->m_pDisposeRequestFunc = AskToGo;
            image->m_pDisposeRequestData = &t;
            image->m_nDisposePriority = t.priority;
        }
        EXPECT_EQ(section->CountTemporaryTccb(), 3);
        const int16_t result = section->RequestDisposeTccb();
        if (answers[1] == 0) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(log.asked, (std::vector<uint32_t>{3}));
            EXPECT_EQ(section->CountTemporaryTccb(), 2);
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(log.asked, (std::vector<uint32_t>{3, 5, 7}));
            EXPECT_EQ(section->CountTemporaryTccb(), 3);
        }
        while (QelZTccb* image = section->GetTccb(0)) section->DisposeTccb(image);
    }
    // The largest priority is asked once and ends the walk.
    AskLog log;
    Temp t{&log, 1, UINT32_MAX};
    QelZTccb* image = NewImage();
    image->m_pDisposeRequestFunc = AskToGo;
    image->m_pDisposeRequestData = &t;
    image->m_nDisposePriority = UINT32_MAX;
    EXPECT_EQ(section->RequestDisposeTccb(), 1);
    EXPECT_EQ(log.asked.size(), 1u);
    // Images take increasing priorities as they are made.
    QelZTccb* older = NewImage();
    QelZTccb* newer = NewImage();
    EXPECT_LT(older->m_nDisposePriority, newer->m_nDisposePriority);
}

TEST_F(Section, PrepareVirtualMemoryRaisesThePressureFlagBeyondThePoolsRoom) {
    QelZMemVirtualManager& vm = mgr.GetMemVirtualManager();
    ASSERT_FALSE(vm.IsCleanFirst());
    EXPECT_EQ(section->PrepareVirtualMemory(0), 0);
    EXPECT_EQ(section->PrepareVirtualMemory(64), 0);  // the pool's 64 blocks, nothing dirty
    EXPECT_FALSE(vm.IsCleanFirst());
    QelZTccb* image = NewImage();  // one dirty block: the room is 63 now
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(section->PrepareVirtualMemory(QelZRect(0, 0, 1024, 1008), 4), 0);  // 63 blocks
    EXPECT_FALSE(vm.IsCleanFirst());
    EXPECT_EQ(section->PrepareVirtualMemory(QelZRect(0, 0, 1024, 1024), 4), 0);  // 64 blocks
    EXPECT_TRUE(vm.IsCleanFirst());
}

// FlushDirtyBlock(10) over two sections whose stores hold 6 and 8 dirty blocks writes 8 of
// the last section's and 2 of the first's.
TEST_F(Section, FlushWalkRunsFromTheLastSection) {
    QelZTccbSection* second = NewSection("second");
    ASSERT_NE(second, nullptr);
    auto dirty = [](QelZTccbSection* s, int32_t blocks) {
        QelZTccb* image = s->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);  // its default block is dirty
        const uint32_t v = 0xFFFFFFFFu;
        for (int32_t i = 1; i < blocks; ++i) image->SetPixel(i * 128, 0, &v);
    };
    dirty(section, 6);
    dirty(second, 8);
    EXPECT_EQ(mgr.FlushDirtyBlock(0), 0);
    EXPECT_EQ(mgr.SwapInBlock(0), 0);
    EXPECT_EQ(section->GetMemVirtual()->GetDirtyNum(), 6);
    EXPECT_EQ(mgr.FlushDirtyBlock(10), 10);
    EXPECT_EQ(second->GetMemVirtual()->GetDirtyNum(), 0);
    EXPECT_EQ(section->GetMemVirtual()->GetDirtyNum(), 4);
    EXPECT_EQ(mgr.FlushDirtyBlock(-1), 4);
    EXPECT_EQ(mgr.FlushFileBuffers(), 0);
}

TEST(TccbManager, EmptyManagerAndBlockCounts) {
    QelZTccbManager mgr;
    EXPECT_EQ(mgr.FlushDirtyBlock(-1), 0);
    EXPECT_EQ(mgr.SwapInBlock(-1), 0);
    EXPECT_EQ(mgr.FlushFileBuffers(), 0);
    EXPECT_EQ(mgr.GetSection(0), nullptr);
    EXPECT_EQ(mgr.GetSection("x"), nullptr);
    // Not set up: nothing can be made.
    morvelin_test::TempDir dir;
    const QelZFileSpecify spec(dir.file("x").c_str());
    EXPECT_EQ(mgr.Create(1, "s", &spec, nullptr, 0), nullptr);
    EXPECT_EQ(mgr.Init(-5, nullptr, 0, 65536), kQelZVMErrPoolInit);
    EXPECT_EQ(mgr.Init(65536, nullptr, 0, 0), kQelZVMErrPoolInit);
    ASSERT_EQ(mgr.Init(65537, nullptr, 0, 65536), 0);
    EXPECT_EQ(mgr.GetMemVirtualManager().GetPoolBlockNum(), 2);
    EXPECT_EQ(mgr.Init(65536, nullptr, 0, 65536), kQelZVMErrAlreadyInit);
    // The start-up figures: 4096 blocks, growing by 512 up to 32768 (the data file holds one
    // block less than 2 GiB).
    EXPECT_EQ(QelZTccbManager::BlocksOf(256ull << 20, 65536), 4096);
    EXPECT_EQ(QelZTccbManager::BlocksOf(2147483648ull, 65536), 32768);
    EXPECT_EQ(QelZTccbManager::GrowthStepOf(32768), 512);
    EXPECT_EQ(QelZTccbManager::GrowthStepOf(0), 1);
    EXPECT_EQ(QelZTccbManager::GrowthStepOf(1 << 20), 1024);
    EXPECT_EQ(QelZTccbManager::BlocksOf(~0ull, 1), INT32_MAX);
    // A 1-byte initial size makes a store of one block; a limit of 0 grows one block at a time.
    QelZTccbSection* s = mgr.Create(1, "tiny", &spec, nullptr, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetMemVirtual()->GetBlockNum(), 1);
    EXPECT_EQ(s->GetMemVirtual()->GetGrowthStep(), 1);
    // Names that are not plain file names, or too long for the section, are refused.
    EXPECT_EQ(mgr.Create(1, "../escape", &spec, nullptr, 0), nullptr);
    EXPECT_EQ(mgr.Create(1, std::string(515, 'n').c_str(), &spec, nullptr, 0), nullptr);
    EXPECT_FALSE(Exists(dir.file("escape.vm0")));
    EXPECT_EQ(mgr.GetSectionNum(), 1);
}

TEST_F(Section, SectionsAreFoundByNameAndPosition) {
    // The same name in the same folder: the store's files exist already.
    EXPECT_EQ(NewSection("sec"), nullptr);
    QelZTccbSection* b = NewSection("b");
    ASSERT_NE(b, nullptr);
    // The same name in another folder: the earlier section in the list is found.
    const std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    const QelZFileSpecify subSpec((sub + "/y").c_str());
    QelZTccbSection* twin = mgr.Create(65536, "sec", &subSpec, nullptr, 0);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(mgr.GetSection("sec"), section);
    EXPECT_EQ(mgr.GetSection(2), twin);
    ASSERT_EQ(mgr.Dispose(twin), 0);
    EXPECT_EQ(mgr.GetSection("b"), b);
    EXPECT_EQ(mgr.GetSection(0), section);
    EXPECT_EQ(mgr.GetSection(-1), b);
    EXPECT_EQ(mgr.GetSection(2), nullptr);
    EXPECT_EQ(mgr.GetSectionNum(), 2);
    EXPECT_STREQ(b->GetName(), "b");
    EXPECT_EQ(b->CopyToFile(nullptr), kQelZVMErrNotSupported);
    EXPECT_EQ(b->MaintenanceVMFile(), 1);
}

TEST_F(Section, CloseKeepsTheFilesAndOpenRestoresTheImages) {
    // Three images: shared blocks, a rectangle duplicate, an untouched one with a pattern.
    QelZTccb* a = NewImage();
    auto pixels = tccbtest::Pattern(-100, -50, 400, 300, 21, 4);
    ASSERT_EQ(a->SetPixel(QelZRect(-100, -50, 300, 250), QelZRect(0, 0, 400, 300), pixels.data(), QelZPoint(400, 300)), 0);
    QelZTccb* b = section->DupTccb(QelZRect(0, 0, 256, 128), a, 1, -1, 0, nullptr);
    const unsigned char rgb[3] = {1, 2, 3};
    QelZTccb* c = NewImage(3, rgb, 3);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    struct Saved {
        int32_t ps, w, h, def;
        QelZRect valid;
        std::vector<int32_t> table;
    };
    auto describe = [](QelZTccb* t) {
        Saved s{t->GetPixelSize(), t->GetBlockWidth(), t->GetBlockHeight(), t->GetDefaultBlock(), t->GetValidRect(), {}};
        s.table = {t->m_nFirstRow, t->m_nRowNum};
        for (int32_t r = 0; r < t->m_nRowNum; ++r) {
            s.table.push_back(t->m_pLine[r].m_nFirstColumn);
            s.table.push_back(t->m_pLine[r].m_nNum);
            s.table.insert(s.table.end(), t->m_pLine[r].m_pHandle, t->m_pLine[r].m_pHandle + t->m_pLine[r].m_nNum);
        }
        return s;
    };
    std::vector<Saved> saved;
    for (QelZTccb* t : {a, b, c}) saved.push_back(describe(t));
    std::vector<unsigned char> bBefore(200 * 100 * 4);
    ASSERT_EQ(b->GetPixel(QelZRect(0, 0, 200, 100), QelZRect(0, 0, 200, 100), bBefore.data(), QelZPoint(200, 100)), 0);

    ASSERT_EQ(mgr.Close(section), 0);
    section = nullptr;
    for (const char* ext : {".tcs", ".vm0", ".vm1"}) EXPECT_TRUE(Exists(dir.file(std::string("sec") + ext))) << ext;
    EXPECT_EQ(mgr.GetSectionNum(), 0);

    const QelZFileSpecify spec = Spec();
    section = mgr.Open("sec", &spec, nullptr, 1ull << 30);
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->IsOpen());
    ASSERT_EQ(section->GetTccbNum(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const Saved now = describe(section->GetTccb(i));
        EXPECT_EQ(now.ps, saved[size_t(i)].ps);
        EXPECT_EQ(now.w, saved[size_t(i)].w);
        EXPECT_EQ(now.h, saved[size_t(i)].h);
        EXPECT_EQ(now.def, saved[size_t(i)].def);
        EXPECT_EQ(now.valid, saved[size_t(i)].valid);
        EXPECT_EQ(now.table, saved[size_t(i)].table);
    }
    // The pixels came back from the swap file.
    QelZTccb* a2 = section->GetTccb(0);
    std::vector<unsigned char> back(pixels.size());
    ASSERT_EQ(a2->GetPixel(QelZRect(-100, -50, 300, 250), QelZRect(0, 0, 400, 300), back.data(), QelZPoint(400, 300)), 0);
    EXPECT_EQ(back, pixels);
    std::vector<unsigned char> bBack(bBefore.size());
    ASSERT_EQ(section->GetTccb(1)->GetPixel(QelZRect(0, 0, 200, 100), QelZRect(0, 0, 200, 100), bBack.data(),
                                             QelZPoint(200, 100)),
              0);
    EXPECT_EQ(bBack, bBefore);
    unsigned char px[3];
    ASSERT_EQ(section->GetTccb(2)->GetPixel(-7, 99, px), 0);
    EXPECT_EQ(std::memcmp(px, rgb, 3), 0);
    // Sharing survives: the blocks of a and b still count both owners.
    EXPECT_EQ(Ref(a2->GetBlock(1, 0)), 2);
    // Writing into a reopened image splits shared blocks as before.
    const uint32_t v = 0x12345678;
    ASSERT_EQ(section->GetTccb(1)->SetPixel(150, 50, &v), 0);
    EXPECT_EQ(Ref(a2->GetBlock(1, 0)), 1);

    // Disposing leaves no file of the section behind.
    ASSERT_EQ(mgr.Dispose(section), 0);
    section = nullptr;
    for (const char* ext : {".tcs", ".vm0", ".vm1"}) EXPECT_FALSE(Exists(dir.file(std::string("sec") + ext))) << ext;
}

TEST_F(Section, MalformedSectionFilesOpenNothingAndKeepTheStoreFiles) {
    QelZTccb* a = NewImage();
    const uint32_t v = 0xAABBCCDD;
    ASSERT_EQ(a->SetPixel(1, 1, &v), 0);
    const int32_t def = a->GetDefaultBlock();
    ASSERT_EQ(mgr.Close(section), 0);
    section = nullptr;
    const std::string tcs = dir.file("sec.tcs");
    const std::string good = morvelin_test::ReadWholeFile(tcs);
    const std::string vm1 = morvelin_test::ReadWholeFile(dir.file("sec.vm1"));
    ASSERT_EQ(good.size(), 4u * (2 + 10 + 2 + 1));
    auto word = [](std::string bytes, size_t index, int32_t value) {
        std::memcpy(&bytes[index * 4], &value, 4);
        return bytes;
    };
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"version 2", word(good, 0, 2)},
        {"count beyond the file", word(good, 1, 1000)},
        {"negative count", word(good, 1, -1)},
        {"pixel size 0", word(good, 2, 0)},
        {"geometry of another store", word(good, 3, 64)},
        {"default block out of range", word(good, 5, 99999)},
        {"default block free", word(good, 5, 15)},
        {"row count beyond the file", word(good, 11, 7)},
        {"column count beyond the file", word(good, 13, 100)},
        {"handle used more often than counted", word(good, 14, def)},
        {"truncated", good.substr(0, good.size() - 2)},
    };
    const QelZFileSpecify spec = Spec();
    for (const auto& [what, bytes] : bad) {
        {
            std::ofstream out(tcs, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        QelZTccbSection* s = mgr.Open("sec", &spec, nullptr, 1ull << 30);
        EXPECT_EQ(s, nullptr) << what;
        if (s) mgr.Close(s);
        // The store's files are left as the close wrote them.
        EXPECT_TRUE(Exists(dir.file("sec.vm0"))) << what;
        EXPECT_EQ(morvelin_test::ReadWholeFile(dir.file("sec.vm1")), vm1) << what;
    }
    {
        std::ofstream out(tcs, std::ios::binary | std::ios::trunc);
        out.write(good.data(), std::streamsize(good.size()));
    }
    section = mgr.Open("sec", &spec, nullptr, 1ull << 30);
    ASSERT_NE(section, nullptr);
    uint32_t px = 0;
    ASSERT_EQ(section->GetTccb(0)->GetPixel(1, 1, &px), 0);
    EXPECT_EQ(px, v);
}

TEST_F(Section, SectionLifeCycleOfItsFile) {
    // Close on a section of the manager keeps the section file; Dispose deletes it.
    QelZTccbSection* b = NewSection("b");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1), nullptr);
    ASSERT_EQ(b->FlushAll(), 0);
    EXPECT_TRUE(Exists(dir.file("b.tcs")));
    QelZFileSpecify tcs;
    EXPECT_EQ(b->GetTCSPathName(&tcs), 0);
    EXPECT_EQ(std::string(tcs.GetFullPathName()), dir.file("b.tcs"));
    ASSERT_EQ(mgr.Dispose(b), 0);
    for (const char* ext : {".tcs", ".vm0", ".vm1"}) EXPECT_FALSE(Exists(dir.file(std::string("b") + ext))) << ext;
    EXPECT_EQ(mgr.Dispose(section), 0);
    section = nullptr;
    // A section of another manager is not this manager's to close.
    QelZTccbManager other;
    ASSERT_EQ(other.Init(4 * tccbtest::kBlockBytes, nullptr, 0, tccbtest::kBlockBytes), 0);
    const QelZFileSpecify spec = Spec();
    QelZTccbSection* foreign = other.Create(65536, "foreign", &spec, nullptr, 0);
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(mgr.Close(foreign), kQelZTccbErrNotInList);
    EXPECT_EQ(mgr.Dispose(foreign), kQelZTccbErrNotInList);
    // A closed section keeps its file when it is destroyed; an open one is disposed of.
    // The section file is named after the specification's file name.
    {
        const QelZFileSpecify closedSpec(dir.file("closed.sec").c_str());
        const QelZFileSpecify openSpec(dir.file("open.sec").c_str());
        QelZTccbSection closed(nullptr);
        ASSERT_EQ(closed.Create("any name", &closedSpec), 0);
        EXPECT_TRUE(closed.IsOpen());
        EXPECT_EQ(closed.Close(), 0);  // no store: only the section file is written
        EXPECT_FALSE(closed.IsOpen());
        QelZTccbSection open(nullptr);
        ASSERT_EQ(open.Create("other name", &openSpec), 0);
        ASSERT_EQ(open.WriteTCSFile(nullptr), 0);
        EXPECT_TRUE(Exists(dir.file("open.tcs")));
    }
    EXPECT_TRUE(Exists(dir.file("closed.tcs")));
    EXPECT_FALSE(Exists(dir.file("open.tcs")));
    // End disposes of the rest.
    EXPECT_EQ(other.End(), 0);
    EXPECT_FALSE(Exists(dir.file("foreign.vm0")));
}

TEST(TccbManager, SwapAndSectionFilesGoToThePrivateTemporaryFolder) {
    morvelin_test::TempDir dir;
    const char* old = std::getenv(kHostTempDirVariable);
    const std::string saved = old ? old : "";
    const std::string folder = dir.file("private");
    setenv(kHostTempDirVariable, folder.c_str(), 1);
    {
        QelZTccbManager mgr;
        ASSERT_EQ(mgr.Init(8 * tccbtest::kBlockBytes, nullptr, 0, tccbtest::kBlockBytes), 0);
        QelZTccbSection* s = mgr.Create(256ull << 20, "DefaultTCCBSection0000", nullptr, nullptr, 2147483648ull);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetMemVirtual()->GetBlockNum(), 4096);
        EXPECT_EQ(s->GetMemVirtual()->GetGrowthStep(), 512);
        QelZTccb* image = s->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
        const uint32_t v = 1;
        ASSERT_EQ(image->SetPixel(0, 0, &v), 0);
        ASSERT_EQ(s->FlushAll(), 0);
        for (const char* ext : {".tcs", ".vm0", ".vm1"})
            EXPECT_TRUE(Exists(folder + "/DefaultTCCBSection0000" + ext)) << ext;
        ASSERT_EQ(mgr.Dispose(s), 0);
        for (const char* ext : {".tcs", ".vm0", ".vm1"})
            EXPECT_FALSE(Exists(folder + "/DefaultTCCBSection0000" + ext)) << ext;
        // A section left to the manager's end goes the same way.
        ASSERT_NE(mgr.Create(65536, "left", nullptr, nullptr, 0), nullptr);
        EXPECT_TRUE(Exists(folder + "/left.vm0"));
    }
    EXPECT_FALSE(Exists(folder + "/left.vm0"));
    if (old) setenv(kHostTempDirVariable, saved.c_str(), 1);
    else unsetenv(kHostTempDirVariable);
}

// The engine's creation hooks.
QelZTccb* g_made = nullptr;
int32_t g_size = 0;
QelZTccb* MakeImage(int32_t size, const void*, int32_t) {
    g_size = size;
    return g_made;
}

TEST(TccbEngineHooks, CallsGoThroughTheRegisteredTable) {
    QelE::SetInvokeFunctions(QelEInvokeFunctions());
    EXPECT_EQ(QelE::CreateTccb(4, nullptr, 0), nullptr);
    EXPECT_EQ(QelE::CreateBSBitmap(nullptr), nullptr);
    EXPECT_EQ(QelE::ReadImageFile(nullptr, 0), nullptr);
    EXPECT_EQ(QelE::WriteImageFile(nullptr, nullptr), 0);
    QelEInvokeFunctions hooks;
    hooks.m_pfnCreateTccb = MakeImage;
    QelE::SetInvokeFunctions(hooks);
    int dummy;
    g_made = reinterpret_cast<QelZTccb*>(&dummy);
    EXPECT_EQ(QelE::CreateTccb(8, nullptr, 0), g_made);
    EXPECT_EQ(g_size, 8);
    // A second registration replaces every entry, null ones included.
    QelE::SetInvokeFunctions(QelEInvokeFunctions());
    EXPECT_EQ(QelE::CreateTccb(4, nullptr, 0), nullptr);
    g_made = nullptr;
}

}  // namespace
