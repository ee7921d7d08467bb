// QelZColorSpectreBasicFunctions: the spectral colour model's built-in knowledge (class-wide).
// This file holds the CIE 1931 colour-matching functions and the model's start-up, which makes
// the standard illuminant D65 (380 to 780 nm at 5 nm) and its CIE XYZ once.
//
// XYZ values of the model are averages over the sampled wavelengths: X = (1/N) sum S(l) x(l),
// and likewise Y and Z, for a light S sampled at N wavelengths. Init writes the model's statics
// once; they are read-only afterwards.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZVector.h"

class QelZColorSpectreBasicFunctions {
public:
    QelZColorSpectreBasicFunctions() = delete;

    // The D65 light of the model: relative spectral power (100 at 560 nm) sampled from
    // kLightD65First to kLightD65Last nm every kLightD65Step nm.
    static constexpr double kLightD65First = 380.0;
    static constexpr double kLightD65Last = 780.0;
    static constexpr double kLightD65Step = 5.0;
    static constexpr int32_t kLightD65Count = 81;

    // Makes the D65 light and its XYZ on the first call and returns 0; later calls return 1.
    // Safe from several threads: callers wait until the model is complete.
    static int16_t Init();
    static bool IsInit() noexcept { return m_bInit.load(std::memory_order_acquire); }

    // The CIE 1931 2-degree colour-matching values (x, y, z) at a wavelength in nm: from the
    // published table at 5 nm from 360 to 830 nm, linearly interpolated between rows; (0, 0, 0)
    // outside that range.
    static QelZVector3 GetSpectreXYZ(double wavelength) noexcept;

    // The samples of the D65 light (kLightD65Count values); null before Init.
    static const double* GetLightD65() noexcept { return IsInit() ? m_LightD65 : nullptr; }
    // The XYZ of the D65 light, the model's white; (0, 0, 0) before Init.
    static QelZVector3 GetXYZLightD65() noexcept {
        return IsInit() ? m_XYZLightD65 : QelZVector3();
    }

private:
    static std::atomic<bool> m_bInit;
    static double m_LightD65[kLightD65Count];
    static QelZVector3 m_XYZLightD65;
};
