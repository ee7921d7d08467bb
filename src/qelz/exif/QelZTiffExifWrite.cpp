// Writing the model as TIFF data: header, IFD0, the first Exif, interoperability, GPS and
// sub-image directories, the IFD0 image, IFD1 with its thumbnail, further main directories, all
// in one forward pass with offsets computed in advance; the size of that output; and the
// patching of one tag value inside a file that was read.
//
// The writer keeps every offset it writes true: the pointer tags of IFD0 and of Exif IFD 0 get
// the new positions, and pointer tags that would point at data this writer does not write (in
// the other directories) are dropped instead of being written with the offsets of the file they
// came from. Writing rebases the tags' value positions onto the new stream, so the model can no
// longer patch the file it was read from; duplicate it before writing to keep that possible.
#include <algorithm>
#include <cstring>

#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTagNumber.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageTools.h"

namespace {

using namespace QelZTiffExifTagNumber;

constexpr int32_t kEstimateBytes = 65536;

// Bytes of one uncompressed 8-bit RGB row.
int64_t RowBytes(int32_t width) { return (int64_t(width) * 24 + 7) / 8; }

// A LONG tag of count values, all equal to value.
int16_t MakeLongTag(QelZTiffExifTag* tag, uint16_t id, int32_t count, uint32_t value) {
    if (count < 1) return -1;
    if (count == 1) return tag->SetLONG(id, value);
    QelZBuffer<uint32_t> values;
    if (!values.New(count)) return -1;
    std::fill(values.GetData(), values.GetData() + count, value);
    return tag->SetLONG(id, values);
}

// A LONG tag of count values start, start + step, start + 2 x step ...
int16_t MakeLongSeries(QelZTiffExifTag* tag, uint16_t id, int32_t count, int64_t start,
                       int64_t step) {
    if (count < 1) return -1;
    QelZBuffer<uint32_t> values;
    if (!values.New(count)) return -1;
    for (int32_t r = 0; r < count; ++r) values[r] = uint32_t(start + int64_t(r) * step);
    return tag->SetLONG(id, values);
}

// Drops from a directory the tags that point at other directories or at image data.
void DropPointers(QelZTiffExifIFD* ifd, std::initializer_list<uint16_t> tags) {
    if (!ifd) return;
    for (uint16_t t : tags)
        while (ifd->SearchAndDeleteTag(t) == 0) {
        }
}

}  // namespace

// What the writer writes and where, in bytes relative to the TIFF header.
struct QelZTiffExif::WriteLayout {
    bool exif = false;        // Exif IFD 0 (block 3)
    bool io = false;          // interoperability IFD 0 (block 4)
    bool gps = false;         // GPS IFD 0 (block 5)
    bool sub = false;         // SubIFD 0 (block 6)
    bool screennail = false;  // SubIFD 1 and the screennail bytes (block 7)
    bool ifd0Image = false;   // IFD0 image data (block 8)
    bool ifd1Image = false;   // IFD1 image data (block 10)
    int64_t a = 0, b = 0, c = 0, d = 0, s0 = 0, s1 = 0, screennailBytes = 0, i = 0;
    int64_t total = 8;
};

