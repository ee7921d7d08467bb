// Reading TIFF and JPEG metadata into the model: the JPEG segments in front of the scan, the TIFF
// header, the main directory chain and the Exif, interoperability, sub-image and GPS directories
// it points to, the IFD1 thumbnail, the IPTC and ICC tags of TIFF files; and the quick format
// checks.
//
// The stream is hostile: every offset is checked against the stream's length before it is used
// or sized from, directory chains remember the offsets they have read so that a chain that
// returns to an earlier directory ends, and thumbnail strips are read only where the strip-offset
// array has a value.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>

#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZJpegSegmentWalker.h"
#include "qelz/exif/QelZPSImageResource.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTagNumber.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageCache.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageTools.h"

namespace {

using namespace QelZTiffExifTagNumber;

constexpr int32_t kMaxEntries = 0x7FFFFFFF;
constexpr int32_t kFileKindTIFF = 100;
constexpr int32_t kFileKindJPEG = 101;
constexpr int32_t kFileCacheKiB = 64;

// The stream's length, or -1 when it cannot tell one.
int64_t StreamLength(QelZStorage* s) {
    if (!(s->GetAttribute() & QelZStorage::ATTR_LENGTH)) return -1;
    const int32_t n = s->GetLength();
    return n >= 0 ? n : -1;
}

// Moves the stream to an absolute position. -1 when the position is negative, cannot be a stream
// position, or lies beyond the end of a stream that knows its length; else the seek's status.
int16_t SeekTo(QelZStorage* s, int64_t pos) {
    if (pos < 0 || pos > INT32_MAX) return -1;
    const int64_t length = StreamLength(s);
    if (length >= 0 && pos > length) return -1;
    return QelZStorageTools::SeekStorage(s, int32_t(pos), QelZStorage::FROM_BEGIN);
}

// True when [pos, pos + n) lies inside a stream of the given length (-1: unknown length, which
// only requires the range to be addressable).
bool FitsIn(int64_t pos, int64_t n, int64_t length) {
    if (pos < 0 || n < 0 || pos + n > INT32_MAX) return false;
    return length < 0 || pos + n <= length;
}

// The members of one directory set that the reader needs.
struct SetAccess {
    QelZTiffExif* model;
    QelZTiffExif::IFD_TYPE type;

