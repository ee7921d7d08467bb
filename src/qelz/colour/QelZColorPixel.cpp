// The pixel conversions of QelZColor: YCbCr, HSV, HSL, CMY and grey for 8-bit runs and single
// colours, per-channel tables and the skin judgement.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qelz/colour/QelZColor.h"

namespace {
inline uint8_t Clamp8(int32_t v) noexcept { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int32_t Mul(int32_t a, int32_t b) noexcept { return QelZSpeed::m_MulTbl[a * 256 + b]; }

// B, G, R -> Y, Cb, Cr; every term from the tables, sums taken modulo 256.
inline void YccFromBgr(uint8_t b, uint8_t g, uint8_t r, uint8_t* out) noexcept {
    const QelZRGB2YCCEntry& R = QelZColor::RGB2YCC_RTbl[r];
    const QelZRGB2YCCEntry& G = QelZColor::RGB2YCC_GTbl[g];
    const QelZRGB2YCCEntry& B = QelZColor::RGB2YCC_BTbl[b];
    out[0] = uint8_t(R.y + G.y + B.y);
    out[1] = uint8_t(B.cb - R.cb - G.cb + 128);
    out[2] = uint8_t(R.cr - G.cr - B.cr + 128);
}

inline void BgrFromYcc(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* out) noexcept {
    const QelZYCC2RGBCbEntry& CB = QelZColor::YCC2RGB_CbTbl[uint8_t(cb - 128)];
    const QelZYCC2RGBCrEntry& CR = QelZColor::YCC2RGB_CrTbl[uint8_t(cr - 128)];
    out[0] = Clamp8(y + CB.blue);
    out[1] = Clamp8(y - CB.green - CR.green);
    out[2] = Clamp8(y + CR.red);
}

// B, G, R -> 8-bit H, S, V.
inline void HsvFromBgr(uint8_t b, uint8_t g, uint8_t r, uint8_t* h, uint8_t* s, uint8_t* v) noexcept {
    const int c = (b < r ? 1 : 0) | (r < g ? 2 : 0) | (g < b ? 4 : 0);
    int32_t mx, mn, H;
    switch (c) {
        case 1: mx = r, mn = b; H = Mul(43, g - b) / (mx - mn); break;
        case 2: mx = g, mn = r; H = 85 + Mul(43, b - r) / (mx - mn); break;
        case 3: mx = g, mn = b; H = 85 - Mul(42, r - b) / (mx - mn); break;
        case 4: mx = b, mn = g; H = 170 + Mul(43, r - g) / (mx - mn); break;
        case 5: mx = r, mn = g; H = 255 - Mul(42, b - g) / (mx - mn); break;
        case 6: mx = b, mn = r; H = 170 - Mul(42, g - r) / (mx - mn); break;
        default: *h = 0, *s = 0, *v = r; return;
    }
    *h = uint8_t(H);
    *s = uint8_t(Mul(255, mx - mn) / mx);
    *v = uint8_t(mx);
}

// 8-bit H, S, V -> B, G, R.
inline void BgrFromHsv(uint8_t H, uint8_t S, uint8_t V, uint8_t* b, uint8_t* g, uint8_t* r) noexcept {
    if (S == 0) {
        *b = *g = *r = V;
        return;
    }
    const int32_t c = QelZSpeed::m_Div255Tbl[Mul(S, V)];
    const int32_t m = V - c;
    if (H <= 43) {
        *b = uint8_t(m), *g = uint8_t(m + (Mul(H, c) + 42) / 43), *r = V;
    } else if (H <= 84) {
        *b = uint8_t(m), *g = V, *r = uint8_t(m + (Mul(85 - H, c) + 41) / 42);
    } else if (H <= 128) {
        *b = uint8_t(m + (Mul(H - 85, c) + 42) / 43), *g = V, *r = uint8_t(m);
    } else if (H <= 169) {
        *b = V, *g = uint8_t(m + (Mul(170 - H, c) + 41) / 42), *r = uint8_t(m);
    } else if (H <= 213) {
        *b = V, *g = uint8_t(m), *r = uint8_t(m + (Mul(H - 170, c) + 42) / 43);
    } else {
        *b = uint8_t(m + (Mul(255 - H, c) + 41) / 42), *g = uint8_t(m), *r = V;
    }
}

bool GoodPixelSize(int32_t bpp) noexcept { return bpp == 3 || bpp == 4; }

// Converts count pixels of 3 or 4 bytes from in to out (in place allowed): convert(c0, c1, c2,
// out) writes the first three bytes from the input's three; a fourth byte is copied.
template <class Convert>
int16_t ConvertPixels(const void* inV, void* outV, int32_t count, int32_t bpp, Convert convert) {
    if (!GoodPixelSize(bpp)) return QelZColor::kErrPixelSize;
    const uint8_t* in = static_cast<const uint8_t*>(inV);
    uint8_t* out = static_cast<uint8_t*>(outV);
    for (int32_t i = 0; i < count; ++i, in += bpp, out += bpp) {
        const uint8_t c0 = in[0], c1 = in[1], c2 = in[2];
        if (bpp == 4) out[3] = in[3];
        convert(c0, c1, c2, out);
    }
    return 0;
}
}  // namespace

// ---- YCbCr ----

void QelZColor::BGR2YCC(uint8_t* p) { YccFromBgr(p[0], p[1], p[2], p); }
void QelZColor::BGR2YCC(const uint8_t* in, uint8_t* out) { YccFromBgr(in[0], in[1], in[2], out); }
void QelZColor::BGR2YCC(uint8_t* p, int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) YccFromBgr(p[0], p[1], p[2], p);
}
void QelZColor::BGR2YCC(const uint8_t* in, uint8_t* out, int32_t count, int32_t inStep, int32_t outStep) {
    for (int32_t i = 0; i < count; ++i, in += inStep, out += outStep) YccFromBgr(in[0], in[1], in[2], out);
}
void QelZColor::YCC2BGR(uint8_t* p) { BgrFromYcc(p[0], p[1], p[2], p); }
void QelZColor::YCC2BGR(const uint8_t* in, uint8_t* out) { BgrFromYcc(in[0], in[1], in[2], out); }
void QelZColor::YCC2BGR(uint8_t* p, int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) BgrFromYcc(p[0], p[1], p[2], p);
}
void QelZColor::YCC2BGR(const uint8_t* in, uint8_t* out, int32_t count, int32_t inStep, int32_t outStep) {
    for (int32_t i = 0; i < count; ++i, in += inStep, out += outStep) BgrFromYcc(in[0], in[1], in[2], out);
}

