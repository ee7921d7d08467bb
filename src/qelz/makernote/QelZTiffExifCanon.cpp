#include "qelz/makernote/QelZTiffExifCanon.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/makernote/QelZMakerNoteStream.h"

using TD = QelZTiffExifTypeDefine;
using namespace qelz_makernote;

std::atomic<bool> QelZTiffExifCanon::m_bSupportEOS20Da{false};

const uint8_t QelZTiffExifCanon::CR2HeaderData[10] = {'I', 'I', '*', 0, 0x10, 0, 0, 0, 'C', 'R'};
const uint8_t QelZTiffExifCanon::CRWHeaderData[16] = {'I', 'I', 0x1A, 0,   0,   0,   'H', 'E',
                                                      'A', 'P', 'C',  'C', 'D', 'R', 2,   0};

const TD::_TAG_STRING_TBL QelZTiffExifCanon::s_TagStringTbl[] = {
    {0x1, "ShotInfo"},
    {0x2, "FocalInfo"},
    {0x3, "Same as CIFF#1028"},
    {0x4, "ExposuerInfo"},
    {0x6, "Model"},
    {0x7, "FirmwareVersion"},
    {0x8, "SerialNo"},
    {0x9, "OwnerName"},
    {0xc, "CameraBodyID"},
    {0xf, "CustomFunction"},
    {0x10, "CameraInfo"},
    {0x12, "Same as CIFF#1038"},
    {0x13, "Same as CIFF#1039"},
    {0x15, "Same as CIFF#183b"},
    {0x81, "LosslessJpegRawOffset"},
    {0x82, "ScreennailOffset"},
    {0x90, "CustomFunction(1D/1Ds)"},
    {0x95, "LensName"},
    {0x99, "CustomFunction"},
    {0x9a, "TrimmingInfo"},
    {0xa0, "DevelopParameter"},
    {0xa1, "ToneCurve"},
    {0xa4, "WB Table"},
    {0xa6, "ColorMatrix"},
    {0xa8, "WB ColorTemp"},
    {0xa9, "White Balance"},
    {0xae, "CostomColorTemp"},
    {0xb4, "ColorSpace"},
    {0xb5, "Same as CIFF#10b5"},
    {0xc0, "Same as CIFF#10c0"},
    {0xc1, "Same as CIFF#10c1"},
    {0xe0, "CensorProperty (CR2)"},
    {0x4001, "WB Table (CR2)"},
    {0, ""},
};

const TD::_TAG_STRING_TBL QelZTiffExifCanon::s_TagStringTbl4NormalIFD[] = {
    {0xc640, "SplitInfo (CR2)"},
    {0xc6c5, "ImageType (CR2)"},
    {0, ""},
};

// ---------------------------------------------------------------------------------------------
// Construction and copies

QelZTiffExifCanon::QelZTiffExifCanon() { ResetCanonState(); }

QelZTiffExifCanon::QelZTiffExifCanon(const QelZTiffExif& plain) : QelZTiffExifWithMakerNote(plain) {
    ResetCanonState();
}

QelZTiffExifCanon::QelZTiffExifCanon(const QelZTiffExifCanon& src) : QelZTiffExifWithMakerNote(src) {
    ResetCanonState();
    CopyCanonState(src);
}

QelZTiffExifCanon::~QelZTiffExifCanon() = default;

void QelZTiffExifCanon::ResetCanonState() {
    m_CRW = static_cast<QelZCRW*>(nullptr);
    m_pCameraInfo.reset();
    m_bCameraInfoTried = false;
    m_bEOS20Da = false;
    m_bCR2 = false;
    m_pMakerNoteTagDumpStringTbl = s_TagStringTbl;
    SetTagDumpStringTbl(s_TagStringTbl4NormalIFD);
}

