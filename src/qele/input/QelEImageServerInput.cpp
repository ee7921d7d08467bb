#include "qele/input/QelEImageServerInput.h"

#include <new>

#include "qely/QelYPathSpecA.h"

std::atomic<bool> QelEImageServerInput::m_bFileReadAnalize{false};

QelEImageServerInput::QelEImageServerInput()
    : m_bEditionMode(0), m_ActiveRect{0, 0, 0, 0}, m_pOpenPath(nullptr), m_pGlobalCache(nullptr) {}

QelEImageServerInput::~QelEImageServerInput() {
    delete m_pOpenPath;
    m_pOpenPath = nullptr;
}

int16_t QelEImageServerInput::SetImageInfo(const QelEImageInfo*) { return -1; }

bool QelEImageServerInput::IsNeedScanMax(double* factor) const {
    if (factor) *factor = 1.0;
    return false;
}

QelZObjContainer<QelEImageServer> QelEImageServerInput::CreateSubImageIS(_SUBIMAGE_KIND, int32_t) {
    return QelZObjContainer<QelEImageServer>();
}

int16_t QelEImageServerInput::OpenPath(const QelYPathSpecA& path, _PIXEL_FORMAT format) {
    QelYPathSpecA* copy = new (std::nothrow) QelYPathSpecA(path);
    if (!copy) return -1;
    delete m_pOpenPath;
    m_pOpenPath = copy;
    return OpenFile(&path.GetFileAccessObject(), format, 1);
}

QelZObjContainer<QelEImageServer> QelEImageServerInput::CreateSubImageIS(const void* file, _SUBIMAGE_KIND kind,
                                                                         int32_t pyramid) {
    QelZObjContainer<QelEImageServer> result;
    if (OpenFile(file, QelEImageTypeDefine::PF_DEFAULT, 1) != 0) return result;
    result = CreateSubImageIS(kind, pyramid);
    CloseFile();
    return result;
}

QelZObjContainer<QelEImageServer> QelEImageServerInput::CreateSubImageIS(const QelYPathSpecA& path,
                                                                         _SUBIMAGE_KIND kind, int32_t pyramid) {
    if (!path.IsValid()) return QelZObjContainer<QelEImageServer>();
    return CreateSubImageIS(static_cast<const void*>(&path.GetFileAccessObject()), kind, pyramid);
}

int16_t QelEImageServerInput::CreateSubImageISWithRotateFromFile(QelZObjContainer<QelEImageServer>* out,
                                                                 const void* file, _SUBIMAGE_KIND kind,
                                                                 int32_t pyramid, uint8_t useOwnOrientation,
                                                                 _ORIENTATION orientation) {
    return InsertRotateIS(out, CreateSubImageIS(file, kind, pyramid), useOwnOrientation, orientation);
}

int16_t QelEImageServerInput::CreateSubImageISWithRotateFromFile(QelZObjContainer<QelEImageServer>* out,
                                                                 const QelYPathSpecA& path, _SUBIMAGE_KIND kind,
                                                                 int32_t pyramid, uint8_t useOwnOrientation,
                                                                 _ORIENTATION orientation) {
    if (!path.IsValid()) return InsertRotateIS(out, QelZObjContainer<QelEImageServer>(), useOwnOrientation, orientation);
    return CreateSubImageISWithRotateFromFile(out, static_cast<const void*>(&path.GetFileAccessObject()), kind,
                                              pyramid, useOwnOrientation, orientation);
}

int16_t QelEImageServerInput::Open(QelZStorage*, _PIXEL_FORMAT) { return -1; }

int16_t QelEImageServerInput::Close() { return -1; }

int16_t QelEImageServerInput::GetLinearizationCurve(QelZCnvPolyLine*, _COLORSPACE*) const { return -1; }

int16_t QelEImageServerInput::SetLinearizationCurve(const QelZCnvPolyLine&) { return -1; }

int16_t QelEImageServerInput::CreateSubImageISWithRotate(QelZObjContainer<QelEImageServer>*, QelZStorage*,
                                                         _SUBIMAGE_KIND, int32_t, uint8_t, _ORIENTATION) {
    return -1;
}

int16_t QelEImageServerInput::SetIntermediateSubImageNo(int32_t n) { return n == 0 ? 0 : -1; }

int32_t QelEImageServerInput::GetIntermediateSubImageNo(_SUBIMAGE_KIND) const { return -1; }

int16_t QelEImageServerInput::GetExtractedSubImage(QelZBuffer<uint8_t>*, _SUBIMAGE_KIND) { return -1; }

_QELZRECT QelEImageServerInput::GetImageActiveRect() const {
    if (int64_t(m_ActiveRect.right) - m_ActiveRect.left >= 1 && int64_t(m_ActiveRect.bottom) - m_ActiveRect.top >= 1)
        return m_ActiveRect;
    return GetImageRect();
}

int16_t QelEImageServerInput::ModifyIndivisualParam(QelBRawReadParam*) { return 0; }

int16_t QelEImageServerInput::SetGlobalCache(GlobalCache* cache) {
    m_pGlobalCache = cache;
    return 0;
}

int16_t QelEImageServerInput::SetImageActiveRect(const _QELZRECT* rect) {
    m_ActiveRect = rect ? *rect : _QELZRECT{0, 0, 0, 0};
    return 0;
}

int16_t QelEImageServerInput::GetOpenPath(QelYPathSpecA* out) const {
    if (!out || !m_pOpenPath || !m_pOpenPath->IsValid()) return -1;
    *out = *m_pOpenPath;
    return 0;
}
