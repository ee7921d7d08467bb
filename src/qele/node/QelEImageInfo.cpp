#include "qele/node/QelEImageInfo.h"

#include <cmath>
#include <cstring>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/makernote/QelZTiffExifOlympus.h"
#include "qelz/tccb/QelE.h"

namespace {

char* CopyText(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    char* p = new char[n + 1];
    if (n) std::memcpy(p, text, n);
    p[n] = 0;
    return p;
}

}  // namespace

// --- Guarded texts ---------------------------------------------------------------------------

QelEGuardedText::QelEGuardedText() : m_pCurrent(CopyText(nullptr)) {}

QelEGuardedText::~QelEGuardedText() {
    m_Lock.Lock();
    if (m_pPrevious != m_pCurrent) delete[] m_pPrevious;
    delete[] m_pCurrent;
    m_Lock.Unlock();
}

const char* QelEGuardedText::Get() const {
    m_Lock.Lock();
    const char* p = m_pCurrent[0] ? m_pCurrent : nullptr;
    m_Lock.Unlock();
    return p;
}

void QelEGuardedText::SetLocked(const char* text) {
    char* fresh = CopyText(text);
    if (m_pPrevious != m_pCurrent) delete[] m_pPrevious;
    m_pPrevious = m_pCurrent;
    m_pCurrent = fresh;
}

int16_t QelEGuardedText::Set(const char* text) {
    m_Lock.Lock();
    SetLocked(text);
    m_Lock.Unlock();
    return 0;
}

void QelEGuardedText::CopyFrom(const QelEGuardedText& other) {
    if (&other == this) return;  // a text assigned to itself keeps its value
    for (int32_t tries = 0;; ++tries) {
        m_Lock.Lock();
        if (other.m_Lock.LockNoWait()) break;
        m_Lock.Unlock();
        if (tries < 1025)
            QelZSemaphore::WaitFast();
        else
            QelZSemaphore::Wait(1);
    }
    SetLocked(other.m_pCurrent);
    other.m_Lock.Unlock();
    m_Lock.Unlock();
}

void QelEGuardedText::InitFrom(const QelEGuardedText& other) {
    other.m_Lock.Lock();
    char* fresh = CopyText(other.m_pCurrent);
    other.m_Lock.Unlock();
    delete[] m_pCurrent;
    m_pCurrent = fresh;
}

// --- The record ----------------------------------------------------------------------------

QelEImageInfo::QelEImageInfo() {
    m_JpegQuality.kind = QELBHJQUALITY::kKindQuality;
    m_JpegQuality.quality = 95;
    m_Profile.SetEnvironment(2.2, 255, nullptr, 100, 1, 1, 1);
    m_SoftwareName.Set(QelE::GetSoftwareName());
}

QelEImageInfo::QelEImageInfo(const QelEImageInfo& o)
    : QelEImageTypeDefine(),
      QelZObjContents(),
      m_Profile(o.m_Profile),
      m_Distortion(o.m_Distortion),
      m_DistortionWork(o.m_DistortionWork),
      m_ShadingB(o.m_ShadingB),
      m_ShadingG(o.m_ShadingG),
      m_ShadingR(o.m_ShadingR),
      m_SensorSize(o.m_SensorSize),
      m_FocalLength(o.m_FocalLength),
      m_FocalLength35(o.m_FocalLength35),
      m_ICCProfile(o.m_ICCProfile) {
    o.m_RawInfoLock.Lock();
    m_RawInfo = o.m_RawInfo;
    o.m_RawInfoLock.Unlock();
    m_SoftwareName.InitFrom(o.m_SoftwareName);
    m_DateTimeOriginal.InitFrom(o.m_DateTimeOriginal);
    m_OrientationForWrite = o.m_OrientationForWrite;
    m_pTiffExif = o.m_pTiffExif ? o.m_pTiffExif->Dup() : nullptr;
    CopyValues(o);
}