// ---- HSV, 8-bit ----

void QelZColor::BGR2HSV(uint8_t* p, int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) HsvFromBgr(p[0], p[1], p[2], &p[0], &p[1], &p[2]);
}

int16_t QelZColor::BGR2HSV(const void* in, void* out, int32_t count, int32_t bpp) {
    return ConvertPixels(in, out, count, bpp, [](uint8_t b, uint8_t g, uint8_t r, uint8_t* o) {
        HsvFromBgr(b, g, r, &o[0], &o[1], &o[2]);
    });
}

void QelZColor::HSV2BGR(uint8_t* p, int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) BgrFromHsv(p[0], p[1], p[2], &p[0], &p[1], &p[2]);
}

int16_t QelZColor::HSV2BGR(const void* in, void* out, int32_t count, int32_t bpp) {
    return ConvertPixels(in, out, count, bpp, [](uint8_t h, uint8_t s, uint8_t v, uint8_t* o) {
        BgrFromHsv(h, s, v, &o[0], &o[1], &o[2]);
    });
}

void QelZColor::HSV2RGB(uint8_t* p, int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) BgrFromHsv(p[0], p[1], p[2], &p[2], &p[1], &p[0]);
}

void QelZColor::BGR2HSVwithHSVTbl(uint8_t* p, const uint8_t* hT, const uint8_t* sT, const uint8_t* vT, int32_t count,
                                  int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) {
        uint8_t h, s, v;
        HsvFromBgr(p[0], p[1], p[2], &h, &s, &v);
        p[0] = hT[h], p[1] = sT[s], p[2] = vT[v];
    }
}