    int32_t Count() const {
        switch (type) {
            case QelZTiffExif::IFD_TYPE_IFD: return model->GetIFDCount();
            case QelZTiffExif::IFD_TYPE_EXIF: return model->GetExifIFDCount();
            case QelZTiffExif::IFD_TYPE_IO: return model->GetIOIFDCount();
            case QelZTiffExif::IFD_TYPE_SUB: return model->GetSubIFDCount();
            case QelZTiffExif::IFD_TYPE_GPS: return model->GetGPSIFDCount();
            default: return 0;
        }
    }
    int16_t Insert(const QelZTiffExifIFD& ifd, int32_t at) const {
        switch (type) {
            case QelZTiffExif::IFD_TYPE_IFD: return model->InsertIFD(ifd, at);
            case QelZTiffExif::IFD_TYPE_EXIF: return model->InsertExifIFD(ifd, at);
            case QelZTiffExif::IFD_TYPE_IO: return model->InsertIOIFD(ifd, at);
            case QelZTiffExif::IFD_TYPE_SUB: return model->InsertSubIFD(ifd, at);
            case QelZTiffExif::IFD_TYPE_GPS: return model->InsertGPSIFD(ifd, at);
            default: return -1;
        }
    }
    QelZTiffExifIFD* Ptr(int32_t i) const {
        switch (type) {
            case QelZTiffExif::IFD_TYPE_IFD: return model->GetIFDPtr(nullptr, i);
            case QelZTiffExif::IFD_TYPE_EXIF: return model->GetExifIFDPtr(nullptr, i);
            case QelZTiffExif::IFD_TYPE_IO: return model->GetIOIFDPtr(nullptr, i);
            case QelZTiffExif::IFD_TYPE_SUB: return model->GetSubIFDPtr(nullptr, i);
            case QelZTiffExif::IFD_TYPE_GPS: return model->GetGPSIFDPtr(nullptr, i);
            default: return nullptr;
        }
    }
    int16_t Delete(int32_t i) const {
        switch (type) {
            case QelZTiffExif::IFD_TYPE_IFD: return model->DeleteIFD(i);
            case QelZTiffExif::IFD_TYPE_EXIF: return model->DeleteExifIFD(i);
            case QelZTiffExif::IFD_TYPE_IO: return model->DeleteIOIFD(i);
            case QelZTiffExif::IFD_TYPE_SUB: return model->DeleteSubIFD(i);
            case QelZTiffExif::IFD_TYPE_GPS: return model->DeleteGPSIFD(i);
            default: return -1;
        }
    }
};

// Seeks to base + offset, appends an empty directory to the set, lets the model name the tags it
// wants left in the stream, and reads the directory in place. A failed read removes it again.
// A directory already read into the set (the same offset named again) is not read a second
// time: pointers that all name one large directory would otherwise make the reader copy it
// once per pointer.
int16_t ReadDirectoryInto(const SetAccess& set, QelZStorage* s, uint32_t base, uint32_t offset,
                          std::unordered_set<uint32_t>* visited) {
    if (!visited->insert(offset).second) return 0;
    int16_t st = SeekTo(s, int64_t(base) + offset);
    if (st != 0) return st;
    const int32_t n = set.Count();
    st = set.Insert(QelZTiffExifIFD(), n);
    if (st != 0) return st;
    QelZTiffExifIFD* ifd = set.Ptr(n);
    if (!ifd) return -1;
    set.model->SetNoBindInformation(ifd, n, set.type);
    ifd = set.Ptr(n);  // the hook may have changed the set
    if (!ifd) return -1;
    st = ifd->Read(s, set.model->IsIndeanBig(), int32_t(base), 1, 0, 1, kMaxEntries);
    if (st != 0) set.Delete(n);
    return st;
}

// Reads the 4-byte offset at the stream position in the byte order; false when it cannot.
bool ReadOffset(QelZStorage* s, uint8_t big, uint32_t* out) {
    uint8_t b[4];
    if (QelZStorageTools::ReadStorage(s, b, 4) != 0) return false;
    *out = QelZTiffExifBasicFunctions::Cnv_LongToINT32U(b, big);
    return true;
}

// The model's hooks on the JPEG segments: APP3 segments go to ReadApp3, the IPTC record of a
// Photoshop APP13 segment to SetIPTCRecord.
class ModelJpegScan : public QelZJpegMetadataScan {
public:
    explicit ModelJpegScan(QelZTiffExif* model) : m_pModel(model) {}

protected:
    void OnApp3(QelZStorage* s, const QelZJpegSegment& seg) override {
        _QELZTIFFEXIF_JPEGMARKER marker;
        marker.m_Prefix = 0xFF;
        marker.m_Code = seg.m_Code;
        marker.m_LengthHigh = uint8_t(seg.m_nLength >> 8);
        marker.m_LengthLow = uint8_t(seg.m_nLength);
        m_pModel->ReadApp3(s, marker);
    }
    void OnPhotoshopResources(const unsigned char* resources, int32_t n) override {
        QelZPSImageResource ps;
        if (ps.ReadFromMemory(resources, n) != 0) return;
        QelZIptcRecord* record = ps.GetIptcRecord();
        if (!record) return;
        m_pModel->SetIPTCRecord(record);  // keeps a duplicate
        delete record;
    }

private:
    QelZTiffExif* m_pModel;
};

}  // namespace

// --- Read ---------------------------------------------------------------------------------------

