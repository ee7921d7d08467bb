// Shared tables and lists read by eight threads while each thread changes private copies: the
// shared data never changes, and every thread gets the same answers (run under ThreadSanitizer
// with -DMORVELIN_SANITIZE=thread).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/pixelcopy/QelZPixelCopyParam.h"
#include "qelz/pixelcopy/QelZPixelCopyPacked.h"
#include "qelz/runtime/QelZProgress.h"

#include "PixelCopyTestSupport.h"

using namespace pixelcopytest;

TEST(PixelCopyShared, EightThreadsReadWhileCopiesChange) {
    std::mt19937 rng(8);
    QelZPixelCopyParam shared, other;
    shared = RandomTable(rng, 20000, 3000, 2000);
    other = RandomTable(rng, 5000, 3000, 2000);
    const QelZCacheManKey sharedKey = shared->m_Key;
    const std::vector<uint8_t> sharedBytes(shared->GetData(), shared->GetData() + shared->GetDataSize());
    QelZObjContainer<QelZPixelCopyElmList> list(new QelZPixelCopyElmList());
    RandomList(*list.Get(), rng, 5000, 3000, 2000);
    Table fromList;
    ASSERT_EQ(fromList.Import(*list.Get(), 1, nullptr, 0), 0);
    const QelZCacheManKey listKey = fromList.m_Key;

    std::atomic<int32_t> failures{0};
    std::vector<std::thread> threads;
    for (int32_t n = 0; n < 8; ++n) {
        threads.emplace_back([&, n]() {
            for (int32_t round = 0; round < 6; ++round) {
                // Readers of the shared table.
                QelZPixelCopyParam mine(shared);
                if (mine->Compare(*shared.Get()) != 0) ++failures;
                const QelZRect r = mine->GetUpdateRect(other.Get());
                if (r.right <= r.left) ++failures;
                QelZStorageMemoryWrite text;
                if (mine->Export(&text, static_cast<QelZProgress*>(nullptr)) != 0) ++failures;
                Table reduced;
                if (reduced.Set(*mine.Get(), 2 + (n & 1), nullptr, 0) != 0) ++failures;
                // Readers of the shared list build equal tables.
                Table t;
                if (t.Import(*list.Get(), 1, nullptr, 0) != 0 || t.m_Key != listKey) ++failures;
                // Writers of private copies.
                QelZPixelCopyParam diff(other);
                if (diff.Substruct(mine) != 0) ++failures;
                if (mine.Append(diff, 0) != 0 || mine != other) ++failures;
                if (mine.Independent4Modify() != 0) ++failures;
                QelZPixelCopyParam back(shared);
                if (back.Append(other, 0) != 0 || back != other) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(shared->m_Key, sharedKey);
    ASSERT_EQ(size_t(shared->GetDataSize()), sharedBytes.size());
    EXPECT_EQ(std::memcmp(shared->GetData(), sharedBytes.data(), sharedBytes.size()), 0);
}
