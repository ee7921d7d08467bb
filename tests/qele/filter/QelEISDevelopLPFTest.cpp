// The directional low-pass pair on raw Bayer samples: the pair over random frames against a plain
// model for every colour address and several strengths, whole and in sub-rectangles; flat frames,
// strength 0 and the clamp; the impulse responses and the class map called line by line; the
// preview; formats, sources, cache keys and areas; the bytes of one, two and four filter threads
// under every division and of parallel line jobs, with access regions of several spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qele/filter/FilterTestSupport.h"
#include "qele/filter/QelEISDevelopLPFH.h"
#include "qele/filter/QelEISDevelopLPFV.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "support/TestThreadService.h"

namespace {

using filtertest::Hash;
using filtertest::Mirror;
using filtertest::ReadAll;
using filtertest::VectorNode;
using MTDA = QelEThread::_MULTI_THREAD_DIV_ALGOLITHM;

int32_t Clip(int32_t v) { return std::clamp(v, 0, 65535); }

bool ClassA(int32_t address, int32_t x, int32_t y) {
    const int32_t p = ((y & 1) << 1) | (x & 1);
    int32_t phase = -1;
    if (address >= 0 && address < 4) phase = address ^ p;
    return phase == 0 || phase == 3;
}

// The pair as the plain formulas say, the window's parity fill at the edges.
std::vector<uint16_t> Model(const std::vector<uint16_t>& s, int32_t w, int32_t h, int32_t address, int32_t strength) {
    auto Y = [&](int32_t x, int32_t y) { return int32_t(s[size_t(y) * size_t(w) + size_t(Mirror(x, 0, w))]); };
    std::vector<int32_t> own(s.size()), every(s.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t same = 3270 * Y(x, y) + 567 * (Y(x - 2, y) + Y(x + 2, y)) - 154 * (Y(x - 4, y) + Y(x + 4, y));
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (ClassA(address, x, y)) {
                own[i] = Clip(same / 4096);
                every[i] = Clip((2306 * (Y(x - 1, y) + Y(x + 1, y)) - 258 * (Y(x - 3, y) + Y(x + 3, y))) / 4096);
            } else {
                every[i] = Clip(same / 4096);
            }
        }
    std::vector<uint16_t> out(s.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            auto at = [&](const std::vector<int32_t>& v, int32_t k) { return v[size_t(Mirror(y + k, 0, h)) * w + x]; };
            int32_t v;
            if (ClassA(address, x, y))
                v = (3270 * at(own, 0) + 567 * (at(own, -2) + at(own, 2)) - 154 * (at(own, -4) + at(own, 4))) / 4096;
            else
                v = (3270 * at(every, 0) + 2306 * (at(every, -1) + at(every, 1)) + 567 * (at(every, -2) + at(every, 2)) -
                     258 * (at(every, -3) + at(every, 3)) - 154 * (at(every, -4) + at(every, 4))) /
                    8192;
            const int32_t u = s[size_t(y) * w + x];
            out[size_t(y) * w + x] = uint16_t(Clip((u * (256 - strength) + v * strength) / 256));
        }
    return out;
}

struct Pair {
    VectorNode src;
    QelEISDevelopLPFH h;
    QelEISDevelopLPFV v;
    Pair(int32_t w, int32_t hgt, int32_t address) : src(QelEImageTypeDefine::PF_BAYER, 2, w, hgt) {
        src.m_Address = address;
    }
    void Link() {
        ASSERT_EQ(h.SetSrc(&src), 0);
        ASSERT_EQ(v.SetSrc(&h), 0);
    }
    std::vector<uint16_t> Samples() {
        const uint16_t* p = src.Pixels<uint16_t>();
        return std::vector<uint16_t>(p, p + size_t(src.m_Width) * size_t(src.m_Height));
    }
    void Random(uint32_t seed) {
        uint16_t* p = src.Pixels<uint16_t>();
        for (int32_t i = 0; i < src.m_Width * src.m_Height; ++i) {
            // Mostly smooth with sharp outliers, so that clipping is met both ways.
            const uint32_t r = Hash(uint32_t(i), seed, 7);
            p[i] = uint16_t(r % 16 == 0 ? (r & 0x100 ? 65535 : 0) : 20000 + r % 20000);
        }
    }
};

std::vector<uint16_t> Words(const std::vector<uint8_t>& b) {
    std::vector<uint16_t> w(b.size() / 2);
    std::memcpy(w.data(), b.data(), w.size() * 2);
    return w;
}

TEST(QelEISDevelopLPF, PairMatchesTheModel) {
    for (int32_t address : {0, 1, 2, 3, 5, 12}) {
        for (int32_t strength : {256, 0, 100}) {
            SCOPED_TRACE(std::to_string(address) + " " + std::to_string(strength));
            Pair p(53, 29, address);
            p.Random(uint32_t(address * 7 + strength));
            p.v.Set(strength);
            p.Link();
            const std::vector<uint16_t> model = Model(p.Samples(), 53, 29, address, strength);
            EXPECT_EQ(Words(ReadAll(p.v)), model);
            const _QELZRECT sub{7, 5, 40, 22};
            const std::vector<uint16_t> part = Words(ReadAll(p.v, &sub));
            int32_t bad = 0;
            for (int32_t y = sub.top; y < sub.bottom; ++y)
                for (int32_t x = sub.left; x < sub.right; ++x)
                    bad += part[size_t(y - sub.top) * 33 + size_t(x - sub.left)] != model[size_t(y) * 53 + x];
            EXPECT_EQ(bad, 0);
            if (strength == 0) {
                EXPECT_EQ(model, p.Samples());
            }
        }
    }
}

TEST(QelEISDevelopLPF, FlatFramesAndStrength) {
    for (int32_t strength : {0, 1, 128, 255, 256}) {
        for (uint16_t c : {uint16_t(0), uint16_t(1), uint16_t(40000), uint16_t(65535)}) {
            Pair p(20, 12, 1);
            std::fill(p.src.Pixels<uint16_t>(), p.src.Pixels<uint16_t>() + 240, c);
            p.v.Set(strength);
            p.Link();
            EXPECT_EQ(Words(ReadAll(p.v)), p.Samples()) << strength << " " << c;
        }
    }
    QelEISDevelopLPFV v;
    EXPECT_EQ(v.GetStrength(), 256);
    struct {
        int32_t in, stored;
    } cases[] = {{-5, 0}, {1000, 256}, {0, 0}, {256, 256}, {77, 77}, {INT32_MIN, 0}, {INT32_MAX, 256}};
    for (const auto& c : cases) {
        EXPECT_EQ(v.Set(c.in), 0);
        EXPECT_EQ(v.GetStrength(), c.stored) << c.in;
    }
}

// One line of the horizontal stage over hand-made samples with 4 margin samples on each side.
std::vector<_QELEPIXEL_LOWPASSH> HLine(QelEISDevelopLPFH& h, const std::vector<uint16_t>& samples, int32_t x0, int32_t y,
                                       _QELZPIXEL32* side = nullptr) {
    const void* row = samples.data() + 4;
    const int32_t width = int32_t(samples.size()) - 8;
    std::vector<_QELEPIXEL_LOWPASSH> out(static_cast<size_t>(width));
    EXPECT_EQ(h.FilteringLine(out.data(), &row, width, side, 0, 1, QelEISFilterNxNBase::_LINEINFO{x0, y, 0}), 0);
    return out;
}

TEST(QelEISDevelopLPF, ImpulsesAndClasses) {
    VectorNode src(QelEImageTypeDefine::PF_BAYER, 2, 40, 2);
    QelEISDevelopLPFH h;
    ASSERT_EQ(h.SetSrc(&src), 0);
    // Address 0, first pixel at x = 0, y = 0: even x class A. A class-B impulse at x = 11.
    std::vector<uint16_t> s(40 + 8, 0);
    s[4 + 11] = 65535;
    std::vector<_QELEPIXEL_LOWPASSH> o = HLine(h, s, 0, 0);
    EXPECT_EQ(o[11].every, 52319);
    EXPECT_EQ(o[9].every, 9071);
    EXPECT_EQ(o[13].every, 9071);
    EXPECT_EQ(o[7].every, 0);
    EXPECT_EQ(o[15].every, 0);
    EXPECT_EQ(o[10].every, 36895);
    EXPECT_EQ(o[12].every, 36895);
    EXPECT_EQ(o[8].every, 0);
    EXPECT_EQ(o[14].every, 0);
    for (int32_t x = 0; x < 40; x += 2) EXPECT_EQ(o[size_t(x)].own, 0) << x;  // class A: own colour untouched
    EXPECT_EQ(o[11].v, 65535);
    // A class-A impulse changes only the own-colour values of class A.
    std::fill(s.begin(), s.end(), 0);
    s[4 + 20] = 65535;
    o = HLine(h, s, 0, 0);
    EXPECT_EQ(o[20].own, 52319);
    EXPECT_EQ(o[18].own, 9071);
    EXPECT_EQ(o[22].own, 9071);
    EXPECT_EQ(o[16].own, 0);
    EXPECT_EQ(o[24].own, 0);
    for (int32_t x = 1; x < 40; x += 2) EXPECT_EQ(o[size_t(x)].every, 0) << x;
    for (int32_t x = 0; x < 40; x += 2) {
        if (x != 20) {
            EXPECT_EQ(o[size_t(x)].every, 0) << x;
        }
    }
    // The same impulse on an odd line (class B at even x): the own-colour values stay 0.
    o = HLine(h, s, 0, 1);
    EXPECT_EQ(o[20].every, 52319);
    EXPECT_EQ(o[21].every, 36895);

    // The class map.
    struct Case {
        int32_t address, x, y;
        bool a;
    } cases[] = {{0, 0, 0, true},  {0, 1, 0, false}, {0, 0, 1, false}, {0, 1, 1, true},  {1, 0, 0, false},
                 {1, 1, 0, true},  {2, 0, 1, true},  {3, 0, 0, true},   {3, 1, 0, false}, {0, -1, -1, true},
                 {4, 0, 0, false}, {7, 1, 1, false}, {8, 0, 0, false},  {11, 1, 1, false}, {12, 0, 0, false},
                 {-1, 0, 0, false}, {1000, 1, 1, false}};
    for (const Case& c : cases) EXPECT_EQ(QelEISDevelopLPFH::IsClassA(c.address, c.x, c.y), c.a) << c.address;
    EXPECT_EQ(QelEISDevelopLPFH::Phase(12, 0, 0), -1);
    EXPECT_EQ(QelEISDevelopLPFH::Phase(6, 1, 1), 5);
    EXPECT_EQ(QelEISDevelopLPFH::Phase(9, 0, 1), 11);
}

TEST(QelEISDevelopLPF, Preview) {
    VectorNode src(QelEImageTypeDefine::PF_BAYER, 2, 16, 2);
    src.m_Max = _QELZPIXEL64{4095, 0, 0, 0};  // a second component of 0 counts as 65535
    QelEISDevelopLPFH h;
    ASSERT_EQ(h.SetSrc(&src), 0);
    std::vector<uint16_t> s(16 + 8, 0);
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint16_t(i * 300);
    std::vector<_QELZPIXEL32> side(16);
    const std::vector<_QELEPIXEL_LOWPASSH> o = HLine(h, s, 0, 0, side.data());
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(side[size_t(i)].b, std::min<int64_t>(255, int64_t(o[size_t(i)].v) * 255 / 4095));
        EXPECT_EQ(side[size_t(i)].g, int64_t(o[size_t(i)].every) * 255 / 65535);
        EXPECT_EQ(side[size_t(i)].r, 0);
        EXPECT_EQ(side[size_t(i)].a, 255);
    }
    EXPECT_EQ(QelEISDevelopLPFH::PreviewByte(-5, 100), 0);
    EXPECT_EQ(QelEISDevelopLPFH::PreviewByte(101, 100), 255);
    EXPECT_EQ(QelEISDevelopLPFH::PreviewByte(65535, 0), 255);