void QelZTiffExifCanon::CopyCanonState(const QelZTiffExifCanon& src) {
    QelZCRW* ciff = nullptr;
    {
        const QelZCRW* from = src.m_CRW.Get();
        if (from) ciff = from->Dup();
    }
    m_CRW = ciff;
    std::unique_ptr<_QELCIFF_CAMERA_INFO> info;
    bool tried, is20Da;
    {
        std::lock_guard<std::mutex> lock(src.m_Lock);
        if (src.m_pCameraInfo) info.reset(new (std::nothrow) _QELCIFF_CAMERA_INFO(*src.m_pCameraInfo));
        tried = src.m_bCameraInfoTried;
        is20Da = src.m_bEOS20Da;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    m_pCameraInfo = std::move(info);
    m_bCameraInfoTried = tried;
    m_bEOS20Da = is20Da;
    m_bCR2 = src.m_bCR2;
}

QelZTiffExifCanon& QelZTiffExifCanon::operator=(const QelZTiffExifCanon& src) {
    if (this == &src) return *this;
    QelZTiffExifWithMakerNote::operator=(src);
    CopyCanonState(src);
    return *this;
}

QelZTiffExif* QelZTiffExifCanon::Dup() const {
    try {
        return new QelZTiffExifCanon(*this);
    } catch (...) {
        return nullptr;
    }
}

int32_t QelZTiffExifCanon::GetObjectType() const { return 80; }

// ---------------------------------------------------------------------------------------------
// Hooks

int32_t QelZTiffExifCanon::JudgeMakerNoteHeader(const void*, int32_t) { return 0; }
int32_t QelZTiffExifCanon::GetMakerNoteHeaderBytes() const { return 0; }
int16_t QelZTiffExifCanon::MakeMakerNoteHeader(void*) const { return 0; }

int16_t QelZTiffExifCanon::SetMakerNoteTagDumpStringTbl(const TD::_TAG_STRING_TBL* table) {
    m_pMakerNoteTagDumpStringTbl = table ? table : s_TagStringTbl;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading

int16_t QelZTiffExifCanon::Read(QelZStorage* s) {
    if (!s) return -1;
    const int32_t start = QelZStorageTools::TellStorage(s);
    if (start < 0) return -1;
    uint8_t head[16];
    if (QelZStorageTools::ReadStorage(s, head, 16) != 0) {
        QelZStorageTools::SeekStorage(s, start, QelZStorage::FROM_BEGIN);
        return -3;
    }
    if (QelZStorageTools::SeekStorage(s, start, QelZStorage::FROM_BEGIN) != 0) return -4;

    m_CRW = static_cast<QelZCRW*>(nullptr);
    m_bCR2 = false;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_pCameraInfo.reset();
        m_bCameraInfoTried = false;
        m_bEOS20Da = false;
    }

    int16_t st;
    if (std::memcmp(head, CR2HeaderData, 4) == 0 && std::memcmp(head + 8, CR2HeaderData + 8, 2) == 0) {
        m_bCR2 = true;
        st = QelZTiffExifWithMakerNote::Read(s);
    } else if (std::memcmp(head, CRWHeaderData, 16) == 0) {
        QelZCRW* ciff = new (std::nothrow) QelZCRW();
        if (!ciff) return -2;
        m_CRW = ciff;
        st = ciff->Read(s);
        if (st == 0) st = ConvertCRW2TiffExif(this, ciff);
    } else {
        st = QelZTiffExifWithMakerNote::Read(s);
    }
    if (st != 0) {
        m_CRW = static_cast<QelZCRW*>(nullptr);
        m_bCR2 = false;
        return st;
    }
    if (m_bSupportEOS20Da.load() && GetCameraInfo(nullptr) == 0 && Is20Da()) {
        QelZTiffExifTag t;
        if (t.SetASCII(272, "Canon EOS 20Da") == 0) InsertOrReplaceTag(t, 0);
    }
    return 0;
}

int32_t QelZTiffExifCanon::ConvR32toR72(int32_t value) {
    const int64_t m = value < 0 ? -int64_t(value) : int64_t(value);
    int64_t q = m / 32;
    const int64_t r = m % 32;
    int64_t f;
    if (r <= 1)
        f = 0;
    else if (r <= 6)
        f = 9;
    else if (r <= 9)
        f = 18;
    else if (r <= 13)
        f = 24;
    else if (r <= 18)
        f = 36;
    else if (r <= 22)
        f = 48;
    else if (r <= 25)
        f = 54;
    else if (r <= 30)
        f = 63;
    else {
        q += 1;
        f = 0;
    }
    const int64_t result = q * 72 + f;
    return int32_t(value < 0 ? -result : result);
}

namespace {

int16_t PutExif(QelZTiffExif* m, const QelZTiffExifTag& t) { return m->InsertOrReplaceExifTag(t, 0); }

}  // namespace

int16_t QelZTiffExifCanon::ConvertCRW2TiffExif(QelZTiffExif* target, const QelZCRW* ciff) {
    if (!target || !ciff) return -1;
    int16_t result = -1;
    int16_t st;
    if (target->GetIFDCount() == 0) {
        st = target->InsertIFD(QelZTiffExifIFD(), -1);
        if (st != 0) return st;
    }
    const QelZString make = ciff->GetMake();
    if (make.GetLength() > 0) {
        st = target->InsertOrReplaceMake(make, 0);
        if (st != 0) return st;
        result = st;
    }
    const QelZString model = ciff->GetModel();
    if (model.GetLength() > 0) {
        st = target->InsertOrReplaceModel(model, 0);
        if (st != 0) return st;
        result = st;
    }
    if (target->GetExifIFDCount() == 0) {
        st = target->InsertExifIFD(QelZTiffExifIFD(), -1);
        if (st != 0) return st;
    }

    _QELCIFF_EXPOSURE_INFO ex;
    if (ciff->GetExposureInfo(&ex) == 0) {
        QelZTiffExifTag t;
        // ISO: 100 at code 160, doubling every 32 steps.
        const double s = std::pow(2.0, (int32_t(int16_t(ex.value[1])) - 160) / 32.0) * 100.0;
        int32_t iso;
        if (std::fabs(s - 64) <= 1)
            iso = 64;
        else if (std::fabs(s - 32) <= 1)
            iso = 32;
        else if (std::fabs(s - 24) <= 1)
            iso = 24;
        else if (s >= 65535.0)
            iso = 0xFFFF;  // codes beyond any camera's range: the largest SHORT
        else
            iso = int32_t(2 * s + 5) / 10 * 5;
        if (iso > 0xFFFF) iso = 0xFFFF;
        t.SetSHORT(34855, uint16_t(iso));
        if ((st = PutExif(target, t)) != 0) return st;
        result = 0;

        if (ex.value[4] == 0x8000) {
            t.SetRATIONAL(33434, ex.value[23], 10);
        } else {
            t.SetSRATIONAL(37377, ConvR32toR72(int16_t(ex.value[4])), 72);
        }
        if ((st = PutExif(target, t)) != 0) return st;

        int32_t av = ConvR32toR72(int16_t(ex.value[3]));
        if (av == 360) av = 357;
        t.SetRATIONAL(37378, uint32_t(av < 0 ? 0 : av), 72);
        if ((st = PutExif(target, t)) != 0) return st;

        t.SetSRATIONAL(37380, ConvR32toR72(int16_t(ex.value[5])), 72);
        if ((st = PutExif(target, t)) != 0) return st;

        const int16_t d1 = int16_t(ex.value[18]), d2 = int16_t(ex.value[19]);
        const int16_t d = d1 < d2 ? d1 : d2;
        if (d > 0) {
            t.SetRATIONAL(37382, uint32_t(d), 100);
            if ((st = PutExif(target, t)) != 0) return st;
        }
    }
    if (result != 0) return result;

    // The camera stores its clock reading as seconds; they are formatted as calendar fields
    // without any zone conversion, which is what the camera showed.
    uint32_t seconds = 0;
    st = ciff->GetDateTime(&seconds);
    if (st != 0) return st;
    const time_t t0 = time_t(seconds);
    struct tm cal;
    if (!gmtime_r(&t0, &cal)) return -1;
    char date[96];
    std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", cal.tm_year + 1900,
                  cal.tm_mon + 1, cal.tm_mday, cal.tm_hour, cal.tm_min, cal.tm_sec);
    {
        QelZTiffExifTag t;
        t.SetASCII(36867, date);
        if ((st = PutExif(target, t)) != 0) return st;
        t.SetASCII(36868, date);
        if ((st = PutExif(target, t)) != 0) return st;
        t.SetASCII(306, date);
        if ((st = target->InsertOrReplaceTag(t, 0)) != 0) return st;
    }

    _QELCIFF_SHOT_INFO shot;
    if (ciff->GetShotInfo(&shot) == 0) {
        static const uint16_t kProgram[6] = {2, 2, 4, 3, 1, 5};
        const uint16_t mode = shot.value[19];
        QelZTiffExifTag t;
        t.SetSHORT(34850, mode < 6 ? kProgram[mode] : 0);
        if ((st = PutExif(target, t)) != 0) return st;
        t.SetSHORT(37385, shot.value[28] != 0 ? 1 : 0);
        if ((st = PutExif(target, t)) != 0) return st;
    }

    _QELCIFF_FOCAL_INFO focal;
    if (ciff->GetFocalInfo(&focal) == 0) {
        QelZTiffExifTag t;
        t.SetRATIONAL(37386, focal.value[1], focal.value[0] == 2 ? 32 : 1);
        if ((st = PutExif(target, t)) != 0) return st;
    }

    _QELCIFF_IMAGE_SPEC spec;
    if (ciff->GetImageSpec(&spec) == 0) {
        QelZTiffExifTag t;
        t.SetLONG(256, spec.width);
        if ((st = target->InsertOrReplaceTag(t, 0)) != 0) return st;
        t.SetLONG(257, spec.height);
        if ((st = target->InsertOrReplaceTag(t, 0)) != 0) return st;
        t.SetSHORT(258, uint16_t(spec.componentBitDepth));
        if ((st = target->InsertOrReplaceTag(t, 0)) != 0) return st;
        const TD::_ORIENTATION o = QelZTiffExif::CalcOrientation(spec.rotation, 0);
        if (QelZTiffExif::IsValidOrientation(o)) {
            st = target->InsertOrReplaceOrientation(o, 0);
            if (st != 0) return st;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// File-kind getters

uint8_t QelZTiffExifCanon::IsCRW() const { return Ciff() ? 1 : 0; }

QelZObjContainer<QelZCRW> QelZTiffExifCanon::GetCRW() const { return m_CRW; }

int32_t QelZTiffExifCanon::GetThumbnailJpegOffset() const {
    return Ciff() ? Ciff()->GetThumbnailJpegOffset() : -1;
}

int32_t QelZTiffExifCanon::GetScreennailJpegOffset() const {
    if (Ciff()) return Ciff()->GetScreennailJpegOffset();
    int32_t v = 0;
    if (SearchMakerNoteSingleValue(&v, 0, kScreennailTag) == 0) return v;
    if (GetCompression(0) == 6 && GetImageWidth(0) > 639) {
        QelZBuffer<uint32_t> offsets;
        if (GetStripOffsets(&offsets, 0) == 0 && offsets.GetCount() == 1) return int32_t(offsets[0]);
    }
    return -1;
}

int32_t QelZTiffExifCanon::GetRawImageOffset() const {
    if (Ciff()) return Ciff()->GetRawImageOffset();
    if (m_bCR2) {
        QelZBuffer<uint32_t> offsets;
        if (GetStripOffsets(&offsets, 3) == 0 && offsets.GetCount() == 1) return int32_t(offsets[0]);
        return -1;
    }
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, kRawOffsetTag) == 0 ? v : -1;
}

int32_t QelZTiffExifCanon::GetRawLosslessJpegOffset() const {
    int32_t v = 0;
    return SearchMakerNoteSingleValue(&v, 0, kRawOffsetTag) == 0 ? v : int32_t(0x80000000);
}

int32_t QelZTiffExifCanon::GetRawImageWidth() const {
    if (Ciff()) return Ciff()->GetRawImageWidth();
    if (m_bCR2) {
        _QELCIFF_CENSOR_INFO c;
        return GetCensorInfo(&c) == 0 ? c.value[0] : -1;
    }
    const int32_t v = GetExifPixelXDimension();
    return v == int32_t(0x80000000) ? -1 : v;
}

int32_t QelZTiffExifCanon::GetRawImageHeight() const {
    if (Ciff()) return Ciff()->GetRawImageHeight();
    if (m_bCR2) {
        _QELCIFF_CENSOR_INFO c;
        return GetCensorInfo(&c) == 0 ? c.value[1] : -1;
    }
    const int32_t v = GetExifPixelYDimension();
    return v == int32_t(0x80000000) ? -1 : v;
}

int16_t QelZTiffExifCanon::GetImageSize(QelZSize& size) const {
    if (Ciff()) {
        QelZSize s;
        const int16_t st = Ciff()->GetImageSize(&s);
        if (st == 0) size = s;
        return st;
    }
    const int32_t w = GetRawImageWidth(), h = GetRawImageHeight();
    if (w <= 0 || h <= 0) return -1;
    size = QelZSize(w, h);
    return 0;
}

int16_t QelZTiffExifCanon::GetDecorderTable(QelZBuffer<uint8_t>* table) const {
    return Ciff() ? Ciff()->GetDecorderTable(table) : 0;
}

int16_t QelZTiffExifCanon::GetCensorInfo2(_QELCIFF_CENSOR_INFO2* info) const {
    return Ciff() ? Ciff()->GetCensorInfo2(info) : -1;
}

QelZString QelZTiffExifCanon::GetFirmwareVersion() const {
    QelZTiffExifTag t;
    QelZString s;
    if (SearchMakerNoteTag(&t, kFirmwareTag) == 0 && t.m_FieldType == TD::TYPE_ASCII) t.GetASCII(&s);
    return s;
}

QelZString QelZTiffExifCanon::GetMakerNoteModel() const {
    QelZTiffExifTag t;
    QelZString s;
    if (SearchMakerNoteTag(&t, kModelTag) == 0 && t.m_FieldType == TD::TYPE_ASCII) t.GetASCII(&s);
    return s;
}

int16_t QelZTiffExifCanon::GetCR2SplitInfo(QelZBuffer<uint16_t>* split) const {
    if (!split) return -1;
    const QelZTiffExifIFD* ifd = GetConstIFDPtr(nullptr, 3);
    const QelZTiffExifTag* t = ifd ? ifd->SearchConstTagPtr(kSplitInfoTag) : nullptr;
    QelZBuffer<uint16_t> v;
    if (!t || t->GetSHORT(&v) != 0 || v.GetCount() != 3) return -1;
    *split = v;
    return split->GetCount() == 3 ? 0 : -1;
}

int16_t QelZTiffExifCanon::GetTrimmingRect(QelZRect* rect) const {
    if (!rect) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kTrimmingTag);
    QelZBuffer<uint32_t> v;
    if (!t || t->m_FieldType != TD::TYPE_LONG || t->GetLONG(&v) != 0 || v.GetCount() < 5) return -1;
    *rect = QelZRect(int32_t(v[3]), int32_t(v[4]), int32_t(v[3] + v[1]), int32_t(v[4] + v[2]));
    return 0;
}

uint8_t QelZTiffExifCanon::IssRAW() const {
    int32_t v = 0;
    return SearchSingleValue(&v, 3, kImageTypeTag) == 0 && v == 4 ? 1 : 0;
}

QelZString QelZTiffExifCanon::GetsRAWTypeString() const {
    QelZString s;
    if (!IssRAW()) return s;
    _QELCIFF_CAMERA_INFO info;
    if (GetCameraInfo(&info) != 0) {
        s = "sRAW";
        return s;
    }
    const int32_t w = GetRawImageWidth();
    if (info.id == 0x80000218 || info.id == 0x80000261)
        s = w > 3200 ? "sRAW1" : "sRAW2";
    else if (info.id == 0x80000250)
        s = w > 3800 ? "mRAW" : "sRAW";
    else
        s = "sRAW";
    return s;
}

// ---------------------------------------------------------------------------------------------
// Shooting records

int16_t QelZTiffExifCanon::GetShotInfo(_QELCIFF_SHOT_INFO* info) const {
    if (!info) return -1;
    if (Ciff()) return Ciff()->GetShotInfo(info);
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kShotInfoTag);
    if (!t) return -1;
    QelZBuffer<int16_t> sv;
    QelZBuffer<uint16_t> uv;
    const uint16_t* values = nullptr;
    int32_t n = 0;
    if (t->GetSSHORT(&sv) == 0) {
        values = reinterpret_cast<const uint16_t*>(sv.GetData());
        n = sv.GetCount();
    } else if (t->GetSHORT(&uv) == 0) {
        values = uv.GetData();
        n = uv.GetCount();
    } else {
        return -1;
    }
    std::memset(info, 0, sizeof *info);
    for (int32_t i = 0; i + 1 < n && i < 46; ++i) info->value[i] = values[i + 1];
    return 0;
}

