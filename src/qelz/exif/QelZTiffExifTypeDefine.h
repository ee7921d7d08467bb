// Small types shared by the TIFF/Exif classes: the field types, the 12-byte directory entry, the
// two rational records and the enumerations of the model.
#pragma once

#include <cstdint>

// One unsigned rational as a file stores it: numerator, then denominator.
struct QelZTiffExifRational {
    uint32_t m_nNumerator = 0;
    uint32_t m_nDenominator = 0;
};

// One signed rational: numerator, then denominator.
struct QelZTiffExifSrational {
    int32_t m_nNumerator = 0;
    int32_t m_nDenominator = 0;
};

// The 12-byte directory entry exactly as it stands in a file; every field is in the file's byte
// order and is read and written through the byte-order conversions, never used directly.
struct _QELZTIFFEXIF_IFDENTRY {
    uint8_t m_TagID[2];
    uint8_t m_Type[2];
    uint8_t m_Count[4];
    uint8_t m_ValueOffset[4];
};
static_assert(sizeof(_QELZTIFFEXIF_IFDENTRY) == 12, "directory entries are 12 bytes");
static_assert(sizeof(QelZTiffExifRational) == 8 && sizeof(QelZTiffExifSrational) == 8,
              "rationals are 8 bytes");

// The four bytes of a JPEG marker as the reader met them: 0xFF, the code, and the big-endian
// segment length (both bytes 0 for markers without a segment).
struct _QELZTIFFEXIF_JPEGMARKER {
    uint8_t m_Prefix;
    uint8_t m_Code;
    uint8_t m_LengthHigh;
    uint8_t m_LengthLow;
};

class QelZTiffExifTypeDefine {
public:
    // Field types; each value is the number that stands in the file.
    enum _FiledType : int32_t {
        TYPE_NONE = 0,
        TYPE_BYTE = 1,
        TYPE_ASCII = 2,
        TYPE_SHORT = 3,
        TYPE_LONG = 4,
        TYPE_RATIONAL = 5,
        TYPE_SBYTE = 6,
        TYPE_UNDEFINED = 7,
        TYPE_SSHORT = 8,
        TYPE_SLONG = 9,
        TYPE_SRATIONAL = 10,
        TYPE_FLOAT = 11,
        TYPE_DOUBLE = 12,
        TYPE_IFD = 13,
    };

    // Layout of a 2 x 2 colour-filter pattern, named by its top-left colour. 0 to 3 are the
    // red-green-blue layouts; 4 to 11 the cyan-magenta-yellow-green arrangements.
    enum _TOPLEFTCOLOR : int32_t {
        TOPLEFTCOLOR_UNKNOWN = -1,
        TOPLEFTCOLOR_R = 0,       // R G / G B
        TOPLEFTCOLOR_G_R = 1,     // G R / B G
        TOPLEFTCOLOR_G_B = 2,     // G B / R G
        TOPLEFTCOLOR_B = 3,       // B G / G R
        TOPLEFTCOLOR_CMYG_4 = 4,  // C M / Y G
        TOPLEFTCOLOR_CMYG_5 = 5,  // M C / G Y
        TOPLEFTCOLOR_CMYG_6 = 6,  // Y G / C M
        TOPLEFTCOLOR_CMYG_7 = 7,  // G Y / M C
        TOPLEFTCOLOR_CMYG_8 = 8,  // C Y / M G
        TOPLEFTCOLOR_CMYG_9 = 9,  // Y C / G M
        TOPLEFTCOLOR_CMYG_10 = 10,  // M G / C Y
        TOPLEFTCOLOR_CMYG_11 = 11,  // G M / Y C
    };

    // Exif orientation (tag 274): the stored image is first mirrored left to right (when the
    // value says so), then turned clockwise by the angle. -1 is the result of every operation
    // that meets a value outside 1 to 8.
    enum _ORIENTATION : int32_t {
        ORIENTATION_INVALID = -1,
        ORIENTATION_NORMAL = 1,            // 0 degrees
        ORIENTATION_MIRROR = 2,            // mirrored, 0 degrees
        ORIENTATION_ROTATE180 = 3,         // 180 degrees
        ORIENTATION_MIRROR_ROTATE180 = 4,  // mirrored, 180 degrees
        ORIENTATION_MIRROR_ROTATE270 = 5,  // mirrored, -90 degrees
        ORIENTATION_ROTATE90 = 6,          // 90 degrees clockwise
        ORIENTATION_MIRROR_ROTATE90 = 7,   // mirrored, 90 degrees
        ORIENTATION_ROTATE270 = 8,         // -90 degrees
    };

