// QelEImageBasicFunctions: the static services every image node can call without
// qualification: the size table of the pixel formats, the scaling conversions between the 8-bit
// and 16-bit colour records, the creators that forward to the engine's hooks and the JPEG codec,
// and the class name of an object type.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageTypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZSize.h"

class QelYPathSpecA;
class QelZBSBitmap;
class QelZStorageFile;
class QelZTccb;
template <class T>
class QelZObjContainer;

class QelEImageBasicFunctions {
public:
    // The reusable table of the 48-to-32 conversion without limit: results for source values 0
    // to 4095 under a key of three source and three destination maxima. Empty (key all 0) until
    // its first table-path conversion; rebuilt whenever a conversion brings other maxima. The
    // lock is held from the key check to the end of the row.
    struct LUTObject48_32 {
        static constexpr int32_t kEntries = 4096;
        QelZSemaphore m_Lock;
        uint16_t m_SrcMax[3] = {0, 0, 0};
        uint16_t m_DstMax[3] = {0, 0, 0};
        uint8_t m_Table[kEntries][3] = {};
    };

    // Bytes per pixel of the codes in the size table; 0 for every other code.
    static int32_t PixelFormat2PixelBytes(QelEImageTypeDefine::_PIXEL_FORMAT format) noexcept;

    // Scaling conversions of count pixels from the source maximum to the destination maximum.
    // When the maxima agree in the compared components the values are copied (clipped to the
    // source maximum); otherwise each becomes min(v * D / S, D). A count of 0 or less writes
    // nothing and answers 0. A source maximum of 0 in a component that would be divided by is
    // refused with -1 and nothing is written.
    static int16_t ConvertPixelFormat(const _QELZPIXEL24* src, _QELZPIXEL48* dst, int32_t count,
                                      _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax) noexcept;
    static int16_t ConvertPixelFormat(const _QELZPIXEL24* src, _QELZPIXEL64* dst, int32_t count,
                                      _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax) noexcept;
    // Reciprocal division, and a fixed table for maxima 255 to 4087.
    static int16_t ConvertPixelFormat(const _QELZPIXEL32* src, _QELZPIXEL48* dst, int32_t count,
                                      _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax) noexcept;
    // As the 32-to-48 conversion with a plain division, the components written red, green, blue.
    static int16_t ConvertPixelFormat2RGB(const _QELZPIXEL32* src, _QELZPIXEL48* dst, int32_t count,
                                          _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax) noexcept;
    static int16_t ConvertPixelFormat(const _QELZPIXEL32* src, _QELZPIXEL64* dst, int32_t count,
                                      _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax) noexcept;
    // Reciprocal division, and an exact one for maxima 4087 to 255.
    static int16_t ConvertPixelFormat(const _QELZPIXEL48* src, _QELZPIXEL32* dst, int32_t count,
                                      _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax) noexcept;
    static int16_t ConvertPixelFormat(const _QELZPIXEL48* src, _QELZPIXEL48* dst, int32_t count,
                                      _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax) noexcept;
    static int16_t ConvertPixelFormat(const _QELZPIXEL48* src, _QELZPIXEL64* dst, int32_t count,
                                      _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax) noexcept;
    static int16_t ConvertPixelFormat(const _QELZPIXEL64* src, _QELZPIXEL32* dst, int32_t count,
                                      _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax) noexcept;
    static int16_t ConvertPixelFormat(const _QELZPIXEL64* src, _QELZPIXEL48* dst, int32_t count,
                                      _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax) noexcept;
    static int16_t ConvertPixelFormat(const _QELZPIXEL64* src, _QELZPIXEL64* dst, int32_t count,
                                      _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax) noexcept;
    // 48 to 32, rounded to the nearest value and not clipped: the low eight bits of the result.
    // Source maxima up to 4095 go through the lookup object (the process-wide one when lut is
    // null), larger ones through the reciprocal division. Values above the source maximum are
    // outside the callers' contract: the table path gives the destination maximum for them.
    static int16_t ConvertPixelFormatWithoutLimit(const _QELZPIXEL48* src, _QELZPIXEL32* dst, int32_t count,
                                                  _QELZPIXEL64 srcMax, _QELZPIXEL64 dstMax,
                                                  LUTObject48_32* lut = nullptr) noexcept;

    // The image as a small JPEG in out: first with qualities 61 to 90, then, when that fails,
    // with 1 to 60. Without a budget (maxBytes 0) quality is used. The codec's status.
    static int16_t MakeUpJpegData(QelZTccb* image, QelZBuffer<uint8_t>* out, QelZSize* size, int32_t maxBytes,
                                  int32_t quality);

    // An empty tiled image through the engine's hook (4-byte images get an opaque-less white
    // background), or null without a hook.
    static QelZTccb* CreateTccb(int32_t bytesPerPixel);
    // A render bitmap that shows the image and owns it; null without a hook.
    static QelZBSBitmap* CreateBSBitmap(QelZTccb* image);
    // A tiled image holding a whole image file; null without a hook.
    static QelZTccb* ReadImageFile(const void* path, uint8_t option);
    // A 4-byte tiled image holding the decoded JPEG file; null on any failure.
    static QelZTccb* ReadJpegFile(const void* path);
    // A new file stream on the file (not opened); with useAccessMethod the engine applies its
    // file-access method. Null on failure; the holder form adopts it and answers 0 or -1.
    static QelZStorageFile* CreateStorageFile(const void* path, uint8_t useAccessMethod);
    static QelZStorageFile* CreateStorageFile(const QelYPathSpecA& path, uint8_t useAccessMethod);
    static int16_t CreateStorageFile(QelZObjContainer<QelZStorageFile>* holder, const QelYPathSpecA& path,
                                     uint8_t useAccessMethod);

    // The class name of an object type; null for a number without an entry.
    static const char* GetClassNameString(QelEImageTypeDefine::_OBJECT_TYPE type) noexcept;
    // The number of entries of the class-name table and entry i (type and name).
    static int32_t GetClassNameCount() noexcept;
    static QelEImageTypeDefine::_OBJECT_TYPE GetClassNameEntry(int32_t i, const char** name) noexcept;

    // The background colour of 4-byte tiled images: blue, green and red 255, alpha 0.
    static const _QELZPIXEL32 BackColor;

    // The process-wide lookup object of the conversion without limit.
    static LUTObject48_32& GetProcessLUT48_32();
};
