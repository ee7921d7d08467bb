#include "qele/demosaic/QelEISDevelopDemosaicMV20.h"

#include "qelz/runtime/QelZBuffer.h"

QelEISDevelopDemosaicMV20::QelEISDevelopDemosaicMV20() : m_bPass(0) {}

QelEISDevelopDemosaicMV20::~QelEISDevelopDemosaicMV20() {
    // A read left open keeps its pass: end it so that the engine is not held for ever.
    if (m_bPass) EndDemosaic();
}

int16_t QelEISDevelopDemosaicMV20::SetDeveloper(QelZObjContainer<QelZMV2> developer) {
    m_Developer = developer;
    return 0;
}

int16_t QelEISDevelopDemosaicMV20::StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
    *marginX = 3;
    *marginY = 3;
    QelZMV2* engine = m_Developer.Get();
    if (!engine || !engine->GetDevelop()) return -1;
    const int16_t lst = engine->LockPass();
    if (lst != 0) return lst;
    const int16_t st = engine->GetDevelop()->Begin();
    if (st != 0) {
        engine->UnlockPass();
        return st;
    }
    m_bPass = 1;
    return 0;
}

int16_t QelEISDevelopDemosaicMV20::DemosaicLine(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t width,
                                                _COLORADDRESS colorAddress, _QELZPIXEL32*, int32_t, int32_t) {
    QelZMV2* engine = m_Developer.Get();
    if (!m_bPass || !engine || !engine->GetDevelop()) return -1;
    QelZBuffer<_QELZPIXEL64> line;
    if (width > 0 && !line.New(width)) return -1;
    const int16_t st = engine->GetDevelop()->DevelopLine(line.GetData(), src - 3, colorAddress, width, 1);
    if (st != 0) return st;
    const _QELZPIXEL64* p = line.GetData();
    for (int32_t x = 0; x < width; ++x) dst[x] = _QELZPIXEL48{p[x].b, p[x].g, p[x].r};
    return 0;
}

int16_t QelEISDevelopDemosaicMV20::EndDemosaic() {
    QelZMV2* engine = m_Developer.Get();
    if (!m_bPass || !engine) return 0;
    const int16_t st = engine->GetDevelop() ? engine->GetDevelop()->End() : 0;
    m_bPass = 0;
    engine->UnlockPass();
    return st;
}
