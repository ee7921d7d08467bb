#include "qelz/makernote/QelZTiffExifLeaf.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "qelz/cms/QelZcmsProfile.h"
#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/exif/QelZTiffExifXMP.h"
#include "qelz/io/QelZPathSpecTypeDefine.h"
#include "qelz/makernote/QelZMakerNoteStream.h"

using namespace qelz_makernote;

namespace {

constexpr uint32_t kSignature = 0x504B5453;  // "PKTS" read big-endian
constexpr int32_t kNameBytes = 40;
constexpr int32_t kSizeAt = 48;
constexpr uint16_t kTagXMP = 700;
constexpr uint16_t kTagDateTimeOriginal = 36867;
constexpr uint16_t kTagColorSpace = 0xA001;

const char* const mos_model[18] = {"",
                                   "Leaf DCB2",
                                   "Leaf Volare",
                                   "Leaf Cantare",
                                   "Leaf CMost",
                                   "Leaf Valeo 6",
                                   "Leaf Valeo 11",
                                   "Leaf Valeo 22",
                                   "Leaf Valeo 11p",
                                   "Leaf Valeo 17",
                                   "",
                                   "Leaf Aptus 17",
                                   "Leaf Aptus 22",
                                   "Leaf Aptus 75",
                                   "Leaf Aptus 65",
                                   "Leaf Aptus 54S",
                                   "Leaf Aptus 65S",
                                   "Leaf Aptus 75S"};

// The record's name: the text of its 40-byte field up to a zero byte.
std::string NameOf(const uint8_t* record) {
    const void* zero = std::memchr(record + 8, 0, kNameBytes);
    const size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - (record + 8)) : size_t(kNameBytes);
    return std::string(reinterpret_cast<const char*>(record + 8), n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

QelZTiffExifLeaf::QelZTiffExifLeaf() { InitInternal(); }

QelZTiffExifLeaf::QelZTiffExifLeaf(const QelZTiffExif& plain) : QelZTiffExifWithMakerNote(plain) { InitInternal(); }

QelZTiffExifLeaf::QelZTiffExifLeaf(const QelZTiffExifLeaf& src) : QelZTiffExifWithMakerNote(src) {
    InitInternal();
    CopyInternal(src);
}

QelZTiffExifLeaf::~QelZTiffExifLeaf() = default;

void QelZTiffExifLeaf::InitInternal() {
    m_lCameraProfilePos = m_lCameraProfileSize = -1;
    m_lJpegPos = m_lJpegSize = -1;
    m_lICCProfilePos = m_lICCProfileSize = -1;
    m_lCameraID = -1;
    std::memset(m_lCCDRect, 0, sizeof m_lCCDRect);
    std::memset(m_lCCDValidRect, 0, sizeof m_lCCDValidRect);
    m_RawValidRect = _QELZRECT{0, 0, 0, 0};
    m_lSensorRotation = 0;
    m_lImageRotationAngle = 0;
    m_strCameraType = "";
    m_lTagValueOffset = 0;
}

void QelZTiffExifLeaf::CopyInternal(const QelZTiffExifLeaf& src) {
    m_lCameraProfilePos = src.m_lCameraProfilePos;
    m_lCameraProfileSize = src.m_lCameraProfileSize;
    m_lJpegPos = src.m_lJpegPos;
    m_lJpegSize = src.m_lJpegSize;
    m_lICCProfilePos = src.m_lICCProfilePos;
    m_lICCProfileSize = src.m_lICCProfileSize;
    m_lCameraID = src.m_lCameraID;
    std::memcpy(m_lCCDRect, src.m_lCCDRect, sizeof m_lCCDRect);
    std::memcpy(m_lCCDValidRect, src.m_lCCDValidRect, sizeof m_lCCDValidRect);
    m_RawValidRect = src.m_RawValidRect;
    m_lSensorRotation = src.m_lSensorRotation;
    m_lImageRotationAngle = src.m_lImageRotationAngle;
    m_strCameraType = src.m_strCameraType;
}

QelZTiffExifLeaf& QelZTiffExifLeaf::operator=(const QelZTiffExifLeaf& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    CopyInternal(src);
    return *this;
}

QelZTiffExif* QelZTiffExifLeaf::Dup() const {
    try {
        return new QelZTiffExifLeaf(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifLeaf::GetObjectType() const { return 160; }

int32_t QelZTiffExifLeaf::JudgeMakerNoteHeader(const void* bytes, int32_t length) {
    if (!bytes || length < 7 || std::memcmp(bytes, "LEAF\0", 5) != 0) return -1;
    return 7;
}

int32_t QelZTiffExifLeaf::GetMakerNoteHeaderBytes() const { return 7; }

int16_t QelZTiffExifLeaf::MakeMakerNoteHeader(void* out) const {
    if (!out) return -1;
    std::memcpy(out, "LEAF\0\0\0", 7);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Getters

int32_t QelZTiffExifLeaf::GetRawImageWidth() const {
    const QelZTiffExifIFD* ifd = GetConstIFDPtr(nullptr, 0);
    return ifd ? ifd->GetImageWidth() : -1;
}

int32_t QelZTiffExifLeaf::GetRawImageHeight() const {
    const QelZTiffExifIFD* ifd = GetConstIFDPtr(nullptr, 0);
    return ifd ? ifd->GetImageLength() : -1;
}

int32_t QelZTiffExifLeaf::GetRawImageOffset() const {
    const QelZTiffExifIFD* ifd = GetConstIFDPtr(nullptr, 0);
    QelZBuffer<uint32_t> v;
    if (!ifd || ifd->GetTileOffsets(&v) != 0 || v.GetCount() != 1) return -1;
    return int32_t(v.GetData()[0]);
}

int32_t QelZTiffExifLeaf::GetRawImageByteCounts() const {
    const QelZTiffExifIFD* ifd = GetConstIFDPtr(nullptr, 0);
    QelZBuffer<uint32_t> v;
    if (!ifd || ifd->GetTileByteCounts(&v) != 0 || v.GetCount() != 1) return -1;
    return int32_t(v.GetData()[0]);
}

_QELZRECT QelZTiffExifLeaf::GetRawValidRect() const { return m_RawValidRect; }

int16_t QelZTiffExifLeaf::GetWhiteBalance(double* red, double* blue) const {
    if (red) *red = 1.0;
    if (blue) *blue = 1.0;
    return 0;
}

int32_t QelZTiffExifLeaf::GetJpegImageOffset() const { return m_lJpegPos; }
int32_t QelZTiffExifLeaf::GetJpegImageSize() const { return m_lJpegSize; }
QelZTiffExifLeaf::CAMERA_ID QelZTiffExifLeaf::GetCameraID() const { return m_lCameraID; }

int32_t QelZTiffExifLeaf::GetColorSpace4Develop() const {
    int32_t v = 0;
    if (SearchExifSingleValue(&v, 0, kTagColorSpace) != 0) return -1;
    if (v == 1) return 1;
    if (v == 0xFFFF) return 2;
    return -1;
}

const char* QelZTiffExifLeaf::GetModelName(CAMERA_ID id) { return id >= 0 && id < 18 ? mos_model[id] : ""; }

// ---------------------------------------------------------------------------------------------
// The record tree

uint32_t QelZTiffExifLeaf::Signature() const { return kSignature; }

int32_t QelZTiffExifLeaf::Str2INT32SList(const uint8_t* text, int32_t size, QelZListTemplate<int32_t>* list) {
    if (!text || size <= 0 || text[size - 1] != 0) return 0;
    int32_t count = 0;
    const auto add = [&](int32_t at) {
        const int32_t v = int32_t(std::strtol(reinterpret_cast<const char*>(text + at), nullptr, 10));
        if (list) list->InsBottom(v);
        ++count;
    };
    add(0);
    for (int32_t i = 0; i < size - 1; ++i)
        if (text[i] == 0x0A) add(i + 1);
    return count;
}

int16_t QelZTiffExifLeaf::CheckParameter(const char* name, const uint8_t* data, int32_t size) {
    const std::string n = name;
    if (n == "CameraObj_camera_type") {
        const void* zero = size > 0 ? std::memchr(data, 0, size_t(size)) : nullptr;
        const int32_t len = zero ? int32_t(static_cast<const uint8_t*>(zero) - data) : (size > 0 ? size : 0);
        m_strCameraType.SetString(reinterpret_cast<const char*>(data), len);
        return 0;
    }
    QelZListTemplate<int32_t> list;
    const int32_t count = Str2INT32SList(data, size, &list);
    const auto v = [&](int32_t i) { return *list.Get(i); };
    if (n == "CaptProf_CCD_valid_rect" && count == 4) {
        for (int i = 0; i < 4; ++i) m_lCCDValidRect[i] = v(i);
    } else if (n == "CaptProf_CCD_rect" && count == 4) {
        for (int i = 0; i < 4; ++i) m_lCCDRect[i] = v(i);
    } else if (n == "CaptProf_raw_data_rotation" && count == 1) {
        m_lSensorRotation = v(0);
    } else if (n == "ImgProf_rotation_angle" && count == 1) {
        m_lImageRotationAngle = v(0);
    } else if (n == "ShootObj_back_type" && count == 1 && v(0) >= 1 && v(0) <= 20) {
        m_lCameraID = v(0);
    }
    return 0;
}

// One record whose data (n bytes at record + 52) lies inside the walked data.
int16_t QelZTiffExifLeaf::ReadRecord(const uint8_t* record, int32_t n, const uint8_t* all, int32_t position,
                                     int32_t depth) {
    const bool big = IsIndeanBig() != 0;
    const std::string name = NameOf(record);
    const uint8_t* data = record + kRecordHeaderBytes;
    const int64_t filePos = m_lTagValueOffset + (record - all) + kRecordHeaderBytes;
    const int32_t pos32 = filePos > INT32_MAX ? -1 : int32_t(filePos);
    (void)position;
    if (depth == 0 && name == "icc_camera_profile") {
        m_lICCProfilePos = pos32, m_lICCProfileSize = n;
    } else if (depth == 0 && name == "JPEG_preview_data") {
        m_lJpegPos = pos32, m_lJpegSize = n;
    } else {
        if (depth == 0 && name == "camera_profile") m_lCameraProfilePos = pos32, m_lCameraProfileSize = n;
        if (n > 4 && Word32(data, big) == Signature())
            ReadSubBlock(data, n, depth + 1);
        else
            CheckParameter(name.c_str(), data, n);
    }
    return 0;
}

int16_t QelZTiffExifLeaf::ReadSubBlock(const uint8_t* data, int32_t size, int32_t depth) {
    if (depth > kMaxDepth) return -1;
    const bool big = IsIndeanBig() != 0;
    for (int64_t pos = 0; pos < int64_t(size) - kRecordHeaderBytes;) {
        const int32_t n = int32_t(Word32(data + pos + kSizeAt, big));
        // A size of zero or less would keep the walk on one record or move it backwards.
        if (n <= 0) break;
        if (pos + kRecordHeaderBytes + n <= size && Word32(data + pos, big) == Signature())
            ReadRecord(data + pos, n, data, int32_t(pos), depth);
        pos += int64_t(n) + kRecordHeaderBytes;
    }
    return 0;
}

int16_t QelZTiffExifLeaf::Read(QelZStorage* s) {
    InitInternal();
    const int16_t st = QelZTiffExif::Read(s);
    if (st != 0) return st;

    QelZTiffExifTag tag;
    if (SearchTag(&tag, 0, kPrivateTag) == 0 && tag.GetValuePtr() && tag.GetValueBytes() > 0) {
        const uint8_t* d = tag.GetValuePtr();
        const int32_t c = tag.GetValueBytes();
        const bool big = IsIndeanBig() != 0;
        m_lTagValueOffset = tag.m_nValueOffset;
        for (int64_t pos = 0; c >= kRecordHeaderBytes + 1 && pos < int64_t(c) - kRecordHeaderBytes;) {
            const int32_t n = int32_t(Word32(d + pos + kSizeAt, big));
            // The record's data must lie inside the tag's data; a size of zero or less ends the walk.
            if (n <= 0 || pos + kRecordHeaderBytes + n > c || Word32(d + pos, big) != Signature()) break;
            ReadRecord(d + pos, n, d, int32_t(pos), 0);
            pos += int64_t(n) + kRecordHeaderBytes;
        }
    }

    m_RawValidRect = _QELZRECT{0, 0, GetRawImageWidth(), GetRawImageHeight()};
    MergeXMP();

    QelZString text;
    if (GetModel(&text, 0) != 0 || text.GetLength() == 0) {
        std::string model;
        if (m_lCameraID != -1) {
            model = GetModelName(m_lCameraID);
            if (m_strCameraType.GetLength() > 0) model += std::string("/") + static_cast<const char*>(m_strCameraType);
        }
        QelZTiffExifTag t;
        t.SetASCII(272, model.c_str());
        InsertOrReplaceTag(t, 0);
    }
    if (GetMake(&text, 0) != 0 || text.GetLength() == 0) {
        QelZTiffExifTag t;
        t.SetASCII(271, "Leaf");
        InsertOrReplaceTag(t, 0);
    }
    return 0;
}

void QelZTiffExifLeaf::MergeXMP() {
    QelZTiffExifTag packet;
    if (SearchTag(&packet, 0, kTagXMP) != 0 || packet.m_FieldType != 1 || !packet.GetValuePtr() ||
        packet.GetValueBytes() <= 0)
        return;
    QelZTiffExifXMP xmp;
    if (xmp.Read(packet.GetValuePtr(), packet.GetValueBytes()) != 0) return;
    QelZTiffExifTag t, have;
    if (GetIFDCount() == 0) InsertIFD(QelZTiffExifIFD(), 0);
    for (int32_t i = 0; i < xmp.GetTagCount(0); ++i)
        if (xmp.GetTag(&t, 0, i) == 0 && SearchTag(&have, 0, t.m_nTagID) != 0) InsertOrReplaceTag(t, 0);
    if (xmp.GetExifIFDCount() > 0 && xmp.GetExifTagCount(0) > 0 && GetExifIFDCount() == 0)
        InsertExifIFD(QelZTiffExifIFD(), 0);
    for (int32_t i = 0; i < xmp.GetExifTagCount(0); ++i) {
        if (xmp.GetExifTag(&t, 0, i) != 0 || SearchExifTag(&have, 0, t.m_nTagID) == 0) continue;
        QelZString date;
        if (t.m_nTagID == kTagDateTimeOriginal && t.GetASCII(&date) == 0 && date.GetLength() > 19) {
            std::string d(static_cast<const char*>(date), 19);
            d[4] = ':';
            d[7] = ':';
            d[10] = ' ';
            t.SetASCII(kTagDateTimeOriginal, d.c_str());
        }
        InsertOrReplaceExifTag(t, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Dump

bool QelZTiffExifLeaf::MakeParamStr(QelZString* text, const uint8_t* data, int32_t size) {
    if (!data || size <= 0) return false;
    const void* zero = std::memchr(data, 0, size_t(size));
    if (!zero) return false;
    const int32_t len = int32_t(static_cast<const uint8_t*>(zero) - data);
    for (int32_t i = len; i < size; ++i)
        if (data[i] != 0) return false;
    std::string out;
    for (int32_t i = 0; i < len; ++i) {
        const uint8_t c = data[i];
        if (c == 0x0A)
            out += ',';
        else if (c >= 0x20 && c <= 0x7F)
            out += char(c);
        else
            return false;
    }
    if (text) *text = out.c_str();
    return true;
}

void QelZTiffExifLeaf::DumpSubBlock(const uint8_t* data, int32_t size, int32_t base, int32_t depth,
                                    DumpPutsFunc puts, void* context) const {
    if (depth > kMaxDepth) return;
    const bool big = IsIndeanBig() != 0;
    QelZString line;
    for (int64_t pos = 0; pos < int64_t(size) - kRecordHeaderBytes;) {
        const int32_t n = int32_t(Word32(data + pos + kSizeAt, big));
        if (n <= 0) break;
        if (pos + kRecordHeaderBytes + n <= size && Word32(data + pos, big) == Signature()) {
            const uint8_t* value = data + pos + kRecordHeaderBytes;
            line.Format(" %s %s[0x%08x][%dbyte]", std::string(size_t(depth), '>').c_str(), NameOf(data + pos).c_str(),
                        unsigned(base + pos + kRecordHeaderBytes), int(n));
            DumpPuts(static_cast<const char*>(line), puts, context);
            DumpValue(value, n, int32_t(base + pos + kRecordHeaderBytes), depth, puts, context);
        }
        pos += int64_t(n) + kRecordHeaderBytes;
    }
}

void QelZTiffExifLeaf::DumpValue(const uint8_t* value, int32_t n, int32_t base, int32_t depth, DumpPutsFunc puts,
                                 void* context) const {
    QelZString text;
    if (n > 4 && Word32(value, IsIndeanBig() != 0) == Signature()) {
        DumpPuts("\n", puts, context);
        DumpSubBlock(value, n, base, depth + 1, puts, context);
    } else if (MakeParamStr(&text, value, n)) {
        QelZString line;
        line.Format(" = \"%s\"\n", static_cast<const char*>(text));
        DumpPuts(static_cast<const char*>(line), puts, context);
    } else {
        DumpPuts("\n", puts, context);
    }
}

int16_t QelZTiffExifLeaf::Dump(DumpPutsFunc puts, void* context) const {
    const int16_t st = QelZTiffExifWithMakerNote::Dump(puts, context);
    if (st != 0) return st;
    QelZString line;
    QelZTiffExifTag tag;
    if (SearchTag(&tag, 0, kPrivateTag) == 0 && tag.GetValuePtr() && tag.GetValueBytes() > 0) {
        const uint8_t* d = tag.GetValuePtr();
        const int32_t c = tag.GetValueBytes();
        const int64_t p = tag.m_nValueOffset;
        const bool big = IsIndeanBig() != 0;
        line.Format("\n<<< MakerNote[%08x][%dbytes] >>>\n", unsigned(p), int(c));
        DumpPuts(static_cast<const char*>(line), puts, context);
        for (int64_t pos = 0; c >= kRecordHeaderBytes + 1 && pos < int64_t(c) - kRecordHeaderBytes;) {
            const int32_t n = int32_t(Word32(d + pos + kSizeAt, big));
            if (n <= 0 || pos + kRecordHeaderBytes + n > c || Word32(d + pos, big) != Signature()) break;
            const std::string name = NameOf(d + pos);
            const uint8_t* value = d + pos + kRecordHeaderBytes;
            line.Format(" %s[%08x][%dbyte]", name.c_str(), unsigned(p + pos + kRecordHeaderBytes), int(n));
            DumpPuts(static_cast<const char*>(line), puts, context);
            if (name == "icc_camera_profile") {
                DumpPuts("\n", puts, context);
                QelZcmsProfileData data(value, n);
                QelZcmsProfile profile(data);
                if (profile.Open(0) == 0) {
                    const QelZString desc = profile.GetProfileDescription();
                    if (desc.GetLength() > 0) {
                        line.Format("  desc : %s\n", static_cast<const char*>(desc));
                        DumpPuts(static_cast<const char*>(line), puts, context);
                    }
                    profile.Close();
                }
            } else {
                DumpValue(value, n, int32_t(pos + kRecordHeaderBytes), 0, puts, context);
            }
            pos += int64_t(n) + kRecordHeaderBytes;
        }
    }
    QelZTiffExifTag packet;
    if (SearchTag(&packet, 0, kTagXMP) == 0 && packet.GetValuePtr() && packet.GetValueBytes() > 0) {
        QelZTiffExifXMP xmp;
        if (xmp.Read(packet.GetValuePtr(), packet.GetValueBytes()) == 0) {
            DumpPuts("\n<<< QelZTiffExifXMP >>> ---------------------\n", puts, context);
            xmp.Dump(puts, context);
            DumpPuts("\n<<< QelZTiffExifXMP >>> ---------------------\n", puts, context);
        }
    }
    return st;
}
