// Kind ids of files: the file kind that an extension names (_FILEKIND_ID) and the finer
// application file kind settled from the file's contents (_APPFILEKIND_ID). Both are signed
// 32-bit numbers; -1 means "not set" or "unknown". Where the two share a number they name the
// same kind (100 is TIFF in both). The numbers are compared and stored throughout the system;
// only the enumerator names are free.
#pragma once

#include <cstdint>

class QelZPathSpecTypeDefine {
public:
    // What the extension alone says.
    enum _FILEKIND_ID : int32_t {
        FILEKIND_UNKNOWN = -1,
        FILEKIND_NONE = 0,  // a name without extension
        // Plain images.
        FILEKIND_TIFF = 100,
        FILEKIND_JPEG = 101,
        FILEKIND_THM = 102,  // the small JPEG cameras write beside a raw file
        FILEKIND_PSD = 150,
        // Raw files.
        FILEKIND_RAW = 110,
        FILEKIND_MORVELINRAW = 111,  // the system's own raw container
        FILEKIND_DNG = 120,
        FILEKIND_CRW = 202,
        FILEKIND_CR2 = 204,
        FILEKIND_NEF = 212,
        FILEKIND_NRW = 213,
        FILEKIND_ORF = 222,
        FILEKIND_MRW = 232,
        FILEKIND_KVR = 242,
        FILEKIND_RAF = 252,
        FILEKIND_DCR = 272,
        FILEKIND_KDC = 273,
        FILEKIND_MEF = 282,
        FILEKIND_PRV = 283,
        FILEKIND_ERF = 302,
        FILEKIND_RW2 = 313,
        FILEKIND_RWL = 314,
        FILEKIND_SR2 = 322,
        FILEKIND_ARW = 332,
        FILEKIND_PHASEONE_TIFF = 352,  // no extension of its own; grouped from the application id
        FILEKIND_X3F = 360,
        FILEKIND_MOS = 370,
        // The system's own companion files.
        FILEKIND_MVD = 500,  // sidecar parameters of a raw image
        FILEKIND_MVT = 501,  // sidecar parameters of a TIFF developed like a raw file
        FILEKIND_MVJ = 502,  // sidecar parameters of a JPEG developed like a raw file
        FILEKIND_MVO = 503,  // sidecar parameters of any other image
        FILEKIND_MVI = 510,  // developed-thumbnail cache file
    };

    // The kind the engine settles from the extension and the contents. From 200 on each decade
    // is a maker's family: last digit 0 a TIFF, 1 a JPEG (by its maker note), 2 and up raw
    // formats.
    enum _APPFILEKIND_ID : int32_t {
        APPFILEKIND_UNKNOWN = -1,
        APPFILEKIND_TIFF = 100,
        APPFILEKIND_JPEG = 101,
        APPFILEKIND_THM = 102,
        APPFILEKIND_RAW = 110,
        APPFILEKIND_MORVELINRAW = 111,
        APPFILEKIND_DNG = 120,
        APPFILEKIND_DNG_LINEAR = 121,
        APPFILEKIND_PSD = 150,
        APPFILEKIND_CANON_TIFF = 200,
        APPFILEKIND_CANON_JPEG = 201,
        APPFILEKIND_CRW = 202,
        APPFILEKIND_CANON_RAW_TIFF = 203,
        APPFILEKIND_CR2 = 204,
        APPFILEKIND_NIKON_TIFF = 210,
        APPFILEKIND_NIKON_JPEG = 211,
        APPFILEKIND_NEF = 212,
        APPFILEKIND_NRW = 213,
        APPFILEKIND_OLYMPUS_TIFF = 220,
        APPFILEKIND_OLYMPUS_JPEG = 221,
        APPFILEKIND_ORF = 222,
        APPFILEKIND_MINOLTA_TIFF = 230,
        APPFILEKIND_MINOLTA_JPEG = 231,
        APPFILEKIND_MRW = 232,
        APPFILEKIND_KORVAN_TIFF = 240,
        APPFILEKIND_KORVAN_JPEG = 241,
        APPFILEKIND_KVR = 242,
        APPFILEKIND_FUJI_TIFF = 250,
        APPFILEKIND_FUJI_JPEG = 251,
        APPFILEKIND_RAF = 252,
        APPFILEKIND_TIFF_260 = 260,
        APPFILEKIND_JPEG_261 = 261,
        APPFILEKIND_RAW_262 = 262,
        APPFILEKIND_KODAK_TIFF = 270,
        APPFILEKIND_KODAK_JPEG = 271,
        APPFILEKIND_DCR = 272,
        APPFILEKIND_KDC = 273,
        APPFILEKIND_MAMIYA_TIFF = 280,
        APPFILEKIND_MAMIYA_JPEG = 281,
        APPFILEKIND_MEF = 282,
        APPFILEKIND_PRV = 283,
        APPFILEKIND_RAW_292 = 292,
        APPFILEKIND_EPSON_TIFF = 300,
        APPFILEKIND_EPSON_JPEG = 301,
        APPFILEKIND_ERF = 302,
        APPFILEKIND_BREVANITE_RAW = 312,  // a Brevanite raw file named ".raw"
        APPFILEKIND_RW2 = 313,
        APPFILEKIND_RWL = 314,
        APPFILEKIND_SR2 = 322,
        APPFILEKIND_ARW = 332,
        APPFILEKIND_TIFF4DEVELOP = 348,  // a TIFF developed like a raw file
        APPFILEKIND_JPEG4DEVELOP = 349,  // a JPEG developed like a raw file
        APPFILEKIND_PHASEONE_TIFF = 352,
        APPFILEKIND_X3F = 360,
        APPFILEKIND_MOS = 370,
        APPFILEKIND_ZRW = 384,
        APPFILEKIND_OWN_TIFF = 400,  // TIFF with the system's own maker note
        APPFILEKIND_OWN_JPEG = 401,  // JPEG with the system's own maker note
        APPFILEKIND_MVD = 500,
        APPFILEKIND_MVT = 501,
        APPFILEKIND_MVJ = 502,
        APPFILEKIND_MVO = 503,
        APPFILEKIND_MVI = 510,
    };
};
