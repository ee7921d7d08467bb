// QelZColor3DMapping: a colour-to-colour mapping in three dimensions held as a 52^3 lookup table
// (QelZColor3DLut) and applied to runs of 48-bit pixels.
//
// Table units: 20000 stands for full scale (255 on the working scale); node i of an axis stands
// for the working value i * 255 / 50, so node 51 lies one step beyond full scale. Wherever a
// pixel meets a 3-vector, x is channel 2, y channel 1 and z channel 0.
//
// Two transforms, both integer per pixel:
//  - trilinear: p = min(v, s) * 50 * 256 / s gives cell p >> 8 and fraction p & 255 per axis
//    (s: the pixel maximum, or 20000 for pixels in table units); the eight cell corners are
//    blended in unsigned 32-bit arithmetic and the result scaled back by s / 20000;
//  - normal distribution (the live path while QelZGlobalFlags::m_b3DMappingNormalDistribution
//    is on): 32 nodes around the cell (the 8 corners and, per axis, the 8 nodes one step beyond
//    on either side) weighted by a Gaussian of the squared distance, minus the image of black so
//    that black stays black.
//
// Weight tables are process-wide, one per sigma, built once under a recursive lock and never
// freed or changed while the process runs, so a transform for one sigma never disturbs another
// that reads a different table. A sigma whose table would give a zero weight sum somewhere in a
// cell (or that is not a positive finite number) is refused with -1. Each mapping's black
// offsets are computed under that lock for the table they belong to, and recomputed when the
// mapping's table is refilled.
//
// Copies share the table object until one of them refills it: every filling operation of a
// mapping whose table is shared works on a table of its own (copy on write), so a copy's Mul or
// ReadMappingData never changes the original; Mul reads a snapshot of its operands, so a mapping
// may be one of its own operands.
//
// Threads: any number of threads may transform through one mapping or through mappings sharing
// a table. Filling a mapping (ReadMappingData, CalcMapping, SetMapping2, Mul) must not overlap
// its own transforms.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/curve/QelZColor3DLut.h"
#include "qelz/curve/QelZColor3DTransForm.h"
#include "qelz/curve/QelZMeshTransform3D.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZVector.h"

class QelZStorage;

class QelZColor3DMapping : public QelZObjContents {
public:
    static constexpr int32_t kDivisions = QelZColor3DLut::kDivisions;  // N = 50
    static constexpr int32_t kNodes = QelZColor3DLut::kNodes;          // 52
    static constexpr int32_t kTableScale = 20000;                       // table units of full scale
    static constexpr double kSystemSigma = 0.5055;                      // grid steps
    static constexpr int32_t kWeightEntries = 1536;

    // A Gaussian weight table for one sigma, with the per-axis squared distances: built once,
    // then only read.
    struct NormalDistributionTable {
        double sigma = 0.0;
        int32_t weight[kWeightEntries];
        int32_t distance[256][4];  // squared distances (1/65536 step^2) to offsets -1, 0, +1, +2
    };

    // The grid position of channel values for a full scale s (1 .. 65535): p = min(v, s) * 50 *
    // 256 / s truncated, cell p >> 8 and fraction p & 255, the division done as an exact
    // multiply and shift.
    class GridScale {
    public:
        explicit GridScale(uint32_t s) noexcept;
        uint32_t Position(uint32_t v) const noexcept {
            if (v > m_nScale) v = m_nScale;
            return uint32_t((uint64_t(v) * uint32_t(kDivisions * 256) * m_nMagic) >> m_nShift);
        }

    private:
        uint32_t m_nScale;
        uint64_t m_nMagic;
        uint32_t m_nShift;
    };

    explicit QelZColor3DMapping(uint16_t pixelMax);
    // Shares other's table; takes its pixel maximum; an empty tetrahedral transform, an empty
    // key and no black offsets.
    QelZColor3DMapping(const QelZColor3DMapping& other);
    QelZColor3DMapping& operator=(const QelZColor3DMapping&) = delete;
    ~QelZColor3DMapping() override;

    // A new mapping with this pixel maximum whose table is second applied after this one.
    QelZColor3DMapping operator*(const QelZColor3DMapping& second) const;
    // This table := first followed by second; key := first's key (or its identifier) with
    // second's added. The status of the transform (key unchanged on failure), else 0.
    int16_t Mul(const QelZColor3DMapping& first, const QelZColor3DMapping& second);