int16_t QelZTiffExif::PrepareWrite(uint8_t strict, WriteLayout* layout) {
    *layout = WriteLayout();
    const int32_t mainCount = GetIFDCount();
    if (mainCount < 1) return 0;
    QelZTiffExifIFD* ifd0 = GetIFDPtr(nullptr, 0);
    QelZTiffExifTag tag;
    int16_t st;

    // IPTC-NAA, when the record holds datasets; else the tag stays as it is.
    if (m_pIptcRecord && m_pIptcRecord->GetIPTCCount() > 0) {
        if (m_bIPTCRecordLONG) {
            QelZBuffer<uint32_t> words;
            st = m_pIptcRecord->WriteTo(words);
            if (st == 0) st = words.GetCount() > 0 ? tag.SetLONG(kTagIptcNaa, words) : int16_t(-1);
        } else {
            QelZBuffer<uint8_t> bytes;
            st = m_pIptcRecord->WriteTo(bytes);
            if (st == 0) st = bytes.GetCount() > 0 ? tag.SetBYTE(kTagIptcNaa, bytes) : int16_t(-1);
        }
        if (st == 0) st = InsertOrReplaceTag(tag, 0);
        if (st != 0 && strict) return st;
    }

    // ICC profile.
    if (const QelZBuffer<uint8_t>* icc = GetICCProfile()) {
        st = tag.SetUNDEFINED(kTagInterColorProfile, *icc);
        if (st == 0) st = InsertOrReplaceTag(tag, 0);
        if (st != 0 && strict) return st;
    } else {
        SearchAndDeleteTag(0, kTagInterColorProfile);
    }

    // Which satellite directories are written. A directory without tags is no directory: it is
    // left out with its pointer rather than written as an invalid empty directory.
    QelZTiffExifIFD* exif0 = GetExifIFDPtr(nullptr, 0);
    QelZTiffExifIFD* io0 = GetIOIFDPtr(nullptr, 0);
    QelZTiffExifIFD* gps0 = GetGPSIFDPtr(nullptr, 0);
    QelZTiffExifIFD* sub0 = GetSubIFDPtr(nullptr, 0);
    QelZTiffExifIFD* sub1 = GetSubIFDPtr(nullptr, 1);
    if (exif0) {
        int32_t own = exif0->GetTagCount();
        for (int32_t k = 0; k < exif0->GetTagCount(); ++k)
            if (exif0->GetConstTagPtr(k)->m_nTagID == kTagInteroperabilityIFDPointer) --own;
        layout->io = io0 && io0->GetTagCount() > 0;
        layout->exif = own > 0 || layout->io;
        if (!layout->exif) layout->io = false;
    }
    layout->gps = gps0 && gps0->GetTagCount() > 0;
    layout->sub = sub0 && sub0->GetTagCount() > 0;
    layout->screennail = layout->sub && sub1 && GetScreennailForDNG();

    // Pointer tags with placeholder values: their final type and count fix the sizes.
    if (layout->exif) {
        st = MakeLongTag(&tag, kTagExifIFDPointer, 1, 0);
        if (st == 0) st = InsertOrReplaceTag(tag, 0);
        if (st != 0) return st;
        if (layout->io) {
            st = MakeLongTag(&tag, kTagInteroperabilityIFDPointer, 1, 0);
            if (st == 0) st = InsertOrReplaceExifTag(tag, 0);
            if (st != 0) return st;
        } else {
            DropPointers(exif0, {kTagInteroperabilityIFDPointer});
        }
    } else {
        DropPointers(ifd0, {kTagExifIFDPointer});
    }
    if (layout->gps) {
        st = MakeLongTag(&tag, kTagGPSInfoIFDPointer, 1, 0);
        if (st == 0) st = InsertOrReplaceTag(tag, 0);
        if (st != 0) return st;
    } else {
        DropPointers(ifd0, {kTagGPSInfoIFDPointer});
    }
    if (layout->sub) {
        st = MakeLongTag(&tag, kTagSubIFDs, layout->screennail ? 2 : 1, 0);
        if (st == 0) st = InsertOrReplaceTag(tag, 0);
        if (st != 0) return st;
        if (layout->screennail) {
            st = MakeLongTag(&tag, kTagStripOffsets, 1, 0);
            if (st == 0) st = InsertOrReplaceSubTag(tag, 1);
            if (st != 0) return st;
        }
    } else {
        DropPointers(ifd0, {kTagSubIFDs});
    }

    // Image pointers of the blocks written behind IFD0 and IFD1.
    layout->ifd0Image = m_bWriteIFD0Image && m_IFD0ImageData.GetCount() > 0;
    if (layout->ifd0Image) {
        st = m_bIFD0ImageIsJpeg ? MakeLongTag(&tag, kTagJpegInterchangeFormat, 1, 0)
                                : MakeLongTag(&tag, kTagStripOffsets, m_nIFD0ImageHeight, 0);
        if (st == 0) st = InsertOrReplaceTag(tag, 0);
        if (st != 0) return st;
    }
    layout->ifd1Image = IsWriteIFD1Image() != 0;
    if (layout->ifd1Image) {
        st = m_bIFD1ImageIsJpeg ? MakeLongTag(&tag, kTagJpegInterchangeFormat, 1, 0)
                                : MakeLongTag(&tag, kTagStripOffsets, m_nIFD1ImageHeight, 0);
        if (st == 0) st = InsertOrReplaceTag(tag, 1);
        if (st != 0) return st;
    }

    // Pointers that only IFD0 and Exif IFD 0 may carry: elsewhere they would keep the offsets
    // of the file the model was read from. Image data of main directories after IFD0 is not
    // written either (except IFD1's own thumbnail), so their data pointers go too.
    for (int32_t k = 1; k < mainCount; ++k) {
        QelZTiffExifIFD* ifd = GetIFDPtr(nullptr, k);
        DropPointers(ifd, {kTagExifIFDPointer, kTagGPSInfoIFDPointer, kTagSubIFDs,
                           kTagInteroperabilityIFDPointer});
        if (k == 1 && layout->ifd1Image) continue;
        DropPointers(ifd, {kTagJpegInterchangeFormat, kTagJpegInterchangeFormatLength,
                           kTagStripOffsets, kTagStripByteCounts, kTagTileOffsets,
                           kTagTileByteCounts});
    }
    // A main directory left without tags is no directory: it leaves the chain (IFD1 keeps its
    // thumbnail pointer, so the thumbnail's directory is never one of them).
    for (int32_t k = mainCount - 1; k >= 1; --k)
        if (GetIFDPtr(nullptr, k)->GetTagCount() == 0) DeleteIFD(k);
    const int32_t written = GetIFDCount();
    DropPointers(layout->exif ? exif0 : nullptr,
                 {kTagExifIFDPointer, kTagGPSInfoIFDPointer, kTagSubIFDs});
    DropPointers(layout->io ? io0 : nullptr, {kTagExifIFDPointer, kTagGPSInfoIFDPointer,
                                              kTagSubIFDs, kTagInteroperabilityIFDPointer});
    DropPointers(layout->gps ? gps0 : nullptr, {kTagExifIFDPointer, kTagGPSInfoIFDPointer,
                                                kTagSubIFDs, kTagInteroperabilityIFDPointer});
    DropPointers(layout->sub ? sub0 : nullptr, {kTagExifIFDPointer, kTagGPSInfoIFDPointer,
                                                kTagSubIFDs, kTagInteroperabilityIFDPointer});
    DropPointers(layout->screennail ? sub1 : nullptr,
                 {kTagExifIFDPointer, kTagGPSInfoIFDPointer, kTagSubIFDs,
                  kTagInteroperabilityIFDPointer});

    // Sizes. Every tag whose value is filled in later has its final type and count now.
    layout->a = ifd0->CalcWriteBytes();
    if (layout->exif) layout->b = exif0->CalcWriteBytes();
    if (layout->io) layout->c = io0->CalcWriteBytes();
    if (layout->gps) layout->d = gps0->CalcWriteBytes();
    if (layout->sub) layout->s0 = sub0->CalcWriteBytes();
    if (layout->screennail) {
        layout->s1 = sub1->CalcWriteBytes();
        layout->screennailBytes = m_ScreennailForDNGData.GetCount();
    }
    if (layout->ifd0Image) layout->i = m_IFD0ImageData.GetCount();
    int64_t total = 8 + layout->a + layout->b + layout->c + layout->d + layout->s0 + layout->s1 +
                    layout->screennailBytes + layout->i;
    for (int32_t k = 1; k < written; ++k) {
        total += GetIFDPtr(nullptr, k)->CalcWriteBytes();
        if (k == 1 && layout->ifd1Image) total += m_IFD1ImageData.GetCount();
    }
    layout->total = total;
    // Offsets inside TIFF data, and stream positions, are 32-bit.
    return total > INT32_MAX ? int16_t(-1) : int16_t(0);
}

