#include "qele/raw/QelEISInputBayerBase.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/cms/QelZcmsProfile.h"
#include "qelz/cms/QelZcmsProfileHead.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/runtime/QelZMath.h"

namespace {

constexpr uint32_t kSigRGB = 0x52474220;  // 'RGB '
constexpr uint32_t kSigXYZ = 0x58595A20;  // 'XYZ '
constexpr uint32_t kSigLab = 0x4C616220;  // 'Lab '

// The embedded profile of a developed image into the colour-space slot its kind belongs to.
void TakeEmbeddedProfile(QelERawInfo* raw, const QelZTiffExif* exif) {
    const QelZBuffer<uint8_t>* icc = exif->GetICCProfile();
    if (!icc || !icc->GetData() || icc->GetCount() <= 0) return;
    QelZcmsProfile profile{QelZcmsProfileData(icc->GetData(), icc->GetCount())};
    if (profile.Open(0) != 0) return;
    const QelZcmsProfileHead* head = profile.GetHeader();
    if (head) {
        const QelZString description = profile.GetProfileDescription();
        const uint32_t space = head->ColorSpace();
        const uint32_t pcs = head->Pcs();
        if (space == kSigRGB && (pcs == kSigXYZ || pcs == kSigLab)) {
            QelERawInfoCS& cs = raw->m_CS[QelERawInfo::CS_SLOT_INPUT_PROFILE];
            cs.m_bValid = true;
            cs.m_nColorSpace = profile.Is_AdobeRGB() ? 1 : profile.Is_sRGB() ? 0 : 100;
            cs.m_strName = description;
        } else {
            QelERawInfoCS& cs = raw->m_CS[QelERawInfo::CS_SLOT_OTHER_PROFILE];
            cs.m_bValid = true;
            cs.m_nColorSpace = 100;
            cs.m_strName = description;
        }
    }
    profile.Close();
}

}  // namespace

void QelEISInputBayerBase::DecodePacking10PixelsFrom16Bytes(uint16_t* dst, const unsigned char* src) {
    for (int g = 0; g < 5; ++g, src += 3) {
        *dst++ = uint16_t(src[0] << 4 | src[1] >> 4);
        *dst++ = uint16_t((src[1] & 0x0F) << 8 | src[2]);
    }
}

QelEISInputBayerBase::QelEISInputBayerBase() : m_ScanMaxFactor(1.0), m_bNeedScanMax(1) {}

QelEISInputBayerBase::~QelEISInputBayerBase() = default;

const QelERawInfo* QelEISInputBayerBase::GetRawInfo(const QelEImageInfo* info) {
    return info ? static_cast<const QelERawInfo*>(info->GetRawInfo()) : nullptr;
}

