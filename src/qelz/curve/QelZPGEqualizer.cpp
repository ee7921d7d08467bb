#include "qelz/curve/QelZPGEqualizer.h"

#include <fcntl.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qelz/colour/QelZColor.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZSpeed.h"

namespace {

bool Near1(double g) noexcept { return g >= 1.0 - QelZMath::m_allowance && g <= 1.0 + QelZMath::m_allowance; }

// A curve value truncated toward zero and kept as its low 8 bits. Values no integer holds (not a
// number, infinities and beyond 2^62, from hostile exponents) saturate instead.
uint8_t ToByte(double v) noexcept {
    if (!(v > -4.6e18 && v < 4.6e18)) return v > 0 ? 255 : 0;
    return uint8_t(uint64_t(int64_t(v)) & 0xFF);
}

// Of two corrections on the same side of 1 the stronger stays; across 1 the candidate wins.
double MergeGamma(double current, double candidate) noexcept {
    if (current <= 1.0 && candidate <= 1.0) return candidate < current ? candidate : current;
    if (current >= 1.0 && candidate >= 1.0) return candidate > current ? candidate : current;
    return candidate;
}

// The "C" locale for reading numbers whatever the process's locale says.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

bool IsSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "%d" of a scanned line: optional white space, then a decimal integer (saturated to 32 bits).
bool ScanInt(const char*& p, int32_t* out) {
    while (IsSpace(*p)) ++p;
    char* end = nullptr;
    errno = 0;
    const long v = strtol_l(p, &end, 10, CLocale());
    if (end == p) return false;
    *out = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
    p = end;
    return true;
}

// One "%lf".
bool ScanReal(const char*& p, double* out) {
    while (IsSpace(*p)) ++p;
    char* end = nullptr;
    const double v = strtod_l(p, &end, CLocale());
    if (end == p) return false;
    *out = v;
    p = end;
    return true;
}

struct DataLine {
    int32_t r1, r2;
    double g1a, g1b, g2a, g2b;
    int32_t la, lb;
};

// "%d %d %lf %lf %lf %lf %d %d": true when all eight numbers were read (anything after them is
// ignored).
bool ScanDataLine(const char* p, DataLine* d) {
    return ScanInt(p, &d->r1) && ScanInt(p, &d->r2) && ScanReal(p, &d->g1a) && ScanReal(p, &d->g1b) &&
           ScanReal(p, &d->g2a) && ScanReal(p, &d->g2b) && ScanInt(p, &d->la) && ScanInt(p, &d->lb);
}

// Reads the next line as fgets into a 512-byte buffer does: up to 511 characters, the line feed
// included when it comes within them. A carriage return before a line feed is dropped, as a
// text-mode read does. False at the end of the file.
bool ReadLine(std::FILE* f, std::string* line) {
    line->clear();
    while (line->size() < 511) {
        int c = std::getc(f);
        if (c == EOF) break;
        if (c == '\r') {
            const int next = std::getc(f);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, f);
        }
        line->push_back(char(c));
        if (c == '\n') break;
    }
    return !line->empty();
}

// Opens a regular file for reading; null for anything else (a folder, a pipe that would block).
std::FILE* OpenRegular(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "r");
    if (!f) ::close(fd);
    return f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// QelZTblConvert

QelZTblConvert::QelZTblConvert(const QelZTblConvert& other)
    : m_dGamma1(other.m_dGamma1), m_dGamma2(other.m_dGamma2), m_nLevel(other.m_nLevel), m_bIdentity(other.m_bIdentity) {
    if (other.m_pTable) {
        m_pTable.reset(new uint8_t[256]);
        std::memcpy(m_pTable.get(), other.m_pTable.get(), 256);
    }
}

QelZTblConvert& QelZTblConvert::operator=(const QelZTblConvert& other) {
    if (this != &other) {
        QelZTblConvert copy(other);
        m_pTable = std::move(copy.m_pTable);
        m_dGamma1 = other.m_dGamma1;
        m_dGamma2 = other.m_dGamma2;
        m_nLevel = other.m_nLevel;
        m_bIdentity = other.m_bIdentity;
    }
    return *this;
}

void QelZTblConvert::SetGammaConvert(double g1, double g2, uint8_t level) {
    m_dGamma1 = g1;
    m_dGamma2 = g2;
    m_nLevel = level;
    const bool one1 = Near1(g1), one2 = Near1(g2);
    if (one1 && one2) {
        m_pTable.reset();
        m_bIdentity = true;
        return;
    }
    if (!m_pTable) m_pTable.reset(new uint8_t[256]);
    uint8_t* t = m_pTable.get();
    const double n = level;
    // The contrast curve around the level, before truncation.
    auto contrast = [&](int32_t j) -> double {
        if (j < level) return n - std::pow((n - j) / n, g2) * n;
        if (j == level) return n;
        return std::pow((j - n) / (255.0 - n), g2) * (255.0 - n) + n;
    };
    t[0] = 0;
    for (int32_t j = 1; j <= 254; ++j) {
        if (one1)
            t[j] = ToByte(contrast(j));
        else if (one2)
            t[j] = ToByte(std::pow(j / 255.0, g1) * 255.0);
        else
            t[j] = ToByte(std::pow(contrast(j) / 255.0, g1) * 255.0);
    }
    t[255] = 255;
    bool identity = true;
    for (int32_t j = 0; j < 256 && identity; ++j) identity = t[j] == j;
    if (identity) m_pTable.reset();
    m_bIdentity = !m_pTable;
}