void QelZColor::HSV2BGRwithHSVTbl(uint8_t* p, const uint8_t* hT, const uint8_t* sT, const uint8_t* vT, int32_t count,
                                  int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) BgrFromHsv(hT[p[0]], sT[p[1]], vT[p[2]], &p[0], &p[1], &p[2]);
}

void QelZColor::BGR2BGRwithHSVTbl(uint8_t* p, const uint8_t* hT, const uint8_t* sT, const uint8_t* vT, int32_t count,
                                  int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) {
        uint8_t h, s, v;
        HsvFromBgr(p[0], p[1], p[2], &h, &s, &v);
        BgrFromHsv(hT[h], sT[s], vT[v], &p[0], &p[1], &p[2]);
    }
}

void QelZColor::BGR2BGRwithTbl(uint8_t* p, const uint8_t* bT, const uint8_t* gT, const uint8_t* rT, int32_t count,
                               int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) p[0] = bT[p[0]], p[1] = gT[p[1]], p[2] = rT[p[2]];
}

// ---- CMY and grey ----

int16_t QelZColor::BGR2CMY(const void* in, void* out, int32_t count, int32_t bpp) {
    return ConvertPixels(in, out, count, bpp, [](uint8_t b, uint8_t g, uint8_t r, uint8_t* o) {
        o[0] = uint8_t(255 - r), o[1] = uint8_t(255 - g), o[2] = uint8_t(255 - b);
    });
}

int16_t QelZColor::CMY2BGR(const void* in, void* out, int32_t count, int32_t bpp) {
    return BGR2CMY(in, out, count, bpp);
}

void QelZColor::BGR2MONO(uint8_t* p, int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) p[0] = p[1] = p[2] = m_Div10Tbl[p[0] + 6 * p[1] + 3 * p[2]];
}
void QelZColor::BGR2MONO_AVG(uint8_t* p, int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) p[0] = p[1] = p[2] = uint8_t((p[0] + p[1] + p[2]) / 3);
}
void QelZColor::BGR2MONO_MAX(uint8_t* p, int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i, p += step) p[0] = p[1] = p[2] = std::max({p[0], p[1], p[2]});
}

namespace {
template <class F>
void Mono16(uint16_t* p, int32_t count, int32_t step, F f) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(p);
    for (int32_t i = 0; i < count; ++i, bytes += step) {
        uint16_t c[3];
        std::memcpy(c, bytes, sizeof c);
        const uint16_t grey = f(c[0], c[1], c[2]);
        c[0] = c[1] = c[2] = grey;
        std::memcpy(bytes, c, sizeof c);
    }
}
}  // namespace

void QelZColor::BGR2MONO16(uint16_t* p, int32_t count, int32_t step) {
    Mono16(p, count, step, [](uint32_t b, uint32_t g, uint32_t r) { return uint16_t((b + 6 * g + 3 * r) / 10); });
}
void QelZColor::BGR2MONO_AVG16(uint16_t* p, int32_t count, int32_t step) {
    Mono16(p, count, step, [](uint32_t b, uint32_t g, uint32_t r) { return uint16_t((b + g + r) / 3); });
}
void QelZColor::BGR2MONO_MAX16(uint16_t* p, int32_t count, int32_t step) {
    Mono16(p, count, step, [](uint16_t b, uint16_t g, uint16_t r) { return std::max({b, g, r}); });
}

// ---- HSV, double and 16-bit ----

