#include "qelbh/jpeg/QelBHJpegTools.h"

#include <algorithm>
#include <cstdlib>

#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelZTccb.h"

QelBHJpegTools::~QelBHJpegTools() = default;

// ---- reading ----

namespace {

// Opens the reader on the stream and parses the header; true for a YCbCr image of a frame type
// the decoder decodes (baseline or progressive), the stream then set back to where it was.
bool OpenYCbCr(QelBHJpegReadStorage& reader, QelZStorage& storage, QELBHJIMAGEINFO* info) {
    if (!reader.Open(&storage, 1)) return false;
    const bool ok = reader.GetImageInfo(info, false, nullptr, nullptr, nullptr) &&
                    info->colourSpace == kQelBHColourYCbCr &&
                    (info->frameMarker == QELBHJPEGINFO::SOF0 || info->frameMarker == QELBHJPEGINFO::SOF2);
    reader.Rewind();
    return ok;
}

}  // namespace

int16_t QelBHJpegTools::ReadJpeg(QelZStorage& storage, QelZTccb* image, bool dcOnly, bool smoothChroma,
                                 QelZProgress* progress) {
    if (!image) return -1;
    try {
        QelBHJpegReadStorage reader;
        reader.m_bSmoothUpsampling = smoothChroma;
        QELBHJIMAGEINFO info{};
        if (!OpenYCbCr(reader, storage, &info)) return -1;
        QelBHJTccbWriter writer(&info, image, nullptr, nullptr);
        const bool ok = reader.Decompress(writer, dcOnly, false, progress);
        writer.End();
        if (reader.m_bCancelled) return 1;
        return ok ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

int16_t QelBHJpegTools::ReadJpeg(QelZBuffer<uint8_t>* data, QelZTccb* image, bool dcOnly, bool smoothChroma,
                                 QelZProgress* progress) {
    if (!data || !data->GetData() || data->GetCount() <= 0) return -1;
    QelZStorageMemory storage(data->GetData(), data->GetCount());
    return ReadJpeg(storage, image, dcOnly, smoothChroma, progress);
}

int16_t QelBHJpegTools::ReadJpeg(QelZStorage& storage, QelZDIB* bitmap, bool smoothChroma, QelZProgress* progress) {
    if (!bitmap) return -1;
    try {
        QelBHJpegReadStorage reader;
        reader.m_bSmoothUpsampling = smoothChroma;
        QELBHJIMAGEINFO info{};
        if (!OpenYCbCr(reader, storage, &info) || !bitmap->Create(info.width, -info.height, 24)) return -1;
        QelBHJDIBWriter writer(&info, nullptr);
        reader.m_pWriter = &writer;
        uint8_t* row = bitmap->GetPixelPointer();
        const int64_t stride = bitmap->GetLineBytes();
        for (int32_t y = 0; y < info.height; ++y) {
            if (progress && progress->IsCancel()) return 1;
            if (!reader.LRead(row + stride * y)) return reader.m_bCancelled ? 1 : -1;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

QelZSize QelBHJpegTools::GetImageSize(QelZStorage& storage) {
    const int32_t position = storage.GetMarker();
    QelZSize size(-1, -1);
    try {
        QelBHJpegReadStorage reader;
        QELBHJIMAGEINFO info{};
        if (OpenYCbCr(reader, storage, &info)) size = QelZSize(info.width, info.height);
    } catch (...) {
    }
    storage.SetMarker(position, QelZStorage::FROM_BEGIN);
    return size;
}

bool QelBHJpegTools::JudgeBorder(int32_t& a, int32_t& b, int32_t n) {
    const int32_t h = n / 2 + 1, q = h / 2;
    if (a == h && b == h) return true;
    const int32_t low = std::min(a, b);
    if (low < q) return false;
    if (std::abs(a - b) > 1) a = b = low;
    return true;
}

// ---- end of reading ----
