// Eight threads that call the conversions and the shared-matrix getters at once, in a fresh
// process so that every lazily built matrix is still cold, must all see identical results.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColor.h"
#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZWBCalc.h"

namespace {

struct Results {
    _QELZMATRIX3 m[12];
    _QELZVECTOR3 adapted[3];
    double K, dev, red, blue;
    uint8_t pixels[3 * 64];
};

void Work(Results* r, std::atomic<int>* gate) {
    gate->fetch_add(1);
    while (gate->load() < 8) std::this_thread::yield();
    r->m[0] = QelZColorCIE::GetsRGB2XYZ(0);
    r->m[1] = QelZColorCIE::GetsRGB2XYZ(1);
    r->m[2] = QelZColorCIE::GetXYZ2sRGB(0);
    r->m[3] = QelZColorCIE::GetadobeRGB2XYZ(1);
    r->m[4] = QelZColorCIE::GetXYZ2adobeRGB(1);
    r->m[5] = QelZColorCIE::GetQELRGB2XYZ(1);
    r->m[6] = QelZColorCIE::GetXYZ2QELRGB(0);
    r->m[7] = QelZColorCIE::GetsRGB2QELRGB();
    r->m[8] = QelZColorCIE::GetQELRGB2sRGB();
    r->m[9] = QelZColorCIE::GetadobeRGB2QELRGB();
    r->m[10] = QelZColorCIE::GetQELRGB2adobeRGB();
    QelZColorCIE::XYZD65toXYZD50(&r->m[11], QelZColorCIE::GetsRGB2XYZ(1));
    QelZColorCIE::XYZD50toXYZD65(&r->adapted[0], {0.3, 0.4, 0.2});
    QelZColorCIE::CalcColorAdaptation(&r->adapted[1], {0.3, 0.4, 0.2}, {1.0985, 1, 0.3558}, {0.95, 1, 1.09});
    const _QELZPIXEL32 px = QelZColorCIE::XYZ2sRGBPixel({0.2, 0.3, 0.1}, {0.9642, 1, 0.8249});
    r->adapted[2] = {double(px.b), double(px.g), double(px.r)};
    QelZColorCIE::xy2Kelvin(&r->K, {0.3127, 0.329}, &r->dev);
    QelZWBCalc calc;
    _QELZVECTOR2 p[3], w;
    QelZColorCIE::GetsRGB(p, &w);
    calc.Init({2, 1.5}, 5000.0, 0.0, p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
              nullptr);
    calc.Kelvin2WB(&r->red, &r->blue, 3500, 0.002);
    QelZColor::Init();
    for (int i = 0; i < 64; ++i) r->pixels[3 * i] = uint8_t(i * 4), r->pixels[3 * i + 1] = uint8_t(255 - i), r->pixels[3 * i + 2] = uint8_t(i * 3);
    QelZColor::BGR2YCC(r->pixels, 32, 3);
    QelZColor::BGR2HSV(r->pixels + 96, 32, 3);
}

void RunThreads() {
    std::vector<Results> results(8);
    std::atomic<int> gate{0};
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back(Work, &r, &gate);
    for (auto& t : threads) t.join();
    for (size_t i = 1; i < results.size(); ++i)
        if (std::memcmp(&results[i], &results[0], sizeof(Results)) != 0) std::exit(2);
    if (results[0].m[1].At(0, 0) < 0.41 || results[0].adapted[2].y != 166) std::exit(3);
    std::exit(0);
}

TEST(QelZColourThreads, ColdTablesAgree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing built yet
    EXPECT_EXIT(RunThreads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