void QelZColor::BGR2HSV_FLT64(double b, double g, double r, double* h, double* s, double* v) {
    const int c = (b < r ? 1 : 0) | (r < g ? 2 : 0) | (g < b ? 4 : 0);
    double mx, mn, H;
    switch (c) {
        case 1: mx = r, mn = b; H = ((g - b) / (mx - mn)) / 6.0; break;
        case 2: mx = g, mn = r; H = 1.0 / 3.0 + ((b - r) / (mx - mn)) / 6.0; break;
        case 3: mx = g, mn = b; H = 1.0 / 3.0 - ((r - b) / (mx - mn)) / 6.0; break;
        case 4: mx = b, mn = g; H = 2.0 / 3.0 + ((r - g) / (mx - mn)) / 6.0; break;
        case 5: mx = r, mn = g; H = 1.0 - ((b - g) / (mx - mn)) / 6.0; break;
        case 6: mx = b, mn = r; H = 2.0 / 3.0 - ((g - r) / (mx - mn)) / 6.0; break;
        default: *h = 0, *s = 0, *v = r; return;
    }
    *h = H;
    *s = (mx - mn) / mx;
    *v = mx;
}

void QelZColor::HSV2BGR_FLT64(double H, double S, double V, double* b, double* g, double* r) {
    if (S == 0) {
        *b = *g = *r = V;
        return;
    }
    const double c = S * V, m = V - c;
    if (H <= 1.0 / 6.0) {
        *r = V, *b = m, *g = m + 6 * H * c;
    } else if (H < 1.0 / 3.0) {
        *g = V, *b = m, *r = m + 6 * (1.0 / 3.0 - H) * c;
    } else if (H <= 0.5) {
        *g = V, *r = m, *b = m + 6 * (H - 1.0 / 3.0) * c;
    } else if (H < 2.0 / 3.0) {
        *b = V, *r = m, *g = m + 6 * (2.0 / 3.0 - H) * c;
    } else if (H > 5.0 / 6.0) {
        *r = V, *g = m, *b = m + 6 * (1 - H) * c;
    } else {
        *b = V, *g = m, *r = m + 6 * (H - 2.0 / 3.0) * c;
    }
}

void QelZColor::BGR2HSV16(uint16_t b, uint16_t g, uint16_t r, uint16_t* h, uint16_t* s, uint16_t* v) {
    const int c = (b < r ? 1 : 0) | (r < g ? 2 : 0) | (g < b ? 4 : 0);
    uint32_t mx, mn, H;
    switch (c) {
        case 1: mx = r, mn = b; H = 10923u * uint32_t(g - b) / (mx - mn); break;
        case 2: mx = g, mn = r; H = 21845u + 10923u * uint32_t(b - r) / (mx - mn); break;
        case 3: mx = g, mn = b; H = 21845u - 10922u * uint32_t(r - b) / (mx - mn); break;
        case 4: mx = b, mn = g; H = 43690u + 10923u * uint32_t(r - g) / (mx - mn); break;
        case 5: mx = r, mn = g; H = 65535u - 10922u * uint32_t(b - g) / (mx - mn); break;
        case 6: mx = b, mn = r; H = 43690u - 10922u * uint32_t(g - r) / (mx - mn); break;
        default: *h = 0, *s = 0, *v = r; return;
    }
    *h = uint16_t(H);
    *s = uint16_t(65535u * (mx - mn) / mx);
    *v = uint16_t(mx);
}

