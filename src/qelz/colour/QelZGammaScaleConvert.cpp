#include "qelz/colour/QelZGammaScaleConvert.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {
constexpr int16_t kErrNoMemory = -10003;
}

QelZGammaScaleConvert::QelZGammaScaleConvert(const QelZGammaScaleConvert& src) { *this = src; }

QelZGammaScaleConvert& QelZGammaScaleConvert::operator=(const QelZGammaScaleConvert& src) {
    if (this == &src) return *this;
    uint16_t* table = nullptr;
    if (src.m_pTable && src.m_Count > 0) {
        table = new (std::nothrow) uint16_t[size_t(src.m_Count)];
        if (table) std::memcpy(table, src.m_pTable, size_t(src.m_Count) * sizeof(uint16_t));
    }
    FreeTable();
    m_bActive = src.m_bActive;
    m_Power = src.m_Power;
    m_InMin = src.m_InMin;
    m_InMax = src.m_InMax;
    m_OutMin = src.m_OutMin;
    m_OutMax = src.m_OutMax;
    m_InRange = src.m_InRange;
    m_OutRange = src.m_OutRange;
    m_IndexScale = src.m_IndexScale;
    m_Step = src.m_Step;
    m_Slope = src.m_Slope;
    if (table) {
        m_pTable = table;
        m_bTableOwned = true;
        m_Count = src.m_Count;
    }
    return *this;
}

QelZGammaScaleConvert::~QelZGammaScaleConvert() { FreeTable(); }

void QelZGammaScaleConvert::FreeTable() noexcept {
    if (m_bTableOwned) delete[] m_pTable;
    m_pTable = nullptr;
    m_bTableOwned = false;
    m_Count = 0;
}

uint16_t* QelZGammaScaleConvert::AllocTable(size_t count) {
    return new (std::nothrow) uint16_t[count];
}

QelZGammaScaleConvert::TableAllocator QelZGammaScaleConvert::s_TableAlloc =
    &QelZGammaScaleConvert::AllocTable;

int16_t QelZGammaScaleConvert::SetGammaScale(double power, double a, double b, double c, double d, int32_t count) {
    // The table comes first: when it cannot be had, the ranges, index scale and table stay
    // together as they were, so converting goes on exactly as before.
    uint16_t* table = nullptr;
    if (power != 1.0) {
        if (count < 2) count = 2;
        table = s_TableAlloc(size_t(count));
        if (!table) return kErrNoMemory;
    }
    m_InMin = a;
    m_InMax = b;
    m_OutMin = c;
    m_OutMax = d;
    m_InRange = b - a;
    m_OutRange = d - c;
    m_Slope = (d - c) / (b - a);
    m_bActive = a != c || b != d;
    m_Power = power;
    if (power == 1.0) {
        FreeTable();
        return 0;
    }
    m_bActive = true;
    FreeTable();
    m_pTable = table;
    m_bTableOwned = true;
    m_Count = count;
    m_IndexScale = double(count - 1) / (b - a);
    m_Step = (d - c) / 65535.0;
    for (int32_t i = 0; i < count; ++i) {
        const double v = 65535.0 * std::pow(double(i) / double(count - 1), power);
        table[i] = v > 65535.0 ? uint16_t(65535) : (v > 0.0 ? uint16_t(v) : uint16_t(0));
    }
    return 0;
}
