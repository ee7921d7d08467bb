// QelEGlobalTccbCacheElement: one entry of the engine's global caches of tiled images
// (QelZCacheMan<QelEGlobalTccbCacheElement> and its disk-backed form): the pixels of one node's
// output, the rectangles of them that are valid and the maximum pixel value recorded with them.
// Whoever holds the entry for modification changes the members directly; every taker duplicates
// the image it holds, so no two nodes write the same tiled image.
//
// The cache file of an entry is a container file (QelZFileFormat): the 76-byte header, an
// information chunk (kind 310: N, bytes per pixel B, the maximum's four values), N pixel chunks
// (kind 311: the rectangle, a reserved word, the lines of W x B bytes as they lie in the image)
// and an integrity chunk (kind 312: the key's two words, the build identity, the file length and
// the CRC-32 of every byte before the CRC). Numbers are in the writer's byte order; a file of the
// other order, of another build, of another key, of another length or with a wrong CRC is read
// as a miss, so no stale or damaged file is ever served.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRectList.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/tccb/QelZTccb.h"

class QelYPathSpecA;
class QelZCacheManKey;

class QelEGlobalTccbCacheElement : public QelZObjContents {
public:
    // Chunk kinds of the cache file.
    static constexpr uint32_t kChunkInfo = 310;
    static constexpr uint32_t kChunkPixels = 311;
    static constexpr uint32_t kChunkIntegrity = 312;
    // Bytes of the build identity text in the integrity chunk (zero-padded).
    static constexpr uint32_t kBuildIdentityBytes = 64;
    // The integrity chunk with its header.
    static constexpr uint32_t kIntegrityChunkBytes = 20 + 8 + kBuildIdentityBytes + 8;

    QelEGlobalTccbCacheElement() noexcept = default;
    ~QelEGlobalTccbCacheElement() override;
    QelEGlobalTccbCacheElement(const QelEGlobalTccbCacheElement&) = delete;
    QelEGlobalTccbCacheElement& operator=(const QelEGlobalTccbCacheElement&) = delete;

    // Writes the element's cache file at path: to a new file beside it, renamed over it at the
    // end, so no partial file is ever left under the name. The key's words go into the integrity
    // chunk (zeros without a key). 0; -1 for no element or no image (nothing is touched); or a
    // file status.
    static int16_t Write(const QelYPathSpecA& path, const QelEGlobalTccbCacheElement* element,
                         const QelZCacheManKey* key = nullptr);
    // With a holder: reads the file into a new element handed to the holder; 0, or -1 (a miss:
    // a missing, short, damaged, foreign or stale file; the holder is untouched). With a key,
    // the file must carry that key. With a null holder: 0 when the file exists, else -1.
    static int16_t Read(const QelYPathSpecA& path, QelZObjContainer<QelEGlobalTccbCacheElement>* holder,
                        const QelZCacheManKey* key = nullptr);
    // The same on a file path text.
    static int16_t WriteFile(const char* path, const QelEGlobalTccbCacheElement* element, const QelZCacheManKey* key);
    static int16_t ReadFile(const char* path, QelZObjContainer<QelEGlobalTccbCacheElement>* holder,
                            const QelZCacheManKey* key);
    // The identity of this build written into every file: the program version and the source
    // revision recorded when the build was configured.
    static const char* GetBuildIdentity() noexcept;

    // The rectangles of the image that hold valid pixels.
    QelZRectList m_ValidRectList;
    // The entry's image; empty while the entry has none. The image goes back to its section when
    // the last holder lets go of it.
    QelZObjContainer<QelZTccb> m_Tccb;
    // The maximum pixel value recorded with the pixels.
    _QELZPIXEL64 m_PixelMaxValue{0, 0, 0, 65535};
};
