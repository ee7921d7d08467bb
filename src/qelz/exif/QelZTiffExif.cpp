#include "qelz/exif/QelZTiffExif.h"

#include <new>

#include "qelz/exif/QelZIptcRecord.h"

using PS = QelZPathSpecTypeDefine;

// ---------------------------------------------------------------------------------------------
// One set of directories

QelZTiffExifIFDList::QelZTiffExifIFDList(const QelZTiffExifIFDList& src) {
    try {
        m_List.reserve(src.m_List.size());
        for (const QelZTiffExifIFD* d : src.m_List) m_List.push_back(new QelZTiffExifIFD(*d));
    } catch (...) {
        DeleteAll();
        throw;
    }
}

QelZTiffExifIFDList& QelZTiffExifIFDList::operator=(const QelZTiffExifIFDList& src) {
    if (this != &src) {
        QelZTiffExifIFDList copy(src);
        m_List.swap(copy.m_List);
    }
    return *this;
}

int16_t QelZTiffExifIFDList::Insert(const QelZTiffExifIFD& ifd, int32_t position) {
    if (position < 0 || position > GetCount()) return -1;
    QelZTiffExifIFD* d = nullptr;
    try {
        d = new QelZTiffExifIFD(ifd);
        m_List.insert(m_List.begin() + position, d);
    } catch (...) {
        delete d;
        return -1;
    }
    return 0;
}

int16_t QelZTiffExifIFDList::Delete(int32_t i) noexcept {
    if (i < 0 || i >= GetCount()) return -1;
    delete m_List[size_t(i)];
    m_List.erase(m_List.begin() + i);
    return 0;
}

void QelZTiffExifIFDList::DeleteAll() noexcept {
    for (QelZTiffExifIFD* d : m_List) delete d;
    m_List.clear();
}

// ---------------------------------------------------------------------------------------------
// Construction, copy, assignment

QelZTiffExif::QelZTiffExif()
    : m_bWriteIFD0Image(false),
      m_bIFD0ImageIsJpeg(false),
      m_nIFD0ImageWidth(0),
      m_nIFD0ImageHeight(0),
      m_bCustomize(false),
      m_bIFD1ImageIsJpeg(false),
      m_nIFD1ImageWidth(0),
      m_nIFD1ImageHeight(0),
      m_pIptcRecord(nullptr),
      m_bIPTCRecordLONG(false),
      m_bReadIOIFD(true),
      m_bReadSubIFD(true),
      m_pTagDumpStringTbl(nullptr),
      m_FileKind(PS::FILEKIND_UNKNOWN),
      m_AppFileKind(PS::APPFILEKIND_UNKNOWN),
      m_bReadMakerNote(true),
      m_dLensFocalLengthMin(0),
      m_dLensFocalLengthMax(0),
      m_dLensFNumberMin(0),
      m_dLensFNumberMax(0),
      m_bIndeanBig(true),
      m_bTIFF(true),
      m_nMagicNumber(42),
      m_nJpegSOIOffset(-1),
      m_nExifApp1Offset(-1),
      m_nExifApp1Size(-1),
      m_nJpegImageWidth(0),
      m_nJpegImageLength(0),
      m_nTiffHeaderOffset(0),
      m_bScreennailForDNG(false),
      m_bOffsetsRebased(false) {}