void QelEImageInfo::CopyValues(const QelEImageInfo& o) {
    m_PixelFormatII = o.m_PixelFormatII;
    m_JpegQuality = o.m_JpegQuality;
    m_DevelopWB[0] = o.m_DevelopWB[0];
    m_DevelopWB[1] = o.m_DevelopWB[1];
    m_Orientation = o.m_Orientation;
    m_DevelopGain = o.m_DevelopGain;
    m_ThumbnailOrientation = o.m_ThumbnailOrientation;
    m_RawOrientation = o.m_RawOrientation;
    m_ColorSpace = o.m_ColorSpace;
    m_OutputDpi = o.m_OutputDpi;
    m_FilteredRotate = o.m_FilteredRotate;
    m_bFilteredShading = o.m_bFilteredShading;
    m_bFilteredDistortion = o.m_bFilteredDistortion;
    m_bFilteredNoiseCut = o.m_bFilteredNoiseCut;
}

QelEImageInfo& QelEImageInfo::operator=(const QelEImageInfo& o) {
    if (&o != this) {
        delete m_pTiffExif;
        m_pTiffExif = o.m_pTiffExif ? o.m_pTiffExif->Dup() : nullptr;
        m_Profile = o.m_Profile;
        m_Distortion = o.m_Distortion;
        m_DistortionWork = o.m_DistortionWork;
        m_ShadingB = o.m_ShadingB;
        m_ShadingG = o.m_ShadingG;
        m_ShadingR = o.m_ShadingR;
        m_SensorSize = o.m_SensorSize;
        m_FocalLength = o.m_FocalLength;
        m_FocalLength35 = o.m_FocalLength35;
        m_ICCProfile = o.m_ICCProfile;
        std::shared_ptr<const void> shared;
        o.m_RawInfoLock.Lock();
        shared = o.m_RawInfo;
        o.m_RawInfoLock.Unlock();
        SetRawInfo(std::move(shared));
        m_SoftwareName.CopyFrom(o.m_SoftwareName);
        m_DateTimeOriginal.CopyFrom(o.m_DateTimeOriginal);
        m_OrientationForWrite = o.m_OrientationForWrite;
        CopyValues(o);
    }
    return *this;
}

QelEImageInfo::~QelEImageInfo() {
    delete m_pTiffExif;
    m_RawInfoLock.Lock();
    m_RawInfo.reset();
    m_RawInfoLock.Unlock();
}

QelEImageInfo* QelEImageInfo::Dup() const { return new QelEImageInfo(*this); }

int16_t QelEImageInfo::SetTiffExif(const QelZTiffExif* exif) {
    if (exif == m_pTiffExif) return 0;  // handing the record its own model keeps it
    QelZTiffExif* fresh = exif ? exif->Dup() : nullptr;
    delete m_pTiffExif;
    m_pTiffExif = fresh;
    return 0;
}

int16_t QelEImageInfo::SetJpegQualityValue(int32_t value) {
    if (value < 0 || value > 100) return -1;
    m_JpegQuality.kind = QELBHJQUALITY::kKindQuality;
    m_JpegQuality.quality = value;
    return 0;
}

int16_t QelEImageInfo::GetDevelopWB(double* first, double* second) const {
    if (first) *first = m_DevelopWB[0];
    if (second) *second = m_DevelopWB[1];
    return 0;
}

int16_t QelEImageInfo::SetDevelopWB(const double& first, const double& second) {
    m_DevelopWB[0] = first;
    m_DevelopWB[1] = second;
    return 0;
}

int16_t QelEImageInfo::SetProfile(const QelZColorProfile* profile) {
    if (profile == &m_Profile) return 0;
    if (profile) {
        m_Profile = *profile;
        m_Profile.DisposeCache();
    } else {
        m_Profile.Init();
    }
    return 0;
}

const QelZCnvPolyLine* QelEImageInfo::GetDistortion(double factor) const {
    if (factor < 0) return &m_Distortion;
    const double k = (factor - 0.5) * 0.4;
    _QELZVECTOR2 points[10];
    for (int i = 1; i <= 10; ++i) {
        const double t = i / 10.0;
        points[i - 1] = _QELZVECTOR2{t, t * t * t * k / t};
    }
    if (m_DistortionWork.SetPoint(points, 10, 1) != 0) m_DistortionWork.SetPoint(nullptr, 0, 0);
    return &m_DistortionWork;
}

namespace {
int16_t TakePoints(QelZCnvPolyLine& dst, const QelZCnvPolyLine* src) {
    if (src == &dst) return 0;
    if (!src || src->GetPointNum() == 0) return dst.SetPoint(nullptr, 0, 0);
    return dst.SetPoint(src->GetPoints(), src->GetPointNum(), 0);
}
}  // namespace

