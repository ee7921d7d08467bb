// The IFD sets of the model, tag access inside one directory of a set, and the text setters.
#include <cstring>

#include "qelz/exif/QelZTiffExif.h"

namespace {

const QelZTiffExifIFD* ConstPtr(const QelZTiffExifIFDList& set, uint32_t headerOffset,
                                int32_t* tiffHeaderOffset, int32_t ifd) {
    const QelZTiffExifIFD* d = set.Get(ifd);
    if (d && tiffHeaderOffset) *tiffHeaderOffset = int32_t(headerOffset);
    return d;
}

int16_t GetIFDOf(const QelZTiffExifIFDList& set, QelZTiffExifIFD* out, int32_t ifd) {
    const QelZTiffExifIFD* d = set.Get(ifd);
    if (!d || !out) return -1;
    if (out != d) *out = *d;
    return 0;
}

int16_t SetIFDOf(QelZTiffExifIFDList& set, const QelZTiffExifIFD& src, int32_t ifd) {
    QelZTiffExifIFD* d = set.Get(ifd);
    if (!d) return -1;
    try {
        *d = src;
    } catch (...) {
        return -1;
    }
    return 0;
}

int16_t InsertIFDOf(QelZTiffExifIFDList& set, const QelZTiffExifIFD& src, int32_t position) {
    if (position == -1) position = set.GetCount();
    return set.Insert(src, position);
}

int32_t TagCountOf(const QelZTiffExifIFDList& set, int32_t ifd) {
    const QelZTiffExifIFD* d = set.Get(ifd);
    return d ? int32_t(d->GetTagCount()) : -1;
}

int16_t GetTagOf(const QelZTiffExifIFDList& set, QelZTiffExifTag* out, int32_t ifd, int32_t index) {
    const QelZTiffExifIFD* d = set.Get(ifd);
    return d ? d->GetTag(out, index) : -1;
}

int16_t SetTagOf(QelZTiffExifIFDList& set, const QelZTiffExifTag& src, int32_t ifd, int32_t index) {
    QelZTiffExifIFD* d = set.Get(ifd);
    return d ? d->SetTag(src, index) : -1;
}

int16_t SearchTagOf(const QelZTiffExifIFDList& set, QelZTiffExifTag* out, int32_t ifd,
                    uint16_t number, int32_t* foundIndex) {
    const QelZTiffExifIFD* d = set.Get(ifd);
    return d ? d->SearchTag(out, number, foundIndex) : -1;
}

int16_t InsertOrReplaceTagOf(QelZTiffExifIFDList& set, const QelZTiffExifTag& tag, int32_t ifd) {
    QelZTiffExifIFD* d = set.Get(ifd);
    return d ? d->InsertOrReplaceTag(tag) : -1;
}

int16_t InsertIfNoneTagOf(QelZTiffExifIFDList& set, const QelZTiffExifTag& tag, int32_t ifd) {
    QelZTiffExifIFD* d = set.Get(ifd);
    return d ? d->InsertIfNoneTag(tag) : -1;
}

int16_t DeleteTagOf(QelZTiffExifIFDList& set, int32_t ifd, int32_t index) {
    QelZTiffExifIFD* d = set.Get(ifd);
    return d ? d->DeleteTag(index) : -1;
}

int16_t SearchAndDeleteTagOf(QelZTiffExifIFDList& set, int32_t ifd, uint16_t number) {
    QelZTiffExifIFD* d = set.Get(ifd);
    return d ? d->SearchAndDeleteTag(number) : -1;
}

template <class T>
int16_t SingleValueOf(const QelZTiffExifIFDList& set, T* value, int32_t ifd, uint16_t number) {
    const QelZTiffExifIFD* d = set.Get(ifd);
    if (!d) return -1;
    const QelZTiffExifTag* t = d->SearchConstTagPtr(number);
    if (!t) return -1;
    return t->GetSingleValue(value, 0);
}

int32_t DeleteCountZeroIFDOf(QelZTiffExifIFDList& set) {
    int32_t deleted = 0;
    for (int32_t i = set.GetCount() - 1; i >= 0; --i)
        if (set.Get(i)->GetTagCount() == 0 && set.Delete(i) == 0) ++deleted;
    return deleted;
}

int32_t DeleteCountZeroTagsOf(QelZTiffExifIFDList& set, int32_t ifd) {
    QelZTiffExifIFD* d = set.Get(ifd);
    if (!d) return 0;
    int32_t deleted = 0;
    for (int32_t i = 0;;) {
        const QelZTiffExifTag* t = d->GetConstTagPtr(i);
        if (!t) break;
        if (t->m_nCount == 0) {
            if (d->DeleteTag(i) != 0) break;
            ++deleted;
        } else {
            ++i;
        }
    }
    return deleted;
}

int32_t DeleteCountZeroTagsAllOf(QelZTiffExifIFDList& set) {
    int32_t deleted = 0;
    for (int32_t i = 0; i < set.GetCount(); ++i) deleted += DeleteCountZeroTagsOf(set, i);
    return deleted;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Whole directories

#define QELZ_TIFFEXIF_SET_OPS(SET, LIST)                                                          \
    int16_t QelZTiffExif::Get##SET##IFD(QelZTiffExifIFD* out, int32_t ifd) const {                \
        return GetIFDOf(LIST, out, ifd);                                                          \
    }                                                                                             \
    const QelZTiffExifIFD* QelZTiffExif::GetConst##SET##IFDPtr(int32_t* tiffHeaderOffset,         \
                                                               int32_t ifd) const {               \
        return ConstPtr(LIST, m_nTiffHeaderOffset, tiffHeaderOffset, ifd);                        \
    }                                                                                             \
    QelZTiffExifIFD* QelZTiffExif::Get##SET##IFDPtr(int32_t* tiffHeaderOffset, int32_t ifd) {     \
        QelZTiffExifIFD* d = LIST.Get(ifd);                                                       \
        if (d && tiffHeaderOffset) *tiffHeaderOffset = int32_t(m_nTiffHeaderOffset);              \
        return d;                                                                                 \
    }                                                                                             \
    int16_t QelZTiffExif::Set##SET##IFD(const QelZTiffExifIFD& src, int32_t ifd) {                \
        return SetIFDOf(LIST, src, ifd);                                                          \
    }                                                                                             \
    int16_t QelZTiffExif::Insert##SET##IFD(const QelZTiffExifIFD& src, int32_t position) {        \
        return InsertIFDOf(LIST, src, position);                                                  \
    }                                                                                             \
    int16_t QelZTiffExif::Delete##SET##IFD(int32_t ifd) { return LIST.Delete(ifd); }              \
    int16_t QelZTiffExif::Delete##SET##IFDAll() {                                                 \
        LIST.DeleteAll();                                                                         \
        return 0;                                                                                 \
    }                                                                                             \
    int32_t QelZTiffExif::Get##SET##IFDCount() const { return LIST.GetCount(); }                  \
    int32_t QelZTiffExif::DeleteCountZero##SET##IFD() { return DeleteCountZeroIFDOf(LIST); }