// ---------------------------------------------------------------------------------------------
// Configuration

QelZPGEqualizer::QelZPGEqualizer() {
    // The HSV conversions read the product and division tables.
    QelZSpeed::Init();
}

int16_t QelZPGEqualizer::Merge(QelZTblConvert (*grid)[kColumns], int32_t rows, bool* identity, int32_t r1, int32_t r2,
                               double g1a, double g1b, double g2a, double g2b, int32_t la, int32_t lb, uint16_t k) {
    if (k == 0 || r2 < r1) return 0;
    // Rows beyond the grid are refused as a whole, never written.
    if (r1 < 0 || r2 >= rows) return kErrRows;
    const double p = k / 255.0;
    for (int32_t r = r1; r <= r2; ++r) {
        for (int32_t i = 0; i < kColumns; ++i) {
            QelZTblConvert& e = grid[r][i];
            const double c1 = std::pow((g1a * (15 - i) + g1b * i) / 15.0, p);
            const double c2 = std::pow((g2a * (15 - i) + g2b * i) / 15.0, p);
            const int64_t lv = (int64_t(la) * (15 - i) + int64_t(lb) * i) / 15;
            const uint8_t cl = uint8_t(uint64_t(lv) & 0xFF);
            const double g1 = MergeGamma(e.m_dGamma1, c1);
            const double g2 = MergeGamma(e.m_dGamma2, c2);
            const uint8_t level = cl < e.m_nLevel ? cl : e.m_nLevel;
            if (g1 == e.m_dGamma1 && g2 == e.m_dGamma2 && level == e.m_nLevel) continue;
            if (Near1(g1) && Near1(g2)) {
                e.m_dGamma1 = g1;
                e.m_dGamma2 = g2;
                e.m_nLevel = level;
                e.m_pTable.reset();
                e.m_bIdentity = true;
            } else {
                e.SetGammaConvert(g1, g2, level);
            }
            if (!e.m_bIdentity) *identity = false;
        }
    }
    return 0;
}

int16_t QelZPGEqualizer::SetHconfiguration(int32_t r1, int32_t r2, double g1a, double g1b, double g2a, double g2b,
                                           int32_t la, int32_t lb, uint16_t k) {
    return Merge(m_Hue, kHueRows, &m_bHueIdentity, r1, r2, g1a, g1b, g2a, g2b, la, lb, k);
}

int16_t QelZPGEqualizer::SetSconfiguration(int32_t r1, int32_t r2, double g1a, double g1b, double g2a, double g2b,
                                           int32_t la, int32_t lb, uint16_t k) {
    return Merge(m_Sat, kSatRows, &m_bSatIdentity, r1, r2, g1a, g1b, g2a, g2b, la, lb, k);
}

int16_t QelZPGEqualizer::SetVconfiguration(int32_t r1, int32_t r2, double g1a, double g1b, double g2a, double g2b,
                                           int32_t la, int32_t lb, uint16_t k) {
    return Merge(m_Val, kValRows, &m_bValIdentity, r1, r2, g1a, g1b, g2a, g2b, la, lb, k);
}

int16_t QelZPGEqualizer::ReadConfiguration(const char* path, uint16_t k) {
    if (k == 0) return 0;
    if (!path) return kErrOpen;
    std::FILE* f = OpenRegular(path);
    if (!f) return kErrOpen;
    enum Section { kNone, kHue, kSat, kVal } section = kNone;
    int16_t status = 0;
    std::string line;
    while (ReadLine(f, &line)) {
        const char* s = line.c_str();
        if (s[0] == ';' || s[0] == '\n') continue;
        if (section == kNone) {
            if (strncasecmp(s, "[HTBL]", 6) == 0)
                section = kHue;
            else if (strncasecmp(s, "[STBL]", 6) == 0)
                section = kSat;
            else if (strncasecmp(s, "[VTBL]", 6) == 0)
                section = kVal;
            continue;
        }
        if (strncasecmp(s, "[END]", 5) == 0) {
            section = kNone;
            continue;
        }
        DataLine d;
        if (!ScanDataLine(s, &d)) {
            status = kErrMalformed;
            continue;
        }
        int16_t st;
        if (section == kHue)
            st = SetHconfiguration(d.r1, d.r2, d.g1a, d.g1b, d.g2a, d.g2b, d.la, d.lb, k);
        else if (section == kSat)
            st = SetSconfiguration(d.r1, d.r2, d.g1a, d.g1b, d.g2a, d.g2b, d.la, d.lb, k);
        else
            st = SetVconfiguration(d.r1, d.r2, d.g1a, d.g1b, d.g2a, d.g2b, d.la, d.lb, k);
        if (st != 0) status = kErrMalformed;
    }
    std::fclose(f);
    return status;
}