int16_t QelZTiffExifCanon::GetExposureInfo(_QELCIFF_EXPOSURE_INFO* info) const {
    if (!info) return -1;
    if (Ciff()) return Ciff()->GetExposureInfo(info);
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kExposureInfoTag);
    QelZBuffer<uint16_t> v;
    if (!t || t->GetSHORT(&v) != 0) return -1;
    std::memset(info, 0, sizeof *info);
    for (int32_t i = 0; i + 1 < v.GetCount() && i < 32; ++i) info->value[i] = v[i + 1];
    return 0;
}

int16_t QelZTiffExifCanon::GetFocalInfo(_QELCIFF_FOCAL_INFO* info) const {
    if (!info) return -1;
    if (Ciff()) return Ciff()->GetFocalInfo(info);
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kFocalInfoTag);
    QelZBuffer<uint16_t> v;
    if (!t || t->GetSHORT(&v) != 0) return -1;
    std::memset(info, 0, sizeof *info);
    for (int32_t i = 0; i < v.GetCount() && i < 4; ++i) info->value[i] = v[i];
    return 0;
}

int16_t QelZTiffExifCanon::GetCensorInfo(_QELCIFF_CENSOR_INFO* info) const {
    if (!info) return -1;
    if (Ciff()) return Ciff()->GetCensorInfo(info);
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kCensorTag);
    QelZBuffer<uint16_t> v;
    if (!t || t->GetSHORT(&v) != 0 || v.GetCount() < 17) return -1;
    for (int32_t i = 0; i < 16; ++i) info->value[i] = v[i + 1];
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Camera identification

