#include "qelbh/jpeg/QelBHJColor.h"

#include <cmath>
#include <mutex>

int32_t QelBHJRGBtoYCC::m_RGBtoYCCTable[8 * 256];
int32_t QelBHJCompToRGB::m_yccrgbtable[5][4096];

namespace {

std::once_flag g_RGBtoYCCOnce;
std::once_flag g_YCCtoRGBOnce;

// The JFIF factors in units of 2^-14 (the nearest integers).
constexpr int32_t kY = 16384;
constexpr int32_t kCbToGreen = -5637;
constexpr int32_t kCrToGreen = -11699;
constexpr int32_t kCrToRed = 22970;
constexpr int32_t kCbToBlue = 29032;

}  // namespace

// ---- QelBHJRGBtoYCC ---------------------------------------------------------------------------

QelBHJRGBtoYCC::QelBHJRGBtoYCC() noexcept {
    CreateTable();
    SelectComponent(1);
}

void QelBHJRGBtoYCC::CreateTable() noexcept {
    std::call_once(g_RGBtoYCCOnce, [] {
        // The factors as single-precision values, used in double arithmetic.
        static const float kFactors[8] = {0.299f, 0.587f, 0.114f, -0.16874f, -0.33126f, 0.5f, -0.41869f, -0.08131f};
        for (int s = 0; s < 8; ++s)
            for (int v = 0; v < 256; ++v)
                m_RGBtoYCCTable[s * 256 + v] = int32_t(std::lround(double(kFactors[s]) * v * 256.0));
    });
}

void QelBHJRGBtoYCC::SelectComponent(int32_t component) noexcept {
    int first;
    switch (component) {
    case 2:
        first = 3;
        m_Offset = 0;
        break;
    case 3:
        first = 5;
        m_Offset = 0;
        break;
    default:
        first = 0;
        m_Offset = -32768;
        break;
    }
    m_pR = m_RGBtoYCCTable + first * 256;
    m_pG = m_pR + 256;
    m_pB = m_pG + 256;
}

// ---- QelBHJCompToRGB --------------------------------------------------------------------------

QelBHJCompToRGB::QelBHJCompToRGB(QELBHJIMAGEINFO* info) noexcept : m_Convert(&QelBHJCompToRGB::ConvertGrayscale) {
    if (!info) return;
    if (info->colourSpace == kQelBHColourUnknown) {
        int32_t space = kQelBHColourUnknown;
        if (info->componentCount == 1) {
            space = kQelBHColourGrey;
        } else if (info->componentCount == 3) {
            const QELBHJIMAGEINFO::COMPINFO* c = info->components;
            if (c[0].id == 82 && c[1].id == 71 && c[2].id == 66)
                space = kQelBHColourRGB;
            else
                space = kQelBHColourYCbCr;
        }
        info->colourSpace = space;
    }
    if (info->colourSpace == kQelBHColourYCbCr) {
        CreateYCCtoRGBTable();
        m_Convert = &QelBHJCompToRGB::ConvertYCC;
    } else if (info->colourSpace == kQelBHColourRGB) {
        m_Convert = &QelBHJCompToRGB::ConvertRGB;
    }
}

void QelBHJCompToRGB::CreateYCCtoRGBTable() noexcept {
    std::call_once(g_YCCtoRGBOnce, [] {
        for (int32_t i = 0; i < 2048; ++i) {
            m_yccrgbtable[0][i] = 8413184 + kY * i;
            m_yccrgbtable[0][2048 + i] = -25149440 + kY * i;
        }
        const int32_t factors[4] = {kCbToGreen, kCrToGreen, kCrToRed, kCbToBlue};
        for (int s = 0; s < 4; ++s) {
            const int32_t k = factors[s];
            for (int32_t i = 0; i < 2048; ++i) {
                m_yccrgbtable[1 + s][i] = k / 2 + k * i;
                m_yccrgbtable[1 + s][2048 + i] = (k * -4097) / 2 + k * i;
            }
        }
    });
}

void QelBHJCompToRGB::ConvertYCC(const int32_t** planes) noexcept {
    const int32_t y = *planes[0]++ & 0xFFF;
    const int32_t cb = *planes[1]++ & 0xFFF;
    const int32_t cr = *planes[2]++ & 0xFFF;
    const int32_t luma = m_yccrgbtable[0][y];
    m_Out[0] = Clamp16(luma + m_yccrgbtable[3][cr]);
    m_Out[1] = Clamp16(luma + m_yccrgbtable[4][cb]);
    m_Out[2] = Clamp16(luma + m_yccrgbtable[1][cb] + m_yccrgbtable[2][cr]);
}

void QelBHJCompToRGB::ConvertRGB(const int32_t** planes) noexcept {
    m_Out[0] = Level(*planes[0]++);
    m_Out[2] = Level(*planes[1]++);
    m_Out[1] = Level(*planes[2]++);
}

void QelBHJCompToRGB::ConvertGrayscale(const int32_t** planes) noexcept {
    const int32_t v = Level(*planes[0]++);
    m_Out[0] = m_Out[1] = m_Out[2] = v;
}
