// QelEISDevelopDemosaic43A: turns the mosaic of a four-colour sensor (one green place of the
// 2 x 2 cell carries a fourth filter colour; colour addresses 4 to 11) into an ordinary Bayer
// mosaic. Every extra-filter sample becomes an edge-weighted mean of its four diagonal
// neighbours, which are the ordinary greens of the layout; every other sample passes unchanged.
// The node reports the Bayer address of the same place in the cell, so that every demosaic after
// it sees addresses 0 to 3.
#pragma once

#include "qele/demosaic/QelEISDevelopDemosaicBase.h"

class QelEISDevelopDemosaic43A : public QelEISDevelopDemosaicBayer16 {
public:
    static constexpr _OBJECT_TYPE kObjectType = 4600;
    ~QelEISDevelopDemosaic43A() override = default;
    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }

    // The Bayer address of the source's four-colour address (4 -> 1, 5 -> 0, 6 -> 3, 7 -> 2,
    // 8 -> 2, 9 -> 3, 10 -> 0, 11 -> 1); -1 for any other source address.
    _COLORADDRESS GetColorAddress() const override;
    static _COLORADDRESS MapColorAddress(_COLORADDRESS source) noexcept;

    // Margins 2 and 2; -1 (the read refused) for a source address outside 4 to 11.
    int16_t StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
    // Fills the whole line whatever the thread index (src[-2] to src[2] are read). 0.
    int16_t DemosaicLine(uint16_t* dst, const uint16_t* const* src, int32_t width, _COLORADDRESS colorAddress,
                         _QELZPIXEL32* monitor, int32_t threadIndex, int32_t threadCount) override;
    int16_t EndDemosaic() override { return 0; }

    // The kernel over one line whose first pixel has the four-colour address sourceAddress
    // (4 to 11; any other address copies the line).
    static void ConvertLine(uint16_t* dst, const uint16_t* const* src, int32_t width,
                            _COLORADDRESS sourceAddress) noexcept;
    // The edge-weighted green at an extra-filter place: c the sample, ul/ur/dl/dr the diagonal
    // neighbours, pul/pur/pdl/pdr the samples two steps out along each diagonal.
    static uint16_t WeightedGreen(int32_t c, int32_t ul, int32_t ur, int32_t dl, int32_t dr, int32_t pul,
                                  int32_t pur, int32_t pdl, int32_t pdr) noexcept;

private:
    _COLORADDRESS m_SourceAddress = -1;  // the source's address, taken at the start of a read
};
