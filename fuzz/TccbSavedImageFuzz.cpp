// Reads arbitrary bytes as saved tiled images: the input after its first byte becomes the one
// entry of a container file whose byte order the first byte chooses; up to three records are read
// from it one after the other with one save table (so references between them resolve), each
// looked at first without moving. The same file is then read as a single-image file. Every image
// read is disposed of again, so the store never fills up across inputs.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbManager.h"
#include "qelz/tccb/QelZTccbSaveTbl.h"
#include "qelz/tccb/QelZTccbSection.h"

namespace {

constexpr uint32_t kBlockBytes = 65536;

// Compressed colour for the fuzzer: the first byte less one is the width, the rest are 4-byte
// pixels written row by row from (x, y); at most 64 rows.
int16_t Decompress(QelZTccb* image, const void* data, uint32_t length, int32_t x, int32_t y, uint8_t) {
    const auto* in = static_cast<const uint8_t*>(data);
    if (length < 5) return -1;
    const int32_t w = int32_t(in[0]) + 1;
    int32_t h = int32_t((length - 1) / (4 * uint32_t(w)));
    if (h > 64) h = 64;
    if (h < 1 || int64_t(x) + w > INT32_MAX || int64_t(y) + h > INT32_MAX) return -1;
    return image->SetPixel(QelZRect(x, y, x + w, y + h), QelZRect(0, 0, w, h), in + 1, QelZPoint(w, h));
}

struct Store {
    std::string folder;
    std::string path;
    QelZTccbManager manager;
    QelZTccbSection* section = nullptr;

    Store() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvelin-fuzz-tccb-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) std::abort();
        folder = buf.data();
        path = folder + "/input.qel";
        if (manager.Init(int32_t(64 * kBlockBytes), nullptr, 0, int32_t(kBlockBytes)) != 0) std::abort();
        const QelZFileSpecify spec((folder + "/store").c_str());
        // At most 1024 blocks: a record cannot fill the disk.
        section = manager.Create(16ull * kBlockBytes, "fuzz", &spec, nullptr, 1024ull * kBlockBytes);
        if (!section) std::abort();
        section->SetCompressor(Decompress, nullptr);
    }
    ~Store() {
        manager.End();
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
};

void Put32(std::string& s, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) s.push_back(char(big ? (v >> (24 - 8 * i)) : (v >> (8 * i))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Store store;
    if (size < 1 || size > (1u << 24)) return 0;
    const bool big = (data[0] & 1) != 0;
    std::string file("QEL Multi purpose file format.\x1A", 31);
    file.append(33, '\0');
    Put32(file, big ? 0xFFFFFFFFu : 0u, big);
    Put32(file, 1, big);
    Put32(file, QelZFileFormat::kFileHeaderBytes, big);
    for (uint32_t v : {uint32_t(QelZFileFormat::kSessionHeaderBytes + size - 1), 1u, 1u, 0u,
                       QelZFileFormat::kSessionHeaderBytes})
        Put32(file, v, big);
    file.append(reinterpret_cast<const char*>(data + 1), size - 1);
    FILE* f = std::fopen(store.path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    QelZTccbSection* section = store.section;
    const int32_t count = section->GetTccbNum();
    const QelZFileSpecify spec(store.path.c_str());
    {
        QelZFileFormat container;
        if (container.OpenForRead(&spec) != 0) std::abort();
        if (container.ReadSessionHeader(nullptr, nullptr, nullptr) == 0) {
            QelZTccbSaveTbl table;
            for (int i = 0; i < 3; ++i) {
                uint32_t method = 0;
                QelZRect rect;
                QelZTccbSection::ReadTccbEncodeMethod(&container, &method, &rect);
                if (!section->ReadTccb(&container, uint8_t(i), -1, 0, nullptr, nullptr, &table)) break;
            }
        }
        container.Close();
    }
    QelZRect rect;
    QelZTccbSection::ReadTccbValidRect(&rect, &spec);
    section->ReadTccb(&spec, 1, 0, 0, nullptr, nullptr);

    while (section->GetTccbNum() > count) section->DisposeTccb(section->GetTccb(-1));
    return 0;
}