    VectorNode mid(QelEImageTypeDefine::PF_LOWPASSH, 6, 4, 9);
    mid.m_Max = _QELZPIXEL64{1000, 1000, 1000, 0};
    QelEISDevelopLPFV v;
    ASSERT_EQ(v.SetSrc(&mid), 0);
    v.Set(0);
    std::vector<std::vector<_QELEPIXEL_LOWPASSH>> rows(9, std::vector<_QELEPIXEL_LOWPASSH>(4));
    rows[4] = {{500, 0, 0}, {1000, 0, 0}, {2000, 0, 0}, {0, 0, 0}};
    std::vector<const void*> ptr;
    for (auto& r : rows) ptr.push_back(r.data());
    std::vector<uint16_t> out(4);
    std::vector<_QELZPIXEL32> vside(4);
    ASSERT_EQ(v.FilteringLine(out.data(), ptr.data() + 4, 4, vside.data(), 0, 1, QelEISFilterNxNBase::_LINEINFO{0, 0, 0}), 0);
    EXPECT_EQ(out, (std::vector<uint16_t>{500, 1000, 2000, 0}));
    const uint8_t expect[4] = {127, 255, 255, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vside[size_t(i)].b, expect[i]);
        EXPECT_EQ(vside[size_t(i)].g, expect[i]);
        EXPECT_EQ(vside[size_t(i)].r, expect[i]);
        EXPECT_EQ(vside[size_t(i)].a, 255);
    }
}