    // Transforms count pixels (in and out may be the same run). With the global switch on and
    // inTableUnits 0, the normal-distribution transform with sigma 0.5055; otherwise trilinear
    // with full scale 20000 (inTableUnits) or the pixel maximum. 0, or -1 without a table.
    int16_t TransForm(const _QELZPIXEL48* in, _QELZPIXEL48* out, int32_t count, uint8_t inTableUnits) const;
    // 0; -1 (out untouched) for a refused sigma, without a table or without memory.
    int16_t TransFormByNormalDistribution(const _QELZPIXEL48* in, _QELZPIXEL48* out, int32_t count,
                                          double sigma) const;

    // Tetrahedral transform: SetTransForm, CalcTransForm(option), then CalcMapping when calc.
    int16_t SetMapping(const QelZListTemplate<QelZVector3>& sources, const QelZListTemplate<QelZVector3>& destinations,
                       uint8_t transformOption, uint8_t calc);
    // Fills the table from the tetrahedral transform: 0, or -11010 (table partly filled).
    int16_t CalcMapping();
    int16_t Read3DTransFormData(const char* path, uint8_t calc);
    int16_t Save3DTransFormData(const char* path) const;
    // Fills the table through a weighted mesh built from the pairs (see the source).
    int16_t SetMapping2(const QelZVector3& origin, const QelZListTemplate<QelZVector3>& sources,
                        const QelZListTemplate<QelZVector3>& destinations, const QelZMatrix3& matrix,
                        const QelZVector3& white, uint8_t useLab, QelZObjContainer<QelZMeshTransform3D>* meshOut,
                        uint8_t augment);

    // The table file; reading replaces the table (a failure leaves it as it was) and leaves the
    // key and the tetrahedral transform as they are.
    int16_t ReadMappingData(QelZStorage* storage);
    int16_t SaveMappingData(QelZStorage* storage) const;

    uint16_t GetPixelMax() const noexcept { return m_nPixelMax; }
    const QelZCacheManKey& GetCacheManKey() const noexcept { return m_CacheManKey; }
    void SetCacheManKey(const QelZCacheManKey& key) noexcept { m_CacheManKey = key; }
    // The table (shared with copies); read it only, fill through the operations above.
    const QelZColor3DLut* GetLut() const noexcept { return m_Table.Get(); }
    // The table made private to this mapping first when it is shared (null without memory);
    // the black offsets are recomputed at the next normal-distribution transform.
    QelZColor3DLut* GetLutForModify();
    QelZColor3DTransForm& GetTransForm() noexcept { return m_TransForm; }

    // The shared weight table of sigma, built when missing; null for a refused sigma or without
    // memory. Tables are never freed while the process runs.
    static const NormalDistributionTable* GetNormalDistributionTable(double sigma);
    // conv(v): v * 20000 / 255 truncated, limited to 0 .. 32767.
    static uint16_t ConvTable(double v) noexcept;

private:
    struct MulTag {};
    // The composition of operator*: this pixel maximum, table := first then second.
    QelZColor3DMapping(const QelZColor3DMapping& first, const QelZColor3DMapping& second, MulTag);
    // The trilinear transform over a table with full scale s.
    static void TrilinearRun(const QelZColor3DLut& lut, const _QELZPIXEL48* in, _QELZPIXEL48* out, int32_t count,
                             int32_t s);
    static void NormalRun(const QelZColor3DLut& lut, const NormalDistributionTable& t, const int32_t black[3],
                          const _QELZPIXEL48* in, _QELZPIXEL48* out, int32_t count, int32_t s);
    // Marks the black offsets stale (the table changed).
    void InvalidateBlack() noexcept { m_pBlackTable.store(nullptr, std::memory_order_release); }
    // Fills a private table through fill(lut) and installs it; fill's status.
    template <class F>
    int16_t FillTable(F fill);

    QelZObjContainer<QelZColor3DLut> m_Table;
    QelZColor3DTransForm m_TransForm;
    uint16_t m_nPixelMax;
    QelZCacheManKey m_CacheManKey;
    // The black offsets and the weight table they were computed with (null: not computed).
    // Written only under the process-wide lock.
    mutable std::atomic<int32_t> m_lBlack[3];
    mutable std::atomic<const NormalDistributionTable*> m_pBlackTable;
};