    // Rounding mode of the numeric display texts. The texts are rounded by the C library's
    // formatting whatever the mode; the mode is passed along for callers that keep it.
    enum _FT_MARUME_MODE : int32_t {
        FT_MARUME_DEFAULT = 0,
        FT_MARUME_ROUND = 1,
        FT_MARUME_CUT = 2,
        FT_MARUME_UP = 3,
    };

    // Character code of the Exif user comment.
    enum _CCODE : int32_t {
        CCODE_UNDEFINED = 0,
        CCODE_ASCII = 1,
        CCODE_JIS = 2,
        CCODE_UNICODE = 3,
        CCODE_AUTO = 32,  // ASCII when the text is printable ASCII, else undefined
    };

    // Colour space of an image file's data; -1 when undecided.
    enum _COLORSPACE : int32_t {
        COLORSPACE_UNKNOWN = -1,
        COLORSPACE_sRGB = 1,
        COLORSPACE_AdobeRGB = 2,
        COLORSPACE_WIDE = 3,  // the system's own wide space; no Exif colour-space code
    };

    // Position of the chroma samples of YCbCr data (TIFF tag 531).
    enum _YCBCRPOSITIONING : int32_t {
        YCBCRPOSITIONING_CENTERED = 1,
        YCBCRPOSITIONING_COSITED = 2,
    };

    // Exif LightSource codes, also used for the DNG calibration illuminants.
    enum _EXIF_LIGHTSOURCE : int32_t {
        LIGHTSOURCE_UNKNOWN = 0,
        LIGHTSOURCE_DAYLIGHT = 1,
        LIGHTSOURCE_FLUORESCENT = 2,
        LIGHTSOURCE_TUNGSTEN = 3,
        LIGHTSOURCE_FLASH = 4,
        LIGHTSOURCE_FINE_WEATHER = 9,
        LIGHTSOURCE_CLOUDY = 10,
        LIGHTSOURCE_SHADE = 11,
        LIGHTSOURCE_DAYLIGHT_FLUORESCENT = 12,
        LIGHTSOURCE_DAY_WHITE_FLUORESCENT = 13,
        LIGHTSOURCE_COOL_WHITE_FLUORESCENT = 14,
        LIGHTSOURCE_WHITE_FLUORESCENT = 15,
        LIGHTSOURCE_STANDARD_A = 17,
        LIGHTSOURCE_STANDARD_B = 18,
        LIGHTSOURCE_STANDARD_C = 19,
        LIGHTSOURCE_D55 = 20,
        LIGHTSOURCE_D65 = 21,
        LIGHTSOURCE_D75 = 22,
        LIGHTSOURCE_D50 = 23,
        LIGHTSOURCE_ISO_STUDIO_TUNGSTEN = 24,
        LIGHTSOURCE_OTHER = 255,
    };

    // TIFF PhotometricInterpretation values, with the two of DNG.
    enum _PHOTOMETRICINTERPRETATION : int32_t {
        PHOTOMETRIC_MINISWHITE = 0,
        PHOTOMETRIC_MINISBLACK = 1,
        PHOTOMETRIC_RGB = 2,
        PHOTOMETRIC_PALETTE = 3,
        PHOTOMETRIC_SEPARATED = 5,
        PHOTOMETRIC_YCBCR = 6,
        PHOTOMETRIC_CFA = 32803,
        PHOTOMETRIC_LINEARRAW = 34892,
    };

    // DNG CFALayout: 1 rectangular, 2 to 5 the staggered layouts.
    enum _DNG_CFALAYOUT : int32_t {
        DNG_CFALAYOUT_RECTANGULAR = 1,
        DNG_CFALAYOUT_STAGGERED_A = 2,
        DNG_CFALAYOUT_STAGGERED_B = 3,
        DNG_CFALAYOUT_STAGGERED_C = 4,
        DNG_CFALAYOUT_STAGGERED_D = 5,
    };

    // Row of the tag-name table of the metadata dump; defined with the dump.
    struct _TAG_STRING_TBL;
};

// Two series that exposure times snap to: ascending denominators n of the times 1/n s, and
// ascending times in tenths of a second. Each series holds at least one entry.
struct _QELZTIFFEXIFSHUTTERSPEEDTABLE {
    const int32_t* pDenominators;
    int32_t nDenominators;
    const int32_t* pTenths;
    int32_t nTenths;
};

// A three-state flag: 0 false, 1 true, anything else "not given".
#ifndef QELZ_HAVE_QELZBOOL
#define QELZ_HAVE_QELZBOOL
typedef int32_t _QELZBOOL;
#endif