TEST(QelEISDevelopLPF, FormatsSourcesKeysAndAreas) {
    QelEISDevelopLPFH h;
    QelEISDevelopLPFV v;
    EXPECT_EQ(h.GetObjectType(), 4085);
    EXPECT_EQ(v.GetObjectType(), 4086);
    EXPECT_EQ(h.GetPixelFormat(), 4035);
    EXPECT_EQ(h.GetPixelBits(), 48);
    EXPECT_EQ(h.GetPixelBytes(), 6);
    EXPECT_EQ(v.GetPixelFormat(), 17);
    EXPECT_EQ(v.GetPixelBits(), 16);
    EXPECT_EQ(v.GetPixelBytes(), 2);
    EXPECT_EQ(h.GetMaxThreadAbility(), 4);
    EXPECT_EQ(v.GetMaxPMLThreadAbility(), 128);
    int32_t mx = 9, my = 9;
    h.StartFiltering(&mx, &my, 5);
    EXPECT_EQ(mx, 4);
    EXPECT_EQ(my, 0);
    v.StartFiltering(&mx, &my, 5);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(my, 4);

    VectorNode bayer(QelEImageTypeDefine::PF_BAYER, 2, 8, 8), rgb(QelEImageTypeDefine::PF_BGR48, 6, 8, 8);
    EXPECT_EQ(h.SetSrc(&rgb), -1);
    EXPECT_EQ(h.GetSrc(), nullptr);
    EXPECT_EQ(v.SetSrc(&bayer), -1);
    EXPECT_EQ(h.SetSrc(&bayer), 0);
    EXPECT_EQ(v.SetSrc(&h), 0);
    // A source format met at reading time that is not the stage's: -1.
    bayer.m_Format = QelEImageTypeDefine::PF_BGR48;
    std::vector<uint16_t> s(20, 0);
    const void* row = s.data() + 4;
    uint16_t out[24];
    EXPECT_EQ(h.FilteringLine(out, &row, 4, nullptr, 0, 1, QelEISFilterNxNBase::_LINEINFO{0, 0, 0}), -1);
    bayer.m_Format = QelEImageTypeDefine::PF_BAYER;
    EXPECT_EQ(h.SetSrc(nullptr), 0);
    EXPECT_EQ(h.SetSrc(&bayer), 0);

    // Keys: the strength changes the vertical stage's key; both stages differ.
    auto key = [](const QelEImageServer& n, QelZCacheManKey* area = nullptr, QelZRect* r = nullptr) {
        QelZCacheManKey k;
        EXPECT_EQ(n.GetCacheManKey(&k, area, r), 0);
        return k;
    };
    const QelZCacheManKey k256 = key(v);
    v.Set(255);
    EXPECT_NE(key(v), k256);
    v.Set(256);
    EXPECT_EQ(key(v), k256);
    EXPECT_NE(key(h), k256);
    // The area grows by 4 on every side at each stage.
    QelZCacheManKey area;
    area.Append32(3);
    QelZRect r(0, 0, 10, 6);
    key(v, &area, &r);
    EXPECT_EQ(r, QelZRect(-8, -8, 18, 14));
    QelZCacheManKey empty;
    r = QelZRect(0, 0, 10, 6);
    key(v, &empty, &r);
    EXPECT_EQ(r, QelZRect(0, 0, 10, 6));
    QelEISDevelopLPFV alone;
    QelZCacheManKey k;
    EXPECT_EQ(alone.GetCacheManKey(&k, nullptr, nullptr), -1);
    EXPECT_EQ(k, QelZCacheManKey());
}