int16_t QelZTiffExifCanon::GetCameraInfo(_QELCIFF_CAMERA_INFO* info) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bCameraInfoTried) return -1;
    if (!m_pCameraInfo) {
        std::unique_ptr<_QELCIFF_CAMERA_INFO> fill(new (std::nothrow) _QELCIFF_CAMERA_INFO{0, 0});
        if (!fill) return -1;
        int16_t st;
        if (Ciff()) {
            st = Ciff()->GetCameraInfo(fill.get());
        } else {
            int32_t id = 0;
            st = SearchMakerNoteSingleValue(&id, 0, kCameraInfoTag);
            if (st == 0) *fill = _QELCIFF_CAMERA_INFO{uint32_t(id), 0};
        }
        if (st != 0) {
            m_bCameraInfoTried = true;
            return -1;
        }
        m_bEOS20Da = false;
        if (m_bSupportEOS20Da.load() && fill->id == kEOS20D) {
            QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM_CR2> wb;
            if (GetWBParamCR2ForID(&wb, true, fill->id) == 0) {
                const int32_t k = CnvWBIndex(1, kEOS20D);
                if (k >= 0 && k < wb.GetCount() && wb[k].value[1] != 0 &&
                    double(wb[k].value[0]) / double(wb[k].value[1]) < 1.6)
                    m_bEOS20Da = true;
            }
        }
        m_pCameraInfo = std::move(fill);
    }
    if (info) *info = *m_pCameraInfo;
    return 0;
}

