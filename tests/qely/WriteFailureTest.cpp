// Every writer of the system against a disk that fills or fails: the host switch makes the
// first, a middle or the last write fail (also after writing only part of its bytes), or the
// sync, or the rename. After each failure the writer reports an error, the old files are byte
// for byte as before, nothing temporary is left, and the same objects write successfully once
// the disk works again. Also a soak of swap-file paging with writes that fail at random.
//
// These failures are made by the switch, not by folder permissions, so they run as root too.
#if defined(MORVELIN_WRITE_FAULTS)

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostReplaceFile.h"
#include "host/HostTempFolder.h"
#include "host/HostWriteFaultControl.h"
#include "host/tOSXFileSpec.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZScramble.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZIniFileIO.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbManager.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/vm/QelZMemVirtual.h"
#include "qelz/vm/QelZMemVirtualManager.h"
#include "qelz/tccb/TccbTestSupport.h"
#include "qely/QelYCompatFile.h"
#include "qely/QelYPathSpecA.h"
#include "qely/QelYPathSpecUtil.h"
#include "qely/QelYTrash.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;  // relative path -> bytes

// Every regular file below root with its bytes, in which root itself reads "<root>" and a trash
// record's deletion time reads "<time>" (files that record where something came from, and when,
// are then alike in every run's folder, whichever second the run falls in).
Snapshot Take(const std::string& root) {
    static const std::string kDeletionDate = "DeletionDate=";
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string bytes = morvelin_test::ReadWholeFile(e.path().string());
        for (size_t at = bytes.find(root); at != std::string::npos; at = bytes.find(root, at))
            bytes.replace(at, root.size(), "<root>");
        if (const size_t at = bytes.find(kDeletionDate); at != std::string::npos) {
            const size_t from = at + kDeletionDate.size();
            const size_t end = bytes.find('\n', from);
            bytes.replace(from, (end == std::string::npos ? bytes.size() : end) - from, "<time>");
        }
        s[fs::relative(e.path(), root).string()] = bytes;
    }
    return s;
}

void Put(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(HostReplaceFileContents(path, bytes.data(), bytes.size()), 0);
}

QelYPathSpecA PathOf(const std::string& p) {
    QelYPathSpecA a;
    a.Set(p.c_str());
    return a;
}

// Points XDG_DATA_HOME (the trash) at a folder for the life of the object.
class ScopedDataHome {
public:
    explicit ScopedDataHome(const std::string& dir) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) m_Old = old, m_Had = true;
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~ScopedDataHome() {
        if (m_Had) setenv("XDG_DATA_HOME", m_Old.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }

private:
    std::string m_Old;
    bool m_Had = false;
};

// One writer: prepare lays out the folder's old files, write writes into the folder and returns
// its status (0 success). A writer that replaces several files (copies and moves of a file with
// its companions) is not one atomic step: after a failure each file is wholly old or wholly new.
struct Writer {
    const char* name;
    std::function<void(const std::string& folder)> prepare;
    std::function<int16_t(const std::string& folder)> write;
    bool severalFiles = false;
    // Rewrites a few bytes inside the file in place: a full disk cannot leave such a write half
    // done (nothing is allocated), so no partial write is tried.
    bool inPlace = false;
};

// A failure point: the nth call of op, as counted in a run that succeeds.
struct Point {
    std::string name;
    HostWriteFaultOp op;
    uint64_t nth;
    bool partial;
};

std::vector<Point> PointsOf(const HostWriteFaultCounts& c, bool partialWrites) {
    std::vector<Point> points;
    std::set<uint64_t> writes;
    if (c.writes > 0) {
        for (const auto& [name, nth] : std::vector<std::pair<std::string, uint64_t>>{
                 {"first write", 1}, {"middle write", (c.writes + 1) / 2}, {"last write", c.writes}})
            if (writes.insert(nth).second) points.push_back({name, HostWriteFaultOp::kWrite, nth, false});
        if (partialWrites)
            points.push_back({"part of the middle write", HostWriteFaultOp::kWrite, (c.writes + 1) / 2, true});
    }
    if (c.syncs > 0) points.push_back({"last sync", HostWriteFaultOp::kSync, c.syncs, false});
    if (c.renames > 0) points.push_back({"last rename", HostWriteFaultOp::kRename, c.renames, false});
    return points;
}

class WriteFailure : public tccbtest::StoreFixture {
protected:
    void TearDown() override { HostWriteFaultClear(); }

