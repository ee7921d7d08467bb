// A two-dimensional lookup table over a chroma plane: NX and NY nodes span the ranges of the two
// chroma axes, and (NX + 1) x (NY + 1) nodes are held, each holding the new first and second chroma and a lightness gain
// (Unity is 1.0). Nodes 0 to NX - 1 of an axis span its range; the last node lies one step
// beyond the maximum and is never read by the lookup. Pixels are looked up with integer
// arithmetic only: an index and an 8-bit fraction per axis, and a bilinear blend of at most
// four nodes. A table is shared (QelZObjContainer) and never changed once built.
//
// QelZColorLABLUT is the table of the Lab transform (128 steps a side).
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZObjContents.h"

template <class T, int32_t NX, int32_t NY, int32_t Unity, int32_t Bound>
class QelZColor25DLUT : public QelZObjContents {
public:
    static_assert(NX >= 2 && NY >= 2, "at least two nodes on each axis");
    static constexpr int32_t kColumns = NX + 1;
    static constexpr int32_t kRows = NY + 1;
    static constexpr int32_t kUnity = Unity;
    static constexpr int32_t kBound = Bound;

    struct Node {
        T c1, c2, gain;
    };

    QelZColor25DLUT() noexcept : m_Grid{}, m_Min1(0), m_Max1(0), m_Range1(0), m_Min2(0), m_Max2(0), m_Range2(0) {}
    ~QelZColor25DLUT() override = default;

    Node& At(int32_t row, int32_t column) noexcept { return m_Grid[row * kColumns + column]; }
    const Node& At(int32_t row, int32_t column) const noexcept { return m_Grid[row * kColumns + column]; }

    // Looks up count pixels of three 16-bit components in place: component 0 the lightness
    // (unsigned), 1 and 2 the first and second chroma (signed). The chroma are replaced by the
    // blend of the surrounding nodes, the lightness is scaled by the blended gain and limited to
    // 0 to 65535. A table whose ranges are not positive leaves the pixels as they are.
    void Transform(void* pixels, int32_t count) const noexcept {
        if (m_Range1 <= 0 || m_Range2 <= 0) return;
        struct Px {
            uint16_t l;
            int16_t c1, c2;
        };
        static_assert(sizeof(Px) == 6, "three 16-bit components");
        Px* p = static_cast<Px*>(pixels);
        for (int32_t i = 0; i < count; ++i) {
            int32_t col, fx, row, fy;
            Axis(p[i].c1, m_Min1, m_Max1, m_Range1, NX, &col, &fx);
            Axis(p[i].c2, m_Min2, m_Max2, m_Range2, NY, &row, &fy);
            int32_t v[3];
            Blend(row, col, fx, v);
            if (fy != 0) {
                int32_t w[3];
                Blend(row + 1, col, fx, w);
                for (int k = 0; k < 3; ++k) v[k] = (v[k] * (256 - fy) + w[k] * fy) / 256;
            }
            p[i].c1 = int16_t(v[0]);
            p[i].c2 = int16_t(v[1]);
            const int32_t l = (int32_t(p[i].l) * int32_t(int16_t(v[2]))) / Unity;
            p[i].l = uint16_t(l < 0 ? 0 : l > 65535 ? 65535 : l);
        }
    }

    Node m_Grid[kRows * kColumns];
    int32_t m_Min1, m_Max1, m_Range1;
    int32_t m_Min2, m_Max2, m_Range2;

private:
    // The node index and 8-bit fraction of a chroma value on one axis.
    static void Axis(int32_t c, int32_t min, int32_t max, int32_t range, int32_t steps, int32_t* index,
                     int32_t* fraction) noexcept {
        if (c <= min) {
            *index = 0;
            *fraction = 0;
        } else if (c >= max) {
            *index = steps - 1;
            *fraction = 0;
        } else {
            const int64_t t = int64_t(c - min) * (steps - 1);
            *index = int32_t(t / range);
            *fraction = int32_t((t % range) * 256 / range);
            // Only a range narrower than maximum - minimum reaches the end node this way.
            if (*index >= steps - 1) {
                *index = steps - 1;
                *fraction = 0;
            }
        }
    }
    // The three values along row `row` at column col and fraction fx.
    void Blend(int32_t row, int32_t col, int32_t fx, int32_t* v) const noexcept {
        const Node& a = At(row, col);
        if (fx == 0) {
            v[0] = a.c1;
            v[1] = a.c2;
            v[2] = a.gain;
            return;
        }
        const Node& b = At(row, col + 1);
        v[0] = (a.c1 * (256 - fx) + b.c1 * fx) / 256;
        v[1] = (a.c2 * (256 - fx) + b.c2 * fx) / 256;
        v[2] = (a.gain * (256 - fx) + b.gain * fx) / 256;
    }
};

template <int32_t NX, int32_t NY>
class QelZColorLABLUT : public QelZColor25DLUT<int16_t, NX, NY, 16384, 32767> {
public:
    ~QelZColorLABLUT() override = default;
};
