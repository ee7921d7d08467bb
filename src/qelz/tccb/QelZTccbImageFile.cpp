// Single-image files of QelZTccbSection: a container file whose first entry (type 256) holds a
// thumbnail's record and whose second entry (type 1) holds the image's record.
//
// The save holds the image's lock for its whole duration and takes the section's lock only
// inside each step, the order disposal and every other caller keep (image, then section), so a
// save and a disposal of the same image cannot wait for each other. The file is written beside
// its target and renamed over it at the end.
#include <cstdio>

#include "host/HostWriteFault.h"
#include "qelz/geometry/QelZMapping2.h"
#include "qelz/io/QelZFile.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/tccb/QelZFileFormatTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbTools.h"

namespace {

// The box the thumbnail is fitted into, and the largest scale it may take.
constexpr int32_t kThumbnailSide = 200;
constexpr double kThumbnailMaxScale = 1e10;

// Moves to the first entry of a type; the container's status when there is none.
int16_t FindEntry(QelZFileFormat& file, uint32_t wanted) {
    for (;;) {
        uint32_t type = 0;
        if (int16_t st = file.ReadSessionHeader(&type, nullptr, nullptr)) return st;
        if (type == wanted) return 0;
    }
}

}  // namespace

int16_t QelZTccbSection::WriteTccb(QelZTccb* image, const QelZFileSpecify* spec, uint32_t encodeType,
                                   QelZProgress* progress, QelZImageFileIOLayerInfo* info) {
    if (!image || !spec || image->m_pSection != this) return kQelZTccbErrRefused;
    QelZStBlock<QelZBlockSemaphore> imageLock(&image->m_TccbLock);

    QelZFileSpecify temp = *spec;
    temp.SetName(spec->GetName() + ".tmp");
    if (temp.GetFullPathName().GetLength() == 0) return kQelZFileErrBadName;
    QelZFileFormat file;
    int16_t st = file.OpenForWrite(&temp);
    if (st != 0) st = file.Create(&temp);
    if (st != 0) {
        // A temporary made before its header failed to write is not left behind.
        file.Delete(&temp);
        return st;
    }

    // Thumbnail: the valid rectangle fitted into the box, copied at that scale into an empty
    // image compatible with the image.
    const QelZRect valid = image->m_ValidRect;
    QelZMapping2 mapping;
    const QelZRect box(0, 0, kThumbnailSide, kThumbnailSide);
    QelZRect thumbRect;
    if (!valid.IsEmpty() && mapping.FittingInSide(valid, box, 0.0, kThumbnailMaxScale) == 0)
        thumbRect = box & mapping.Convert(valid);
    QelZTccb* thumbnail = DupTccb(QelZRect(), image, 0, -1, 0, nullptr);
    if (!thumbnail) st = kQelZTccbErrNoMemory;
    if (st == 0) {
        // A thumbnail the copy cannot make (pixels other than 4 bytes) keeps the default colour.
        if (!thumbRect.IsEmpty())
            QelZTccbTools::StretchTransferEx(image, thumbnail, thumbRect, &mapping, QelZTccbTools::ALPHABLEND_COPY, 1,
                                             nullptr, nullptr);
        st = file.BeginSession(kQelZTccbThumbnailEntry, 0);
        if (st == 0) {
            st = WriteTccb(thumbnail, &file, kQelZTccbEncodeColorAlpha, nullptr, nullptr, nullptr);
            const int16_t ended = file.EndSession();
            if (st == 0) st = ended;
        }
    }
    if (thumbnail) thumbnail->DisposeMySelf();

    if (st == 0) st = file.BeginSession(kQelZTccbImageEntry, 0);
    if (st == 0) {
        st = WriteTccb(image, &file, encodeType, progress, info, nullptr);
        const int16_t ended = file.EndSession();
        if (st == 0) st = ended;
    }
    // On the disk before it takes the old file's place.
    if (st == 0) st = file.Flush();
    const int16_t closed = file.IsOpen() ? file.Close() : 0;
    if (st == 0) st = closed;
    if (st == 0 && HostSysRename(temp.GetFullPathName(), spec->GetFullPathName()) != 0) st = kQelZFileErrGeneral;
    if (st != 0) file.Delete(&temp);
    return st;
}

QelZTccb* QelZTccbSection::ReadTccb(const QelZFileSpecify* spec, uint8_t optimize, int32_t position, int32_t tag,
                                    const char* name, QelZProgress* progress) {
    if (!spec) return nullptr;
    QelZFileFormat file;
    if (file.OpenForRead(spec) != 0) return nullptr;
    QelZTccb* image = nullptr;
    if (FindEntry(file, kQelZTccbImageEntry) == 0)
        image = ReadTccb(&file, optimize, position, tag, name, progress, nullptr);
    file.Close();
    return image;
}

int16_t QelZTccbSection::ReadTccbValidRect(QelZRect* out, const QelZFileSpecify* spec) {
    if (!out || !spec) return kQelZTccbErrRefused;
    QelZFileFormat file;
    if (int16_t st = file.OpenForRead(spec)) return st;
    int16_t st = FindEntry(file, kQelZTccbImageEntry) == 0 ? 0 : QelZFileFormat::kErrRead;
    _QELZFILEFORMAT_TCCB header;
    if (st == 0) st = file.Read(&header, sizeof header);
    if (st == 0) {
        if (file.IsNeedLBConv()) header.LBConv();
        if (header.m_nVersion != 1) {
            st = QelZFileFormat::kErrVersion;
        } else {
            auto edge = [](int64_t v) { return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); };
            *out = QelZRect(header.m_nLeft, header.m_nTop, edge(int64_t(header.m_nLeft) + header.m_nWidth),
                            edge(int64_t(header.m_nTop) + header.m_nHeight));
        }
    }
    file.Close();
    return st;
}