bool QelZTiffExifCanon::Is20Da() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_bEOS20Da;
}

int32_t QelZTiffExifCanon::GetCameraID() const {
    _QELCIFF_CAMERA_INFO info;
    return GetCameraInfo(&info) == 0 ? int32_t(info.id) : 0;
}

// ---------------------------------------------------------------------------------------------
// Lens

int16_t QelZTiffExifCanon::GetLensName(QelZString* name, uint8_t withMaker) const {
    if (!name) return -1;
    QelZString text;
    int16_t st = -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kLensNameTag);
    if (t && t->m_FieldType == TD::TYPE_ASCII && t->GetASCII(&text) == 0 && text.GetLength() > 0) {
        st = 0;
    } else {
        _QELCIFF_SHOT_INFO shot;
        if (GetShotInfo(&shot) != 0 || shot.value[24] == 0) return -1;
        const double units = shot.value[24];
        const double shortFocal = shot.value[23] / units, longFocal = shot.value[22] / units;
        SetLensInfoInternal(shortFocal, longFocal, 0, 0);
        st = QelZTiffExif::GetLensName(&text, m_dLensFocalLengthMin, m_dLensFocalLengthMax,
                                       m_dLensFNumberMin, m_dLensFNumberMax);
        if (st != 0) return st;
    }
    if (withMaker && text.GetLength() > 0) text = QelZString("<CANON>") + text;
    *name = text;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Dump