int32_t QelZTiffExif::CalcWriteBytes() {
    WriteLayout layout;
    if (PrepareWrite(0, &layout) != 0) return -1;
    return int32_t(layout.total);
}

int16_t QelZTiffExif::Write(QelZStorage* s) {
    if (!s) return -1;
    const int32_t start = QelZStorageTools::TellStorage(s);
    if (start < 0) return -1;
    m_nTiffHeaderOffset = uint32_t(start);
    // From here on the tags' value positions describe the stream written, not the file read.
    m_bOffsetsRebased = true;
    const uint8_t big = m_bIndeanBig ? 1 : 0;
    const int32_t base = start;

    uint8_t header[8];
    header[0] = header[1] = big ? 'M' : 'I';
    Cnv_INT16UToShort(header + 2, m_nMagicNumber, big);
    WriteLayout l;
    int16_t st = PrepareWrite(1, &l);
    if (st != 0) return st;
    const int32_t mainCount = GetIFDCount();  // as the preparation left the chain
    Cnv_INT32UToLong(header + 4, mainCount > 0 ? 8u : 0u, big);
    if (int64_t(start) + l.total > INT32_MAX) return -1;
    st = QelZStorageTools::WriteStorage(s, header, 8);
    if (st != 0) return st;

    QelZTiffExifTag tag;
    int64_t r = 8;
    for (int32_t k = 0; k < mainCount; ++k) {
        QelZTiffExifIFD* ifd = GetIFDPtr(nullptr, k);
        const uint8_t last = k == mainCount - 1 ? 1 : 0;
        if (k == 0) {
            const int64_t exifAt = r + l.a;
            const int64_t ioAt = exifAt + l.b;
            const int64_t gpsAt = ioAt + l.c;
            const int64_t subAt = gpsAt + l.d;
            const int64_t sub1At = subAt + l.s0;
            const int64_t screennailAt = sub1At + l.s1;
            const int64_t imageAt = screennailAt + l.screennailBytes;
            const int64_t after = l.b + l.c + l.d + l.s0 + l.s1 + l.screennailBytes + l.i;
            if (l.exif) {
                st = MakeLongTag(&tag, kTagExifIFDPointer, 1, uint32_t(exifAt));
                if (st == 0) st = InsertOrReplaceTag(tag, 0);
                if (st == 0 && l.io) {
                    st = MakeLongTag(&tag, kTagInteroperabilityIFDPointer, 1, uint32_t(ioAt));
                    if (st == 0) st = InsertOrReplaceExifTag(tag, 0);
                }
                if (st != 0) return st;
            }
            if (l.gps) {
                st = MakeLongTag(&tag, kTagGPSInfoIFDPointer, 1, uint32_t(gpsAt));
                if (st == 0) st = InsertOrReplaceTag(tag, 0);
                if (st != 0) return st;
            }
            if (l.sub) {
                st = l.screennail ? MakeLongSeries(&tag, kTagSubIFDs, 2, subAt, l.s0)
                                  : MakeLongTag(&tag, kTagSubIFDs, 1, uint32_t(subAt));
                if (st == 0) st = InsertOrReplaceTag(tag, 0);
                if (st == 0 && l.screennail) {
                    st = MakeLongTag(&tag, kTagStripOffsets, 1, uint32_t(screennailAt));
                    if (st == 0) st = InsertOrReplaceSubTag(tag, 1);
                }
                if (st != 0) return st;
            }
            if (l.ifd0Image) {
                st = m_bIFD0ImageIsJpeg
                         ? MakeLongTag(&tag, kTagJpegInterchangeFormat, 1, uint32_t(imageAt))
                         : MakeLongSeries(&tag, kTagStripOffsets, m_nIFD0ImageHeight, imageAt,
                                          RowBytes(m_nIFD0ImageWidth));
                if (st == 0) st = InsertOrReplaceTag(tag, 0);
                if (st != 0) return st;
            }

            st = ifd->Write(s, big, base, last, uint32_t(after));
            if (st == 0 && l.exif) st = GetExifIFDPtr(nullptr, 0)->Write(s, big, base, 1, 0);
            if (st == 0 && l.io) st = GetIOIFDPtr(nullptr, 0)->Write(s, big, base, 1, 0);
            if (st == 0 && l.gps) st = GetGPSIFDPtr(nullptr, 0)->Write(s, big, base, 1, 0);
            if (st == 0 && l.sub) st = GetSubIFDPtr(nullptr, 0)->Write(s, big, base, 1, 0);
            if (st == 0 && l.screennail) {
                st = GetSubIFDPtr(nullptr, 1)->Write(s, big, base, 1, 0);
                if (st == 0 && l.screennailBytes > 0)
                    st = QelZStorageTools::WriteStorage(s, m_ScreennailForDNGData.GetData(),
                                                        int32_t(l.screennailBytes));
            }
            if (st == 0 && l.ifd0Image)
                st = QelZStorageTools::WriteStorage(s, m_IFD0ImageData.GetData(), int32_t(l.i));
            if (st != 0) return st;
            r += l.a + after;
        } else if (k == 1 && l.ifd1Image) {
            const int64_t t1 = ifd->CalcWriteBytes();
            const int64_t dataAt = r + t1;
            const int32_t dataBytes = m_IFD1ImageData.GetCount();
            st = m_bIFD1ImageIsJpeg
                     ? MakeLongTag(&tag, kTagJpegInterchangeFormat, 1, uint32_t(dataAt))
                     : MakeLongSeries(&tag, kTagStripOffsets, m_nIFD1ImageHeight, dataAt,
                                      RowBytes(m_nIFD1ImageWidth));
            if (st == 0) st = InsertOrReplaceTag(tag, 1);
            if (st == 0) st = ifd->Write(s, big, base, last, uint32_t(dataBytes));
            if (st == 0)
                st = QelZStorageTools::WriteStorage(s, m_IFD1ImageData.GetData(), dataBytes);
            if (st != 0) return st;
            r += t1 + dataBytes;
        } else {
            const int64_t size = ifd->CalcWriteBytes();
            st = ifd->Write(s, big, base, last, 0);
            if (st != 0) return st;
            r += size;
        }
    }
    return 0;
}

