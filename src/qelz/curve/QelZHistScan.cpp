#include "qelz/curve/QelZHistScan.h"

#include <cmath>
#include <cstring>
#include <new>

#include "qelz/runtime/QelZMath.h"

namespace {

// A copy of n + 2 bins, or null for none.
std::unique_ptr<QelZHistScan::Bin[]> CopyBins(const QelZHistScan::Bin* bins, int32_t n) {
    if (!bins) return nullptr;
    std::unique_ptr<QelZHistScan::Bin[]> copy(new QelZHistScan::Bin[size_t(n) + 2]);
    std::memcpy(copy.get(), bins, sizeof(QelZHistScan::Bin) * (size_t(n) + 2));
    return copy;
}

// count x percent / 100, truncating, without overflow for any count and percentage.
int64_t PercentOf(int64_t count, int32_t percent) noexcept {
    return int64_t(__int128(count) * percent / 100);
}

struct Group {
    double sum[3] = {0.0, 0.0, 0.0};
    double count = 0.0;
    void Add(const QelZHistScan::Bin& b) noexcept {
        for (int k = 0; k < 3; ++k) sum[k] += double(b.sum[k]);
        count += double(b.count);
    }
    void Write(_QELZPIXEL192F* out) const noexcept {
        if (!out) return;
        out->b = sum[0] / count;
        out->g = sum[1] / count;
        out->r = sum[2] / count;
    }
};

// Collects bins from `from` down to 1, skipping empty ones, until the running count exceeds
// limit; the bin that exceeds it joins only an empty group. Returns the bin where the walk
// stopped, or 0 when it reached bin 1 without stopping.
int32_t CollectDown(const QelZHistScan::Bin* bins, int32_t from, int64_t limit, Group* g) noexcept {
    int64_t c = 0;
    for (int32_t j = from; j >= 1; --j) {
        if (bins[j].count == 0) continue;
        c += bins[j].count;
        if (c > limit) {
            if (g->count == 0.0) g->Add(bins[j]);
            return j;
        }
        g->Add(bins[j]);
    }
    return 0;
}

}  // namespace

QelZHistScan::QelZHistScan(const QelZHistScan& other)
    : m_pBins(CopyBins(other.m_pBins.get(), other.m_nBinNum)),
      m_nLow(other.m_nLow),
      m_nHigh(other.m_nHigh),
      m_nBinNum(other.m_nBinNum) {
    std::memcpy(m_Sum, other.m_Sum, sizeof(m_Sum));
    std::memcpy(m_SquareSum, other.m_SquareSum, sizeof(m_SquareSum));
    std::memcpy(m_Count, other.m_Count, sizeof(m_Count));
}

QelZHistScan& QelZHistScan::operator=(const QelZHistScan& other) {
    if (this != &other) {
        QelZHistScan copy(other);
        *this = std::move(copy);
    }
    return *this;
}

int16_t QelZHistScan::SetBins(int32_t low, int32_t high, int32_t binCount) {
    if (binCount < 1 || high < low) return -1;
    std::unique_ptr<Bin[]> bins(new (std::nothrow) Bin[size_t(binCount) + 2]());
    if (!bins) return -1;
    m_pBins = std::move(bins);
    m_nLow = low;
    m_nHigh = high;
    m_nBinNum = binCount;
    return 0;
}

void QelZHistScan::AddSample(int32_t channel, uint32_t value) noexcept {
    if (channel < 0 || channel > 3) return;
    m_Sum[channel] += value;
    m_SquareSum[channel] += int64_t((uint64_t(value) * value) / 256);
    m_Count[channel] += 1;
}

void QelZHistScan::AddPixel(uint32_t c0, uint32_t c1, uint32_t c2, int32_t luminance) noexcept {
    AddSample(0, c0);
    AddSample(1, c1);
    AddSample(2, c2);
    if (!m_pBins) return;
    int64_t j;
    if (luminance < m_nLow) {
        j = 0;
    } else if (luminance > m_nHigh) {
        j = int64_t(m_nBinNum) + 1;
    } else {
        j = 1 + (int64_t(luminance) - m_nLow) * m_nBinNum / (int64_t(m_nHigh) - m_nLow + 1);
    }
    Bin& b = m_pBins[j];
    b.sum[0] += c0;
    b.sum[1] += c1;
    b.sum[2] += c2;
    b.count += 1;
}

