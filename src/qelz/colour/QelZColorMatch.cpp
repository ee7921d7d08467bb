#include "qelz/colour/QelZColorMatch.h"

#include <cmath>
#include <vector>

#include "qelz/colour/QelZColorChart.h"
#include "qelz/colour/QelZColorMatrix.h"
#include "qelz/colour/QelZColorNonlinear.h"
#include "qelz/colour/QelZColorProfile.h"
#include "qelz/runtime/QelZMath.h"

namespace {

bool IsZeroMatrix(const _QELZMATRIX3& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (m.At(r, c) != 0.0) return false;
    return true;
}

void SetParameters(QelZColorNonlinear* nl, double scale, double maxValue) {
    nl->m_dLevel = scale;
    nl->m_dPointxMax = maxValue;
    nl->m_dGainR = 1.0;
    nl->m_dGainB = 1.0;
    nl->m_dGain = 1.0;
}

}  // namespace

int16_t QelZColorMatch::ColorMatching(QelZColorProfile* profile, const QelZColorChart& chart, uint8_t bUseNonLinear,
                                      double maxValue, double scale, uint8_t bFitBlack) {
    const int32_t n = chart.m_PatchScan.GetCount();
    if (n <= 0 || !profile || !m_pColorMatrix) return -1;
    if (!(scale > 0)) scale = 100.0;
    std::vector<_QELZCOLORMATRIX_COLORS> grey, colour;
    grey.reserve(size_t(n));
    colour.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const QelZColorPatchScan& s = chart.m_PatchScan[i];
        if (!(s.count > 0) || !(s.weight > 0)) continue;
        const double k = 1.0 / s.count;
        _QELZCOLORMATRIX_COLORS p;
        p.src = {s.sum.x * k, s.sum.y * k, s.sum.z * k};
        p.dst = s.color;
        p.weight = s.weight;
        (s.gray ? grey : colour).push_back(p);
    }

    double gB = 1.0, gG = 1.0, gR = 1.0, offset = 0.0;
    size_t ref = 0;
    if (!grey.empty()) {
        size_t brightest = 0;
        for (size_t i = 1; i < grey.size(); ++i)
            if (grey[i].src.y > grey[brightest].src.y) brightest = i;
        bool found = false;
        for (size_t i = 0; i < grey.size(); ++i) {
            if (i == brightest || !(grey[i].src.y > 0)) continue;
            if (!found || grey[i].src.y > grey[ref].src.y) ref = i, found = true;
        }
        if (!found) ref = 0;
        const _QELZCOLORMATRIX_COLORS& r = grey[ref];
        if (r.src.x >= 1 && r.src.y >= 1 && r.src.z >= 1) {
            gG = r.dst.y / r.src.y;
            gR = r.dst.z / r.src.z / gG;
            gB = r.dst.x / r.src.x / gG;
        }
    }
    if (bFitBlack && !bUseNonLinear && !grey.empty()) {
        size_t dark = 0;
        for (size_t i = 1; i < grey.size(); ++i)
            if (grey[i].src.y < grey[dark].src.y) dark = i;
        const _QELZCOLORMATRIX_COLORS& d = grey[dark];
        const double m = ((d.src.x * gB + d.src.y) + d.src.z * gR) / 3.0;
        const double t = ((d.dst.y + d.dst.x) + d.dst.z) / 3.0;
        const double den = m - grey[ref].src.y;
        // One grey patch (or two measured alike) gives no slope to fit.
        if (!(std::fabs(den) > QelZMath::m_allowance)) return -1;
        gG = (t - grey[ref].dst.y) / den;
        offset = m * gG - t;
    }

    QelZColorNonlinear nl;
    SetParameters(&nl, scale, maxValue);
    if (bUseNonLinear && grey.size() >= 2) {
        std::vector<_QELZVECTOR2> pb, pg, pr;
        for (const auto& g : grey) {
            pb.push_back({g.src.x, g.dst.x});
            pg.push_back({g.src.y, g.dst.y});
            pr.push_back({g.src.z, g.dst.z});
        }
        const int32_t k = int32_t(grey.size());
        const int16_t st = nl.SetPoint(pb.data(), k, pg.data(), k, pr.data(), k);
        if (st != 0) return st;
    }

    QelZMatrix3 M = QelZMatrix3::m_unit;
    if (colour.size() == 1 || colour.size() == 2) return -1;
    if (colour.size() > 2) {
        for (auto& c : colour) {
            const _QELZVECTOR3 v = nl.Convert(c.src);
            c.src = {v.x * gB * gG - offset, v.y * gG - offset, v.z * gR * gG - offset};
        }
        const _QELZVECTOR3& w = chart.m_WhiteXYZ;
        const bool haveWhite = chart.m_bCIExyY && (w.x != 0 || w.y != 0 || w.z != 0);
        const bool haveToXYZ = chart.m_bCIExyY && !IsZeroMatrix(chart.m_ToXYZ);
        m_pColorMatrix->SetColorMatching(colour.data(), int32_t(colour.size()));
        _QELZMATRIX3 out;
        double residual = 0.0;
        const int16_t st = m_pColorMatrix->GetColorMatrix(&out, &residual, haveWhite ? &w : nullptr,
                                                          haveToXYZ ? &chart.m_ToXYZ : nullptr,
                                                          m_bUsePrimaries ? m_Primaries : nullptr);
        if (st != 0) return st;
        M = out;
        m_EstimateValue = residual;
    }

    int16_t st = profile->SetLinear(&M, &gR, &gB, &gG);
    if (st != 0) return st;
    st = profile->SetNonLinear(&nl);
    if (st != 0) return st;
    if (offset > 0 && offset > QelZMath::m_allowance) {
        QelZColorNonlinear after;
        SetParameters(&after, scale, maxValue);
        const _QELZVECTOR2 pts[3] = {{0, 0}, {offset, 0}, {maxValue, maxValue}};
        st = after.SetPoint(pts, 3, pts, 3, pts, 3);
        if (st != 0) return st;
        st = profile->SetAfterNonLinear0(&after);
    }
    return st;
}

int16_t QelZColorMatch::ColorMatching(QelZColorProfile* profile, const QelZColorChart& a, const QelZColorChart& b,
                                      uint8_t bUseNonLinear, double maxValue, double scale) {
    QelZColorChart copy(a);
    const int32_t n = copy.m_PatchScan.GetCount();
    if (n <= 0 || n != a.m_PatchScan.GetCount()) return -1;
    for (int32_t i = 0; i < n && i < b.m_PatchScan.GetCount(); ++i) {
        QelZColorPatchScan& s = copy.m_PatchScan[i];
        const QelZColorPatchScan& o = b.m_PatchScan[i];
        if (o.count <= 0) {
            s.count = 0;
            s.weight = 0;
        } else {
            const double k = 1.0 / o.count;
            s.color = {o.sum.x * k, o.sum.y * k, o.sum.z * k};
        }
    }
    return ColorMatching(profile, copy, bUseNonLinear, maxValue, scale, 0);
}