QelZTiffExif::QelZTiffExif(const QelZTiffExif& src)
    : QelZTiffExifBasicFunctions(),
      QelZObjContents(src),
      m_bWriteIFD0Image(src.m_bWriteIFD0Image),
      m_bIFD0ImageIsJpeg(src.m_bIFD0ImageIsJpeg),
      m_nIFD0ImageWidth(src.m_nIFD0ImageWidth),
      m_nIFD0ImageHeight(src.m_nIFD0ImageHeight),
      m_IFD0ImageData(src.m_IFD0ImageData),
      m_bCustomize(src.m_bCustomize),
      m_bIFD1ImageIsJpeg(src.m_bIFD1ImageIsJpeg),
      m_nIFD1ImageWidth(src.m_nIFD1ImageWidth),
      m_nIFD1ImageHeight(src.m_nIFD1ImageHeight),
      m_IFD1ImageData(src.m_IFD1ImageData),
      m_pIptcRecord(src.m_pIptcRecord ? src.m_pIptcRecord->Dup() : nullptr),
      m_bIPTCRecordLONG(src.m_bIPTCRecordLONG),
      m_ICCProfile(src.m_ICCProfile),
      m_XMPMetadata(src.m_XMPMetadata),
      m_bReadIOIFD(src.m_bReadIOIFD),
      m_bReadSubIFD(src.m_bReadSubIFD),
      m_pTagDumpStringTbl(src.m_pTagDumpStringTbl),
      m_FileKind(src.m_FileKind),
      m_AppFileKind(src.m_AppFileKind),
      m_bReadMakerNote(src.m_bReadMakerNote),
      m_dLensFocalLengthMin(0),
      m_dLensFocalLengthMax(0),
      m_dLensFNumberMin(0),
      m_dLensFNumberMax(0),
      m_bIndeanBig(src.m_bIndeanBig),
      m_bTIFF(src.m_bTIFF),
      m_nMagicNumber(src.m_nMagicNumber),
      m_nJpegSOIOffset(src.m_nJpegSOIOffset),
      m_nExifApp1Offset(src.m_nExifApp1Offset),
      m_nExifApp1Size(src.m_nExifApp1Size),
      m_nJpegImageWidth(src.m_nJpegImageWidth),
      m_nJpegImageLength(src.m_nJpegImageLength),
      m_IFDList(src.m_IFDList),
      m_ExifIFDList(src.m_ExifIFDList),
      m_IOIFDList(src.m_IOIFDList),
      m_SubIFDList(src.m_SubIFDList),
      m_GPSIFDList(src.m_GPSIFDList),
      m_nTiffHeaderOffset(src.m_nTiffHeaderOffset),
      m_Profile(src.m_Profile),
      m_bScreennailForDNG(src.m_bScreennailForDNG),
      m_ScreennailForDNGData(src.m_ScreennailForDNGData),
      m_ScreennailForDNGIFD(src.m_ScreennailForDNGIFD),
      m_bOffsetsRebased(src.m_bOffsetsRebased) {}

QelZTiffExif& QelZTiffExif::operator=(const QelZTiffExif& src) {
    if (this == &src) return *this;
    // Copy the directory sets first: when memory runs out the model is left as it was.
    QelZTiffExifIFDList ifd(src.m_IFDList), exif(src.m_ExifIFDList), io(src.m_IOIFDList),
        sub(src.m_SubIFDList), gps(src.m_GPSIFDList);
    QelZTiffExifIFD screennailIFD(src.m_ScreennailForDNGIFD);

    m_bWriteIFD0Image = src.m_bWriteIFD0Image;
    m_bIFD0ImageIsJpeg = src.m_bIFD0ImageIsJpeg;
    m_nIFD0ImageWidth = src.m_nIFD0ImageWidth;
    m_nIFD0ImageHeight = src.m_nIFD0ImageHeight;
    m_IFD0ImageData = src.m_IFD0ImageData;
    m_bCustomize = src.m_bCustomize;
    m_bIFD1ImageIsJpeg = src.m_bIFD1ImageIsJpeg;
    m_nIFD1ImageWidth = src.m_nIFD1ImageWidth;
    m_nIFD1ImageHeight = src.m_nIFD1ImageHeight;
    m_IFD1ImageData = src.m_IFD1ImageData;
    delete m_pIptcRecord;
    m_pIptcRecord = src.m_pIptcRecord ? src.m_pIptcRecord->Dup() : nullptr;
    m_bIPTCRecordLONG = src.m_bIPTCRecordLONG;
    m_ICCProfile = src.m_ICCProfile;
    m_XMPMetadata = src.m_XMPMetadata;
    m_bReadIOIFD = src.m_bReadIOIFD;
    m_bReadSubIFD = src.m_bReadSubIFD;
    m_pTagDumpStringTbl = src.m_pTagDumpStringTbl;
    m_FileKind = PS::FILEKIND_UNKNOWN;
    m_AppFileKind = PS::APPFILEKIND_UNKNOWN;
    m_bReadMakerNote = src.m_bReadMakerNote;
    m_bIndeanBig = src.m_bIndeanBig;
    m_bTIFF = src.m_bTIFF;
    m_nMagicNumber = src.m_nMagicNumber;
    m_nJpegSOIOffset = src.m_nJpegSOIOffset;
    m_nExifApp1Offset = src.m_nExifApp1Offset;
    m_nExifApp1Size = src.m_nExifApp1Size;
    m_nJpegImageWidth = src.m_nJpegImageWidth;
    m_nJpegImageLength = src.m_nJpegImageLength;
    m_IFDList = std::move(ifd);
    m_ExifIFDList = std::move(exif);
    m_IOIFDList = std::move(io);
    m_SubIFDList = std::move(sub);
    m_GPSIFDList = std::move(gps);
    m_nTiffHeaderOffset = src.m_nTiffHeaderOffset;
    m_Profile = src.m_Profile;
    m_bScreennailForDNG = src.m_bScreennailForDNG;
    m_ScreennailForDNGData = src.m_ScreennailForDNGData;
    m_ScreennailForDNGIFD = screennailIFD;
    m_bOffsetsRebased = src.m_bOffsetsRebased;
    return *this;
}