    // A fresh folder for one run of a writer.
    std::string NewFolder() {
        const std::string f = dir.file("run" + std::to_string(++m_Runs));
        fs::create_directories(f);
        return f;
    }

    // Runs the writer once to count its calls, then fails it at every point with every error.
    void Check(const Writer& w) {
        SCOPED_TRACE(w.name);
        std::string folder = NewFolder();
        w.prepare(folder);
        const Snapshot before = Take(folder);
        HostWriteFaultClear();
        ASSERT_EQ(w.write(folder), 0);
        const HostWriteFaultCounts counts = HostWriteFaultGetCounts();
        const Snapshot written = Take(folder);
        ASSERT_NE(written, before) << "the writer changed nothing";
        const std::vector<Point> points = PointsOf(counts, !w.inPlace);
        ASSERT_FALSE(points.empty());

        for (const Point& p : points) {
            for (const int err : {ENOSPC, EIO, EDQUOT}) {
                SCOPED_TRACE(p.name + ", errno " + std::to_string(err));
                folder = NewFolder();
                w.prepare(folder);
                ASSERT_EQ(Take(folder), before);
                HostWriteFaultFailNth(p.op, p.nth, err, p.partial);
                const int16_t st = w.write(folder);
                const uint64_t injected = HostWriteFaultGetCounts().injected;
                HostWriteFaultClear();
                ASSERT_EQ(injected, 1u) << "the failure point was not reached";
                EXPECT_NE(st, 0) << "a failed write reported success";
                const Snapshot after = Take(folder);
                if (!w.severalFiles) {
                    EXPECT_EQ(after, before) << "old files changed or a temporary was left";
                } else {
                    for (const auto& [name, bytes] : after) {
                        const auto old = before.find(name);
                        const auto now = written.find(name);
                        EXPECT_TRUE((old != before.end() && old->second == bytes) ||
                                    (now != written.end() && now->second == bytes))
                            << name << " is neither the old nor the new file";
                    }
                    for (const auto& [name, bytes] : before)
                        EXPECT_TRUE(after.count(name) || !written.count(name)) << name << " was lost";
                    // A moved file's data is somewhere: where it was or where it goes.
                    std::multiset<std::string> kept;
                    for (const auto& entry : after) kept.insert(entry.second);
                    for (const auto& [name, bytes] : before) {
                        bool wanted = false;
                        for (const auto& entry : written) wanted = wanted || entry.second == bytes;
                        EXPECT_TRUE(!wanted || kept.count(bytes)) << "the data of " << name << " was lost";
                    }
                }
                // The same objects write again once the disk works.
                EXPECT_EQ(w.write(folder), 0) << "the writer is unusable after the failure";
                EXPECT_EQ(Take(folder), written);
            }
        }
    }

    int m_Runs = 0;
};

