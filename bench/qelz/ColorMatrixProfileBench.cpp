// A 24-patch colour-matrix search with the default 20000 generations under each of the eight
// colour-difference measures (milliseconds per fit), and single-colour forward conversion
// through a full colour profile: front gamma and tone, linear stage, tone, after gamma and a
// nonlinear stage (colours per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qelz/colour/QelZColorMatrix.h"
#include "qelz/colour/QelZColorProfile.h"

namespace {

std::vector<_QELZCOLORMATRIX_COLORS> Patches() {
    // Sources spread over the cube; targets a mild mixing matrix plus a little deterministic noise.
    std::vector<_QELZCOLORMATRIX_COLORS> p;
    for (int i = 0; i < 24; ++i) {
        const _QELZVECTOR3 s = {double(20 + (i * i * 37 + 11 * i) % 200), double(20 + (i * 53) % 200),
                                double(20 + (i * i * i * 71) % 200)};
        const _QELZVECTOR3 d = {0.8 * s.x + 0.15 * s.y + 0.05 * s.z + (i % 3) - 1,
                                0.1 * s.x + 0.7 * s.y + 0.2 * s.z + (i % 5) - 2,
                                0.05 * s.x + 0.15 * s.y + 0.8 * s.z + (i % 7) - 3};
        p.push_back({s, d, 1.0});
    }
    return p;
}

void BM_MatrixSearch24(benchmark::State& state) {
    const auto method = static_cast<QelZColorMatrix::_ESTIMATE_METHOD>(state.range(0));
    const std::vector<_QELZCOLORMATRIX_COLORS> pairs = Patches();
    _QELZMATRIX3 toXYZ;
    const double rows[3][3] = {{0.1805, 0.0722, 0.9505}, {0.3576, 0.7152, 0.1192}, {0.4124, 0.2126, 0.0193}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) toXYZ.At(i, j) = rows[i][j] / 255.0 * 100.0;
    const _QELZVECTOR3 white = {95.047, 100.0, 108.883};
    for (auto _ : state) {
        QelZColorMatrix cm;
        cm.SetEstimateMethod(method, nullptr);
        cm.SetColorMatching(pairs.data(), int32_t(pairs.size()));
        _QELZMATRIX3 m;
        double residual = 0;
        benchmark::DoNotOptimize(cm.GetColorMatrix(&m, &residual, &white, &toXYZ, nullptr));
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_MatrixSearch24)->DenseRange(0, 7)->ArgName("measure")->Unit(benchmark::kMillisecond);

void BM_ProfileForward(benchmark::State& state) {
    QelZColorProfile p;
    QelZCnvPolyLine tone;
    tone.MakeGammaCurve(256, 1.0 / 1.8, 16, 1.0);
    p.SetEnvironment(2.2, 65535, &tone, 100, 1, 1, 1);
    const double r = 1.8, b = 1.4;
    p.SetLinear(nullptr, &r, &b, nullptr);
    p.SetAfterGamma(1.1);
    QelZColorNonlinear nl;
    const _QELZVECTOR2 pts[3] = {{0, 0}, {30000, 36000}, {65535, 65535}};
    nl.SetPoint(pts, 3, pts, 3, pts, 3);
    p.SetAfterNonLinear1(&nl);
    const _QELZMATRIX3& m = p.m_ConvertMatrix;
    double v = 0;
    for (auto _ : state) {
        v = v > 60000 ? 0 : v + 37;
        const _QELZVECTOR3 f = p.ConvertFrontGammaTone({v, v * 0.7, v * 0.4});
        const _QELZVECTOR3 l = {f.x * m.At(0, 0) + f.y * m.At(1, 0) + f.z * m.At(2, 0),
                                f.x * m.At(0, 1) + f.y * m.At(1, 1) + f.z * m.At(2, 1),
                                f.x * m.At(0, 2) + f.y * m.At(1, 2) + f.z * m.At(2, 2)};
        benchmark::DoNotOptimize(p.ConvertAfterGammaToneNonLinear1(l));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProfileForward);

}  // namespace
