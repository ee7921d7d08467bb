// QelEImageServerDIB: an image node serving a device-independent bitmap held in memory as the
// source of a chain: 24-bit (blue, green, red) or 32-bit (blue, green, red, fourth byte) rows,
// copied unchanged. The bitmap is either a private copy of a bitmap object or pixel memory that
// stays the caller's, described by a header the node makes. Rows are numbered from the top of
// the picture whatever the storage order (bottom-up, or top-down for a negative height). A read
// is clipped to the bitmap: nothing outside its rows and columns is read, and the parts of a
// requested row outside the bitmap are left to the caller.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServer.h"
#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelZDIB;
struct tagQEL_WBITMAPINFOHEADER;

class QelEImageServerDIB : public QelEImageServer {
public:
    // Status of a bitmap of a bit count other than 24 and 32.
    static constexpr int16_t kErrBitCount = -10002;

    QelEImageServerDIB();
    // Destroys an owned bitmap object and frees a header the node made.
    ~QelEImageServerDIB() override;

    // The node when its object type is 110; null otherwise.
    static QelEImageServerDIB* Cast(QelEImageServer* node) noexcept;
    static const QelEImageServerDIB* Cast(const QelEImageServer* node) noexcept;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_DIB; }
    // (0, 0, width, rows) of the served bitmap.
    _QELZRECT GetImageRect() const override { return m_ImageRect; }
    _PIXEL_FORMAT GetPixelFormat() const override { return m_PixelFormat; }
    int32_t GetPixelBits() const override { return GetPixelBytes() * 8; }
    int32_t GetPixelBytes() const override { return PixelFormat2PixelBytes(m_PixelFormat); }
    _QELZPIXEL64 GetPixelMinValue() const override { return m_PixelMinValue; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return m_PixelMaxValue; }
    _COLORADDRESS GetColorAddress() const override { return m_ColorAddress; }

    // -1 without a bitmap or when the bitmap's row reading cannot start; the progress is not used.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // -1 without a bitmap or past the bottom of the read.
    int16_t GetLine(void* buffer) override;
    int16_t CloseSequentialRead() override;

    virtual QelZDIB* GetDIB() { return m_pDIB; }
    // The bitmap's first row in memory; null without a bitmap.
    virtual void* GetPixelPointer();
    // Serves the caller's memory: height rows (bottom row first; top row first for a negative
    // height) of width pixels of bitCount bits, each row padded to four bytes. The memory stays
    // valid while the node may be read. kErrBitCount for a bit count other than 24 and 32 (no
    // bitmap then held); -1 for no memory, a width below 1 or a height of 0.
    virtual int16_t SetDIB(void* pixels, int32_t width, int32_t height, int32_t bitCount, const _QELZPIXEL64* minValue,
                           const _QELZPIXEL64* maxValue, const _COLORADDRESS* colorAddress);
    // Serves a private copy of bitmap. -1 when the copy cannot be made; kErrBitCount for a
    // bitmap of another bit count (the copy is held, format 0, range unchanged).
    virtual int16_t SetDIB(QelZDIB* bitmap, const _QELZPIXEL64* minValue, const _QELZPIXEL64* maxValue,
                           const _COLORADDRESS* colorAddress);
    // A bitmap node is not filled from another node: -1, nothing changed.
    virtual int16_t SetIS(QelEImageServer* source, const _QELZRECT* rect, uint8_t readPixels, QelZProgress* progress,
                          uint8_t addExifOrientation, QelZTiffExifTypeDefine::_ORIENTATION orientation,
                          uint8_t toOrigin);
    // The reported range and colour-filter address; missing values: minimum 0, maximum
    // (255, 255, 255, 0) for format 24, 255 everywhere for 32, else 0; address 0. 0.
    virtual int16_t SetParameter(const _QELZPIXEL64* minValue, const _QELZPIXEL64* maxValue,
                                 const _COLORADDRESS* colorAddress);

private:
    void ReleaseBitmap();

    uint8_t m_bOwnDIB;
    QelZDIB* m_pDIB;
    _PIXEL_FORMAT m_PixelFormat;
    _COLORADDRESS m_ColorAddress;
    _QELZPIXEL64 m_PixelMinValue;
    _QELZPIXEL64 m_PixelMaxValue;
    _QELZRECT m_ImageRect;
    tagQEL_WBITMAPINFOHEADER* m_pDIBHeader;
    _QELZRECT m_ReadRect;     // the rectangle requested
    _QELZRECT m_ClippedRect;  // its part inside the bitmap; all 0 when none
    int32_t m_LineAddress;    // the row the next GetLine delivers
    QelZBlockSemaphore m_ReadLock;
};
