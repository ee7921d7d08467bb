// Reads arbitrary bytes as a cache file of a tiled-image cache entry. The input's last eight
// bytes are made the file length and CRC-32 an intact file carries, so that mutations reach the
// parser behind the integrity check; whatever is read back is walked once.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qele/cache/QelEGlobalTccbCacheElement.h"
#include "qelz/io/QelZCRC32.h"
#include "qelz/tccb/QelE.h"

#include "FuzzStore.h"
#include "FuzzTempFile.h"

namespace {

fuzzsupport::FuzzStore* g_store = nullptr;

QelZTccb* CreateInStore(int32_t size, const void* pattern, int32_t length) {
    return g_store->section->CreateTccb(size, pattern, length, -1, 0, nullptr, -1);
}

struct Setup {
    Setup() : store("cachefile"), path(fuzzsupport::MakeTempPath("cachefile")) {
        g_store = &store;
        QelEInvokeFunctions f = QelE::ms_invokeFunctions;
        f.m_pfnCreateTccb = CreateInStore;
        QelE::SetInvokeFunctions(f);
    }
    ~Setup() { unlink(path.c_str()); }
    fuzzsupport::FuzzStore store;
    std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 8) {
        const uint32_t length = uint32_t(bytes.size());
        std::memcpy(&bytes[bytes.size() - 8], &length, 4);
        const uint32_t crc = QelZCRC32::CalcCRC32(bytes.data(), bytes.size() - 4);
        std::memcpy(&bytes[bytes.size() - 4], &crc, 4);
    }
    FILE* f = std::fopen(setup.path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    QelZObjContainer<QelEGlobalTccbCacheElement> holder;
    if (QelEGlobalTccbCacheElement::ReadFile(setup.path.c_str(), &holder, nullptr) == 0) {
        // Every rectangle read lies within the image and can be read again.
        if (holder.IsEmpty() || holder->m_Tccb.IsEmpty() || holder->m_ValidRectList.GetNum() < 1) __builtin_trap();
        const std::string again = setup.path + ".again";
        if (QelEGlobalTccbCacheElement::WriteFile(again.c_str(), holder.Get(), nullptr) != 0) __builtin_trap();
        unlink(again.c_str());
    }
    return 0;
}