int16_t QelEISInputBayerBase::SetRawInfo(QelEImageInfo* info, const QelERawInfo& raw) {
    if (!info) return -1;
    std::shared_ptr<const QelERawInfo> copy;
    try {
        copy = std::make_shared<const QelERawInfo>(raw);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return info->SetRawInfo(std::static_pointer_cast<const void>(copy));
}

_QELZRECT QelEISInputBayerBase::ClipValidRect(const _QELZRECT& v, int32_t width, int32_t height) {
    auto inside = [&](int32_t x, int32_t y) { return x >= 0 && x < width && y >= 0 && y < height; };
    if (inside(v.left, v.top) && inside(v.right - 1, v.bottom - 1)) return v;
    _QELZRECT r{std::max(v.left, 0), std::max(v.top, 0), std::min(v.right, width), std::min(v.bottom, height)};
    if (r.right <= r.left || r.bottom <= r.top) r = _QELZRECT{0, 0, 0, 0};
    return r;
}

QelZObjContainer<QelEImageServer> QelEISInputBayerBase::CreateSubImageISFromIFD0(QelZStorage* storage,
                                                                                 const QelZTiffExif* model,
                                                                                 int32_t pyramid,
                                                                                 _PIXEL_FORMAT format) {
    QelZObjContainer<QelEImageServer> result;
    if (!model) return result;
    int32_t base = 0;
    const QelZTiffExifIFD* ifd0 = model->GetConstIFDPtr(&base, 0);
    if (!ifd0) return result;
    QelEImageServer* node = CreateSubImageISFromIFD(storage, QelZTiffExif::ConvOrientation(model->GetOrientation(0), 1),
                                                    ifd0, base, model->IsIndeanBig(), pyramid, format);
    if (node) result = QelZObjContainer<QelEImageServer>(node);
    return result;
}

int16_t QelEISInputBayerBase::MakeUpRawInfo(QelERawInfo* raw, const QelZTiffExif* exif, _OBJECT_TYPE type) {
    if (!raw || !exif) return -1;
    if (type == 2310 || type == 2320) TakeEmbeddedProfile(raw, exif);
    const int32_t space = exif->GetColorSpace4Develop();
    if (space == 1 || space == 2) {
        QelERawInfoCS& cs = raw->m_CS[QelERawInfo::CS_SLOT_EXIF];
        cs.m_bValid = true;
        cs.m_nColorSpace = space == 1 ? 0 : 1;
        cs.m_strName = QelZString();
    }
    raw->m_bValidNoiseModel = true;
    raw->m_dNoiseModel1 = 1.5;
    raw->m_dNoiseModel2 = 1.2;
    const int32_t iso = exif->GetExifISOSpeedRatings();
    raw->m_dISOFactor = iso > 0 ? iso / 100.0 : 1.0;
    QelZString comment;
    const int32_t code = exif->GetStringExifUserComment(&comment);
    if (code == -1) {
        raw->m_nUserCommentState = -1;
        raw->m_strUserComment = QelZString();
    } else if (code == 0 || code == 1) {
        comment.TrimLeftRight();
        raw->m_nUserCommentState = 1;
        raw->m_strUserComment = comment;
    } else {
        raw->m_nUserCommentState = 0;
        raw->m_strUserComment = QelZString();
    }
    return 0;
}

int16_t QelEISInputBayerBase::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                           _QELZRECT*, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                           QelEImageInfo* info) {
    if (requested == QelEImageTypeDefine::PF_DEFAULT) requested = QelEImageTypeDefine::PF_BAYER;
    if (requested != QelEImageTypeDefine::PF_GRAY16 && requested != QelEImageTypeDefine::PF_BAYER &&
        requested != QelEImageTypeDefine::PF_BGR48)
        return -1;
    if (format) *format = requested;
    if (min) *min = _QELZPIXEL64{0, 0, 0, 0};
    if (max) *max = _QELZPIXEL64{4095, 4095, 4095, 4095};
    if (!m_pExif) SetTiffExif(nullptr);
    if (m_pExif && storage) {
        m_pExif->SetCustomize(0);
        if (m_pExif->Read(storage) == 0 && info) {
            info->SetTiffExif(m_pExif);
            info->SetPixelFormatII(QelEImageTypeDefine::PF_BAYER);
        }
    }
    QelERawInfo raw;
    int16_t st = MakeUpRawInfo(&raw, m_pExif, GetObjectType());
    if (st == 0) st = SetRawInfo(info, raw);
    return st;
}

int16_t QelEISInputBayerBase::Open(QelZStorage* storage, _PIXEL_FORMAT format) {
    const int16_t st = QelEImageServerInputStorage::Open(storage, format);
    if (st != 0) return st;
    const int16_t s = GetPixelMaxValueStatus(&m_ScanMaxFactor);
    if (s == 0) {
        m_bNeedScanMax = 0;
        return 0;
    }
    m_bNeedScanMax = 1;
    if (s == 1) return 0;
    QelEImageInfo* info = GetImageInfoPtr();
    const QelERawInfo* raw = GetRawInfo(info);
    if (!info || !raw) return 0;
    const double g = raw->m_dBrightnessGain;
    if (!(g > 1.001)) {
        m_bNeedScanMax = 0;
        return 0;
    }
    const double l = std::max((1.0 / g + 2.0) / 3.0, 0.85);
    auto scale = [l](uint16_t v) -> uint16_t {
        double n = std::ceil(l * v - QelZMath::m_allowance);
        if (n < 0) n = 0;
        if (n > 65535) n = 65535;
        return uint16_t(n);
    };
    const _QELZPIXEL64 old = GetPixelMaxValue();
    const _QELZPIXEL64 lowered{scale(old.b), scale(old.g), scale(old.r), scale(old.a)};
    QelERawInfo copy(*raw);
    copy.m_bValidBrightnessGain = true;
    copy.m_dBrightnessGain = l * g;
    // The node's own description is replaced by the record's new copy (readers hold the old one
    // by their own reference).
    if (SetRawInfo(info, copy) == 0) SetPixelMaxValue(lowered);
    return 0;
}

int16_t QelEISInputBayerBase::GetLine(void* out) {
    if (m_pStorage) m_pStorage->SetFileReadPattern(0, kReadHintBytes, kReadHintBytes);
    return QelEImageServerInputStorage::GetLine(out);
}

bool QelEISInputBayerBase::IsNeedScanMax(double* factor) const {
    if (factor) *factor = m_bNeedScanMax ? m_ScanMaxFactor : 1.0;
    return m_bNeedScanMax != 0;
}

int16_t QelEISInputBayerBase::GetPixelMaxValueStatus(double* factor) const {
    if (factor) *factor = 1.0;
    return 2;
}
