// The quality choice handed to the encoder: either a quality value (kind 1), scaled onto the base
// tables of the image source, or explicit quantisation tables taken from a decoded image (kind 2),
// so that re-saving an image keeps its tables.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJpegInfo.h"

struct QELBHJQUALITY {
    enum : int32_t {
        kKindUnset = 0,    // not set: the encoder refuses it
        kKindQuality = 1,  // quantise with quality
        kKindTables = 2,   // use the explicit tables
    };

    int32_t kind;
    int32_t quality;                   // 0 to 100 for kind 1; -1 for kind 2
    QELBHJQUANTIZETABLE tables[4];     // kind 2: natural order
    int32_t tableCount;                // kind 2: valid tables, 1 to 4
    int32_t colourSpace;               // kind 2: colour space of the image the tables came from
    int32_t precision;                 // kind 2: sample precision in bits of that image
    int32_t componentCount;            // kind 2
    int32_t componentTable[4];         // kind 2: table index of each component
};

class QelBHJpegQuality : public QELBHJQUALITY {
public:
    // A cleared record (kind 0, quality 0).
    QelBHJpegQuality() noexcept : QELBHJQUALITY{} {}

    // Sets kind 1 with the given quality (not range-tested: the scaling rule gives every value a
    // meaning). Refused (false, nothing changed) while the record's current quality, read as
    // unsigned, exceeds 100 - as in a record holding explicit tables, whose quality is -1.
    bool SetQualityValue(int32_t quality) noexcept;

    // Sets kind 2 with the quantisation tables of a decoded image. Refused (false, nothing
    // changed) when the image has no component, more than 4, or a component names a table
    // outside 0 to 3.
    bool SetQuantizetable(const QELBHJIMAGEINFO& image) noexcept;

    // The scale a quality value puts on the base tables, in percent: 5000 for 0 and below,
    // 5000 / q for 1 to 49, 200 - 2q for 50 to 100, 0 above 100.
    static int32_t QualityScale(int32_t quality) noexcept;

    // One base table scaled by a quality value: each entry (base x scale + 50) / 100, the DC
    // entry limited to 64, every entry limited to 255 for 8-bit samples and to 32767 otherwise
    // (negative values count as too large), and 0 made 1.
    static void ScaleTable(const QELBHJQUANTIZETABLE& base, int32_t quality, int32_t precision,
                           QELBHJQUANTIZETABLE* out) noexcept;
};
