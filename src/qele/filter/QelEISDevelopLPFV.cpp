#include "qele/filter/QelEISDevelopLPFV.h"

#include <algorithm>

#include "qele/filter/QelEISDevelopLPFH.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZCacheManKey.h"

namespace {

inline uint16_t Clip(int32_t v) { return uint16_t(std::clamp<int32_t>(v, 0, 65535)); }
inline void Store(uint16_t* p, uint16_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }

}  // namespace

QelEISDevelopLPFV::QelEISDevelopLPFV() : m_Strength(256) {}
QelEISDevelopLPFV::~QelEISDevelopLPFV() = default;

int16_t QelEISDevelopLPFV::Set(int32_t strength) {
    m_Strength = std::clamp<int32_t>(strength, 0, 256);
    return 0;
}

int16_t QelEISDevelopLPFV::SetSrc(QelEImageServer* src) {
    if (src && src->GetPixelFormat() != QelEImageTypeDefine::PF_LOWPASSH) return -1;
    return QelEISFilterNxNPML::SetSrc(src);
}

int16_t QelEISDevelopLPFV::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const {
    const int16_t st = GetCacheManKeyFromSrc(key, rectKey, rect);
    if (st != 0 || !key) return st;
    QelZCacheManKey local;
    local.Append32(uint32_t(kObjectType));
    local.Append32(uint32_t(m_Strength));
    *key += local;
    if (rectKey && (rectKey->m_KeyA.m_nValue || rectKey->m_KeyB.m_nValue) && rect && !rect->IsEmpty()) {
        *rectKey += local;
        *rect = QelZRect(std::max<int64_t>(int64_t(rect->left) - 4, INT32_MIN),
                         std::max<int64_t>(int64_t(rect->top) - 4, INT32_MIN),
                         std::min<int64_t>(int64_t(rect->right) + 4, INT32_MAX),
                         std::min<int64_t>(int64_t(rect->bottom) + 4, INT32_MAX));
    }
    return st;
}

int16_t QelEISDevelopLPFV::StartFiltering(int32_t* marginX, int32_t* marginY, int32_t) {
    *marginX = 0;
    *marginY = 4;
    return 0;
}

int16_t QelEISDevelopLPFV::FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32* side,
                                         int32_t index, int32_t count, const _LINEINFO& info) {
    if (QelEISFilterNxNPML::GetPixelFormat() != QelEImageTypeDefine::PF_LOWPASSH) return -1;
    if (!dst) return 0;
    const int32_t address = GetColorAddress();
    const int32_t s = m_Strength;
    const _QELEPIXEL_LOWPASSH* l[9];
    for (int32_t k = -4; k <= 4; ++k) l[k + 4] = static_cast<const _QELEPIXEL_LOWPASSH*>(src[k]);
    const int32_t* f = QelEISDevelopLPFH::s_Filter;
    const int32_t f0 = 2 * f[0];
    auto* out = static_cast<uint16_t*>(dst);
    auto pixel = [&](int32_t i) {
        const int32_t u = l[4][i].v;
        int32_t v;
        if (QelEISDevelopLPFH::IsClassA(address, info.nX + i, info.nY)) {
            v = (f0 * l[4][i].own + f[2] * (int32_t(l[2][i].own) + l[6][i].own) +
                 f[4] * (int32_t(l[0][i].own) + l[8][i].own)) /
                4096;
        } else {
            v = (f0 * l[4][i].every + f[1] * (int32_t(l[3][i].every) + l[5][i].every) +
                 f[2] * (int32_t(l[2][i].every) + l[6][i].every) + f[3] * (int32_t(l[1][i].every) + l[7][i].every) +
                 f[4] * (int32_t(l[0][i].every) + l[8][i].every)) /
                8192;
        }
        Store(&out[i], Clip((u * (256 - s) + v * s) / 256));
    };
    if (count <= 1) {
        for (int32_t i = 0; i < width; ++i) pixel(i);
    } else {
        ForEachPixel(index, pixel);
    }
    if (side && index == 0 && count <= 1) {
        const _QELZPIXEL64 m = GetPixelMaxValue();
        for (int32_t i = 0; i < width; ++i) {
            const uint8_t b = QelEISDevelopLPFH::PreviewByte(out[i], m.b);
            side[i] = _QELZPIXEL32{b, b, b, 255};
        }
    }
    return 0;
}