int16_t QelZHistScan::GetStDev(_QELZPIXEL192F* out) const {
    double sd[3];
    for (int k = 0; k < 3; ++k) {
        const int64_t n = m_Count[k];
        sd[k] = 0.0;
        if (n <= 1) continue;
        // ((Q + n / 2) x n x 256 - S^2) / (n (n - 1)): the half per sample restores on average
        // what dividing each square by 256 cut off. Exact in 128 bits, so large images of one
        // colour give 0 rather than the rounding noise of two huge doubles.
        const __int128 num = __int128(m_SquareSum[k]) * n * 256 + __int128(n) * n * 128 -
                             __int128(m_Sum[k]) * m_Sum[k];
        if (num <= 0) continue;
        const double var = double(num) / double(n) / double(n - 1);
        sd[k] = std::sqrt(var);
    }
    if (out) {
        out->b = sd[0];
        out->g = sd[1];
        out->r = sd[2];
    }
    return 0;
}

QelZHistScan& QelZHistScan::operator+=(const QelZHistScan& other) {
    for (int k = 0; k < 4; ++k) {
        m_Sum[k] += other.m_Sum[k];
        m_SquareSum[k] += other.m_SquareSum[k];
        m_Count[k] += other.m_Count[k];
    }
    if (!other.m_pBins) return *this;
    if (m_pBins) {
        // Records of one scan share their bin layout; only the common bins are added.
        const int32_t n = (other.m_nBinNum < m_nBinNum ? other.m_nBinNum : m_nBinNum) + 2;
        for (int32_t j = 0; j < n; ++j) {
            for (int k = 0; k < 3; ++k) m_pBins[j].sum[k] += other.m_pBins[j].sum[k];
            m_pBins[j].count += other.m_pBins[j].count;
        }
        return *this;
    }
    m_pBins = CopyBins(other.m_pBins.get(), other.m_nBinNum);
    m_nLow = other.m_nLow;
    m_nHigh = other.m_nHigh;
    m_nBinNum = other.m_nBinNum;
    return *this;
}

int64_t QelZHistScan::CommonCount() const noexcept {
    return (m_Count[0] == m_Count[1] && m_Count[1] == m_Count[2]) ? m_Count[0] : -1;
}

int16_t QelZHistScan::GetHistAvgPixel(_QELZPIXEL96* out, int32_t lower, int32_t upper) const {
    const int64_t total = CommonCount();
    if (!m_pBins || total <= 0 || m_nBinNum <= 0) return -1;
    const int64_t lo = PercentOf(total, lower);
    const int64_t hi = PercentOf(total, upper);
    if (lo >= hi) return -1;
    int64_t cumulative = m_pBins[0].count;
    int64_t sel[3] = {0, 0, 0};
    int64_t selCount = 0;
    for (int32_t j = 1; j <= m_nBinNum; ++j) {
        const Bin& b = m_pBins[j];
        if (b.count == 0) continue;
        cumulative += b.count;
        if (cumulative < lo) continue;
        if (cumulative > hi) {
            if (selCount == 0) {
                for (int k = 0; k < 3; ++k) sel[k] = b.sum[k];
                selCount = b.count;
            }
            break;
        }
        for (int k = 0; k < 3; ++k) sel[k] += b.sum[k];
        selCount += b.count;
    }
    if (selCount == 0) return -1;
    if (out) {
        out->b = uint32_t(sel[0] / selCount);
        out->g = uint32_t(sel[1] / selCount);
        out->r = uint32_t(sel[2] / selCount);
    }
    return 0;
}

int32_t QelZHistScan::GetHistPoint(int32_t percent) const {
    const int64_t total = CommonCount();
    if (!m_pBins || percent < 0 || percent > 100 || total <= 0) return -1;
    const int64_t target = PercentOf(total, percent);
    const int32_t n = m_nBinNum;
    if (n <= 0) return n - 1;
    int64_t c = m_pBins[0].count + m_pBins[1].count;
    if (target <= c) return 0;
    for (int32_t j = 2; j <= n; ++j) {
        c += m_pBins[j].count;
        if (target <= c) return j - 1;
    }
    return n - 1;
}

int16_t QelZHistScan::GetSpecularAB(double percent, _QELZPIXEL192F* a, _QELZPIXEL192F* b) const {
    const int64_t total = CommonCount();
    if (!m_pBins || total <= 0) return -1;
    // ceil(N x r / 100 - tolerance), at least 1 (not a number counts as 0).
    const double k = std::ceil(double(total) * percent / 100.0 - QelZMath::m_allowance);
    int64_t limit = 0;
    if (k >= 9.2e18) {
        limit = INT64_MAX;
    } else if (k > 0.0) {
        limit = int64_t(k);
    }
    if (limit < 1) limit = 1;
    Group ga, gb;
    const int32_t stop = CollectDown(m_pBins.get(), m_nBinNum - 1, limit, &ga);
    if (stop > 0) CollectDown(m_pBins.get(), stop, limit, &gb);
    if (ga.count == 0.0 || gb.count == 0.0) return -1;
    ga.Write(a);
    gb.Write(b);
    return 0;
}