int16_t QelZTiffExif::Read(QelZStorage* s) {
    if (!s) return -1;
    m_bOffsetsRebased = false;  // the tags read from here on describe this stream
    m_nJpegSOIOffset = -1;
    m_nExifApp1Offset = -1;
    m_nExifApp1Size = -1;
    const int32_t start = QelZStorageTools::TellStorage(s);
    if (start < 0) return -1;
    uint8_t soi[2];
    int16_t st = QelZStorageTools::ReadStorage(s, soi, 2);
    if (st != 0) return st;

    if (soi[0] != 0xFF || soi[1] != 0xD8) {
        m_bTIFF = true;
        m_nTiffHeaderOffset = uint32_t(start);
        st = QelZStorageTools::SeekStorage(s, start, QelZStorage::FROM_BEGIN);
        if (st != 0) return st;
        st = ReadTiffData(s);
        if (st != 0) return st;
        return ReadFinish(s);
    }

    m_nJpegSOIOffset = start;
    m_bTIFF = false;
    ModelJpegScan scan(this);
    st = scan.Scan(s);
    // The packet and the frame size count from the segment where they were met, also when the
    // stream fails later; the Exif data and the ICC profile only once the scan is complete.
    if (scan.m_bXMP) SetXMPMetadata(scan.m_XMP);
    if (scan.m_bFrame) {
        m_nJpegImageWidth = scan.m_nImageWidth;
        m_nJpegImageLength = scan.m_nImageHeight;
    }
    if (st != 0) return st;
    if (scan.m_nExifApp1Offset >= 0) {
        m_nExifApp1Offset = scan.m_nExifApp1Offset;
        m_nExifApp1Size = scan.m_nExifApp1Size;
    }
    if (scan.m_ICC.GetCount() > 0) {
        st = SetICCProfile(&scan.m_ICC);
        if (st != 0) return st;
    }
    if (scan.m_nTiffHeaderOffset >= 0) {
        m_nTiffHeaderOffset = uint32_t(scan.m_nTiffHeaderOffset);
        st = QelZStorageTools::SeekStorage(s, scan.m_nTiffHeaderOffset, QelZStorage::FROM_BEGIN);
        if (st != 0) return st;
        st = ReadTiffData(s);
        if (st != 0) return st;
    }
    return ReadFinish(s);
}

