// QelEISFilterNop: a neighbourhood filter that passes its source through unchanged. It gives a
// chain the neighbourhood machinery (line window, filter threads) and its source's cache key
// without changing a pixel; any pixel format passes.
#pragma once

#include <cstdint>

#include "qele/node/QelEISFilterNxNBase.h"

class QelEISFilterNop : public QelEISFilterNxNBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 3615;

    QelEISFilterNop();
    ~QelEISFilterNop() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // The source's keys and rectangle, unchanged.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;
    // No margin columns, one line above and below. 0.
    int16_t StartFiltering(int32_t* marginX, int32_t* marginY, int32_t width) override;
    // Copies this thread's share of the current source line into dst (nothing for a null dst). 0.
    int16_t FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32* side, int32_t index,
                          int32_t count, const _LINEINFO& info) override;
    int16_t EndFiltering() override { return 0; }
};