int16_t QelZTiffExif::Write(QelZBuffer<uint8_t>* out) {
    if (!out) return -1;
    QelZStorageMemoryWrite mem;
    mem.SetEstimateSize(kEstimateBytes);
    int16_t st = Write(&mem);
    if (st != 0) return st;
    const int32_t length = mem.GetLength();
    if (length <= 0) return -1;
    if (!out->New(length)) return -1;
    std::memcpy(out->GetData(), mem.GetPointer(), size_t(length));
    return 0;
}

// --- Patching one tag in the file that was read -------------------------------------------------

int16_t QelZTiffExif::DirectWriteTag(QelZStorage* s, const QelZTiffExifTag& tag, int32_t ifd) {
    return DirectWriteTagInternal(s, tag, ifd, 0, 0);
}

int16_t QelZTiffExif::DirectWriteSubTag(QelZStorage* s, const QelZTiffExifTag& tag, int32_t ifd) {
    return DirectWriteTagInternal(s, tag, ifd, 0, 1);
}

int16_t QelZTiffExif::DirectWriteExifTag(QelZStorage* s, const QelZTiffExifTag& tag, int32_t ifd) {
    return DirectWriteTagInternal(s, tag, ifd, 1, 0);
}

int16_t QelZTiffExif::DirectWriteTagInternal(QelZStorage* s, const QelZTiffExifTag& tag,
                                             int32_t ifd, uint8_t exif, uint8_t sub) {
    if (!s) return -1;
    // After Write the value positions belong to the written stream: patching the file that was
    // read with them would overwrite the wrong bytes.
    if (m_bOffsetsRebased) return -1;
    QelZTiffExifTag stored;
    int32_t index = -1;
    int16_t st = exif  ? SearchExifTag(&stored, ifd, tag.m_nTagID, &index)
                 : sub ? SearchSubTag(&stored, ifd, tag.m_nTagID, &index)
                       : SearchTag(&stored, ifd, tag.m_nTagID, &index);
    if (st != 0) return st;
    if (stored.m_nValueOffset <= 0 || stored.m_FieldType != tag.m_FieldType ||
        stored.m_nCount != tag.m_nCount)
        return -1;
    const uint8_t big = m_bIndeanBig ? 1 : 0;
    int32_t size = 0;
    if (tag.MakeWriteImageMemory(nullptr, &size, big) != 0 || size < 1) return -1;
    QelZBuffer<uint8_t> bytes;
    if (!bytes.New(size) || tag.MakeWriteImageMemory(bytes.GetData(), &size, big) != 0) return -1;
    // Only the value's own bytes are written: the pad byte that evens out a written value is not
    // part of the value in the file and may stand on someone else's data there.
    const int64_t valueBytes = tag.GetValueByteSize();
    if (valueBytes < 1 || valueBytes > size) return -1;
    const int64_t at = int64_t(m_nTiffHeaderOffset) + stored.m_nValueOffset;
    const int32_t length = s->GetLength();
    if (at > INT32_MAX || (length >= 0 && at + valueBytes > length)) return -1;
    if (QelZStorageTools::SeekStorage(s, int32_t(at), QelZStorage::FROM_BEGIN) != 0) return -1;
    st = QelZStorageTools::WriteStorage(s, bytes.GetData(), int32_t(valueBytes));
    if (st != 0) return st;

    // The model takes the new value; the tag still describes the place of its value in the file,
    // so it can be patched again.
    QelZTiffExifTag replacement(tag);
    replacement.m_nValueOffset = stored.m_nValueOffset;
    replacement.m_nEntryIndex = stored.m_nEntryIndex;
    return exif  ? SetExifTag(replacement, ifd, index)
           : sub ? SetSubTag(replacement, ifd, index)
                 : SetTag(replacement, ifd, index);
}