void QelZColor::HSV2BGR16(uint16_t H, uint16_t S, uint16_t V, uint16_t* b, uint16_t* g, uint16_t* r) {
    if (S == 0) {
        *b = *g = *r = V;
        return;
    }
    const uint32_t c = (uint32_t(S) * V + 65534u) / 65535u;
    const uint32_t m = uint16_t(V - c);
    const uint32_t h = H;
    if (h <= 10923) {
        *b = uint16_t(m), *g = uint16_t(m + (h * c + 10922) / 10923), *r = V;
    } else if (h <= 21844) {
        *b = uint16_t(m), *g = V, *r = uint16_t(m + ((21845 - h) * c + 10921) / 10922);
    } else if (h <= 32768) {
        *b = uint16_t(m + ((h - 21845) * c + 10922) / 10923), *g = V, *r = uint16_t(m);
    } else if (h <= 43689) {
        *b = V, *g = uint16_t(m + ((43690 - h) * c + 10921) / 10922), *r = uint16_t(m);
    } else if (h <= 54613) {
        *b = V, *g = uint16_t(m), *r = uint16_t(m + ((h - 43690) * c + 10922) / 10923);
    } else {
        *b = uint16_t(m + ((65535 - h) * c + 10921) / 10922), *g = uint16_t(m), *r = V;
    }
}

// ---- HSL ----

void QelZColor::BGRtoHSL(double b, double g, double r, double* h, double* s, double* l) {
    const double mx = std::max({b, g, r}), mn = std::min({b, g, r});
    const double L = (mx + mn) / 2;
    *l = L;
    if (mx == mn) {
        *h = 1.0, *s = 0;
        return;
    }
    auto norm = [L](double x) { return L < 0.5 ? x / (2 * L) : (x - 2 * L + 1) / (2 * (1 - L)); };
    double B = norm(b), G = norm(g), R = norm(r);
    const double mx1 = std::max({B, G, R}), mn1 = std::min({B, G, R});
    const double S = mx1 - mn1;
    if (mx1 == mn1 || mx1 == 0.5 || mn1 == 0.5) {
        *h = 1.0, *s = 0;
        return;
    }
    B = (B - 0.5) / S + 0.5, G = (G - 0.5) / S + 0.5, R = (R - 0.5) / S + 0.5;
    double deg;
    if (R >= G && R >= B)
        deg = G > B ? 60 * G : 360 - 60 * B;
    else if (R <= G && G >= B)
        deg = R > B ? 120 - 60 * R : 120 + 60 * B;
    else if (R <= G && G < B)
        deg = R < G ? 240 - 60 * G : 240 + 60 * R;
    else
        deg = 240 + 60 * R;
    *h = deg / 360.0;
    *s = S;
}

void QelZColor::HSLtoBGR(double H, double S, double L, double* b, double* g, double* r) {
    double d = 360.0 * H;
    while (d > 360.0) d -= 360.0;
    double P[3];  // R, G, B
    switch (d < 0 ? -1 : int(d / 60.0)) {
        case 0: P[0] = 1, P[1] = d / 60, P[2] = 0; break;
        case 1: P[0] = (120 - d) / 60, P[1] = 1, P[2] = 0; break;
        case 2: P[0] = 0, P[1] = 1, P[2] = (d - 120) / 60; break;
        case 3: P[0] = 0, P[1] = (240 - d) / 60, P[2] = 1; break;
        case 4: P[0] = (d - 240) / 60, P[1] = 0, P[2] = 1; break;
        case 5:
        case 6: P[0] = 1, P[1] = 0, P[2] = (360 - d) / 60; break;
        default: P[0] = P[1] = P[2] = 0; break;
    }
    double out[3];
    for (int i = 0; i < 3; ++i) {
        const double X = (1 - S) / 2 + P[i] * S;
        out[i] = L < 0.5 ? X * 2 * L : X + (1 - X) * (2 * L - 1);
    }
    *r = out[0], *g = out[1], *b = out[2];
}