QELZ_TIFFEXIF_SET_OPS(, m_IFDList)
QELZ_TIFFEXIF_SET_OPS(Exif, m_ExifIFDList)
QELZ_TIFFEXIF_SET_OPS(IO, m_IOIFDList)
QELZ_TIFFEXIF_SET_OPS(Sub, m_SubIFDList)
QELZ_TIFFEXIF_SET_OPS(GPS, m_GPSIFDList)

#undef QELZ_TIFFEXIF_SET_OPS

int32_t QelZTiffExif::DeleteCountZeroAllIFD() {
    return DeleteCountZeroIFD() + DeleteCountZeroExifIFD() + DeleteCountZeroIOIFD() +
           DeleteCountZeroSubIFD() + DeleteCountZeroGPSIFD();
}

// ---------------------------------------------------------------------------------------------
// Tags of one directory

#define QELZ_TIFFEXIF_TAG_OPS(SET, LIST)                                                          \
    int32_t QelZTiffExif::Get##SET##TagCount(int32_t ifd) const { return TagCountOf(LIST, ifd); } \
    int16_t QelZTiffExif::Get##SET##Tag(QelZTiffExifTag* out, int32_t ifd, int32_t index) const { \
        return GetTagOf(LIST, out, ifd, index);                                                   \
    }                                                                                             \
    int16_t QelZTiffExif::Set##SET##Tag(const QelZTiffExifTag& src, int32_t ifd, int32_t index) { \
        return SetTagOf(LIST, src, ifd, index);                                                   \
    }                                                                                             \
    int16_t QelZTiffExif::Search##SET##Tag(QelZTiffExifTag* out, int32_t ifd, uint16_t number,    \
                                           int32_t* foundIndex) const {                           \
        return SearchTagOf(LIST, out, ifd, number, foundIndex);                                   \
    }                                                                                             \
    int16_t QelZTiffExif::InsertOrReplace##SET##Tag(const QelZTiffExifTag& tag, int32_t ifd) {    \
        return InsertOrReplaceTagOf(LIST, tag, ifd);                                              \
    }                                                                                             \
    int16_t QelZTiffExif::Delete##SET##Tag(int32_t ifd, int32_t index) {                          \
        return DeleteTagOf(LIST, ifd, index);                                                     \
    }                                                                                             \
    int16_t QelZTiffExif::SearchAndDelete##SET##Tag(int32_t ifd, uint16_t number) {               \
        return SearchAndDeleteTagOf(LIST, ifd, number);                                           \
    }

