#include "qele/filter/QelEISDevelopLPFH.h"

#include <algorithm>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZCacheManKey.h"

const int32_t QelEISDevelopLPFH::s_Filter[9] = {1635, 2306, 567, -258, -154, 0, 0, 0, 0};

namespace {

inline uint16_t Clip(int32_t v) { return uint16_t(std::clamp<int32_t>(v, 0, 65535)); }

// Under LEFT_RIGHT both threads may compute the pixel where they meet, with the same value: the
// stores are atomic so that this is no data race.
inline void Store(uint16_t* p, uint16_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }

}  // namespace

QelEISDevelopLPFH::QelEISDevelopLPFH() = default;
QelEISDevelopLPFH::~QelEISDevelopLPFH() = default;

int32_t QelEISDevelopLPFH::Phase(int32_t address, int32_t x, int32_t y) noexcept {
    const int32_t p = ((y & 1) << 1) | (x & 1);
    if (address >= 0 && address <= 3) return address ^ p;
    if (address >= 4 && address <= 7) return ((address - 4) ^ p) + 4;
    if (address >= 8 && address <= 11) return ((address - 8) ^ p) + 8;
    return -1;
}

uint8_t QelEISDevelopLPFH::PreviewByte(int64_t value, uint16_t maximum) noexcept {
    const int64_t v = value * 255 / (maximum ? maximum : 65535);
    return uint8_t(v < 0 ? 0 : v >= 256 ? 255 : v);
}

int16_t QelEISDevelopLPFH::SetSrc(QelEImageServer* src) {
    if (src && src->GetPixelFormat() != QelEImageTypeDefine::PF_BAYER) return -1;
    return QelEISFilterNxNPML::SetSrc(src);
}

int16_t QelEISDevelopLPFH::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const {
    const int16_t st = GetCacheManKeyFromSrc(key, rectKey, rect);
    if (st != 0 || !key) return st;
    QelZCacheManKey local;
    local.Append32(uint32_t(kObjectType));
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

int16_t QelEISDevelopLPFH::StartFiltering(int32_t* marginX, int32_t* marginY, int32_t) {
    *marginX = 4;
    *marginY = 0;
    return 0;
}

int16_t QelEISDevelopLPFH::FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32* side,
                                         int32_t index, int32_t count, const _LINEINFO& info) {
    if (QelEISFilterNxNPML::GetPixelFormat() != QelEImageTypeDefine::PF_BAYER) return -1;
    if (!dst) return 0;
    const int32_t address = GetColorAddress();
    const auto* y = static_cast<const uint16_t*>(src[0]);
    auto* out = static_cast<_QELEPIXEL_LOWPASSH*>(dst);
    const int32_t f0 = 2 * s_Filter[0], f1 = s_Filter[1], f2 = s_Filter[2], f3 = s_Filter[3], f4 = s_Filter[4];
    auto pixel = [&](int32_t i) {
        const int32_t Y = y[i];
        const int32_t same = f0 * Y + f2 * (int32_t(y[i - 2]) + y[i + 2]) + f4 * (int32_t(y[i - 4]) + y[i + 4]);
        _QELEPIXEL_LOWPASSH& o = out[i];
        Store(&o.v, uint16_t(Y));
        if (IsClassA(address, info.nX + i, info.nY)) {
            Store(&o.own, Clip(same / 4096));
            Store(&o.every, Clip((f1 * (int32_t(y[i - 1]) + y[i + 1]) + f3 * (int32_t(y[i - 3]) + y[i + 3])) / 4096));
        } else {
            // Nothing reads the own-colour value of these sites; it is set to the same value so
            // that the output never holds stale bytes.
            const uint16_t v = Clip(same / 4096);
            Store(&o.own, v);
            Store(&o.every, v);
        }
    };
    if (count <= 1) {
        for (int32_t i = 0; i < width; ++i) pixel(i);
    } else {
        ForEachPixel(index, pixel);
    }
    // The preview needs the whole line: only a line computed by one thread has it here.
    if (side && index == 0 && count <= 1) {
        const _QELZPIXEL64 m = GetPixelMaxValue();
        for (int32_t i = 0; i < width; ++i)
            side[i] = _QELZPIXEL32{PreviewByte(out[i].v, m.b), PreviewByte(out[i].every, m.g), 0, 255};
    }
    return 0;
}