void QelZColor::HSLtoBGR8U(uint8_t h, uint8_t s, uint8_t l, uint8_t* b, uint8_t* g, uint8_t* r) {
    static const int32_t K[7] = {0, 43, 85, 128, 171, 213, 256};
    int i = 0;
    while (i < 5 && h >= K[i + 1]) ++i;
    const int32_t d = K[i + 1] - K[i];
    const int32_t one = 130050;
    const int32_t rising = ((h - K[i]) * 255 / d) * 510, falling = ((K[i + 1] - h) * 255 / d) * 510;
    int32_t P[3];  // R, G, B
    switch (i) {
        case 0: P[0] = one, P[1] = rising, P[2] = 0; break;
        case 1: P[0] = falling, P[1] = one, P[2] = 0; break;
        case 2: P[0] = 0, P[1] = one, P[2] = rising; break;
        case 3: P[0] = 0, P[1] = falling, P[2] = one; break;
        case 4: P[0] = rising, P[1] = 0, P[2] = one; break;
        default: P[0] = one, P[1] = 0, P[2] = falling; break;
    }
    uint8_t out[3];
    for (int c = 0; c < 3; ++c) {
        const int32_t X = P[c] + (255 - P[c] / 255) * (255 - s);
        const int32_t Y = l >= 128 ? X + (one - X) * (2 * l - 256) / 255 : 2 * l * X / 255;
        out[c] = Clamp8((Y + 255) / 510);
    }
    *r = out[0], *g = out[1], *b = out[2];
}

void QelZColor::BGRtoHSL8U(uint8_t b, uint8_t g, uint8_t r, uint8_t* h, uint8_t* s, uint8_t* l) {
    const int32_t sum = std::max({b, g, r}) + std::min({b, g, r});
    if (sum == 0 || sum == 510) {
        *h = 0, *s = 0, *l = uint8_t(sum / 2);
        return;
    }
    auto norm = [sum](int32_t x) { return sum > 254 ? ((x - sum) * 255 + 65025) / (510 - sum) : 255 * x / sum; };
    int32_t B = norm(b), G = norm(g), R = norm(r);
    const int32_t t = std::max({B, G, R}), u = std::min({B, G, R});
    int32_t v;
    if (t != u && t != 128 && u != 128) {
        v = 2 * (t - u);
        B = (1020 * B - 130560) / v + 256;
        G = (1020 * G - 130560) / v + 256;
        R = (1020 * R - 130560) / v + 256;
        v = v + 1;
    } else {
        v = 1;
        B = 0, G = 0, R = 510;
    }
    int32_t n;
    if (R >= G && R >= B)
        n = B < G ? G * 43 / 255 + 1 : 513 - B * 43 / 255;
    else if (G >= B && G >= R)
        n = B < R ? 171 - R * 42 / 255 : B * 43 / 255 + 171;
    else
        n = R < G ? 343 - G * 43 / 255 : R * 42 / 255 + 343;
    n /= 2;
    while (n >= 256) n -= 256;
    *h = Clamp8(n);
    *s = Clamp8(v / 2);
    *l = uint8_t((sum + 1) / 2);
}

// ---- Skin ----

void QelZColor::JudgeSkinBL_HSV(uint8_t h, uint8_t s, uint8_t v, uint8_t* like0, uint8_t* like1) {
    const int32_t hh = h / 8, fh = h % 8, hh1 = h < 248 ? hh + 1 : 31;
    const int32_t ss = s / 16, fs = s % 16, ss1 = s < 240 ? ss + 1 : 15;
    const int32_t vv = v / 16, fv = v % 16, vv1 = v < 240 ? vv + 1 : 15;
    auto judge = [&](const uint8_t* t) {
        auto at = [t](int32_t vi, int32_t si, int32_t hi) { return int32_t(t[hi + 32 * si + 512 * vi]); };
        int32_t sum = 0;
        for (int dv = 0; dv < 2; ++dv)
            for (int ds = 0; ds < 2; ++ds)
                for (int dh = 0; dh < 2; ++dh) {
                    const int32_t w = (dh ? fh : 8 - fh) * (ds ? fs : 16 - fs) * (dv ? fv : 16 - fv);
                    sum += w * at(dv ? vv1 : vv, ds ? ss1 : ss, dh ? hh1 : hh);
                }
        return uint8_t(sum / 2048);
    };
    if (like0) *like0 = judge(m_SkinJudgeTbl0);
    if (like1) *like1 = judge(m_SkinJudgeTbl1);
}