int16_t QelZTiffExif::ReadTiffData(QelZStorage* s) {
    uint8_t header[8];
    int16_t st = QelZStorageTools::ReadStorage(s, header, 8);
    if (st != 0) return st;
    if (header[0] == 'I' && header[1] == 'I')
        m_bIndeanBig = false;
    else if (header[0] == 'M' && header[1] == 'M')
        m_bIndeanBig = true;
    else
        return -1;
    const uint8_t big = m_bIndeanBig ? 1 : 0;
    m_nMagicNumber = Cnv_ShortToINT16U(header + 2, big);
    const uint32_t base = m_nTiffHeaderOffset;

    // Main chain. Every offset read is remembered: a chain that comes back to any directory
    // read before ends there.
    DeleteIFDAll();
    {
        const SetAccess main{this, IFD_TYPE_IFD};
        std::unordered_set<uint32_t> visited;
        uint32_t offset = Cnv_LongToINT32U(header + 4, big);
        while (offset != 0 && visited.count(offset) == 0) {
            st = ReadDirectoryInto(main, s, base, offset, &visited);
            if (st != 0) return st;
            uint32_t next;
            if (!ReadOffset(s, big, &next)) break;
            offset = next;
        }
    }

    QelZBuffer<uint32_t> values;
    QelZTiffExifTag tag;

    // Exif directories of the main directories.
    DeleteExifIFDAll();
    {
        const SetAccess exif{this, IFD_TYPE_EXIF};
        std::unordered_set<uint32_t> visited;
        for (int32_t i = 0; i < GetIFDCount(); ++i) {
            if (SearchTag(&tag, i, kTagExifIFDPointer) != 0 || tag.GetLONG(&values) != 0 ||
                values.GetCount() < 1)
                continue;
            st = ReadDirectoryInto(exif, s, base, values[0], &visited);
            if (st != 0) return st;
        }
    }

    // Interoperability directories of the Exif directories.
    DeleteIOIFDAll();
    if (m_bReadIOIFD) {
        const SetAccess io{this, IFD_TYPE_IO};
        std::unordered_set<uint32_t> visited;
        for (int32_t k = 0; k < GetExifIFDCount(); ++k) {
            if (SearchExifTag(&tag, k, kTagInteroperabilityIFDPointer) != 0 ||
                tag.GetLONG(&values) != 0 || values.GetCount() < 1)
                continue;
            // With more than one value the directory is taken where the values stand.
            const uint32_t offset =
                values.GetCount() == 1 ? values[0] : uint32_t(tag.m_nValueOffset);
            st = ReadDirectoryInto(io, s, base, offset, &visited);
            if (st != 0) return st;
        }
    }

    // Sub-image directories, those of IFD0 first.
    DeleteSubIFDAll();
    if (m_bReadSubIFD) {
        const SetAccess sub{this, IFD_TYPE_SUB};
        std::unordered_set<uint32_t> visited;
        for (int32_t l = 0; l < GetIFDCount(); ++l) {
            if (SearchTag(&tag, l, kTagSubIFDs) != 0 || tag.GetLONG(&values) != 0) continue;
            for (int32_t v = 0; v < values.GetCount(); ++v) {
                st = ReadDirectoryInto(sub, s, base, values[v], &visited);
                if (st != 0) return st;
            }
        }
    }

    // GPS directories.
    DeleteGPSIFDAll();
    {
        const SetAccess gps{this, IFD_TYPE_GPS};
        std::unordered_set<uint32_t> visited;
        for (int32_t m = 0; m < GetIFDCount(); ++m) {
            int32_t v;
            if (SearchSingleValue(&v, m, kTagGPSInfoIFDPointer) != 0) continue;
            st = ReadDirectoryInto(gps, s, base, uint32_t(v), &visited);
            if (st != 0) return st;
        }
    }

    // The thumbnail of IFD1, for a model that keeps its own.
    if (m_bCustomize && GetIFDCount() >= 2) {
        st = ReadIFD1Image(s);
        if (st != 0) return st;
    }

    if (!m_bTIFF) return 0;

    // IPTC record of IFD0 (TIFF files only).
    int16_t iptcStatus = 0;
    if (SearchTag(&tag, 0, kTagIptcNaa) != 0) {
        SetIPTCRecord(nullptr);
    } else {
        QelZIptcRecord* record = new (std::nothrow) QelZIptcRecord;
        if (!record) return -1;
        bool parsed = false;
        if ((tag.m_FieldType == QelZTiffExifTypeDefine::TYPE_BYTE ||
             tag.m_FieldType == QelZTiffExifTypeDefine::TYPE_UNDEFINED) &&
            tag.IsBound()) {
            SetIPTCRecordLONG(0);
            record->ReadFromMemory(tag.GetValuePtr(), tag.GetValueBytes());
            parsed = true;
        } else if (tag.m_FieldType == QelZTiffExifTypeDefine::TYPE_LONG &&
                   tag.GetLONG(&values) == 0) {
            SetIPTCRecordLONG(1);
            record->ReadFrom(values);
            parsed = true;
        }
        // A tag of another type leaves the model's record as it was.
        if (parsed) iptcStatus = SetIPTCRecord(record);
        delete record;
    }

    // ICC profile of IFD0 (TIFF files only).
    int16_t iccStatus = 0;
    bool haveIcc = false;
    if (SearchTag(&tag, 0, kTagInterColorProfile) == 0) {
        haveIcc = true;
        if (tag.m_FieldType == QelZTiffExifTypeDefine::TYPE_UNDEFINED && tag.IsBound())
            iccStatus = SetICCProfile(tag.GetValuePtr(), tag.GetValueBytes());
        else
            iccStatus = SetICCProfile(static_cast<const QelZBuffer<uint8_t>*>(nullptr));
    }
    return haveIcc ? iccStatus : iptcStatus;
}