TEST_F(WriteFailure, EveryWriterKeepsTheOldFilesAndStaysUsable) {
    // Settings and ini files: one document object written again and again.
    QelZIniFileIO ini;
    ASSERT_EQ(ini.SetItem("Develop", "Exposure", "0.7"), 0);
    ASSERT_EQ(ini.SetItem("Develop", "Contrast", "12"), 0);
    auto writeIni = [&](const std::string& f) {
        const tOSXFileSpec spec((f + "/settings.ini").c_str());
        return ini.WriteFile(&spec);
    };

    // A saved image with its thumbnail, and the images of the section file.
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    tccbtest::Fill(image, QelZRect(-70, -20, 610, 330), 5);
    auto writeImage = [&](const std::string& f) {
        const QelZFileSpecify spec((f + "/picture.zoi").c_str());
        return section->WriteTccb(image, &spec, 3, nullptr, nullptr);
    };

    // A TIFF file whose orientation is turned by a quarter in place, by one model object.
    morvelin_tiff::TiffBytes tiff(false);
    tiff.Header(0);
    tiff.SetIFD0(tiff.Directory({morvelin_tiff::TiffBytes::Ascii(271, "Maker"), tiff.Short(274, {1}),
                                 tiff.Long(256, {64}), tiff.Long(257, {48})}));
    const std::string tiffBytes(tiff.Data().begin(), tiff.Data().end());
    // The model turns the orientation it read: it is read again with each fresh file, and after
    // a failed rewrite it must still hold the file's value for the retry.
    std::unique_ptr<QelZTiffExif> exif;
    auto turn = [&](const std::string& f) {
        const QelZFileSpecify4html spec((f + "/photo.tif").c_str());
        QelZStorageFile file(&spec);
        int16_t st = file.Open(QelZFile::PERM_READ_WRITE);
        if (st != 0) return st;
        st = exif->DirectWriteOrientation(&file, QelZTiffExifTypeDefine::ORIENTATION_ROTATE90, 1, nullptr);
        const int16_t closed = file.Close();
        return st != 0 ? st : closed;
    };

    QelZScramble scrambler;
    scrambler.SetPassword("write failures");

    const std::string trashHome = dir.file("data");
    ScopedDataHome home(trashHome);

    const std::vector<Writer> writers = {
        {"settings file replaced", [](const std::string& f) { Put(f + "/settings.ini", "[Old]\nKey=1\n"); },
         writeIni},
        // A settings file that does not exist yet (the helper every settings writer uses).
        {"settings file made", [](const std::string&) {},
         [](const std::string& f) {
             const std::string text = "[Develop]\nSharpness=3\n";
             return HostReplaceFileContents(f + "/new.ini", text.data(), text.size());
         }},
        {"single-image file replaced", [](const std::string& f) { Put(f + "/picture.zoi", "old picture"); },
         writeImage},
        {"single-image file made", [](const std::string&) {}, writeImage},
        {"section file replaced", [](const std::string& f) { Put(f + "/images.tcs", "old section"); },
         [&](const std::string& f) {
             const QelZFileSpecify spec((f + "/images.tcs").c_str());
             return section->WriteTCSFile(&spec);
         }},
        {"block store state file replaced", [](const std::string& f) { Put(f + "/store.vm1", "old state"); },
         [&](const std::string& f) {
             const QelZFileSpecify spec((f + "/store.vm1").c_str());
             return store()->WriteVMSFile(&spec);
         }},
        {"scrambled copy over an old file",
         [](const std::string& f) {
             Put(f + "/plain.bin", std::string(700000, 'q'));
             Put(f + "/scrambled.bin", "old scrambled");
         },
         [&](const std::string& f) {
             return scrambler.ScrambleFileFile((f + "/plain.bin").c_str(), (f + "/scrambled.bin").c_str(), 1,
                                               nullptr, nullptr, QelZScramble::FILEFORMAT_PLAIN);
         }},
        {"file copy over an old file",
         [](const std::string& f) {
             Put(f + "/src/IMG_1.CR2", std::string(200000, 'r'));
             Put(f + "/dest/IMG_1.CR2", "old raw");
         },
         [](const std::string& f) {
             return int16_t(CopyFile((f + "/src/IMG_1.CR2").c_str(), (f + "/dest/IMG_1.CR2").c_str(), false) ? 0 : 1);
         }},
        {"copy of a raw file with its companions",
         [](const std::string& f) {
             Put(f + "/src/IMG_1.CR2", std::string(150000, 'r'));
             Put(f + "/src/IMG_1.mvd", "parameters");
             Put(f + "/src/IMG_1.mvi", std::string(70000, 't'));
             Put(f + "/dest/IMG_1.CR2", "old raw");
             Put(f + "/dest/side/IMG_1.mvd", "old parameters");
         },
         [](const std::string& f) {
             QelZListTemplate<QelYPathSpecA> sources, targets;
             for (const char* n : {"IMG_1.CR2", "IMG_1.mvd", "IMG_1.mvi"})
                 sources.InsBottom(PathOf(f + "/src/" + n));
             targets.InsBottom(PathOf(f + "/dest/IMG_1.CR2"));
             targets.InsBottom(PathOf(f + "/dest/side/IMG_1.mvd"));
             targets.InsBottom(PathOf(f + "/dest/side/IMG_1.mvi"));
             return QelYPathSpecUtil::CopyMoveFiles(sources, targets, nullptr, QelZString(), 1, 0);
         },
         true},
        {"move of a raw file with its companions",
         [](const std::string& f) {
             Put(f + "/src/IMG_1.CR2", std::string(150000, 'r'));
             Put(f + "/src/IMG_1.mvd", "parameters");
             Put(f + "/dest/IMG_1.CR2", "old raw");
         },
         [](const std::string& f) {
             QelZListTemplate<QelYPathSpecA> sources, targets;
             for (const char* n : {"IMG_1.CR2", "IMG_1.mvd"}) sources.InsBottom(PathOf(f + "/src/" + n));
             targets.InsBottom(PathOf(f + "/dest/IMG_1.CR2"));
             targets.InsBottom(PathOf(f + "/dest/side/IMG_1.mvd"));
             return QelYPathSpecUtil::CopyMoveFiles(sources, targets, nullptr, QelZString(), 0, 0);
         },
         true},
        {"orientation rewritten inside a TIFF file",
         [&](const std::string& f) {
             Put(f + "/photo.tif", tiffBytes);
             exif = std::make_unique<QelZTiffExif>();
             QelZStorageMemBrowse s(tiff.Data().data(), uint32_t(tiff.Data().size()));
             ASSERT_EQ(exif->Read(&s), 0);
         },
         turn, false, true},
        {"move to the trash",
         [&](const std::string& f) {
             Put(f + "/IMG_2.NEF", "raw to throw away");
             // The trash is part of what is checked: it lives beside the file here.
             setenv("XDG_DATA_HOME", (f + "/data").c_str(), 1);
         },
         [](const std::string& f) { return QelYTrash::MoveToTrash(f + "/IMG_2.NEF"); }},
    };
    for (const Writer& w : writers) Check(w);
}

