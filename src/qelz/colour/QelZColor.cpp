#include "qelz/colour/QelZColor.h"

#include <cmath>
#include <mutex>

std::atomic<uint8_t> QelZColor::m_bTblCreated{0};
uint8_t QelZColor::m_GammaTbl[256];
uint8_t QelZColor::m_rGammaTbl[256];
uint8_t QelZColor::m_Div10Tbl[kDiv10TblSize];
QelZYCC2RGBCbEntry QelZColor::YCC2RGB_CbTbl[256];
QelZYCC2RGBCrEntry QelZColor::YCC2RGB_CrTbl[256];
QelZRGB2YCCEntry QelZColor::RGB2YCC_RTbl[256];
QelZRGB2YCCEntry QelZColor::RGB2YCC_GTbl[256];
QelZRGB2YCCEntry QelZColor::RGB2YCC_BTbl[256];

namespace {
std::once_flag g_colorOnce;
}  // namespace

int16_t QelZColor::Init() {
    std::call_once(g_colorOnce, [] {
        for (int32_t i = 0; i < 256; ++i) {
            const double x = i / 255.0;
            m_GammaTbl[i] = uint8_t(255.0 * std::pow(x, 1.8));
            m_rGammaTbl[i] = uint8_t(255.0 * std::pow(x, 0.5555555555555556));
        }
        for (int32_t k = 0; k < kDiv10TblSize; ++k) m_Div10Tbl[k] = k <= 2550 ? uint8_t((k + 9) / 10) : 0;
        for (int32_t i = 0; i < 256; ++i) {
            const int32_t a = i <= 127 ? i : i - 256;  // the index read as a signed byte
            // Integer division truncates toward zero, as the conversions expect.
            YCC2RGB_CbTbl[i] = {int8_t(a * 86 / 256), int16_t(a * 454 / 256)};
            YCC2RGB_CrTbl[i] = {int16_t(a * 359 / 256), int8_t(a * 183 / 256)};
        }
        for (int32_t j = 0; j < 256; ++j) {
            RGB2YCC_RTbl[j] = {uint8_t(77 * j / 256), uint8_t(43 * j / 256), uint8_t(j / 2)};
            RGB2YCC_GTbl[j] = {uint8_t(150 * j / 256), uint8_t(85 * j / 256), uint8_t(107 * j / 256)};
            RGB2YCC_BTbl[j] = {uint8_t(29 * j / 256), uint8_t(j / 2), uint8_t(21 * j / 256)};
        }
        m_bTblCreated.store(1, std::memory_order_release);
    });
    return 0;
}
