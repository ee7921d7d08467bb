// QelEGlobalTccbCacheElement: one entry of the engine's global cache of tiled images
// (QelZCacheMan<QelEGlobalTccbCacheElement>). Inputs that decode a whole file share the decoded
// image through it: the node that registers an entry fills it under the entry's modify hold,
// and every taker duplicates the image it holds, so no two nodes write the same tiled image.
// The disk-backed form of the cache comes later; this entry holds its image in memory only.
#pragma once

#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/tccb/QelZTccb.h"

class QelEGlobalTccbCacheElement : public QelZObjContents {
public:
    QelEGlobalTccbCacheElement() noexcept = default;
    ~QelEGlobalTccbCacheElement() override;
    QelEGlobalTccbCacheElement(const QelEGlobalTccbCacheElement&) = delete;
    QelEGlobalTccbCacheElement& operator=(const QelEGlobalTccbCacheElement&) = delete;

    // The entry's image; empty while the entry has none. Written only under the entry's modify
    // hold; the image goes back to its section when the last holder lets go of it.
    QelZObjContainer<QelZTccb> m_Tccb;
};
