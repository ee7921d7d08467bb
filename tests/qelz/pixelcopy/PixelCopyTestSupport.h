// Builders and comparisons for pixel-copy tests: random element lists, tables made from them, a
// byte-for-byte table comparison, and the fuzz corpus the round-trip tests leave behind.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"

namespace pixelcopytest {

using Table = QelZPixelCopyMgr::QelZPixelCopyFastAccess;
using Source = QelZPixelCopyElm::_QELZPIXELCOPY_SOURCE;

inline QelZPixelCopyElm Elm(int32_t x, int32_t y, std::initializer_list<Source> sources = {}) {
    QelZPixelCopyElm e(QelZPoint(x, y));
    for (const Source& s : sources) e.AddSrcElm(s);
    return e;
}

inline void Add(QelZPixelCopyElmList& list, const QelZPixelCopyElm& e) { list.InsBottom(e); }

// Random elements in block order: destinations within width x height, 1 to maxSources sources
// anywhere in the image with weights 1 to 4096.
inline void RandomList(QelZPixelCopyElmList& list, std::mt19937& rng, int32_t count, int32_t width = 12000,
                       int32_t height = 9000, int32_t maxSources = 8) {
    std::uniform_int_distribution<int32_t> dx(0, width - 1), dy(0, height - 1), dn(1, maxSources), dw(1, 4096);
    for (int32_t i = 0; i < count; ++i) {
        QelZPixelCopyElm e(QelZPoint(dx(rng), dy(rng)));
        const int32_t n = dn(rng);
        for (int32_t k = 0; k < n; ++k) e.AddSrcElm({dx(rng), dy(rng), int16_t(dw(rng))});
        list.InsBottom(e);
    }
    list.SortElm();
}

// A table imported from a random list; the caller holds it.
inline Table* RandomTable(std::mt19937& rng, int32_t count, int32_t width = 12000, int32_t height = 9000) {
    QelZPixelCopyElmList list;
    RandomList(list, rng, count, width, height);
    auto* t = new Table();
    EXPECT_EQ(t->Import(list, 1, nullptr, 0), 0);
    return t;
}

// Same key, flag, grid, counts, offset table and packed bytes.
inline ::testing::AssertionResult SameTable(const Table& a, const Table& b) {
    if (a.Compare(b) != 0) return ::testing::AssertionFailure() << "keys or delta flags differ";
    if (a.m_nColumns != b.m_nColumns || a.m_nRows != b.m_nRows || a.m_nFirstColumn != b.m_nFirstColumn ||
        a.m_nFirstRow != b.m_nFirstRow || a.m_nBlockCount != b.m_nBlockCount ||
        a.m_nElementCount != b.m_nElementCount)
        return ::testing::AssertionFailure() << "grid or counts differ: " << a.m_nColumns << "x" << a.m_nRows << " "
                                             << a.m_nBlockCount << "/" << a.m_nElementCount << " against "
                                             << b.m_nColumns << "x" << b.m_nRows << " " << b.m_nBlockCount << "/"
                                             << b.m_nElementCount;
    if (a.GetDataSize() != b.GetDataSize() ||
        (a.GetDataSize() > 0 && std::memcmp(a.GetData(), b.GetData(), size_t(a.GetDataSize())) != 0))
        return ::testing::AssertionFailure() << "packed data differs";
    if (a.GetAccessTableSize() != b.GetAccessTableSize() ||
        (a.GetAccessTableSize() > 0 &&
         std::memcmp(a.GetAccessTable(), b.GetAccessTable(), size_t(a.GetAccessTableSize()) * 4) != 0))
        return ::testing::AssertionFailure() << "offset tables differ";
    return ::testing::AssertionSuccess();
}

// Leaves an input for the fuzz targets in $MORVELIN_FUZZ_CORPUS/<folder>/ when that is set.
inline void WriteCorpus(const char* folder, const std::string& name, const void* data, size_t size) {
    const char* root = std::getenv("MORVELIN_FUZZ_CORPUS");
    if (!root || !*root) return;
    const std::string dir = std::string(root) + "/" + folder;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return;
    std::ofstream(dir + "/" + name, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

}  // namespace pixelcopytest
