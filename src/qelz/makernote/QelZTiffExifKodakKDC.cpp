#include "qelz/makernote/QelZTiffExifKodakKDC.h"

#include <climits>

#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/runtime/QelZString.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

namespace {

const TD::_TAG_STRING_TBL kKDCTagStringTbl[] = {
    {0x03E9, "RawFilename"},   {0x03EB, "ImageOffset-X"},     {0x03EC, "ImageOffset-Y"},
    {0x03ED, "ImageWidth"},    {0x03EE, "ImageHeight"},       {0x090C, "CurveReverseTable"},
    {0x090D, "CurveTable"},    {0xFD04, "KDC RawInfo"},       {0, ""},
};

constexpr char kMakerText[] = "EASTMAN KODAK COMPANY";
constexpr int32_t kMakerTextBytes = 21;

}  // namespace

QelZTiffExifKodakKDC::QelZTiffExifKodakKDC() {
    m_pMakerNoteTagDumpStringTbl = kKDCTagStringTbl;
    m_bReadIOIFD = false;
}

QelZTiffExifKodakKDC::QelZTiffExifKodakKDC(const QelZTiffExif& plain) : QelZTiffExifKodak(plain) {
    m_pMakerNoteTagDumpStringTbl = kKDCTagStringTbl;
    m_bReadIOIFD = false;
}

QelZTiffExifKodakKDC::QelZTiffExifKodakKDC(const QelZTiffExifKodakKDC& src) : QelZTiffExifKodak(src) {
    m_bReadIOIFD = false;
}

QelZTiffExifKodakKDC::~QelZTiffExifKodakKDC() = default;

QelZTiffExifKodakKDC& QelZTiffExifKodakKDC::operator=(const QelZTiffExifKodakKDC& src) {
    if (this == &src) return *this;
    QelZTiffExifKodak::operator=(src);
    m_bReadIOIFD = false;
    return *this;
}

QelZTiffExif* QelZTiffExifKodakKDC::Dup() const {
    try {
        return new QelZTiffExifKodakKDC(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifKodakKDC::GetObjectType() const { return 101; }

const TD::_TAG_STRING_TBL* QelZTiffExifKodakKDC::GetOwnTagDumpStringTbl() { return kKDCTagStringTbl; }

int16_t QelZTiffExifKodakKDC::Read(QelZStorage* s) { return QelZTiffExifWithMakerNote::Read(s); }

int32_t QelZTiffExifKodakKDC::JudgeMakerNoteHeader(const void*, int32_t) { return 0x7fffffff; }

int16_t QelZTiffExifKodakKDC::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : kKDCTagStringTbl;
    return 0;
}

int32_t QelZTiffExifKodakKDC::GetColorSpace4Develop() const {
    int32_t v = 0;
    if (SearchExifSingleValue(&v, 0, 0xA001) != 0) return -1;
    if (v == 1) return 1;
    if (v == 0xFFFF) return 2;
    return -1;
}

int32_t QelZTiffExifKodakKDC::GetScreennailJpegOffset() const { return GetJpegInterchangeFormat(0); }

int32_t QelZTiffExifKodakKDC::GetScreennailJpegLength() const { return GetJpegInterchangeFormatLength(0); }

int16_t QelZTiffExifKodakKDC::GetSubStripOffsetsKDC(QelZBuffer<uint32_t>* offsets) const {
    QelZTiffExifTag tag;
    int16_t st = SearchSubTag(&tag, 0, kRawInfoTagID, nullptr);
    if (st != 0) return st;
    QelZBuffer<uint32_t> values;
    st = tag.GetLONG(&values);
    if (st != 0) return st;
    if (values.GetCount() <= 12 || !offsets) return 0;
    const uint64_t at = uint64_t(values[12]) + values[4];
    if (at > UINT32_MAX) return -1;
    if (!offsets->New(1)) return -1;
    (*offsets)[0] = uint32_t(at);
    return 0;
}

int16_t QelZTiffExifKodakKDC::PreCheckKDC(const QelZBuffer<uint8_t>& head) {
    const int32_t n = head.GetCount();
    const uint8_t* b = head.GetData();
    if (n < kPreCheckBytes || !b) return -1;
    if (!BytesAt(b, n, 0, "II*\0", 4)) return -1;
    for (int32_t at = 2; at <= 490; ++at)
        if (BytesAt(b, n, at, kMakerText, kMakerTextBytes)) return 0;
    return -1;
}

int16_t QelZTiffExifKodakKDC::IsValidKDC(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t p = QelZStorageTools::TellStorage(s);
    if (p < 0) return -1;
    int16_t st = Read(s);
    if (st != 0) return st;

    QelZString make;
    st = GetMake(&make, 0);
    if (st != 0) return st;
    if (QelZString::strnicmp(make, kMakerText, kMakerTextBytes) != 0 || make.GetLength() < kMakerTextBytes)
        return -1;
    if (GetExifPixelXDimension() <= 0 || GetExifPixelYDimension() <= 0) return -1;
    st = SearchSubTag(nullptr, 0, 0xFD00, nullptr);
    if (st != 0) return st;
    st = SearchSubTag(nullptr, 0, 0xFD01, nullptr);
    if (st != 0) return st;
    if (GetIFDCount() != 1 || GetSubIFDCount() != 1) return -1;

    QelZTiffExifIFD ifd0;
    st = GetIFD(&ifd0, 0);
    if (st != 0) return st;
    const int32_t j = ifd0.GetJpegInterchangeFormat();
    const int32_t n = ifd0.GetJpegInterchangeFormatLength();
    int64_t end = 0;
    if (j > 0 && n > 0) {
        end = int64_t(j) + n;
        uint8_t two[2] = {0, 0};
        st = SeekChecked(s, int64_t(p) + j);
        if (st == 0) st = QelZStorageTools::ReadStorage(s, two, 2);
        if (st != 0) return st;
        if (two[0] != 0xFF || two[1] != 0xD8) return -1;
        st = SeekChecked(s, int64_t(p) + end - 2);
        if (st == 0) st = QelZStorageTools::ReadStorage(s, two, 2);
        if (st != 0) return st;
    }
    int32_t length = 0;
    st = GetValidDataLangth(&length);
    if (st != 0) return st;
    if (length != end) return -1;
    // A success always reports its length: the format checker keeps it.
    if (validLength) *validLength = length;
    return 0;
}
