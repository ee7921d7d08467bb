// ICC profile bytes made with lcms2, for the colour-management tests and benchmarks that compare
// with it or need profiles of known primaries and gamma. Header-only; the including target links
// lcms2.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace morvelin_test {

// The bytes of an lcms2 profile; the profile is closed.
inline std::vector<uint8_t> SaveProfile(cmsHPROFILE h) {
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    std::vector<uint8_t> b(n);
    cmsSaveProfileToMem(h, b.data(), &n);
    cmsCloseProfile(h);
    return b;
}

// An RGB matrix profile of the primaries, a D65 white and one gamma for all three channels.
inline std::vector<uint8_t> RGBProfile(const cmsCIExyYTRIPLE& primaries, double gamma) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsToneCurve* g = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {g, g, g};
    std::vector<uint8_t> b = SaveProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(g);
    return b;
}

// The Adobe-like RGB profile (its primaries, D65, by default its 563/256 gamma).
inline std::vector<uint8_t> AdobeLikeProfile(double gamma = 2.19921875) {
    return RGBProfile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, gamma);
}

}  // namespace morvelin_test