int16_t QelZTiffExif::ReadIFD1Image(QelZStorage* s) {
    const uint32_t base = m_nTiffHeaderOffset;
    const int64_t length = StreamLength(s);
    const int32_t compression = GetCompression(1);
    if (compression == 6) {
        const int32_t f = GetJpegInterchangeFormat(1);
        const int32_t b = GetJpegInterchangeFormatLength(1);
        if (f <= 0 || b <= 0) return 0;
        const int64_t at = int64_t(base) + f;
        // A stream cannot hold a thumbnail beyond its end: nothing is allocated for one.
        if (!FitsIn(at, b, length)) return 0;
        if (!m_IFD1ImageData.New(b)) return 0;
        int16_t st = SeekTo(s, at);
        if (st == 0) st = QelZStorageTools::ReadStorage(s, m_IFD1ImageData.GetData(), b);
        if (st != 0) {
            m_IFD1ImageData.DeleteFunc();
            return st;
        }
        m_bIFD1ImageIsJpeg = true;
        return 0;
    }
    if (compression != 1) return 0;

    const int32_t w = GetImageWidth(1);
    const int32_t h = GetImageLength(1);
    if (w < 1 || h < 1 || GetBitsPerSample(1) != 8 || GetSamplesPerPixel(1) != 3) return 0;
    QelZBuffer<uint32_t> strips;
    if (GetStripOffsets(&strips, 1) != 0) return 0;
    const int32_t rowsPerStrip = GetRowsPerStrip(1);
    if (rowsPerStrip < 1) return 0;
    const int64_t rowBytes = int64_t(w) * 3;
    const int64_t total = rowBytes * h;
    // Every row must come from a strip the array names, and the image must fit in the stream.
    if (int64_t(h - 1) / rowsPerStrip >= strips.GetCount()) return 0;
    if (total > INT32_MAX || (length >= 0 && total > length)) return 0;
    if (!m_IFD1ImageData.New(int32_t(total))) return 0;
    for (int32_t r = 0; r < h; ++r) {
        const int64_t at =
            int64_t(base) + strips[r / rowsPerStrip] + int64_t(r % rowsPerStrip) * rowBytes;
        int16_t st = FitsIn(at, rowBytes, length) ? SeekTo(s, at) : int16_t(-1);
        if (st == 0)
            st = QelZStorageTools::ReadStorage(s, m_IFD1ImageData.GetData() + int64_t(r) * rowBytes,
                                               int32_t(rowBytes));
        if (st != 0) {
            m_IFD1ImageData.DeleteFunc();
            return st;
        }
    }
    m_nIFD1ImageWidth = w;
    m_nIFD1ImageHeight = h;
    m_bIFD1ImageIsJpeg = false;
    return 0;
}

int16_t QelZTiffExif::ReadFinish(QelZStorage* s) {
    if (GetFileKind() == QelZPathSpecTypeDefine::_FILEKIND_ID(-1))
        SetFileKind(QelZPathSpecTypeDefine::_FILEKIND_ID(m_bTIFF ? kFileKindTIFF : kFileKindJPEG));
    if (IsReadMakerNote()) ReadMakerNote(s);

    double maxValue = 255.0;
    if (m_bTIFF) {
        QelZBuffer<uint16_t> maxSample;
        QelZBuffer<uint32_t> blackWhite;
        if (GetMaxSampleValue(&maxSample, 0) == 0 && maxSample.GetCount() >= 1) {
            maxValue = maxSample[0];
        } else if (GetReferenceBlackWhite(&blackWhite, 0) == 0 && blackWhite.GetCount() >= 2) {
            maxValue = blackWhite[1];
        } else {
            const int32_t bits = GetBitsPerSample(0);
            maxValue = bits < 1 ? 255.0 : std::ldexp(1.0, std::min(bits, 1023)) - 1.0;
        }
    }
    m_Profile.SetEnvironment(2.2, maxValue, nullptr, 100, 1, 1, 1);
    return 0;
}

