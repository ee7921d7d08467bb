#include "qele/node/QelEImageServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "qele/node/QelEChainTrace.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/node/QelERegion.h"
#include "qely/QelYActiveSleep.h"
#include "qelz/colour/QelZColorConvert.h"
#include "qelz/cms/QelZcmsTransform.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/render/QelZBSBitmap.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/runtime/QelZProgressDivide.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbConvert64to32.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"
#include "qelz/tccb/QelZTccbSection.h"

const int32_t QelEImageServer::PyramidAblityArrary[2] = {1, 0};

namespace {

bool IsEmpty(const _QELZRECT& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace

QelEImageServer::QelEImageServer()
    : m_pTccbRead(nullptr),
      m_pInfo(QelE::CreateImageInfo()),
      m_CacheManKey(),
      m_pExif(QelE::CreateTiffExif()),
      m_pProgress(nullptr),
      m_NowPyramidResolutionFact(1),
      m_PyramidAutomatic(-1),
      m_MappingToOrgResolution(),
      m_bMappingToOrgResolution(0),
      m_bMonitoring(0) {}

uint8_t QelEImageServer::QelZObjContentsAutomaticFinalize() {
    DisposeTccb(m_pTccbRead);
    return QelZObjContents::QelZObjContentsAutomaticFinalize();
}

QelEImageServer::~QelEImageServer() {
    delete m_pExif;
    m_pExif = nullptr;
    delete m_pInfo;
    m_pInfo = nullptr;
    DisposeTccb(m_pTccbRead);
    m_MonitoringResult.Release();
    m_AccessRegion.Release();
    m_ActiveSleep2.Release();
    m_ProgressDivide.Release();
    m_ActiveSleep.Release();
}

void QelEImageServer::DisposeTccb(QelZTccb*& image) {
    QelZTccb* t = image;
    image = nullptr;
    // An image outside every section's list cannot go back to one; it is deleted instead.
    if (t && t->DisposeMySelf() != 0) delete t;
}

// ---- Out-of-area colour ----

int16_t QelEImageServer::FillOutOfAreaColor(void* pixel, _PIXEL_FORMAT format) {
    if (!pixel) return 0;
    switch (format) {
        case 17: std::memset(pixel, 0, 2); break;
        case 24: std::memset(pixel, 0, 3); break;
        case 32: std::memset(pixel, 0, 4); break;
        case 48: std::memset(pixel, 0, 6); break;
        case 64: std::memset(pixel, 0, 8); break;
        default: break;
    }
    return 0;
}

int16_t QelEImageServer::FillOutOfAreaColor(void* pixels, _PIXEL_FORMAT format, int32_t count) {
    const int32_t size = PixelFormat2PixelBytes(format);
    if (size <= 0) return -1;
    if (count <= 0 || !pixels) return 0;
    unsigned char* p = static_cast<unsigned char*>(pixels);
    for (int32_t i = 0; i < count; ++i, p += size) FillOutOfAreaColor(p, format);
    return 0;
}

// ---- Records ----

int16_t QelEImageServer::SetTiffExif(const QelZTiffExif* exif) {
    if (!exif) {
        QelZTiffExif* fresh = QelE::CreateTiffExif();
        if (!fresh) fresh = new (std::nothrow) QelZTiffExif();
        if (!fresh) return -1;
        delete m_pExif;
        m_pExif = fresh;
        return 0;
    }
    if (exif == m_pExif) return 0;
    QelZTiffExif* dup = exif->Dup();
    if (!dup) return -1;
    delete m_pExif;
    m_pExif = dup;
    return 0;
}

int16_t QelEImageServer::SetImageInfo(const QelEImageInfo* info) {
    if (!info) {
        if (m_pInfo) m_pInfo->Reset();
        return 0;
    }
    if (info == m_pInfo) return 0;
    QelEImageInfo* dup = info->Dup();
    if (!dup) return -1;
    delete m_pInfo;
    m_pInfo = dup;
    return 0;
}

// ---- Progress ----

void QelEImageServer::ActiveSleepStep(const QelZObjContainer<QelYActiveSleep>& holder) {
    QelYActiveSleep* s = holder.Get();
    if (!s) return;
    if (++s->m_nCallCount >= s->m_nCallsPerCheck) {
        s->m_nCallCount = 0;
        s->ActiveSleepInternal();
    }
}

int16_t QelEImageServer::ProgressStart(QelZProgress* progress, int32_t total) const {
    m_pProgress = progress;
    if (progress) progress->StartProgress(total);
    QelE::GetActiveSleepObject(&m_ActiveSleep);
    return 0;
}

int16_t QelEImageServer::Progress(int32_t count) const {
    if (m_pProgress) {
        m_pProgress->Progress(count, 0);
        if (m_pProgress->IsCancel()) return 1;
    }
    ActiveSleepStep(m_ActiveSleep);
    return 0;
}

int16_t QelEImageServer::ProgressEnd() const {
    if (m_pProgress) {
        m_pProgress->EndProgress();
        m_pProgress = nullptr;
    }
    m_ActiveSleep.Release();
    return 0;
}

int16_t QelEImageServer::ProgressStart2(QelZProgress* progress, int32_t total) const {
    if (progress) {
        QelZProgressDivide* divide = new (std::nothrow) QelZProgressDivide();
        if (!divide) {
            m_ProgressDivide.Release();
            return -1;
        }
        m_ProgressDivide = divide;
        const int32_t st = divide->StartProgress2(progress, total);
        if (st != 0) return int16_t(st);
    } else {
        m_ProgressDivide.Release();
    }
    QelE::GetActiveSleepObject(&m_ActiveSleep2);
    return 0;
}

int16_t QelEImageServer::Progress2(int32_t count) const {
    if (QelZProgressDivide* d = m_ProgressDivide.Get()) {
        d->Progress2(count, 0);
        if (d->IsCancel2()) return 1;
    }
    ActiveSleepStep(m_ActiveSleep2);
    return 0;
}

int16_t QelEImageServer::ProgressIdle2() const {
    if (QelZProgressDivide* d = m_ProgressDivide.Get()) {
        d->Idle2();
        if (d->IsCancel()) return 1;
    }
    ActiveSleepStep(m_ActiveSleep2);
    return 0;
}

int16_t QelEImageServer::ProgressEnd2() const {
    if (QelZProgressDivide* d = m_ProgressDivide.Get()) {
        d->EndProgress2();
        m_ProgressDivide.Release();
    }
    m_ActiveSleep2.Release();
    return 0;
}

int16_t QelEImageServer::GetProgressDivide(QelZObjContainer<QelZProgressDivide>* out) const {
    if (out) *out = m_ProgressDivide;
    return 0;
}

// ---- Description ----

const char* QelEImageServer::GetClassNameString() const {
    return QelEImageBasicFunctions::GetClassNameString(GetObjectType());
}

void QelEImageServer::DebugTraceISChain(QelZString* text) const {
    QelEChainTrace::TraceNode(GetObjectType(), this, text);
}

int16_t QelEImageServer::OpenSequentialRead(const _QELZRECT*, QelZProgress*) { return -1; }
int16_t QelEImageServer::GetLine(void*) { return -1; }
int16_t QelEImageServer::CloseSequentialRead() { return -1; }

_QELZRECT QelEImageServer::CalcDefaultRect(const _QELZRECT* rect, uint8_t clip) const {
    if (!rect) return GetImageValidRect();
    if (!clip) return *rect;
    const _QELZRECT image = GetImageRect();
    _QELZRECT r{std::max(rect->left, image.left), std::max(rect->top, image.top), std::min(rect->right, image.right),
                std::min(rect->bottom, image.bottom)};
    if (IsEmpty(r)) r = _QELZRECT{0, 0, 0, 0};
    return r;
}

// ---- Reading into a tiled image ----

int32_t QelEImageServer::TccbPixelBytes() const {
    switch (GetPixelBits()) {
        case 16: return 2;
        case 32: return 4;
        case 48: return 8;
        case 64: return 8;
        default: return GetPixelBytes();
    }
}

int16_t QelEImageServer::CreateTccbCache() {
    DisposeTccb(m_pTccbRead);
    const int32_t bytes = TccbPixelBytes();
    if (bytes <= 0) return -1;
    m_pTccbRead = QelEImageBasicFunctions::CreateTccb(bytes);
    return m_pTccbRead ? 0 : -1;
}

int16_t QelEImageServer::DisposeTccbCache() {
    DisposeTccb(m_pTccbRead);
    return 0;
}

int16_t QelEImageServer::OpenTccbRead(const _QELZRECT* rect, QelZProgress* progress, _QELZRECT* filled) {
    const _QELZRECT r = CalcDefaultRect(rect, 0);
    ProgressStart2(progress, r.bottom - r.top);
    QelZObjContainer<QelZProgressDivide> divide;
    GetProgressDivide(&divide);
    if (divide.Get()) divide->SetProgressFact2(0.05);

    int16_t st = OpenSequentialRead(&r, divide.Get());
    if (st == 0) {
        st = CreateTccbCache();
        if (st == 0) {
            QelZTccbPixelsIO io;
            st = io.BeginAccess(m_pTccbRead, QelZTccbPixelsIO::_ORIENTATION(1), 1, &r, 1);
            if (st == 0) {
                const int64_t width = int64_t(r.right) - r.left;
                const int32_t bytes = m_pTccbRead->GetPixelSize();
                const bool widen = GetPixelBits() == 48;
                std::vector<unsigned char> line;
                std::vector<_QELZPIXEL48> narrow;
                try {
                    line.resize(size_t(width) * size_t(bytes));
                    if (widen) narrow.resize(size_t(width));
                } catch (const std::bad_alloc&) {
                    st = -1;
                }
                const uint16_t alpha = widen ? GetPixelMaxValue().a : 0;
                int32_t y = r.top;
                for (; st == 0 && y < r.bottom; ++y) {
                    st = Progress2(y - r.top);
                    if (st != 0) break;
                    st = GetLine(widen ? static_cast<void*>(narrow.data()) : static_cast<void*>(line.data()));
                    if (st != 0) break;
                    if (widen) {
                        _QELZPIXEL64* out = reinterpret_cast<_QELZPIXEL64*>(line.data());
                        for (int64_t x = 0; x < width; ++x) out[x] = _QELZPIXEL64{narrow[x].b, narrow[x].g, narrow[x].r, alpha};
                    }
                    st = io.SetPixels(line.data());
                    if (st != 0) break;
                }
                if (filled) {
                    *filled = _QELZRECT{r.left, r.top, r.right, y};
                    // Only a cancel after at least one written row leaves a partial image.
                    if (st == 1 && y > r.top) st = 0;
                }
                io.EndAccess(nullptr);
            }
            if (st != 0) DisposeTccb(m_pTccbRead);
        }
        CloseSequentialRead();
    }
    ProgressEnd2();
    return st;
}

int16_t QelEImageServer::CloseTccbRead() {
    DisposeTccb(m_pTccbRead);
    return 0;
}

// ---- Access region ----

int16_t QelEImageServer::SetAccessRegion(const QelERegion* region) {
    if (!region || region->GetNum() <= 2) {
        m_AccessRegion.Release();
        return 0;
    }
    QelERegion* dup = region->Dup();
    if (!dup) {
        m_AccessRegion.Release();
        return -1;
    }
    m_AccessRegion = dup;
    return 0;
}

QelERegion QelEImageServer::GetAccessRegion() const {
    QelZObjContainer<QelERegion> held(m_AccessRegion);
    return held.Get() ? QelERegion(*held.Get()) : QelERegion();
}

bool QelEImageServer::HasValidAccessRegion() const {
    return QelZGlobalFlags::m_bSupportQelERegion.load(std::memory_order_relaxed) && !m_AccessRegion.IsEmpty();
}

int32_t QelEImageServer::CalcAccessRegionCrossPoint(int32_t y, int32_t* spans, int32_t capacity,
                                                    const _QELZRECT* bounds) const {
    const _QELZRECT b = bounds ? *bounds : GetImageRect();
    if (y < b.top || y >= b.bottom) return 0;
    QelZObjContainer<QelERegion> held(m_AccessRegion);
    const QelERegion* region = held.Get();
    if (!region) {
        if (capacity < 2 || !spans) return -1;
        spans[0] = b.left;
        spans[1] = b.right - 1;
        return 0;
    }
    double xs[32];
    const int32_t n = region->CalcCrossPoint(double(y), xs, 32);
    if (n < 0) return -1;
    int32_t written = 0;
    for (int32_t i = 0; i + 1 < n; i += 2) {
        int32_t a = QelZMath::CnvINT32S(std::floor(xs[i] + QelZMath::m_allowance));
        int32_t e = QelZMath::CeilINT32S(xs[i + 1]);
        if (e < b.left || a >= b.right) continue;
        a = std::max(a, b.left);
        e = std::min(e, b.right - 1);
        if (written + 2 > capacity || !spans) return -1;
        spans[written++] = a;
        spans[written++] = e;
    }
    return written;
}

// ---- Pyramid and mapping ----

const int32_t* QelEImageServer::GetPyramidAbility() const { return PyramidAblityArrary; }

int16_t QelEImageServer::SetPyramid(int32_t fact) {
    const int32_t* table = GetPyramidAbility();
    for (const int32_t* c = table; c && *c > 0; ++c)
        if (*c == fact) {
            m_NowPyramidResolutionFact = fact;
            return 0;
        }
    return -1;
}

int16_t QelEImageServer::SetPyramidAutomatic(int32_t minimum) {
    m_PyramidAutomatic = minimum;
    return 0;
}

int32_t QelEImageServer::CalcPyramidResolutionFact(int32_t size, int32_t minimum, const int32_t* divisor) const {
    const int32_t* table = GetPyramidAbility();
    int32_t result = 1;
    if (!table) return result;
    for (const int32_t* c = table; *c > 0; ++c) {
        if (divisor && *c != 2 && (*divisor <= 0 || *c % *divisor != 0)) continue;
        if (*c > result && size / *c >= minimum) result = *c;
    }
    return result;
}

int32_t QelEImageServer::CalcPyramidResolutionFact(int32_t minimum, const int32_t* divisor) const {
    const _QELZRECT v = GetImageValidRect();
    const int64_t w = int64_t(v.right) - v.left, h = int64_t(v.bottom) - v.top;
    const int64_t size = std::max<int64_t>(0, std::min<int64_t>(INT32_MAX, std::max(w, h)));
    return CalcPyramidResolutionFact(int32_t(size), minimum, divisor);
}

int32_t QelEImageServer::CalcPyramidAutomaticResolutionFact(int32_t size) const {
    const int32_t minimum = GetPyramidAutomatic();
    if (minimum < 0) return 1;
    return CalcPyramidResolutionFact(size, minimum, nullptr);
}

QelZMapping2 QelEImageServer::GetMappingToOrgResolution() const {
    if (m_bMappingToOrgResolution) return m_MappingToOrgResolution;
    QelZMapping2 m;
    const int32_t f = GetNowPyramidResolutionFact();
    if (f > 0) m.SetMapping(double(f), 0, 0);
    return m;
}

int16_t QelEImageServer::SetMappingToOrgResolution(const QelZMapping2& mapping) {
    m_MappingToOrgResolution = mapping;
    m_bMappingToOrgResolution = 1;
    return 0;
}

int16_t QelEImageServer::ConvertSrc2Dst(_QELZVECTOR2* out, const _QELZVECTOR2& in, uint8_t) const {
    if (out) *out = in;
    return 0;
}

int16_t QelEImageServer::ConvertDst2Src(_QELZVECTOR2* out, const _QELZVECTOR2& in, uint8_t) const {
    if (out) *out = in;
    return 0;
}

int16_t QelEImageServer::ImportCache(const QelEImageServer*, uint8_t) { return -1; }

// ---- Cache key ----

int16_t QelEImageServer::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const {
    if (m_CacheManKey.m_KeyA.m_nValue != 0 || m_CacheManKey.m_KeyB.m_nValue != 0) {
        if (!key) return -1;
        *key = m_CacheManKey;
        if (rectKey) *rectKey = QelZCacheManKey();
        if (rect) *rect = QelZRect(0, 0, 0, 0);
        return 0;
    }
    if (GetObjectType() != QelEImageTypeDefine::OT_TCCB) {
        QelZString chain;
        DebugTraceISChain(&chain);
        // "Derive QelEImageServer::GetCacheManKey() and implement it.", then the chain.
        QelZDebug::TraceR("%s%s",
                          "QelEImageServer::GetCacheManKey() \xE3\x82\x92\xE6\xB4\xBE\xE7\x94\x9F\xE3\x81\x97\xE3\x81\xA6"
                          "\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x87\xE3\x82\xA3\xE3\x83\xB3\xE3\x82\xB0\xE3\x81\x97\xE3\x81\xA6"
                          "\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84\xE3\x80\x82\n",
                          QelEChainTrace::ClassNameToUtf8(static_cast<const char*>(chain)).c_str());
    }
    return -1;
}

int16_t QelEImageServer::SetCacheManKey(const QelZCacheManKey* key) {
    if (key && (key->m_KeyA.m_nValue != 0 || key->m_KeyB.m_nValue != 0)) {
        m_CacheManKey.m_KeyA.m_nValue = key->m_KeyA.m_nValue;
        m_CacheManKey.m_KeyB.m_nValue = key->m_KeyB.m_nValue;
    } else {
        m_CacheManKey.m_KeyA.m_nValue = 0;
        m_CacheManKey.m_KeyB.m_nValue = 0;
    }
    return 0;
}

// ---- Render object ----

QelZBSBitmap* QelEImageServer::CreateBS(const _QELZRECT* rect, const QelZcmsTransform* transform, QelZProgress* progress) {
    if (OpenTccbRead(rect, progress, nullptr) != 0) return nullptr;
    QelZTccb* t = GetTccb();
    if (!t) {
        CloseTccbRead();
        return nullptr;
    }
    QelZTccb* dup = nullptr;
    {
        QelZStBlock<QelZBlockSemaphore> lock(&t->GetTccbLock());
        QelZTccbSection* section = t->GetSection();
        if (section) dup = rect ? section->DupTccb(QelZRect(*rect), t, 0, -1, 0, nullptr) : section->DupTccb(t, -1, 0, nullptr);
    }
    if (!dup) {
        CloseTccbRead();
        return nullptr;
    }
    if (transform) {
        const int16_t st = QelZGlobalFlags::m_bUse16BitICM.load(std::memory_order_relaxed)
                               ? transform->TranslateVia48(dup, nullptr, progress)
                               : transform->Translate(dup, nullptr, progress);
        if (st != 0) {
            DisposeTccb(dup);
            CloseTccbRead();
            return nullptr;
        }
    }
    const int32_t bytes = dup->GetPixelSize();
    const _QELZRECT dupRect = dup->GetValidRect();
    QelZBSBitmap* b = QelE::CreateBSBitmap(dup);
    if (!b) {
        DisposeTccb(dup);
        CloseTccbRead();
        return nullptr;
    }
    const _QELZPIXEL64 mn = GetPixelMinValue(), mx = GetPixelMaxValue();
    bool ok = false;
    if (bytes == 4) {
        ok = mn.b == 0 && mn.g == 0 && mn.r == 0 && mx.b == 255 && mx.g == 255 && mx.r == 255;
    } else if (bytes == 8 && mn.b == mn.g && mn.g == mn.r && mx.b == mx.g && mx.g == mx.r) {
        QelZColorConvert convert;
        QelZTccbConvert64to32 display;
        ok = convert.SetFrontGammaScale(1.0, mn.b, mx.b, 0, 255) == 0 && convert.SetScaleA(mn.a, mx.a, 0, 255) == 0 &&
             display.SetConvert(&convert) == 0 &&
             b->SetTccbConvert(&display, QelZBSBitmap::TCCB_ACCESS_CURRENT) == 0;
    }
    if (!ok) {
        delete b;
        CloseTccbRead();
        return nullptr;
    }
    QelZMapping2 m;
    if (dupRect.left > dupRect.right || dupRect.top > dupRect.bottom)
        m.SetMapping(1.0, 0, 0);
    else
        m.SetMapping(1.0, -dupRect.left, -dupRect.top);
    b->SetMapping(m, nullptr);
    CloseTccbRead();
    return b;
}

// ---- Monitoring ----

int16_t QelEImageServer::SetMonitoring(uint8_t on) {
    m_bMonitoring = on;
    return 0;
}

int16_t QelEImageServer::GetMonitoringResult(QelZObjContainer<QelZTccb>* out) const {
    if (m_MonitoringResult.IsEmpty()) return -1;
    if (out) *out = m_MonitoringResult;
    return 0;
}

int16_t QelEImageServer::DisposeMonitoringResult() {
    m_MonitoringResult.Release();
    return 0;
}