QelZTiffExif::~QelZTiffExif() {
    delete m_pIptcRecord;
    m_pIptcRecord = nullptr;
}

QelZTiffExif* QelZTiffExif::Dup() const {
    try {
        return new QelZTiffExif(*this);
    } catch (...) {
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Hooks

int16_t QelZTiffExif::ReadApp3(QelZStorage*, const _QELZTIFFEXIF_JPEGMARKER&) { return 0; }

int16_t QelZTiffExif::SetNoBindInformation(QelZTiffExifIFD*, int32_t, IFD_TYPE) { return 0; }

int16_t QelZTiffExif::ValidateTiffExif() { return 0; }

// ---------------------------------------------------------------------------------------------
// Identity, flags and kinds

int32_t QelZTiffExif::GetObjectType() const { return 0; }

const char* QelZTiffExif::GetObjectTypeString() const {
    switch (GetObjectType()) {
        case 0: return "Base";
        case 10: return "WithMakerNote";
        case 20: return "Olympus";
        case 30: return "Korvan";
        case 40: return "Mamiya";
        case 50: return "Nikon";
        case 60: return "Minolta";
        case 70: return "Fuji";
        case 80: return "Canon";
        case 90: return "Epson";
        case 100: return "Kodak";
        case 110: return "Brevanite";
        case 120: return "Sony";
        case 121: return "Sony ARW";
        case 122: return "Phase One";
        case 130: return "DNG";
        case 300: return "QEL";
        default: return "UNKNOWN";
    }
}

int16_t QelZTiffExif::SetCustomize(uint8_t customize) {
    m_bCustomize = customize != 0;
    return 0;
}

int16_t QelZTiffExif::SetTagDumpStringTbl(const QelZTiffExifTypeDefine::_TAG_STRING_TBL* table) {
    m_pTagDumpStringTbl = table;
    return 0;
}

const QelZTiffExifTypeDefine::_TAG_STRING_TBL* QelZTiffExif::GetTagDumpStringTbl() const {
    return m_pTagDumpStringTbl;
}

uint8_t QelZTiffExif::IsIndeanBig() const { return m_bIndeanBig ? 1 : 0; }
uint8_t QelZTiffExif::IsTIFF() const { return m_bTIFF ? 1 : 0; }
int16_t QelZTiffExif::SetTIFF(uint8_t tiff) {
    m_bTIFF = tiff != 0;
    return 0;
}
uint16_t QelZTiffExif::GetMagicNumber() const { return m_nMagicNumber; }
int16_t QelZTiffExif::SetMagicNumber(uint16_t number) {
    m_nMagicNumber = number;
    return 0;
}
uint32_t QelZTiffExif::GetTiffHeaderOffset() const { return m_nTiffHeaderOffset; }

int16_t QelZTiffExif::SetTiffExifMakerNote(QelZObjContainer<QelZTiffExifWithMakerNote>& holder) {
    m_TiffExifMakerNote = holder;
    return 0;
}
QelZObjContainer<QelZTiffExifWithMakerNote>& QelZTiffExif::GetTiffExifMakerNote() {
    return m_TiffExifMakerNote;
}
const QelZObjContainer<QelZTiffExifWithMakerNote>& QelZTiffExif::GetTiffExifMakerNote() const {
    return m_TiffExifMakerNote;
}

void QelZTiffExif::SetFileKind(QelZPathSpecTypeDefine::_FILEKIND_ID kind) { m_FileKind = kind; }
QelZPathSpecTypeDefine::_FILEKIND_ID QelZTiffExif::GetFileKind() const { return m_FileKind; }
void QelZTiffExif::SetAppFileKind(QelZPathSpecTypeDefine::_APPFILEKIND_ID kind) { m_AppFileKind = kind; }
QelZPathSpecTypeDefine::_APPFILEKIND_ID QelZTiffExif::GetAppFileKind() const { return m_AppFileKind; }