int16_t QelZTiffExifCanon::Dump(DumpPutsFunc puts, void* context) const {
    const int16_t st = QelZTiffExifWithMakerNote::Dump(puts, context);
    if (st != 0 || !Ciff()) return st;
    return Ciff()->Dump(puts, context);
}

// ---------------------------------------------------------------------------------------------
// Quick and full checks

int16_t QelZTiffExifCanon::PreCheckCR2(const QelZBuffer<uint8_t>& head) {
    const uint8_t* b = head.GetData();
    if (!b || head.GetCount() < 10) return -1;
    return std::memcmp(b, CR2HeaderData, 4) == 0 && std::memcmp(b + 8, CR2HeaderData + 8, 2) == 0 ? 0 : -1;
}

int16_t QelZTiffExifCanon::PreCheckCRW(const QelZBuffer<uint8_t>& head) {
    const uint8_t* b = head.GetData();
    if (!b || head.GetCount() < 16) return -1;
    return std::memcmp(b, CRWHeaderData, 16) == 0 ? 0 : -1;
}

int16_t QelZTiffExifCanon::PreCheckCanonRawTIFF(const QelZBuffer<uint8_t>& head) {
    const uint8_t* b = head.GetData();
    const int32_t n = head.GetCount();
    if (!b || n < 512) return -1;
    if (!BytesAt(b, n, 0, "MM\0*", 4)) return -1;
    for (int32_t at = 2; at <= 499; ++at)
        if (BytesAt(b, n, at, "Canon EOS-1D", 12)) return 0;
    return -1;
}

