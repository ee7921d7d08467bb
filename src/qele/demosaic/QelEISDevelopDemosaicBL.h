// QelEISDevelopDemosaicBL: bilinear Bayer demosaic from the 3 x 3 neighbourhood (truncating
// means of the two, four or four diagonal neighbours of each missing colour). With saturation
// detection on, a pixel whose interpolation uses any sample at or above its colour's threshold
// (the source maximum times the ratio) becomes the replacement colour. Pixels of a four-colour
// code, or of no code, are black (four-colour data is converted to Bayer before a demosaic).
#pragma once

#include "qele/demosaic/QelEISDevelopDemosaicBase.h"

class QelEISDevelopDemosaicBL : public QelEISDevelopDemosaicBayer48 {
public:
    static constexpr _OBJECT_TYPE kObjectType = 4230;
    QelEISDevelopDemosaicBL();
    ~QelEISDevelopDemosaicBL() override = default;
    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // Margins 1 and 1; with detection on, the thresholds from the node's pixel maximum. 0.
    int16_t StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
    // Fills the whole line whatever the thread index. 0.
    int16_t DemosaicLine(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t width, _COLORADDRESS colorAddress,
                         _QELZPIXEL32* monitor, int32_t threadIndex, int32_t threadCount) override;
    int16_t EndDemosaic() override { return 0; }

    // A colour switches detection on with that replacement colour and ratio; null switches it
    // off (colour and ratio kept). Takes effect at the next read. 0.
    int16_t SetSaturateDetect(const _QELZPIXEL48* color, double ratio);
    // The thresholds of the current (or last) read: blue, green, red.
    const uint16_t* GetSaturateLimit() const noexcept { return m_SaturateLimit; }
    bool IsSaturateDetect() const noexcept { return m_bSaturateDetect != 0; }

    // The bilinear values of colour code C (0 to 3) at column x, from the source rows above (U),
    // at (S) and below (D): the own sample, truncating means of the two horizontal or vertical
    // neighbours, of the four cross neighbours (green) and of the four diagonal ones.
    template <int C>
    static void Bilinear(_QELZPIXEL48& d, const uint16_t* U, const uint16_t* S, const uint16_t* D, int32_t x) noexcept {
        if (C == 0 || C == 3) {
            const uint16_t cross = uint16_t((uint32_t(U[x]) + S[x - 1] + S[x + 1] + D[x]) >> 2);
            const uint16_t diag = uint16_t((uint32_t(U[x - 1]) + U[x + 1] + D[x - 1] + D[x + 1]) >> 2);
            d.g = cross;
            if (C == 0) {
                d.r = S[x];
                d.b = diag;
            } else {
                d.b = S[x];
                d.r = diag;
            }
        } else {
            const uint16_t h = uint16_t((uint32_t(S[x - 1]) + S[x + 1]) >> 1);
            const uint16_t v = uint16_t((uint32_t(U[x]) + D[x]) >> 1);
            d.g = S[x];
            if (C == 1) {
                d.r = h;
                d.b = v;
            } else {
                d.b = h;
                d.r = v;
            }
        }
    }

protected:
    uint8_t m_bSaturateDetect;
    _QELZPIXEL48 m_SaturateColor;
    double m_SaturateRatio;
    uint16_t m_SaturateLimit[3];

private:
    uint8_t m_bDetectThisRead;  // detection as the current read's StartDemosaic found it
};
