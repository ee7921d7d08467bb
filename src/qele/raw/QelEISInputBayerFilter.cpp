#include "qele/raw/QelEISInputBayerFilter.h"

#include <algorithm>
#include <new>

#include "qele/generate/QelEISGenerate.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/colour/QelZColorCIE.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"

namespace {

// The X, Y and Z axes as xy chromaticities, the primaries of CIE XYZ.
const _QELZVECTOR2 vXYZ[3] = {{1, 0}, {0, 1}, {0, 0}};

void SetIdentity(QelERawInfoCM& cm) {
    cm.m_bValid = true;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) cm.m_Matrix[r][c] = r == c ? 1.0 : 0.0;
}

void SetWB(QelERawInfoWB& wb, double gainR, double gainB, double kelvin, double deltaUV) {
    wb.m_bValid = true;
    wb.m_dGainR = gainR;
    wb.m_dGainB = gainB;
    wb.m_dKelvin = kelvin;
    wb.m_dDeltaUV = deltaUV;
}

}  // namespace

QelEISInputBayerFilter::QelEISInputBayerFilter() : m_nAspectType(0), m_PixelMaxValue{0, 0, 0, 65535} {}

QelEISInputBayerFilter::~QelEISInputBayerFilter() {
    Close();
    m_ReadSrc.Release();
    m_SrcISContainer.Release();
}

QelEImageServerInput* QelEISInputBayerFilter::NewMySelf() const { return new (std::nothrow) QelEISInputBayerFilter(); }

QelZObjContainer<QelEImageServer> QelEISInputBayerFilter::Source() const { return m_SrcISContainer; }

_QELZRECT QelEISInputBayerFilter::GetImageValidRect() const {
    const QelZObjContainer<QelEImageServer> src = Source();
    return src.Get() ? src->GetImageValidRect() : _QELZRECT{0, 0, 0, 0};
}

QelEISInputBayerFilter::_COLORADDRESS QelEISInputBayerFilter::GetColorAddress() const {
    const QelZObjContainer<QelEImageServer> src = Source();
    return src.Get() ? src->GetColorAddress() : 0;
}

bool QelEISInputBayerFilter::IsOverheadPartialGet() const {
    const QelZObjContainer<QelEImageServer> src = Source();
    return src.Get() ? src->IsOverheadPartialGet() : true;
}

int16_t QelEISInputBayerFilter::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const {
    const QelZObjContainer<QelEImageServer> src = Source();
    return src.Get() ? src->GetCacheManKey(key, rectKey, rect) : -1;
}

int16_t QelEISInputBayerFilter::SetSrcISContainer(const QelZObjContainer<QelEImageServer>& source) {
    if (&source != &m_SrcISContainer) m_SrcISContainer = source;
    return 0;
}

int16_t QelEISInputBayerFilter::GetSrcISContainer(QelZObjContainer<QelEImageServer>* out) {
    if (!out) return -1;
    if (out == &m_SrcISContainer) return m_SrcISContainer.IsEmpty() ? -1 : 0;
    const QelZObjContainer<QelEImageServer> src = Source();
    if (!src.Get()) return -1;
    *out = src;
    return 0;
}

int16_t QelEISInputBayerFilter::SetPixelMaxValue(const _QELZPIXEL64* max) {
    m_PixelMaxValue = max ? *max : _QELZPIXEL64{0, 0, 0, 0};
    return 0;
}

int16_t QelEISInputBayerFilter::Open(QelZStorage* storage, _PIXEL_FORMAT format) {
    if (!storage) {
        if (!m_EmptyStream) {
            static const uint8_t kNothing = 0;
            m_EmptyStream.reset(new (std::nothrow) QelZStorageMemBrowse(&kNothing, 0));
            if (!m_EmptyStream) return -1;
        }
        storage = m_EmptyStream.get();
    }
    return QelEISInputBayerBase::Open(storage, format);
}

