// QelZWBCalc: converts between a camera's white-balance gains (red and blue relative to green)
// and a colour temperature with its deviation from the black-body locus, and between gains and
// chromaticities. The camera is modelled by three xy primaries and a reference white balance;
// an optional calibration built from the camera's presets bends the model's temperatures onto
// the camera's own scale. Configure with Init before sharing; the conversions only read and may
// run on any number of threads. They need QelZColorCIE::Init.
#pragma once

#include <cstdint>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZVector.h"

class QelZWBCalc : public QelZObjContents {
public:
    QelZWBCalc();
    ~QelZWBCalc() override;
    QelZWBCalc(const QelZWBCalc&) = delete;
    QelZWBCalc& operator=(const QelZWBCalc&) = delete;

    // Marks a preset without a deviation in presetDeltas.
    static constexpr double kNoPresetDelta = -10.0;

    // Configures the model. Limit pointers may be null (defaults 0 .. 9.9 for gains, 2000 ..
    // 90000 K, -0.05 .. 0.05). presetCount 0 removes the calibration; 1 or negative fails.
    // A preset whose conversion fails is skipped wherever it stands; fewer than two converting
    // presets fail and keep the previous calibration. The limits and reference stay changed
    // when a later step fails.
    int16_t Init(const _QELZVECTOR2& refGain, const double& refKelvin, const double& refDelta,
                 const _QELZVECTOR2* primaries, const _QELZVECTOR2* gainMin, const _QELZVECTOR2* gainMax,
                 const double* kelvinMin, const double* kelvinMax, const double* deltaMin, const double* deltaMax,
                 int32_t presetCount, const _QELZVECTOR2* presetGains, const double* presetKelvins,
                 const double* presetDeltas);

    // Camera temperature and deviation to gains (outputs optional); fails for gains out of range.
    int16_t Kelvin2WB(double* red, double* blue, double K, double delta) const;
    int16_t WB2Kelvin(double* K, double red, double blue, double* delta) const;
    int16_t Kelvin2WBInternal(double* red, double* blue, double K, double delta) const;
    int16_t WB2KelvinInternal(double* K, double red, double blue, double* delta) const;
    int16_t ConvertToInternalKelvin(double* K, double* delta, double cameraK, double cameraDelta) const;
    int16_t ConvertToCameraKelvin(double* K, double* delta, double internalK, double internalDelta) const;
    int16_t WB2xy(_QELZVECTOR2* xy, double red, double blue) const;
    // With limit set, gains outside the range are brought into it instead of failing; a
    // chromaticity outside the camera's gamut fails either way.
    int16_t xy2WB(double* red, double* blue, _QELZVECTOR2 xy, uint8_t limit) const;
    // The deviations at a camera temperature whose gains stay within the limits, found to
    // within tolerance; -1 for a tolerance that is not positive.
    int16_t Kelvin2DeltaBlackBodyMinMax(double* deltaMin, double* deltaMax, double cameraK, double tolerance) const;

    _QELZVECTOR2 m_RefGain;
    double m_RefKelvin;
    double m_RefDelta;
    _QELZVECTOR2 m_Whitexy;
    _QELZVECTOR2 m_CameraPrimaries[3];
    _QELZVECTOR2 m_GainMin;
    _QELZVECTOR2 m_GainMax;
    double m_KelvinMin, m_KelvinMax;
    double m_DeltaMin, m_DeltaMax;
    int32_t m_TableCount;
    QelZCnvPolyLine m_CameraToInternal;
    QelZCnvPolyLine m_InternalToCamera;
    QelZCnvPolyLine m_DeltaOffset;

private:
    // The camera's response to the light that the gains balance; false for a zero gain.
    bool GainsToRgb(_QELZVECTOR3* rgb, double red, double blue) const noexcept;
    bool WithinGains(double red, double blue) const noexcept;
    bool DeltaValid(double cameraK, double delta) const;
};