QELZ_TIFFEXIF_TAG_OPS(, m_IFDList)
QELZ_TIFFEXIF_TAG_OPS(Exif, m_ExifIFDList)
QELZ_TIFFEXIF_TAG_OPS(IO, m_IOIFDList)
QELZ_TIFFEXIF_TAG_OPS(Sub, m_SubIFDList)
QELZ_TIFFEXIF_TAG_OPS(GPS, m_GPSIFDList)

#undef QELZ_TIFFEXIF_TAG_OPS

int16_t QelZTiffExif::InsertIfNoneTag(const QelZTiffExifTag& tag, int32_t ifd) {
    return InsertIfNoneTagOf(m_IFDList, tag, ifd);
}
int16_t QelZTiffExif::InsertIfNoneExifTag(const QelZTiffExifTag& tag, int32_t ifd) {
    return InsertIfNoneTagOf(m_ExifIFDList, tag, ifd);
}

int16_t QelZTiffExif::SearchSingleValue(int32_t* value, int32_t ifd, uint16_t number) const {
    return SingleValueOf(m_IFDList, value, ifd, number);
}
int16_t QelZTiffExif::SearchSingleValue(double* value, int32_t ifd, uint16_t number) const {
    return SingleValueOf(m_IFDList, value, ifd, number);
}
int16_t QelZTiffExif::SearchExifSingleValue(int32_t* value, int32_t ifd, uint16_t number) const {
    return SingleValueOf(m_ExifIFDList, value, ifd, number);
}
int16_t QelZTiffExif::SearchExifSingleValue(double* value, int32_t ifd, uint16_t number) const {
    return SingleValueOf(m_ExifIFDList, value, ifd, number);
}
int16_t QelZTiffExif::SearchSubSingleValue(int32_t* value, int32_t ifd, uint16_t number) const {
    return SingleValueOf(m_SubIFDList, value, ifd, number);
}
int16_t QelZTiffExif::SearchSubSingleValue(double* value, int32_t ifd, uint16_t number) const {
    return SingleValueOf(m_SubIFDList, value, ifd, number);
}

int32_t QelZTiffExif::DeleteCountZeroTags(int32_t ifd) { return DeleteCountZeroTagsOf(m_IFDList, ifd); }
int32_t QelZTiffExif::DeleteCountZeroTagsAll() { return DeleteCountZeroTagsAllOf(m_IFDList); }
int32_t QelZTiffExif::DeleteExifCountZeroTags(int32_t ifd) {
    return DeleteCountZeroTagsOf(m_ExifIFDList, ifd);
}
int32_t QelZTiffExif::DeleteExifCountZeroTagsAll() { return DeleteCountZeroTagsAllOf(m_ExifIFDList); }
int32_t QelZTiffExif::DeleteIOCountZeroTags(int32_t ifd) { return DeleteCountZeroTagsOf(m_IOIFDList, ifd); }
int32_t QelZTiffExif::DeleteIOCountZeroTagsAll() { return DeleteCountZeroTagsAllOf(m_IOIFDList); }
int32_t QelZTiffExif::DeleteGPSCountZeroTags(int32_t ifd) {
    return DeleteCountZeroTagsOf(m_GPSIFDList, ifd);
}
int32_t QelZTiffExif::DeleteGPSCountZeroTagsAll() { return DeleteCountZeroTagsAllOf(m_GPSIFDList); }

