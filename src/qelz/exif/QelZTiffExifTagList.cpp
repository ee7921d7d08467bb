// Tag lists for output files, tag validation and the erase of the image information.
#include "qelz/exif/QelZTiffExif.h"

namespace {

// IFD0 tags a developed file may carry, before the per-output removals.
const int32_t EXIF_0thIFD_TIFF_TAG[] = {
    256, 257, 258, 259, 262, 270, 271, 272, 273, 274, 277, 278, 279, 282, 283, 284,
    296, 301, 305, 306, 315, 318, 319, 513, 514, 529, 530, 531, 532, 33432, 34665, 34853,
};
// Left out of TIFF output: the JPEG thumbnail and YCbCr tags.
const int32_t Delete0thTagIDListForTIFF[] = {513, 514, 529, 530, 531};
// Left out of JPEG output: the image-structure and strip tags.
const int32_t Delete0thTagIDListForJPEG[] = {256, 257, 258, 259, 262, 273, 277,
                                             278, 279, 284, 513, 514, 530, 532};
// The DNG tags.
const int32_t EXIF_0thIFD_DNG_TAG[] = {
    50706, 50707, 50708, 50709, 50710, 50711, 50712, 50713, 50714, 50715, 50716, 50717,
    50718, 50780, 50719, 50720, 50778, 50779, 50721, 50722, 50723, 50724, 50725, 50726,
    50727, 50728, 50729, 50730, 50731, 50732, 50733, 50734, 50735, 50736, 50737, 50738,
    50740, 50741, 50739, 50781, 50827, 50828, 50829, 50830, 50831, 50832, 50833, 50834,
};

template <size_t N>
constexpr int32_t CountOf(const int32_t (&)[N]) {
    return int32_t(N);
}

bool InList(const int32_t* list, int32_t n, int32_t number) {
    for (int32_t i = 0; i < n; ++i)
        if (list[i] == number) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// QelZTiffExifTagList

QelZTiffExif::QelZTiffExifTagList::~QelZTiffExifTagList() = default;

int32_t QelZTiffExif::QelZTiffExifTagList::GetAt(int32_t index) const noexcept {
    const int32_t* p = Get(index);
    return p ? *p : -1;
}

int32_t QelZTiffExif::QelZTiffExifTagList::FindTag(int32_t number, int32_t* insertPosition) const noexcept {
    int32_t lo = 0, hi = GetNum();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t v = *Get(mid);
        if (v == number) return mid;
        if (v < number)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (insertPosition) *insertPosition = lo;
    return -1;
}

int32_t QelZTiffExif::QelZTiffExifTagList::InsertTag(int32_t number) {
    int32_t pos = 0;
    if (FindTag(number, &pos) >= 0) return -1;
    if (Ins(pos, number) != 0) return -1;
    return pos;
}

int32_t QelZTiffExif::QelZTiffExifTagList::RemoveTag(int32_t number) noexcept {
    const int32_t i = FindTag(number, nullptr);
    if (i < 0) return 0;
    Del(i);
    return 1;
}

int32_t QelZTiffExif::QelZTiffExifTagList::AddList(const int32_t* numbers, int32_t n) {
    for (int32_t i = 0; numbers && i < n; ++i) InsertTag(numbers[i]);
    return GetNum();
}

int32_t QelZTiffExif::QelZTiffExifTagList::RemoveList(const int32_t* numbers, int32_t n) noexcept {
    for (int32_t i = 0; numbers && i < n; ++i) RemoveTag(numbers[i]);
    return GetNum();
}

int32_t QelZTiffExif::QelZTiffExifTagList::AddList(const QelZTiffExifTagList* other) {
    if (other && other != this)
        for (int32_t i = 0; i < other->GetNum(); ++i) InsertTag(*other->Get(i));
    return GetNum();
}

int32_t QelZTiffExif::QelZTiffExifTagList::RemoveList(const QelZTiffExifTagList* other) noexcept {
    if (other == this) {
        DelAll();
    } else if (other) {
        for (int32_t i = 0; i < other->GetNum(); ++i) RemoveTag(*other->Get(i));
    }
    return GetNum();
}

int32_t QelZTiffExif::QelZTiffExifTagList::Create(const QelZTiffExifTagList* remove,
                                                  const QelZTiffExifTagList* add) {
    // The lists given may be this list itself: take copies before it is emptied.
    QelZTiffExifTagList removeCopy, addCopy;
    if (remove) removeCopy.AddList(remove);
    if (add) addCopy.AddList(add);
    DelAll();
    AddList(EXIF_0thIFD_TIFF_TAG, CountOf(EXIF_0thIFD_TIFF_TAG));
    if (remove) RemoveList(&removeCopy);
    if (add) AddList(&addCopy);
    return GetNum();
}

int32_t QelZTiffExif::QelZTiffExifTagList::Create4TIFF() {
    Create(nullptr, nullptr);
    RemoveList(Delete0thTagIDListForTIFF, CountOf(Delete0thTagIDListForTIFF));
    RemoveTag(270);
    RemoveTag(284);
    return GetNum();
}

int32_t QelZTiffExif::QelZTiffExifTagList::Create4DNG() {
    Create4TIFF();
    AddList(EXIF_0thIFD_DNG_TAG, CountOf(EXIF_0thIFD_DNG_TAG));
    return GetNum();
}

int32_t QelZTiffExif::QelZTiffExifTagList::Create4JPEG() {
    Create(nullptr, nullptr);
    RemoveList(Delete0thTagIDListForJPEG, CountOf(Delete0thTagIDListForJPEG));
    RemoveTag(270);
    return GetNum();
}

// ---------------------------------------------------------------------------------------------
// Validation

int16_t QelZTiffExif::ValidateTag(const QelZTiffExifTagList& list, int32_t ifd) {
    if (ifd < 0 || ifd >= GetIFDCount()) return -1;
    QelZTiffExifTag tag;
    for (int32_t i = GetTagCount(ifd) - 1; i >= 0; --i) {
        if (GetTag(&tag, ifd, i) != 0) return -99;
        if (list.FindTag(tag.m_nTagID, nullptr) >= 0) continue;
        const int16_t st = DeleteTag(ifd, i);
        if (st != 0) return st;
    }
    return 0;
}

int16_t QelZTiffExif::DeleteDNGTags(int32_t ifd) {
    static const int32_t Delete0thDNGTagIDList[] = {
        50706, 50707, 50708, 50709, 50710, 50711, 50712, 50713, 50714, 50715, 50716, 50717,
        50718, 50780, 50719, 50720, 50778, 50779, 50721, 50722, 50723, 50724, 50725, 50726,
        50727, 50728, 50729, 50730, 50731, 50732, 50733, 50734, 50735, 50736, 50737, 50738,
        50740, 50741, 50739, 50781, 50827, 50828, 50829, 50830, 50831, 50832, 50833, 50834, -1,
    };
    for (int32_t i = 0; Delete0thDNGTagIDList[i] != -1; ++i)
        SearchAndDeleteTag(ifd, uint16_t(Delete0thDNGTagIDList[i]));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Erasing the image information

int16_t QelZTiffExif::EraseMorvelinInfoCommon() {
    int16_t st = DeleteGPSIFDAll();
    if (st == 0) st = DeleteSubIFDAll();
    if (st == 0) {
        for (int32_t i = GetIFDCount() - 1; i >= 2 && st == 0; --i) st = DeleteIFD(i);
        for (int32_t i = GetExifIFDCount() - 1; i >= 1 && st == 0; --i) st = DeleteExifIFD(i);
    }
    for (int32_t i = 0; i < GetIFDCount(); ++i) DeleteCountZeroTags(i);
    for (int32_t i = 0; i < GetExifIFDCount(); ++i) DeleteExifCountZeroTags(i);
    for (int32_t i = 0; i < GetIOIFDCount(); ++i) DeleteIOCountZeroTags(i);
    for (int32_t i = 0; i < GetGPSIFDCount(); ++i) DeleteGPSCountZeroTags(i);
    return st;
}

namespace {

// Keeps in IFD0 and Exif IFD 0 only the tags of the two keep lists.
int16_t KeepOnly(QelZTiffExif* model, const int32_t* ifd0Keep, int32_t ifd0Count,
                 const int32_t* exifKeep, int32_t exifCount) {
    QelZTiffExifTag tag;
    for (int32_t i = model->GetTagCount(0) - 1; i >= 0; --i) {
        int16_t st = model->GetTag(&tag, 0, i);
        if (st != 0) return st;
        if (InList(ifd0Keep, ifd0Count, tag.m_nTagID)) continue;
        st = model->DeleteTag(0, i);
        if (st != 0) return st;
    }
    for (int32_t i = model->GetExifTagCount(0) - 1; i >= 0; --i) {
        int16_t st = model->GetExifTag(&tag, 0, i);
        if (st != 0) return st;
        if (InList(exifKeep, exifCount, tag.m_nTagID)) continue;
        st = model->DeleteExifTag(0, i);
        if (st != 0) return st;
    }
    return 0;
}

}  // namespace

int16_t QelZTiffExif::EraseMorvelinInfo4Tiff() {
    static const int32_t JpegTagIDList[] = {256, 257, 258, 259, 262, 273, 274, 277,
                                            278, 279, 282, 283, 296, 305, 34665};
    static const int32_t ExifTagIDList[] = {36864, 40960, 40961, 41985};
    const int16_t st = EraseMorvelinInfoCommon();
    if (st != 0) return st;
    return KeepOnly(this, JpegTagIDList, CountOf(JpegTagIDList), ExifTagIDList,
                    CountOf(ExifTagIDList));
}

int16_t QelZTiffExif::EraseMorvelinInfo4Jpeg() {
    static const int32_t JpegTagIDList[] = {274, 282, 283, 296, 305, 531, 34665};
    static const int32_t ExifTagIDList[] = {36864, 37121, 40960, 40961, 40962, 40963, 41985};
    const int16_t st = EraseMorvelinInfoCommon();
    if (st != 0) return st;
    return KeepOnly(this, JpegTagIDList, CountOf(JpegTagIDList), ExifTagIDList,
                    CountOf(ExifTagIDList));
}