// --- ReadFile -----------------------------------------------------------------------------------

int16_t QelZTiffExif::ReadFile(const void* path) {
    if (!path) return -1;
    const QelZFileSpecify4html spec(static_cast<const char*>(path));
    QelZStorageFile* file = new (std::nothrow) QelZStorageFile(&spec);
    if (!file) return -1;
    const int16_t st = file->Open(QelZFile::PERM_READ);
    if (st != 0) {
        delete file;
        return st;
    }
    // The reader makes many small reads: they go through a block cache, which owns the file
    // stream and closes it when it goes.
    QelZStorageCache cache(file, kFileCacheKiB, 1);
    return Read(&cache);
}

// --- Read4IFDCheck ------------------------------------------------------------------------------

int16_t QelZTiffExif::Read4IFDCheck(QelZStorage* s, _QELZBOOL bigWithoutMark, uint8_t readExif) {
    if (!s) return -1;
    uint8_t header[8];
    int16_t st = QelZStorageTools::ReadStorage(s, header, 8);
    if (st != 0) return st;
    if (header[0] == 'I' && header[1] == 'I') {
        m_bIndeanBig = false;
    } else if (header[0] == 'M' && header[1] == 'M') {
        m_bIndeanBig = true;
    } else if (bigWithoutMark == 0 || bigWithoutMark == 1) {
        m_bIndeanBig = bigWithoutMark == 1;
    } else {
        return -1;
    }
    const uint8_t big = m_bIndeanBig ? 1 : 0;
    m_nMagicNumber = Cnv_ShortToINT16U(header + 2, big);
    const uint32_t base = m_nTiffHeaderOffset;
    m_bOffsetsRebased = false;

    DeleteIFDAll();
    std::unordered_set<uint32_t> visited;
    uint32_t offset = Cnv_LongToINT32U(header + 4, big);
    while (offset != 0 && visited.insert(offset).second) {
        st = SeekTo(s, int64_t(base) + offset);
        if (st != 0) return st;
        QelZTiffExifIFD ifd;
        st = ifd.Read(s, big, int32_t(base), 1, 0, 1, kMaxEntries);
        if (st != 0) return st;
        st = InsertIFD(ifd, GetIFDCount());
        if (st != 0) return st;
        uint32_t next;
        if (!ReadOffset(s, big, &next)) break;
        offset = next;
    }
    if (!readExif) return 0;

    DeleteExifIFDAll();
    QelZTiffExifTag tag;
    QelZBuffer<uint32_t> values;
    for (int32_t i = 0; i < GetIFDCount(); ++i) {
        if (SearchTag(&tag, i, kTagExifIFDPointer) != 0 || tag.GetLONG(&values) != 0 ||
            values.GetCount() < 1)
            continue;
        st = SeekTo(s, int64_t(base) + values[0]);
        if (st != 0) return st;
        QelZTiffExifIFD ifd;
        st = ifd.Read(s, big, int32_t(base), 1, 0, 1, kMaxEntries);
        if (st != 0) return st;
        st = InsertExifIFD(ifd, GetExifIFDCount());
        if (st != 0) return st;
    }
    return 0;
}

// --- Checks -------------------------------------------------------------------------------------

int16_t QelZTiffExif::PreCheckTIFF(const QelZBuffer<uint8_t>& head) {
    if (head.GetCount() < 4) return -1;
    const uint8_t* p = head.GetData();
    static const uint8_t kBig[4] = {0x4D, 0x4D, 0x00, 0x2A};
    static const uint8_t kLittle[4] = {0x49, 0x49, 0x2A, 0x00};
    return std::memcmp(p, kBig, 4) == 0 || std::memcmp(p, kLittle, 4) == 0 ? 0 : -1;
}

