#include "qelz/colour/QelZColorSpectralBasics.h"

#include <cmath>
#include <mutex>

std::atomic<bool> QelZColorSpectreBasicFunctions::m_bInit{false};
double QelZColorSpectreBasicFunctions::m_LightD65[kLightD65Count];
QelZVector3 QelZColorSpectreBasicFunctions::m_XYZLightD65;

namespace {

std::mutex g_spectreInitLock;

// CIE 1931 2-degree standard colorimetric observer, x, y and z, at 5 nm from 360 to 830 nm.
constexpr double kSpectreXYZFirst = 360.0;
constexpr int32_t kSpectreXYZRows = 95;
const double s_SpectreXYZ[kSpectreXYZRows][3] = {
    {0.0001299, 0.000003917, 0.0006061},  // 360
    {0.0002321, 0.000006965, 0.001086},  // 365
    {0.0004149, 0.00001239, 0.001946},  // 370
    {0.0007416, 0.00002202, 0.003486},  // 375
    {0.001368, 0.000039, 0.006450001},  // 380
    {0.002236, 0.000064, 0.01054999},  // 385
    {0.004243, 0.00012, 0.02005001},  // 390
    {0.00765, 0.000217, 0.03621},  // 395
    {0.01431, 0.000396, 0.06785001},  // 400
    {0.02319, 0.00064, 0.1102},  // 405
    {0.04351, 0.00121, 0.2074},  // 410
    {0.07763, 0.00218, 0.3713},  // 415
    {0.13438, 0.004, 0.6456},  // 420
    {0.21477, 0.0073, 1.0390501},  // 425
    {0.2839, 0.0116, 1.3856},  // 430
    {0.3285, 0.01684, 1.62296},  // 435
    {0.34828, 0.023, 1.74706},  // 440
    {0.34806, 0.0298, 1.7826},  // 445
    {0.3362, 0.038, 1.77211},  // 450
    {0.3187, 0.048, 1.7441},  // 455
    {0.2908, 0.06, 1.6692},  // 460
    {0.2511, 0.0739, 1.5281},  // 465
    {0.19536, 0.09098, 1.28764},  // 470
    {0.1421, 0.1126, 1.0419},  // 475
    {0.09564, 0.13902, 0.8129501},  // 480
    {0.05795001, 0.1693, 0.6162},  // 485
    {0.03201, 0.20802, 0.46518},  // 490
    {0.0147, 0.2586, 0.3533},  // 495
    {0.0049, 0.323, 0.272},  // 500
    {0.0024, 0.4073, 0.2123},  // 505
    {0.0093, 0.503, 0.1582},  // 510
    {0.0291, 0.6082, 0.1117},  // 515
    {0.06327, 0.71, 0.07824999},  // 520
    {0.1096, 0.7932, 0.05725001},  // 525
    {0.1655, 0.862, 0.04216},  // 530
    {0.2257499, 0.9148501, 0.02984},  // 535
    {0.2904, 0.954, 0.0203},  // 540
    {0.3597, 0.9803, 0.0134},  // 545
    {0.4334499, 0.9949501, 0.008749999},  // 550
    {0.5120501, 1.0, 0.005749999},  // 555
    {0.5945, 0.995, 0.0039},  // 560
    {0.6784, 0.9786, 0.002749999},  // 565
    {0.7621, 0.952, 0.0021},  // 570
    {0.8425, 0.9154, 0.0018},  // 575
    {0.9163, 0.87, 0.001650001},  // 580
    {0.9786, 0.8163, 0.0014},  // 585
    {1.0263, 0.757, 0.0011},  // 590
    {1.0567, 0.6949, 0.001},  // 595
    {1.0622, 0.631, 0.0008},  // 600
    {1.0456, 0.5668, 0.0006},  // 605
    {1.0026, 0.503, 0.00034},  // 610
    {0.9384, 0.4412, 0.00024},  // 615
    {0.8544499, 0.381, 0.00019},  // 620
    {0.7514, 0.321, 0.0001},  // 625
    {0.6424, 0.265, 0.00004999999},  // 630
    {0.5419, 0.217, 0.00003},  // 635
    {0.4479, 0.175, 0.00002},  // 640
    {0.3608, 0.1382, 0.00001},  // 645
    {0.2835, 0.107, 0.0},  // 650
    {0.2187, 0.0816, 0.0},  // 655
    {0.1649, 0.061, 0.0},  // 660
    {0.1212, 0.04458, 0.0},  // 665
    {0.0874, 0.032, 0.0},  // 670
    {0.0636, 0.0232, 0.0},  // 675
    {0.04677, 0.017, 0.0},  // 680
    {0.0329, 0.01192, 0.0},  // 685
    {0.0227, 0.00821, 0.0},  // 690
    {0.01584, 0.005723, 0.0},  // 695
    {0.01135916, 0.004102, 0.0},  // 700
    {0.008110916, 0.002929, 0.0},  // 705
    {0.005790346, 0.002091, 0.0},  // 710
    {0.004109457, 0.001484, 0.0},  // 715
    {0.002899327, 0.001047, 0.0},  // 720
    {0.00204919, 0.00074, 0.0},  // 725
    {0.001439971, 0.00052, 0.0},  // 730
    {0.0009999493, 0.0003611, 0.0},  // 735
    {0.0006900786, 0.0002492, 0.0},  // 740
    {0.0004760213, 0.0001719, 0.0},  // 745
    {0.0003323011, 0.00012, 0.0},  // 750
    {0.0002348261, 0.0000848, 0.0},  // 755
    {0.0001661505, 0.00006, 0.0},  // 760
    {0.000117413, 0.0000424, 0.0},  // 765
    {0.00008307527, 0.00003, 0.0},  // 770
    {0.00005870652, 0.0000212, 0.0},  // 775
    {0.00004150994, 0.00001499, 0.0},  // 780
    {0.00002935326, 0.0000106, 0.0},  // 785
    {0.00002067383, 0.0000074657, 0.0},  // 790
    {0.00001455977, 0.0000052578, 0.0},  // 795
    {0.00001025398, 0.0000037029, 0.0},  // 800
    {0.000007221456, 0.0000026078, 0.0},  // 805
    {0.000005085868, 0.0000018366, 0.0},  // 810
    {0.000003581652, 0.0000012934, 0.0},  // 815
    {0.000002522525, 0.00000091093, 0.0},  // 820
    {0.000001776509, 0.00000064153, 0.0},  // 825
    {0.000001251141, 0.00000045181, 0.0},  // 830
};

// CIE standard illuminant D65, relative spectral power to two decimals, at 5 nm from 380 to 780.
constexpr double kLightFirst = 380.0;
constexpr int32_t kLightRows = 81;
const double s_LightD65[kLightRows] = {
    49.98, 52.31, 54.65, 68.70, 82.75, 87.12, 91.49, 92.46, 93.43,  // 380 nm
    90.06, 86.68, 95.77, 104.86, 110.94, 117.01, 117.41, 117.81, 116.34,  // 425 nm
    114.86, 115.39, 115.92, 112.37, 108.81, 109.08, 109.35, 108.58, 107.80,  // 470 nm
    106.30, 104.79, 106.24, 107.69, 106.05, 104.41, 104.23, 104.05, 102.02,  // 515 nm
    100.00, 98.17, 96.33, 96.06, 95.79, 92.24, 88.69, 89.35, 90.01,  // 560 nm
    89.80, 89.60, 88.65, 87.70, 85.49, 83.29, 83.49, 83.70, 81.86,  // 605 nm
    80.03, 80.12, 80.21, 81.25, 82.28, 80.28, 78.28, 74.00, 69.72,  // 650 nm
    70.67, 71.61, 72.98, 74.35, 67.98, 61.60, 65.74, 69.89, 72.49,  // 695 nm
    75.09, 69.34, 63.59, 55.01, 46.42, 56.61, 66.81, 65.09, 63.38,  // 740 nm
};

// Row k of a table at 5 nm, or the linear interpolation between rows k and k + 1; -1 outside.
struct RowPosition {
    int32_t row;
    double delta;  // nm beyond the row (0 on a row)
};
RowPosition LocateRow(double wavelength, double first, int32_t rows) noexcept {
    const double last = first + 5.0 * (rows - 1);
    if (!(wavelength >= first && wavelength <= last)) return {-1, 0.0};  // NaN too
    int32_t k = int32_t(std::floor((wavelength - first) / 5.0));
    if (k > rows - 1) k = rows - 1;
    const double delta = wavelength - (first + 5.0 * k);
    if (std::fabs(delta) <= std::fabs(wavelength) * 1e-10 || k == rows - 1) return {k, 0.0};
    return {k, delta};
}

double LightD65At(double wavelength) noexcept {
    const RowPosition p = LocateRow(wavelength, kLightFirst, kLightRows);
    if (p.row < 0) return 0.0;
    if (p.delta == 0.0) return s_LightD65[p.row];
    return ((5.0 - p.delta) * s_LightD65[p.row] + p.delta * s_LightD65[p.row + 1]) / 5.0;
}

}  // namespace

