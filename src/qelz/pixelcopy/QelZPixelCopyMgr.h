// The pixel-copy records that retouching data travels in. This header declares the manager's
// companion types: the shared byte buffer of packed blocks, the shared offset table and its
// holder, the item of an update list, and the fast-access table (QelZPixelCopyFastAccess.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qelz/pixelcopy/QelZPixelCopyElm.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZBufferRealloc.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"

class QelZPixelCopyMgr {
public:
    // The packed blocks of a table: a growable byte buffer that tables can share.
    class QelZPixelCopyFastAccessElm : public QelZBufferRealloc<uint8_t>, public QelZObjContents {
    public:
        QelZPixelCopyFastAccessElm() noexcept = default;
        ~QelZPixelCopyFastAccessElm() override;
    };

    // The offset table: one signed 32-bit byte offset per grid cell, -1 for no block.
    class QelZPixelCopyAccessTableElm : public QelZBuffer<int32_t>, public QelZObjContents {
    public:
        QelZPixelCopyAccessTableElm() noexcept = default;
        ~QelZPixelCopyAccessTableElm() override;
    };

    // Holder of an offset table.
    class QelZPixelCopyAccessTable : public QelZObjContainer<QelZPixelCopyAccessTableElm> {
    public:
        QelZPixelCopyAccessTable() noexcept = default;
        using QelZObjContainer<QelZPixelCopyAccessTableElm>::operator=;
        // A new table of count entries, all -1, held in place of the previous one; its entries,
        // or null (the holder keeps what it had) when they cannot be allocated.
        int32_t* New(int32_t count, uint8_t own);
    };

    // One block of an update list: the block holding pixel (x, y), with the elements it now has;
    // no entries means that the block is removed.
    class QelZPixelCopyInterface {
    public:
        struct Entry {
            int16_t x = 0;
            int16_t y = 0;
            // The sources; null or empty is not a valid entry.
            std::shared_ptr<const QelZPixelCopyElm::QelZPixelCopySource> sources;
        };
        QelZPixelCopyInterface() = default;

        int32_t x = 0;
        int32_t y = 0;
        // The block's entries (the whole array is the block's content).
        std::shared_ptr<const std::vector<Entry>> entries;
    };

    class QelZPixelCopyFastAccess;

    // Block grid of the packed data.
    static constexpr int32_t kBlockWidth = 48;
    static constexpr int32_t kBlockHeight = 85;
    static constexpr int32_t kBlockHeaderBytes = 16;
};
