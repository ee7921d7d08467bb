// QelZColorConvert: the per-pixel conversion of four-channel pixels that turns 64-bit pixels
// (four 16-bit channels) into 32-bit pixels for display. Stages, each applied when its flag is
// set: a front stage on the three colour channels (one converter for all three, or one each),
// a 3 x 3 colour matrix (row vector times matrix), a back stage like the front one, and an
// alpha stage on channel 3. Every result is then limited to 0..255 and truncated to a byte.
// A new converter has no stage: a 64-bit value is only limited (65535 gives 255).
//
// The converter owns its gamma-scale converters; copies are deep and never share them. It has
// no lock: configuring must not overlap converting, while any number of threads may convert
// with an unchanging converter.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZPixel.h"

class QelZFileFormat;
class QelZGammaScaleConvert;

class QelZColorConvert {
public:
    QelZColorConvert() noexcept;
    // Deep copy. Exhausted memory leaves a stage of the copy without its converter switched off.
    QelZColorConvert(const QelZColorConvert& src);
    QelZColorConvert& operator=(const QelZColorConvert& src);
    ~QelZColorConvert();

    // A deep copy on the heap, owned by the caller (null when memory is exhausted).
    QelZColorConvert* Dup() const;

    // Switches the front stage on with one converter for the three colour channels mapping
    // [a, b] onto [c, d] through the exponent power. 0, or -10003 (no memory).
    int16_t SetFrontGammaScale(double power, double a, double b, double c, double d);
    // Switches the alpha stage on with a linear mapping of [a, b] onto [c, d]. 0, or -10003.
    int16_t SetScaleA(double a, double b, double c, double d);

    // The conversion in doubles (0..255 scale at the output), not limited.
    _QELZPIXEL256F ConvertTo256F(const _QELZPIXEL256F& p) const noexcept;
    // The conversion limited to 0..255 and truncated toward zero, channel by channel.
    _QELZPIXEL32 ConvertTo32(const _QELZPIXEL256F& p) const noexcept;
    _QELZPIXEL32 ConvertTo32(const _QELZPIXEL64& p) const noexcept {
        return ConvertTo32(_QELZPIXEL256F{double(p.b), double(p.g), double(p.r), double(p.a)});
    }
    // count pixels, one by one; 0.
    int16_t ConvertTo32(_QELZPIXEL32* out, const _QELZPIXEL64* in, int32_t count) const noexcept;
    // The reverse conversion is not provided: all zeros.
    _QELZPIXEL64 ConvertTo64(const _QELZPIXEL32&) const noexcept { return _QELZPIXEL64{0, 0, 0, 0}; }

    // Converters are not stored in the container file: -1.
    int16_t WriteTo(QelZFileFormat*) const noexcept { return -1; }
    int16_t ReadFrom(QelZFileFormat*) noexcept { return -1; }

    // Stages; a stage switched on needs its converters (the setters make them; code filling
    // the fields directly must make them too).
    bool m_bFront;
    bool m_bFrontCommon;
    QelZGammaScaleConvert* m_pFront[3];
    bool m_bBack;
    bool m_bBackCommon;
    QelZGammaScaleConvert* m_pBack[3];
    bool m_bAlpha;
    QelZGammaScaleConvert* m_pAlpha;
    bool m_bMatrix;
    _QELZMATRIX3 m_Matrix;

private:
    void FreeAll() noexcept;
    // Channels 0 to 2 through a stage's converters.
    static void ApplyStage(double* c, QelZGammaScaleConvert* const* conv, bool common) noexcept;
};
