// Generator nodes: sources that compute their lines instead of reading a file, so that synthetic
// images (test charts) can stand where an input would.
//
// QelEISGenerate serves 48-bit pixels (blue, green, red words), keeps a maximum pixel value and
// runs the sequential read, asking its subclass for each line (StartGenerate, GenerateLine,
// EndGenerate). QelEISGenerateXYZ adds a matrix from CIE XYZ to the target's linear RGB and a
// white, so that colorimetric subclasses compute XYZ colours and write target pixels through
// XYZ2Pixel. Settings change only while no read is open; a read holds the node's recursive lock.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServer.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZVector.h"

class QelEISGenerate : public QelEImageServer {
public:
    QelEISGenerate();
    ~QelEISGenerate() override;

    _PIXEL_FORMAT GetPixelFormat() const override { return QelEImageTypeDefine::PF_BGR48; }
    int32_t GetPixelBits() const override { return 48; }
    int32_t GetPixelBytes() const override { return 6; }
    _QELZPIXEL64 GetPixelMinValue() const override { return _QELZPIXEL64{0, 0, 0, 0}; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return m_PixelMaxValue; }
    bool IsOverheadPartialGet() const override { return false; }

    // Takes the read lock; the read rectangle is rect (null: the image). An empty rectangle gives
    // -1, a failing StartGenerate its status (the lock released either way); else 0.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // GenerateLine for the current row (its failure is returned and the row stays); null skips
    // the row. 0.
    int16_t GetLine(void* line) override;
    // EndGenerate, then the lock released; EndGenerate's status.
    int16_t CloseSequentialRead() override;

    virtual int16_t StartGenerate() { return 0; }
    // count 48-bit pixels of image row y from image column x into line: 0 or a negative status.
    virtual int16_t GenerateLine(void* line, int32_t x, int32_t y, int32_t count) = 0;
    virtual int16_t EndGenerate() { return 0; }
    // The four 16-bit values (null: 4095 each). 0.
    virtual int16_t SetPixelMaxValue(const _QELZPIXEL64* max);

protected:
    _QELZPIXEL64 m_PixelMaxValue;
    _QELZRECT m_ReadRect;
    int32_t m_nCurrentLine;
    QelZBlockSemaphore m_ReadLock;
};

class QelEISGenerateXYZ : public QelEISGenerate {
public:
    // The sRGB matrix and white (SetXYZ2TargetMatrix with neither).
    QelEISGenerateXYZ();
    ~QelEISGenerateXYZ() override;

    // Both given: both copied, 0. Otherwise the missing ones from the sRGB primaries and white
    // point (the white's XYZ at Y = 1; the matrix from XYZ to linear sRGB, not normalised, kept
    // only when it could be computed): that computation's status.
    int16_t SetXYZ2TargetMatrix(const _QELZMATRIX3* matrix = nullptr, const _QELZVECTOR3* white = nullptr);
    const _QELZMATRIX3& GetXYZ2TargetMatrix() const { return m_XYZ2Target; }
    const _QELZVECTOR3& GetWhite() const { return m_White; }

    // The pixel of the colour: target component j = X m[0][j] + Y m[1][j] + Z m[2][j] (0 red,
    // 1 green, 2 blue) times its channel's maximum, rounded and clamped to 0 ... 65535.
    _QELZPIXEL48 XYZ2Pixel(const _QELZVECTOR3& xyz) const;

    // The node when it is a colorimetric generator (the colour-bar and colour-circle charts,
    // object types 6020, 6030 and 6040), else null.
    static QelEISGenerateXYZ* Cast(QelEImageServer* node);

protected:
    _QELZMATRIX3 m_XYZ2Target;
    _QELZVECTOR3 m_White;
};