int16_t QelEISInputBayerFilter::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                             _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                             QelEImageInfo* info) {
    const QelZObjContainer<QelEImageServer> holder = Source();
    QelEImageServer* src = holder.Get();
    if (!src || !info) return -1;
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
    if (st != 0) return st;
    if (requested != QelEImageTypeDefine::PF_DEFAULT && requested != src->GetPixelFormat()) return -1;
    const QelERawInfo* current = GetRawInfo(info);
    QelERawInfo raw = current ? *current : QelERawInfo();

    if (format) *format = src->GetPixelFormat();
    if (const QelEImageInfo* srcInfo = src->GetImageInfoPtr()) *info = *srcInfo;
    if (imageRect) *imageRect = src->GetImageRect();
    if (min) *min = src->GetPixelMinValue();
    if (max) {
        const _QELZPIXEL64& m = m_PixelMaxValue;
        *max = (m.b == 0 && m.g == 0 && m.r == 0 && m.a == 0) ? src->GetPixelMaxValue() : m;
    }

    raw.m_bValidVirticalTMC = true;
    raw.m_nVirticalTMC1 = 0;
    raw.m_nVirticalTMC2 = 0;
    raw.m_bValidBrightnessGain = true;
    raw.m_dBrightnessGain = 1.0;
    raw.m_bValidOBLevel = true;
    for (uint16_t& ob : raw.m_nOBLevel) ob = 0;
    SetIdentity(raw.m_CM[0]);

    double gainR = 1.0, gainB = 1.0;
    if (QelEISGenerateXYZ* generator = QelEISGenerateXYZ::Cast(src)) {
        // The chart then delivers CIE XYZ; the record carries the matrix to sRGB and the gains of
        // the sRGB white.
        _QELZMATRIX3 identity;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) identity.At(i, j) = i == j ? 1.0 : 0.0;
        generator->SetXYZ2TargetMatrix(&identity, nullptr);
        _QELZVECTOR2 primaries[3], wp{0, 0};
        QelZColorCIE::GetsRGB(primaries, &wp);
        double kelvin = 0, deviation = 0;
        QelZColorCIE::xy2Kelvin(&kelvin, wp, &deviation);
        gainR = wp.y / wp.x;
        gainB = wp.y / (1.0 - wp.x - wp.y);
        _QELZMATRIX3 m;
        if (QelZColorCIE::CalcColorMatrix(&m, vXYZ, wp, primaries, wp) != 0) return -1;
        // Stored in reverse element order: the same matrix for samples in blue, green, red order.
        QelERawInfoCM& cm = raw.m_CM[10];
        cm.m_bValid = true;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) cm.m_Matrix[r][c] = m.At(2 - r, 2 - c);
        SetWB(raw.m_WBCalib1, gainR, gainB, kelvin, deviation);
    } else {
        SetIdentity(raw.m_CM[10]);
        SetWB(raw.m_WBCalib1, 1.0, 1.0, 5200.0, 0.003);
        SetIdentity(raw.m_CMCalib2);
        SetWB(raw.m_WBCalib2, 0.5, 2.0, 3000.0, 0.0);
    }
    raw.m_WBCamera.m_bValid = true;
    raw.m_WBCamera.m_dGainR = gainR;
    raw.m_WBCamera.m_dGainB = gainB;
    raw.m_WBAsShotNeutral.m_bValid = true;
    raw.m_WBAsShotNeutral.m_dGainR = gainR;
    raw.m_WBAsShotNeutral.m_dGainB = gainB;
    st = SetRawInfo(info, raw);
    if (st != 0) return st;

    QelZTiffExif* model = QelE::CreateTiffExif();
    if (!model) model = new (std::nothrow) QelZTiffExif();
    if (!model) return -1;
    std::unique_ptr<QelZTiffExif> owned(model);
    model->SetCustomize(0);
    if (model->GetIFDCount() <= 0) model->InsertIFD(QelZTiffExifIFD(), 0);
    model->InsertOrReplaceModel("ISGenerator", 0);
    return info->SetTiffExif(model);
}

int16_t QelEISInputBayerFilter::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_ReadLock.Lock();
    QelZObjContainer<QelEImageServer> src = Source();
    if (!src.Get()) {
        m_ReadLock.Unlock();
        return -1;
    }
    // The source reads the rectangle the wrapper's own read keeps: the request clipped to the
    // image, so that both deliver rows of one width.
    _QELZRECT clipped = m_ImageRect;
    if (rect) {
        clipped = _QELZRECT{std::max(rect->left, m_ImageRect.left), std::max(rect->top, m_ImageRect.top),
                            std::min(rect->right, m_ImageRect.right), std::min(rect->bottom, m_ImageRect.bottom)};
        if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) clipped = _QELZRECT{0, 0, 0, 0};
    }
    int16_t st = src->OpenSequentialRead(&clipped, progress);
    if (st == 0) {
        st = QelEISInputBayerBase::OpenSequentialRead(rect, progress);
        // The wrapper's own open failed: the source's read is not left open.
        if (st != 0) src->CloseSequentialRead();
    }
    if (st != 0) {
        m_ReadLock.Unlock();
        return st;
    }
    m_ReadSrc = src;
    return 0;
}

int16_t QelEISInputBayerFilter::GetLineInternal(QelZStorage*, void* out, _PIXEL_FORMAT, const QelZRect&,
                                                const QelZRect&, const _QELZPIXEL64&, const _QELZPIXEL64&, int32_t) {
    QelEImageServer* src = m_ReadSrc.Get();
    return src ? src->GetLine(out) : -1;
}

int16_t QelEISInputBayerFilter::CloseSequentialRead() {
    QelEImageServer* src = m_ReadSrc.Get();
    if (!src) return -1;
    // Both reads are closed even when the source's close fails (its status is returned), so
    // that no read of the wrapper stays open with its input lock held.
    const int16_t srcStatus = src->CloseSequentialRead();
    const int16_t own = QelEISInputBayerBase::CloseSequentialRead();
    const int16_t st = srcStatus != 0 ? srcStatus : own;
    m_ReadSrc.Release();
    m_ReadLock.Unlock();
    return st;
}

QelZObjContainer<QelEImageServer> QelEISInputBayerFilter::CreateSubImageISInternal(QelZStorage*, const QelZTiffExif*,
                                                                                   _SUBIMAGE_KIND, int32_t) {
    return QelZObjContainer<QelEImageServer>();
}