std::vector<uint8_t> ReadPair(MTDA algo, int32_t threads, const QelERegion* region, int32_t* taken = nullptr) {
    Pair p(301, 47, 2);
    p.Random(3);
    p.v.Set(200);
    p.Link();
    for (QelEISFilterNxNPML* f : {static_cast<QelEISFilterNxNPML*>(&p.h), static_cast<QelEISFilterNxNPML*>(&p.v)}) {
        f->SetThreadDivAlgolithm(algo);
        f->SetUseThreadNum(threads, nullptr);
    }
    if (taken) *taken = p.v.GetUseThreadNum();
    if (region) {
        EXPECT_EQ(p.v.SetAccessRegion(region), 0);
    }
    std::vector<uint8_t> a = ReadAll(p.v), b = ReadAll(p.h);
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(QelEISDevelopLPF, ThreadsAndLineJobsGiveTheSameBytes) {
    filtertest::RegionSwitch on;
    const QelERegion region = filtertest::Region(
        {{2, 1}, {80, 1}, {100, 30}, {120, 1}, {200, 1}, {220, 40}, {240, 1}, {298, 1}, {298, 45}, {2, 45}});
    for (const QelERegion* r : {static_cast<const QelERegion*>(nullptr), &region}) {
        SCOPED_TRACE(r ? "region" : "whole");
        const std::vector<uint8_t> one = ReadPair(QelEThread::MTDA_SIMPLE, 1, r);
        for (MTDA algo : {QelEThread::ODD_EVEN, QelEThread::LEFT_RIGHT, QelEThread::MTDA_SIMPLE}) {
            int32_t taken = 0;
            EXPECT_EQ(ReadPair(algo, 2, r, &taken), one) << algo;
            EXPECT_EQ(taken, 2);
        }
        morvelin_test::ScopedThreadService service(3);
        for (MTDA algo : {QelEThread::ODD_EVEN, QelEThread::MTDA_SIMPLE}) {
            int32_t taken = 0;
            EXPECT_EQ(ReadPair(algo, 4, r, &taken), one) << algo;
            EXPECT_EQ(taken, 4);
        }
        for (int32_t jobs : {1, 2, 7, 128}) {
            int32_t taken = 0;
            EXPECT_EQ(ReadPair(QelEThread::MTDA_PML, jobs, r, &taken), one) << jobs;
            EXPECT_EQ(taken, jobs);
        }
    }
}

}  // namespace