// ---------------------------------------------------------------------------------------------
// Text setters

namespace {

int16_t InsertOrReplaceText(QelZTiffExif* model, uint16_t id, const char* text, int32_t ifd) {
    QelZTiffExifTag tag;
    const int16_t st = tag.SetASCII(id, text);
    if (st != 0) return st;
    return model->InsertOrReplaceTag(tag, ifd);
}

}  // namespace

int16_t QelZTiffExif::InsertOrReplaceMake(const char* text, int32_t ifd) {
    return InsertOrReplaceText(this, 271, text, ifd);
}
int16_t QelZTiffExif::InsertOrReplaceModel(const char* text, int32_t ifd) {
    return InsertOrReplaceText(this, 272, text, ifd);
}
int16_t QelZTiffExif::InsertOrReplaceSoftware(const char* text, int32_t ifd) {
    return InsertOrReplaceText(this, 305, text, ifd);
}

int16_t QelZTiffExif::InsertOrReplaceStringExifUserComment(QelZTiffExifTypeDefine::_CCODE code,
                                                           const char* text) {
    static const uint8_t kUndefined[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t kAscii[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    static const uint8_t kJis[8] = {'J', 'I', 'S', 0, 0, 0, 0, 0};
    static const uint8_t kUnicode[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
    const size_t len = text ? std::strlen(text) : 0;
    const uint8_t* prefix;
    switch (code) {
        case QelZTiffExifTypeDefine::CCODE_UNDEFINED: prefix = kUndefined; break;
        case QelZTiffExifTypeDefine::CCODE_ASCII: prefix = kAscii; break;
        case QelZTiffExifTypeDefine::CCODE_JIS: prefix = kJis; break;
        case QelZTiffExifTypeDefine::CCODE_UNICODE: prefix = kUnicode; break;
        case QelZTiffExifTypeDefine::CCODE_AUTO: {
            prefix = kAscii;
            for (size_t i = 0; i < len; ++i) {
                const uint8_t c = uint8_t(text[i]);
                if (c < 0x20 || c > 0x7E) {
                    prefix = kUndefined;
                    break;
                }
            }
            break;
        }
        default: return -1;
    }
    if (len > size_t(INT32_MAX) - 8) return -1;
    QelZBuffer<uint8_t> value;
    if (!value.New(int32_t(8 + len))) return -1;
    std::memcpy(value.GetData(), prefix, 8);
    if (len) std::memcpy(value.GetData() + 8, text, len);
    QelZTiffExifTag tag;
    if (tag.SetUNDEFINED(37510, value) != 0) return -1;
    return InsertOrReplaceExifTag(tag, 0);
}

// ---------------------------------------------------------------------------------------------
// Byte order

int16_t QelZTiffExif::SetIndeanBig(uint8_t big) {
    const bool b = big != 0;
    if (b != m_bIndeanBig) {
        // A Unicode user comment is raw UTF-16 in the file's byte order: swap its units.
        QelZTiffExifTag tag;
        if (SearchExifTag(&tag, 0, 37510) == 0 &&
            tag.m_FieldType == QelZTiffExifTypeDefine::TYPE_UNDEFINED && tag.GetValueBytes() > 9 &&
            std::memcmp(tag.GetValuePtr(), "UNICODE\0", 8) == 0) {
            const int32_t n = tag.GetValueBytes();
            uint8_t* p = tag.m_Value.GetData();
            for (int32_t i = 8; i + 1 < n; i += 2) {
                const uint8_t t = p[i];
                p[i] = p[i + 1];
                p[i + 1] = t;
            }
            InsertOrReplaceExifTag(tag, 0);
        }
    }
    m_bIndeanBig = b;
    return 0;
}