int16_t QelEImageInfo::SetDistortion(const QelZCnvPolyLine* curve) {
    TakePoints(m_Distortion, curve);
    return 0;
}

int16_t QelEImageInfo::SetShading(const QelZCnvPolyLine* b, const QelZCnvPolyLine* g, const QelZCnvPolyLine* r) {
    TakePoints(m_ShadingB, b);
    TakePoints(m_ShadingG, g);
    TakePoints(m_ShadingR, r);
    return 0;
}

int16_t QelEImageInfo::SetShadingCos4(double sensorSize, double focalLength, double focalLength35) {
    m_SensorSize = sensorSize;
    m_FocalLength = focalLength;
    m_FocalLength35 = focalLength35;
    return 0;
}

const QelZBuffer<uint8_t>* QelEImageInfo::GetICCProfile() const {
    return m_ICCProfile.GetCount() > 0 && m_ICCProfile.GetData() ? &m_ICCProfile : nullptr;
}

int16_t QelEImageInfo::SetICCProfile(const QelZBuffer<uint8_t>* icc) {
    if (icc == &m_ICCProfile) return 0;
    if (!icc || icc->GetCount() <= 0)
        m_ICCProfile = QelZBuffer<uint8_t>();
    else
        m_ICCProfile = *icc;
    return 0;
}

int16_t QelEImageInfo::Reset() {
    SetTiffExif(nullptr);
    SetPixelFormatII(-2);
    SetJpegQualityValue(95);
    SetSoftwareName(QelE::GetSoftwareName());
    return 0;
}

int16_t QelEImageInfo::ReadAdditionalInfo(const void*) { return 0; }

int16_t QelEImageInfo::MakeUpImageInfo() {
    const QelZTiffExif* exif = GetConstTiffExif();
    if (!exif) return 0;
    const _ORIENTATION o = exif->GetOrientation(0);
    if (QelZTiffExif::IsValidOrientation(o)) {
        SetOrientation(o);
        SetThumbnailOrientation(o);
    }
    SetProfile(exif->GetProfile());
    SetICCProfile(exif->GetICCProfile());
    if (GetColorSpace() == -1) {
        const int32_t j = exif->JudgeColorSpace();
        SetColorSpace(j == 1 ? 0 : j == 2 ? 1 : -1);
    }
    // The Olympus maker-note model (type 20) carries the lens distortion.
    if (exif->GetObjectType() == 20) {
        QelZCnvPolyLine curve;
        if (static_cast<const QelZTiffExifOlympus*>(exif)->GetDistortion(&curve) == 0) SetDistortion(&curve);
    }
    return 0;
}

int16_t QelEImageInfo::ModifyTiffExifForWrite(QelZTiffExif* exif) const {
    if (!exif) return -1;
    if (exif->GetIFDCount() == 0) exif->InsertIFD(QelZTiffExifIFD(), exif->GetIFDCount());
    const char* software = GetSoftwareName();
    if (software)
        exif->InsertOrReplaceSoftware(software, 0);
    else
        exif->SearchAndDeleteTag(0, 305);
    exif->InsertOrReplaceDateTime(GetDateTimeOriginal(), 0);
    exif->InsertOrReplaceOrientation(GetOrientationForWrite(), 0);
    exif->SetICCProfile(GetICCProfile());
    return 0;
}

int16_t QelEImageInfo::CreateTiffExifForWrite(QelZObjContainer<QelZTiffExif>* out) const {
    const QelZTiffExif* exif = GetConstTiffExif();
    if (!exif) return -1;
    QelZObjContainer<QelZTiffExif> local(exif->Dup());
    if (!local.Get()) return -1;
    const int16_t s = ModifyTiffExifForWrite(local.Get());
    if (s != 0) return s;
    if (out) *out = local;
    return 0;
}

const void* QelEImageInfo::GetRawInfo() const {
    m_RawInfoLock.Lock();
    const void* p = m_RawInfo.get();
    m_RawInfoLock.Unlock();
    return p;
}

int16_t QelEImageInfo::SetRawInfo(std::shared_ptr<const void> info) {
    std::shared_ptr<const void> old;
    m_RawInfoLock.Lock();
    old.swap(m_RawInfo);
    m_RawInfo = std::move(info);
    m_RawInfoLock.Unlock();
    return 0;  // the record held before is released outside the lock
}
