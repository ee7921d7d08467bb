// QelZMeshTransformBase<V, D> and QelZMeshTransform3D: a mapping of points through scattered
// (source, destination) pairs by a locally weighted least-squares linear map about a fixed
// origin. At a point q (relative to the origin) each pair k counts with the weight
// w_k = CalcWeight(q, s_k) = 1 / |q - s_k|^2, and the result is origin + T q with
//   T = (sum w_k^2 d_k s_k^T)(sum w_k^2 s_k s_k^T)^-1,
// the linear map through the origin minimising sum w_k^2 |T s_k - d_k|^2. A point on a source
// gives that source's destination exactly; the origin maps to itself; with fewer than three
// pairs the mapping is the identity.
//
// The creator fills the members directly (origin, then sources and destinations relative to
// the origin) and only reads the mesh afterwards. Convert changes nothing and allocates its
// working arrays per call, so any number of threads may convert through one filled mesh.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZVector.h"

// Component access of the vector types a mesh can be built on.
inline double QelZMeshComponent(const QelZVector3& v, int i) noexcept { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
inline double& QelZMeshComponent(QelZVector3& v, int i) noexcept { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

template <class V, int D>
class QelZMeshTransformBase : public QelZObjContents {
public:
    static constexpr double kCoincident = 1e10;  // the weight of a point on a source

    QelZMeshTransformBase() = default;
    ~QelZMeshTransformBase() override = default;

    // Maps in (absolute) to *out: 0; QelZMatrixN::Rev's status (-10101) when the sources do not
    // span D dimensions about the origin; -1 for a null output, unequal arrays or no memory. out
    // is unchanged on failure.
    int16_t Convert(const V& in, V* out) const;
    // 1e10 when |a - b|^2 <= 1e-10, else 1 / |a - b|^2.
    virtual double CalcWeight(const V& a, const V& b) const;

    V m_Origin{};
    QelZBuffer<V> m_Source;       // relative to the origin
    QelZBuffer<V> m_Destination;  // relative to the origin, index for index
};

class QelZMeshTransform3D : public QelZMeshTransformBase<QelZVector3, 3> {
public:
    QelZMeshTransform3D() = default;
    ~QelZMeshTransform3D() override;
};

extern template class QelZMeshTransformBase<QelZVector3, 3>;
