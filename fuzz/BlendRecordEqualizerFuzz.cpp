// Reads arbitrary bytes two ways. As a colour blender's stored record: the input after its first
// byte becomes the one session of a container file whose byte order the first byte chooses, read
// into a built blender, which then blends a few pixels in every kind. As an equaliser
// configuration file: the whole input, merged into an equaliser that then converts pixels.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qelz/colour/QelZColorBlend.h"
#include "qelz/curve/QelZPGEqualizer.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"

#include "FuzzTempFile.h"

namespace {

using fuzzsupport::MakeTempPath;

struct Paths {
    std::string record = MakeTempPath("blend");
    std::string config = MakeTempPath("equalizer");
    ~Paths() {
        unlink(record.c_str());
        unlink(config.c_str());
    }
};

void PutWord(std::string& s, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) s.push_back(char(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::vector<_QELZPIXEL32> Pixels() {
    std::vector<_QELZPIXEL32> px;
    for (int i = 0; i < 64; ++i) px.push_back({uint8_t(i * 4), uint8_t(255 - i * 3), uint8_t(i * 37), uint8_t(i * 29)});
    return px;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Paths paths;
    if (size > 65536) return 0;

    // The record, in a container of the chosen byte order.
    if (size >= 1) {
        const bool big = data[0] & 1;
        std::string file(76, '\0');
        std::memcpy(&file[0], "QEL Multi purpose file format.\x1A", 31);
        std::string words;
        PutWord(words, big ? 1 : 0, big);
        PutWord(words, 1, big);
        PutWord(words, 76, big);
        file.replace(64, 12, words);
        PutWord(file, uint32_t(20 + size - 1), big);
        PutWord(file, 1, big);
        PutWord(file, 5, big);
        PutWord(file, 0, big);
        PutWord(file, 20, big);
        file.append(reinterpret_cast<const char*>(data + 1), size - 1);
        WriteFile(paths.record, file.data(), file.size());

        QelZColorBlend blend;
        if (!blend.Init(0x1002)) std::abort();
        const QelZFileSpecify spec(paths.record.c_str());
        QelZFileFormat in;
        if (in.OpenForRead(&spec) == 0 && in.ReadSessionHeader(nullptr, nullptr, nullptr) == 0) {
            const int16_t st = blend.ReadFrom(&in);
            if (st != 0 && st != -1) __builtin_trap();
            if (st == 0 && size - 1 < QelZColorBlend::kRecordBytes) __builtin_trap();  // a short record read
        }
        in.Close();
        // Whatever tables were read, every kind blends within bounds.
        const std::vector<_QELZPIXEL32> src = Pixels();
        const uint32_t mode = blend.GetMode();
        blend.m_UnderThreshold = 3;
        blend.m_OverThreshold[1] = 100;
        for (uint32_t kind = 0; kind <= 0xA000; kind += 0x1000) {
            blend.SetMode((mode & 0x107FF) | kind);
            std::vector<_QELZPIXEL32> dst = Pixels();
            blend.Blend(src.data(), dst.data(), int32_t(dst.size()), 0, 0);
            blend.BlendWithAlpha(src.data(), dst.data(), int32_t(dst.size()));
            blend.BlendZoom(src.data(), dst.data(), 16, 3, 4, 2, 0, 0);
            blend.Blend(src[7], dst[9]);
        }
    }

    // The equaliser configuration.
    WriteFile(paths.config, data, size);
    QelZPGEqualizer eq;
    const int16_t st = eq.ReadConfiguration(paths.config.c_str(), 255);
    if (st != 0 && st != QelZPGEqualizer::kErrMalformed) __builtin_trap();
    std::vector<_QELZPIXEL32> px = Pixels();
    eq.Convert(px.data(), int32_t(px.size()), nullptr);
    eq.ConvertSV(px.data(), int32_t(px.size()), px.data());
    return 0;
}
