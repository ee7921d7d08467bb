#include "qelz/colour/QelZColorCIE.h"

#include <cmath>
#include <mutex>

#include "qelz/curve/QelZCnvPolyLine.h"

std::atomic<bool> QelZColorCIE::m_bInit{false};
_QELZVECTOR2 QelZColorCIE::m_CrossingPoint[kBlackBodyRows - 1];

const double QelZColorCIE::m_BlackBodyTbl[kBlackBodyRows + 1][4] = {
    {0, 0.180046, 0.263577, -4.09562},    {10, 0.180638, 0.265948, -3.9133},
    {20, 0.181309, 0.268506, -3.71055},   {30, 0.182067, 0.271236, -3.49513},
    {40, 0.182919, 0.274118, -3.2742},    {50, 0.183872, 0.277131, -3.05386},
    {60, 0.184932, 0.280251, -2.8389},    {70, 0.186103, 0.283452, -2.63279},
    {80, 0.187389, 0.286709, -2.43778},   {90, 0.188792, 0.289997, -2.25517},
    {100, 0.190312, 0.293293, -2.08544},  {110, 0.191949, 0.296575, -1.92856},
    {120, 0.193701, 0.299825, -1.78409},  {130, 0.195566, 0.303025, -1.65136},
    {140, 0.19754, 0.306162, -1.52956},   {150, 0.199619, 0.309223, -1.41784},
    {160, 0.201799, 0.312199, -1.31534},  {170, 0.204074, 0.315083, -1.22121},
    {180, 0.20644, 0.317868, -1.13468},   {190, 0.208891, 0.32055, -1.05503},
    {200, 0.211423, 0.323126, -0.981592}, {210, 0.21403, 0.325595, -0.913771},
    {220, 0.216706, 0.327956, -0.851035}, {230, 0.219449, 0.330208, -0.792904},
    {240, 0.222251, 0.332354, -0.739154}, {250, 0.22511, 0.334393, -0.688801},
    {260, 0.22802, 0.336329, -0.642113},  {270, 0.230978, 0.338163, -0.598586},
    {280, 0.233979, 0.339897, -0.557953}, {290, 0.23702, 0.341536, -0.519975},
    {300, 0.240097, 0.34308, -0.484439},  {310, 0.243206, 0.344534, -0.451151},
    {320, 0.246345, 0.345901, -0.419941}, {330, 0.249511, 0.347183, -0.390652},
    {340, 0.252699, 0.348384, -0.363145}, {350, 0.255909, 0.349508, -0.337292},
    {360, 0.259136, 0.350557, -0.312978}, {370, 0.262379, 0.351534, -0.290097},
    {380, 0.265635, 0.352443, -0.268554}, {390, 0.268902, 0.353287, -0.248261},
    {400, 0.272179, 0.354069, -0.229137}, {410, 0.275462, 0.354791, -0.211108},
    {420, 0.27875, 0.355457, -0.194104},  {430, 0.282042, 0.35607, -0.178063},
    {440, 0.285335, 0.356631, -0.162926}, {450, 0.288629, 0.357144, -0.148638},
    {460, 0.291922, 0.357611, -0.135149}, {470, 0.295211, 0.358034, -0.122412},
    {480, 0.298497, 0.358417, -0.110382}, {490, 0.301778, 0.35876, -0.099019},
    {500, 0.305053, 0.359066, -0.088284}, {510, 0.308318, 0.359338, -0.078141},
    {520, 0.311578, 0.359577, -0.068557}, {530, 0.314828, 0.359785, -0.059499},
    {540, 0.318068, 0.359964, -0.050939}, {550, 0.321297, 0.360115, -0.042848},
    {560, 0.324514, 0.36024, -0.0352},    {570, 0.327718, 0.360342, -0.02797},
    {580, 0.330909, 0.36042, -0.021135},  {590, 0.334087, 0.360477, -0.014673},
    {600, 0.33725, 0.360513, -0.008564},  {610, 0.340397, 0.360531, -0.002787},
    {620, 0.34353, 0.360531, 0.002674},   {630, 0.346646, 0.360515, 0.007839},
    {640, 0.349746, 0.360483, 0.012722},  {-1, 0, 0, 0},
};

namespace {
std::mutex g_cieInitLock;

// The unit direction of a row's isotemperature line, with a non-negative v component.
_QELZVECTOR2 IsotemperatureDirection(double t) noexcept {
    const double e = 1.0 / t;
    const double f = std::sqrt(e * e + 1.0);
    return e >= 0 ? _QELZVECTOR2{1.0 / f, e / f} : _QELZVECTOR2{-1.0 / f, -e / f};
}
}  // namespace

QelZCnvPolyLine& QelZColorCIE::Mired2u() noexcept {
    static QelZCnvPolyLine curve;
    return curve;
}

QelZCnvPolyLine& QelZColorCIE::Mired2v() noexcept {
    static QelZCnvPolyLine curve;
    return curve;
}

int32_t QelZColorCIE::GetBlackBodyRowCount() noexcept {
    int32_t n = 0;
    while (n <= kBlackBodyRows && m_BlackBodyTbl[n][0] >= 0) ++n;
    return n;
}

const _QELZVECTOR2* QelZColorCIE::GetCrossingPoints() noexcept {
    return IsInit() ? m_CrossingPoint : nullptr;
}

int16_t QelZColorCIE::Init() {
    if (IsInit()) return 0;
    std::lock_guard<std::mutex> lock(g_cieInitLock);
    if (m_bInit.load(std::memory_order_relaxed)) return 0;

    const int32_t n = GetBlackBodyRowCount();
    _QELZVECTOR2 miredU[kBlackBodyRows], miredV[kBlackBodyRows];
    for (int32_t j = 0; j < n; ++j) {
        miredU[j] = {m_BlackBodyTbl[j][0], m_BlackBodyTbl[j][1]};
        miredV[j] = {m_BlackBodyTbl[j][0], m_BlackBodyTbl[j][2]};
    }
    int16_t st = Mired2u().SetPoint(miredU, n, 0);
    if (st == 0) st = Mired2v().SetPoint(miredV, n, 0);
    if (st != 0) return st;

    _QELZVECTOR2 points[kBlackBodyRows - 1];
    for (int32_t j = 0; j + 1 < n; ++j) {
        const double* r0 = m_BlackBodyTbl[j];
        const double* r1 = m_BlackBodyTbl[j + 1];
        const _QELZVECTOR2 c0 = IsotemperatureDirection(r0[3]);
        const _QELZVECTOR2 c1 = IsotemperatureDirection(r1[3]);
        const double w = c1.x * c0.y - c0.x * c1.y;
        if (w == 0.0) return kErrParallelLines;
        const double du = r0[1] - r1[1], dv = r0[2] - r1[2];
        const double s = (-c1.y * du + c1.x * dv) / w;
        points[j] = {r0[1] - s * c0.x, r0[2] - s * c0.y};
    }
    for (int32_t j = 0; j + 1 < n; ++j) m_CrossingPoint[j] = points[j];
    m_bInit.store(true, std::memory_order_release);
    return 0;
}
