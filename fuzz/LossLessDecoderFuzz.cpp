// Feeds arbitrary bytes to the lossless JPEG decoder: the first byte chooses the decode type and
// the DNG 1.0 reading, the rest is the stream. Every line is read (with skips and partial ranges),
// then the end of the stream is looked for; or, for every other input, the whole image is decoded
// into a tiled image in a slice layout the first byte chooses. Decoding stops after a few million
// samples so that a hostile frame header cannot make a run slow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbManager.h"
#include "qelz/tccb/QelZTccbSection.h"

#include "FuzzStore.h"

namespace {

// One tiled-image section for the whole run, its swap files in a private folder.
struct Store : fuzzsupport::FuzzStore {
    Store() : FuzzStore("ll") {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 22)) return 0;
    static const QelBHJLossLessDecoder::DECODE_TYPE kTypes[8] = {
        QelBHJLossLessDecoder::DECODE_TYPE_0, QelBHJLossLessDecoder::DECODE_TYPE_1, QelBHJLossLessDecoder::DECODE_TYPE_2,
        QelBHJLossLessDecoder::DECODE_TYPE_3, QelBHJLossLessDecoder::DECODE_TYPE_4, QelBHJLossLessDecoder::DECODE_TYPE_6,
        QelBHJLossLessDecoder::DECODE_TYPE_7, QelBHJLossLessDecoder::DECODE_TYPE_9};
    const uint8_t select = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
    QelBHJLossLessDecoder dec;
    dec.SetDNGVer1(select & 8);
    if (!dec.Open(&storage, kTypes[select & 7], 1)) return 0;
    int32_t width = 0, height = 0;
    dec.GetImageSize(&width, &height);
    if ((size & 1) && int64_t(width) * height <= (int64_t(1) << 22)) {
        static Store store;
        dec.m_nSliceCount = (select >> 4) & 7;
        dec.m_nSliceWidth = width / (dec.m_nSliceCount + 1) + (select >> 7);
        QelZTccb* image = store.section->CreateTccb((select & 7) == 6 ? 6 : 2, nullptr, 0, -1, 0, nullptr, -1);
        if (!image) return 0;
        dec.ReadImage(image, nullptr, nullptr);
        store.section->DisposeTccb(image);
        return 0;
    }
    std::vector<uint16_t> line(size_t(width) + 1);
    int64_t samples = 0;
    for (int32_t y = 0; y < height && samples < (int64_t(1) << 23); ++y, samples += width) {
        bool ok;
        switch ((y + select / 16) % 3) {
        case 0: ok = dec.ReadLine(nullptr, 0, -1); break;
        case 1: ok = dec.ReadLine(line.data(), 0, width); break;
        default: ok = dec.ReadLine(line.data(), width / 3, width / 2); break;
        }
        if (!ok) break;
    }
    dec.SkipHaffmanDataUntilEOI(10);
    dec.GetBufferRemainBytes(true);
    dec.Close();
    return 0;
}