// The container file object: whichever call meets the failure reports it, and the same object
// then writes the whole file again, a new file and one with a session appended to a copy of an
// old one's sessions, byte for byte as a run that never failed.
TEST(WriteFailureContainer, AFailedContainerWriteIsReportedAndTheObjectWritesAgain) {
    morvelin_test::TempDir dir;
    const QelZFileSpecify old((dir.file("old.qel")).c_str());
    {
        QelZFileFormat f;
        ASSERT_EQ(f.Create(&old), 0);
        ASSERT_EQ(f.BeginSession(7, 1), 0);
        ASSERT_EQ(f.Write("old session", 11), 0);
        ASSERT_EQ(f.EndSession(), 0);
        ASSERT_EQ(f.Close(), 0);
    }
    const std::string payload(300000, 'p');
    QelZFileFormat file;
    // Every step's status; the first failure ends the sequence, and the file is closed after it.
    auto write = [&](const QelZFileSpecify& spec, bool append) {
        int16_t st = file.Create(&spec);
        if (st == 0 && append) {
            QelZFileFormat source;
            st = source.OpenForRead(&old);
            if (st == 0) st = source.ReadSessionHeader(nullptr, nullptr, nullptr);
            if (st == 0) st = file.CopyTheSession(source);
            if (source.IsOpen()) source.Close();
        }
        for (uint32_t type : {1u, 2u}) {
            if (st == 0) st = file.BeginSession(type, 0);
            if (st == 0) st = file.Write(payload.data(), uint32_t(payload.size()));
            if (st == 0) st = file.EndSession();
        }
        if (st == 0) st = file.Flush();
        const int16_t closed = file.IsOpen() ? file.Close() : 0;
        return st != 0 ? st : closed;
    };
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "appended session" : "new file");
        const QelZFileSpecify clean(dir.file(append ? "clean-append.qel" : "clean.qel").c_str());
        HostWriteFaultClear();
        ASSERT_EQ(write(clean, append), 0);
        const std::string expected = morvelin_test::ReadWholeFile(dir.file(append ? "clean-append.qel" : "clean.qel"));
        for (const Point& p : PointsOf(HostWriteFaultGetCounts(), true)) {
            if (p.op == HostWriteFaultOp::kRename) continue;
            SCOPED_TRACE(p.name);
            const QelZFileSpecify spec(dir.file("c.qel").c_str());
            fs::remove(dir.file("c.qel"));
            HostWriteFaultFailNth(p.op, p.nth, ENOSPC, p.partial);
            const int16_t st = write(spec, append);
            const uint64_t injected = HostWriteFaultGetCounts().injected;
            HostWriteFaultClear();
            ASSERT_EQ(injected, 1u);
            EXPECT_NE(st, 0);
            EXPECT_FALSE(file.IsOpen());
            // A failed header leaves no file; later failures leave the partial container for
            // its caller to remove, as the writers of saved images do.
            if (p.op == HostWriteFaultOp::kWrite && p.nth == 1) {
                EXPECT_FALSE(fs::exists(dir.file("c.qel")));
            }
            fs::remove(dir.file("c.qel"));
            ASSERT_EQ(write(spec, append), 0);
            EXPECT_EQ(morvelin_test::ReadWholeFile(dir.file("c.qel")), expected);
        }
    }
}

// The block store pages an image much larger than its pool through a swap file whose writes
// fail at random: every failed page-out is reported by the store (a block whose write failed
// stays dirty in memory and is never treated as saved), and every pixel reads back as written.
class SwapSoak : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(kHostTempDirVariable, dir.file("swap").c_str(), 1);
        ASSERT_EQ(HostTemporaryItemsFolder(&folder), 0);
    }
    void TearDown() override {
        HostWriteFaultClear();
        unsetenv(kHostTempDirVariable);
    }
    morvelin_test::TempDir dir;
    std::string folder;
};

