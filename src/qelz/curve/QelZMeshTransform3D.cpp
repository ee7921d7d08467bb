#include "qelz/curve/QelZMeshTransform3D.h"

#include <cmath>

#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZMatrixN.h"

template <class V, int D>
double QelZMeshTransformBase<V, D>::CalcWeight(const V& a, const V& b) const {
    double d2 = 0.0;
    for (int i = 0; i < D; ++i) {
        const double d = QelZMeshComponent(a, i) - QelZMeshComponent(b, i);
        d2 += d * d;
    }
    if (std::fabs(d2) <= QelZMath::m_allowance) return kCoincident;
    return 1.0 / d2;
}

template <class V, int D>
int16_t QelZMeshTransformBase<V, D>::Convert(const V& in, V* out) const {
    if (!out) return -1;
    const int32_t n = m_Source.GetCount();
    if (n < 3) {
        *out = in;
        return 0;
    }
    if (m_Destination.GetCount() < n || !m_Source.GetData() || !m_Destination.GetData()) return -1;
    V q;
    for (int i = 0; i < D; ++i) QelZMeshComponent(q, i) = QelZMeshComponent(in, i) - QelZMeshComponent(m_Origin, i);

    QelZBuffer<double> weights(n);
    double* w = weights.GetData();
    if (!w) return -1;
    for (int32_t k = 0; k < n; ++k) {
        w[k] = CalcWeight(q, m_Source[k]);
        if (w[k] >= kCoincident) {
            V r;
            for (int i = 0; i < D; ++i)
                QelZMeshComponent(r, i) = QelZMeshComponent(m_Origin, i) + QelZMeshComponent(m_Destination[k], i);
            *out = r;
            return 0;
        }
    }

    // M = A^T A with row k of A = w_k s_k.
    QelZMatrixN M;
    if (M.SetDimension(D, D) != 0) return -1;
    for (int r = 0; r < D; ++r)
        for (int c = 0; c < D; ++c) {
            double s = 0.0;
            for (int32_t k = 0; k < n; ++k)
                s += (w[k] * QelZMeshComponent(m_Source[k], r)) * (w[k] * QelZMeshComponent(m_Source[k], c));
            M.At(r, c) = s;
        }
    QelZMatrixN Minv;
    if (Minv.SetDimension(D, D) != 0) return -1;
    const int16_t st = M.Rev(&Minv);
    if (st != 0) return st;

    // c_k = sum_r q_r P[r][k], P = M^-1 A^T; out = origin + sum_k w_k c_k d_k.
    double acc[D] = {};
    for (int32_t k = 0; k < n; ++k) {
        double ck = 0.0;
        for (int r = 0; r < D; ++r) {
            double p = 0.0;
            for (int j = 0; j < D; ++j) p += Minv.At(r, j) * (w[k] * QelZMeshComponent(m_Source[k], j));
            ck += QelZMeshComponent(q, r) * p;
        }
        for (int i = 0; i < D; ++i) acc[i] += w[k] * ck * QelZMeshComponent(m_Destination[k], i);
    }
    V r;
    for (int i = 0; i < D; ++i) QelZMeshComponent(r, i) = QelZMeshComponent(m_Origin, i) + acc[i];
    *out = r;
    return 0;
}

template class QelZMeshTransformBase<QelZVector3, 3>;

QelZMeshTransform3D::~QelZMeshTransform3D() = default;