int16_t QelZTiffExif::GetValidDataLangth(int32_t* out) const {
    const QelZTiffExifIFDList* sets[] = {&m_IFDList, &m_ExifIFDList, &m_IOIFDList, &m_SubIFDList,
                                         &m_GPSIFDList};
    bool failed = false;
    int32_t end = 0;
    for (const QelZTiffExifIFDList* set : sets) {
        for (int32_t i = 0; i < set->GetCount(); ++i) {
            int32_t e = 0;
            if (set->Get(i)->GetValidDataLangth(&e) != 0)
                failed = true;
            else
                end = std::max(end, e);
        }
    }
    if (failed) return -1;
    if (end < 1) return -2;
    if (out) *out = end;
    return 0;
}

int16_t QelZTiffExif::IsValidTIFF(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t start = QelZStorageTools::TellStorage(s);
    if (start < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;
    if (GetIFDCount() < 1) return -1;

    static const uint16_t kBaseline[] = {kTagImageWidth,      kTagImageLength,   kTagBitsPerSample,
                                         kTagCompression,     kTagPhotometric,   kTagStripOffsets,
                                         kTagSamplesPerPixel, kTagRowsPerStrip,  kTagStripByteCounts,
                                         kTagXResolution,     kTagYResolution,   kTagResolutionUnit};
    auto hasAll = [this](int32_t ifd) {
        for (uint16_t t : kBaseline)
            if (SearchTag(nullptr, ifd, t) != 0) return false;
        return true;
    };
    auto hasNone = [](auto search, std::initializer_list<uint16_t> tags) {
        for (uint16_t t : tags)
            if (search(t) == 0) return false;
        return true;
    };

    if (!hasNone([this](uint16_t t) { return SearchTag(nullptr, 0, t); },
                 {kTagJpegInterchangeFormat, kTagJpegInterchangeFormatLength,
                  kTagYCbCrCoefficients}) ||
        !hasAll(0))
        return -1;
    if (GetExifIFDCount() >= 1) {
        auto search = [this](uint16_t t) { return SearchExifTag(nullptr, 0, t); };
        if (!hasNone(search, {kTagComponentsConfiguration, kTagCompressedBitsPerPixel,
                              kTagPixelXDimension, kTagPixelYDimension,
                              kTagInteroperabilityIFDPointer}))
            return -1;
        for (uint16_t t : {kTagExifVersion, kTagFlashpixVersion, kTagColorSpace})
            if (search(t) != 0) return -1;
    }
    if (GetIFDCount() >= 2) {
        if (!hasNone([this](uint16_t t) { return SearchTag(nullptr, 1, t); },
                     {kTagJpegInterchangeFormat, kTagJpegInterchangeFormatLength}) ||
            !hasAll(1))
            return -1;
    }

    // Sample depth: of the full-size image, which is a sub-image when IFD0 is a reduced one.
    int32_t subfileType;
    if (SearchSingleValue(&subfileType, 0, kTagNewSubfileType) == 0) {
        if (subfileType == 1) {
            for (int32_t i = 0; i < GetSubIFDCount(); ++i) {
                int32_t t;
                if (SearchSubSingleValue(&t, i, kTagNewSubfileType) != 0 || t != 0) continue;
                int32_t bits;
                if (SearchSubSingleValue(&bits, i, kTagBitsPerSample) == 0 && bits != 8 &&
                    bits != 16)
                    return -1;
                break;
            }
        } else {
            const int32_t bits = GetBitsPerSample(0);
            if (bits != 8 && bits != 16) return -1;
        }
    } else if (SearchTag(nullptr, 0, kTagNewSubfileType) != 0) {
        const int32_t bits = GetBitsPerSample(0);
        if (bits != 8 && bits != 16) return -1;
    }

    int32_t end = 0;
    st = GetValidDataLangth(&end);
    if (st != 0) return st;
    const int64_t even = int64_t(end) + (end & 1);
    st = SeekTo(s, int64_t(start) + even - 1);
    if (st != 0) return st;
    uint8_t one;
    st = QelZStorageTools::ReadStorage(s, &one, 1);
    if (st != 0) return st;
    if (validLength) *validLength = int32_t(even);
    return 0;
}