uint32_t WordOf(uint32_t block, uint32_t i) {
    uint32_t x = block * 2654435761u ^ (i * 0x9E3779B9u) ^ 0x5bd1e995u;
    x ^= x >> 15;
    x *= 0x2c1b3c6du;
    x ^= x >> 12;
    return x;
}

TEST_F(SwapSoak, RandomPageOutFailuresAreReportedAndLoseNoPixel) {
    // MORVELIN_SOAK_MIB sets the image size (1024 by default).
    uint64_t mib = 1024;
    if (const char* s = std::getenv("MORVELIN_SOAK_MIB")) mib = std::strtoull(s, nullptr, 10);
    ASSERT_GT(mib, 0u);
    constexpr uint32_t kBlock = 1u << 16;  // 64 KiB blocks: 16 page-outs per MiB
    constexpr uint32_t kWords = kBlock / 4;
    const int32_t blocks = int32_t(mib * 16);
    const int32_t pool = blocks / 16 > 4 ? blocks / 16 : 4;  // memory holds one sixteenth

    QelZMemVirtualManager mgr;
    ASSERT_EQ(mgr.Init(kBlock, uint32_t(pool), nullptr), 0);
    const QelZFileSpecify spec((folder + "/soak.sec").c_str());
    QelZMemVirtual* store = mgr.Create(uint32_t(blocks), &spec, nullptr, 0, 0);
    ASSERT_NE(store, nullptr);

    HostWriteFaultFailRandomly(HostWriteFaultOp::kWrite, 1.0, 20261217, EIO);
    const auto start = std::chrono::steady_clock::now();
    // Every block is written; locks make room by paging others out, some of which fail.
    std::vector<uint32_t> version(size_t(blocks), 0);
    auto modify = [&](int32_t i) {
        int32_t b = i;
        auto* p = static_cast<uint32_t*>(store->LockForModify(b, 0));
        if (!p) return false;
        for (uint32_t w = 0; w < kWords; ++w) p[w] = WordOf(uint32_t(i) + (version[size_t(i)] << 24), w);
        return store->UnlockForModify(&b, p, 1) == 0 && b == i;
    };
    for (int32_t i = 0; i < blocks; ++i) {
        ASSERT_EQ(store->Alloc(), i);
        ASSERT_TRUE(modify(i)) << "block " << i;
    }
    // Every third block again: read back in from the swap file, changed, paged out again.
    for (int32_t i = 0; i < blocks; i += 3) {
        ++version[size_t(i)];
        ASSERT_TRUE(modify(i)) << "block " << i;
    }
    // Flushing reports its failures; the blocks stay dirty until a write succeeds.
    int flushFailures = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (store->FlushAll() == 0) break;
        ++flushFailures;
    }
    // Every block is read back, most of them from the swap file.
    int32_t bad = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        const auto* p = static_cast<const uint32_t*>(store->LockForReference(i));
        ASSERT_NE(p, nullptr) << "block " << i;
        for (uint32_t w = 0; w < kWords; ++w)
            if (p[w] != WordOf(uint32_t(i) + (version[size_t(i)] << 24), w)) {
                ++bad;
                break;
            }
        ASSERT_EQ(store->UnlockForReference(i), 0);
    }
    const HostWriteFaultCounts counts = HostWriteFaultGetCounts();
    HostWriteFaultClear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(bad, 0) << "blocks that read back differently";
    EXPECT_GT(counts.injected, 0u);
    // Each swap-file write is one block: every injected failure is a failed page-out, and the
    // store counted each one.
    EXPECT_EQ(store->GetPageOutFailureNum(), counts.injected);
    EXPECT_EQ(store->FlushAll(), 0);
    RecordProperty("mib", std::to_string(mib));
    RecordProperty("writes", std::to_string(counts.writes));
    RecordProperty("failures", std::to_string(counts.injected));
    std::printf("soak: %llu MiB, %llu swap writes, %llu failed (%d failed flushes), %.1f s\n",
                static_cast<unsigned long long>(mib), static_cast<unsigned long long>(counts.writes),
                static_cast<unsigned long long>(counts.injected), flushFailures, seconds);
    ASSERT_EQ(mgr.Dispose(store), 0);
}

}  // namespace

#endif  // MORVELIN_WRITE_FAULTS