int16_t QelZTiffExifCanon::IsValidCRW(QelZStorage* s, int32_t* validLength) {
    QelZCRW check;
    return check.IsValidCRW(s, validLength);
}

int16_t QelZTiffExifCanon::IsValidCR2(QelZStorage* s, int32_t* validLength) {
    if (!s) return -1;
    const int32_t start = QelZStorageTools::TellStorage(s);
    if (start < 0) return -1;
    int16_t st = Read4IFDCheck(s, -1, 1);
    if (st != 0) return st;
    st = ReadMakerNote(s);
    if (st != 0) return st;
    QelZString make;
    if (GetMake(&make, 0) != 0 || !(make == "Canon")) return -1;
    int32_t length = 0;
    st = GetValidDataLangth(&length);
    if (st != 0) return st;

    QelZBuffer<uint32_t> offsets, counts;
    if (GetStripOffsets(&offsets, 3) != 0 || offsets.GetCount() != 1) return -2;
    if (GetStripByteCounts(&counts, 3) != 0 || counts.GetCount() != 1) return -2;
    const int64_t o = offsets[0], n = counts[0];
    if (n < 5) return -2;
    const int64_t streamLength = StreamLength(s);
    if (streamLength >= 0 && streamLength < start + o + n) return -2;
    uint8_t mark[2];
    if (SeekChecked(s, start + o) != 0 || QelZStorageTools::ReadStorage(s, mark, 2) != 0 ||
        mark[0] != 0xFF || mark[1] != 0xD8)
        return -2;
    if (SeekChecked(s, start + o + n - 2) != 0 || QelZStorageTools::ReadStorage(s, mark, 2) != 0 ||
        mark[0] != 0xFF || mark[1] != 0xD9)
        return -2;

    QelZTiffExifTag colour;
    st = SearchMakerNoteTag(&colour, kColorDataTag);
    if (st != 0) return st;

    static const uint32_t kKnown[] = {
        0x2230000,  0x2460000,  0x2490000,  0x2700000,  0x80000169, 0x80000174, 0x80000175,
        0x80000176, 0x80000188, 0x80000189, 0x80000190, 0x80000213, 0x80000215, 0x80000218,
        0x80000232, 0x80000234, 0x80000236, 0x80000250, 0x80000252, 0x80000254, 0x80000261};
    _QELCIFF_CAMERA_INFO info;
    if (GetCameraInfo(&info) != 0) return -3;
    bool known = false;
    for (uint32_t id : kKnown) known = known || id == info.id;
    if (!known) return -3;
    if (validLength) *validLength = int32_t(length > o + n ? length : o + n);
    return 0;
}