// ---------------------------------------------------------------------------------------------
// Conversion

void QelZPGEqualizer::NewHSV(uint8_t H, uint8_t S, uint8_t V, bool hue, bool sat, bool val, uint8_t* h, uint8_t* s,
                             uint8_t* v) const noexcept {
    const int32_t wh = (H % 8) * 32, ws = (S % 16) * 16, wv = (V % 16) * 16;
    const int32_t ha = H / 8, hb = ha == 31 ? 0 : ha + 1;
    const int32_t sa = S / 16, sb = sa == 15 ? sa : sa + 1;
    const int32_t va = V / 16, vb = va == 15 ? va : va + 1;
    *h = hue ? uint8_t(((m_Hue[sa][va].Apply(H) * (255 - ws) + m_Hue[sb][va].Apply(H) * ws) * (255 - wv) +
                        (m_Hue[sa][vb].Apply(H) * (255 - ws) + m_Hue[sb][vb].Apply(H) * ws) * wv) /
                       65025)
             : H;
    *s = sat ? uint8_t(((m_Sat[ha][va].Apply(S) * (255 - wh) + m_Sat[hb][va].Apply(S) * wh) * (255 - wv) +
                        (m_Sat[ha][vb].Apply(S) * (255 - wh) + m_Sat[hb][vb].Apply(S) * wh) * wv) /
                       65025)
             : S;
    *v = val ? uint8_t(((m_Val[ha][sa].Apply(V) * (255 - wh) + m_Val[hb][sa].Apply(V) * wh) * (255 - ws) +
                        (m_Val[ha][sb].Apply(V) * (255 - wh) + m_Val[hb][sb].Apply(V) * wh) * ws) /
                       65025)
             : V;
}

int16_t QelZPGEqualizer::Convert(_QELZPIXEL32* pixels, int32_t count, const _QELZPIXEL32* mask) const {
    if (!pixels || count <= 0) return 0;
    if (m_bHueIdentity && m_bSatIdentity && m_bValIdentity) return 0;
    if (m_bHueIdentity && !m_bSatIdentity && !m_bValIdentity) return ConvertSV(pixels, count, mask);
    const bool hue = !m_bHueIdentity, sat = !m_bSatIdentity, val = !m_bValIdentity;
    for (int32_t i = 0; i < count; ++i) {
        if (mask && mask[i].b == 0) continue;
        uint8_t p[3] = {pixels[i].b, pixels[i].g, pixels[i].r};
        QelZColor::BGR2HSV(p, 1, 3);
        uint8_t q[3];
        NewHSV(p[0], p[1], p[2], hue, sat, val, &q[0], &q[1], &q[2]);
        if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) continue;
        QelZColor::HSV2BGR(q, 1, 3);
        pixels[i].b = q[0], pixels[i].g = q[1], pixels[i].r = q[2];
    }
    return 0;
}

int16_t QelZPGEqualizer::ConvertSV(_QELZPIXEL32* pixels, int32_t count, const _QELZPIXEL32* mask) const {
    if (!pixels || count <= 0) return 0;
    const bool sat = !m_bSatIdentity, val = !m_bValIdentity;
    if (mask) {
        for (int32_t i = 0; i < count; ++i) {
            if (mask[i].b == 0) continue;
            uint8_t p[3] = {pixels[i].b, pixels[i].g, pixels[i].r};
            QelZColor::BGR2HSV(p, 1, 3);
            uint8_t q[3];
            NewHSV(p[0], p[1], p[2], false, sat, val, &q[0], &q[1], &q[2]);
            if (q[1] == p[1] && q[2] == p[2]) continue;
            QelZColor::HSV2BGR(q, 1, 3);
            pixels[i].b = q[0], pixels[i].g = q[1], pixels[i].r = q[2];
        }
        return 0;
    }
    // The whole run through HSV and back, also where saturation and value stay.
    uint8_t* bytes = &pixels[0].b;
    QelZColor::BGR2HSV(bytes, count, 4);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* p = bytes + size_t(i) * 4;
        uint8_t h;
        NewHSV(p[0], p[1], p[2], false, sat, val, &h, &p[1], &p[2]);
    }
    QelZColor::HSV2BGR(bytes, count, 4);
    return 0;
}