QelZVector3 QelZColorSpectreBasicFunctions::GetSpectreXYZ(double wavelength) noexcept {
    const RowPosition p = LocateRow(wavelength, kSpectreXYZFirst, kSpectreXYZRows);
    if (p.row < 0) return QelZVector3();
    const double* r0 = s_SpectreXYZ[p.row];
    if (p.delta == 0.0) return QelZVector3(r0[0], r0[1], r0[2]);
    const double* r1 = s_SpectreXYZ[p.row + 1];
    const double d = p.delta;
    return QelZVector3(((5.0 - d) * r0[0] + d * r1[0]) / 5.0, ((5.0 - d) * r0[1] + d * r1[1]) / 5.0,
                       ((5.0 - d) * r0[2] + d * r1[2]) / 5.0);
}

int16_t QelZColorSpectreBasicFunctions::Init() {
    if (IsInit()) return 1;
    std::lock_guard<std::mutex> lock(g_spectreInitLock);
    if (m_bInit.load(std::memory_order_relaxed)) return 1;

    // The light's wavelengths: the first one, then by repeated addition of the step.
    double samples[kLightD65Count];
    double wavelengths[kLightD65Count];
    double lambda = kLightD65First;
    for (int32_t i = 0; i < kLightD65Count; ++i, lambda += kLightD65Step) {
        wavelengths[i] = lambda;
        samples[i] = LightD65At(lambda);
    }
    double x = 0.0, y = 0.0, z = 0.0;
    for (int32_t i = 0; i < kLightD65Count; ++i) {
        const QelZVector3 cmf = GetSpectreXYZ(wavelengths[i]);
        x += samples[i] * cmf.x;
        y += samples[i] * cmf.y;
        z += samples[i] * cmf.z;
    }
    for (int32_t i = 0; i < kLightD65Count; ++i) m_LightD65[i] = samples[i];
    m_XYZLightD65 = QelZVector3(x / kLightD65Count, y / kLightD65Count, z / kLightD65Count);
    m_bInit.store(true, std::memory_order_release);
    return 0;
}
