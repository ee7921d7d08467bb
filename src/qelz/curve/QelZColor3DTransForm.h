// QelZColor3DTransForm: a mapping of the whole 3-D colour space made from scattered colour pairs
// (a source colour and the destination colour it is to become).
//
//  1. Preparation (SetTransForm): the source points are quantised to a grid of 1/8; points that
//     form near-edge crossings (a segment between two points passing within 1e-8 of the line
//     of an edge of a triangle of three others) are moved by +-0.5 per coordinate until a pass
//     finds none; the convex hull is found by gift wrapping (the border faces); the inner weight
//     point is the mean of the hull vertices, quantised.
//  2. Mesh (CalcTransForm): the hull is cut into tetrahedra over the source points, grown depth
//     first from one hull face; a bounded backtracking search may replace the first valid mesh
//     by one whose tetrahedra have more corners on the grey axis. The inner weight point mapped
//     through the mesh is the outer weight point.
//  3. Mapping (TransForm): a colour inside a tetrahedron gets the barycentric combination of
//     the destination points of its corners (result 0); a colour outside the hull is
//     extrapolated with the affine map of the pyramid from the inner weight point through the
//     hull face that the ray from the inner weight point leaves through (result 1), so that
//     the mapping continues across the hull.
//
// The transform can be saved to and restored from an ini text file with the sections "SRC_PT",
// "DST_PT", "OBJ_PT", "BOR_PT" and "WEIGHT"; a file with only the point pairs is rebuilt.
//
// Determinism: the random moves of the preparation draw from a generator owned by the object
// and reset to a fixed seed at the start of every preparation, so the same pairs give the same
// transform on every machine and thread. The preparation's repeated passes stop after
// kPreparePassLimit passes with kErrNoBorder. The depth-first growth and the hull search run on
// explicit stacks, so large point sets cannot exhaust the thread's stack.
//
// Safety: a failed build or load leaves the transform broken: TransForm then answers
// kErrNotMapped and reads no list. Indices read from a data file are checked against the point
// lists before use, and unequal point counts are refused.
//
// Threads: building (SetTransForm, PreCalc, CalcTransForm, Read3DTransFormData) must not overlap
// any other use of the same object. A built transform is only read by TransForm and
// Save3DTransFormData, so any number of threads may map through it at once.
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/curve/QelZ3DPlaneEquation.h"
#include "qelz/curve/QelZ3DTetrahedronInfo.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZVector.h"

class QelZIniFileIO;

class QelZColor3DTransForm {
public:
    // Statuses.
    static constexpr int16_t kErrNoSource = -11001;     // empty source list
    static constexpr int16_t kErrCountMismatch = -11002;  // source and destination counts differ
    static constexpr int16_t kErrWeightNotMapped = -11003;  // the mesh misses the inner weight point
    static constexpr int16_t kErrFewSections = -11004;  // data file: fewer than two sections
    static constexpr int16_t kErrNoSection = -11005;    // data file: a section is missing
    static constexpr int16_t kErrSectionName = -11006;  // data file: a section has another name
    static constexpr int16_t kErrItem = -11007;  // data file: a missing, short or unusable item
    // No closed hull could be built (fewer than four points, all points in one plane), or the
    // near-edge removal did not settle within kPreparePassLimit passes.
    static constexpr int16_t kErrNoBorder = -11008;
    static constexpr int16_t kErrNoMesh = -11009;    // no valid mesh
    static constexpr int16_t kErrNotMapped = -11010;  // TransForm: no tetrahedron or face takes it

    // Passes of the near-edge removal before the preparation gives up.
    static constexpr int32_t kPreparePassLimit = 1000;
    // Seed of the preparation's random moves.
    static constexpr uint64_t kRandomSeed = 0x5DEECE66DULL;

    QelZColor3DTransForm() = default;

    // --- Building ------------------------------------------------------------------------------
    // Copies the pairs and runs the preparation: 0, kErrNoSource, kErrCountMismatch or
    // kErrNoBorder. On failure the transform is broken (no points, mesh or border faces).
    int16_t SetTransForm(const QelZListTemplate<QelZVector3>& source,
                         const QelZListTemplate<QelZVector3>& destination);
    int16_t SetTransForm(const std::vector<QelZVector3>& source,
                         const std::vector<QelZVector3>& destination);
    // The preparation over the source points held: 0 or kErrNoBorder.
    int16_t PreCalc();
    // Builds the mesh and the outer weight point; flag nonzero searches every start position
    // for the mesh of highest total priority, zero keeps the first valid mesh. 0, kErrNoMesh or
    // kErrWeightNotMapped (the transform is then broken).
    int16_t CalcTransForm(uint8_t flag);

    // --- Steps of the preparation ----------------------------------------------------------------
    // Every source point replaced by CutPt of it.
    void Cut();
    // Each coordinate c becomes trunc(c * 8) / 8 (toward zero; values beyond the 32-bit range
    // of c * 8 saturate, NaN becomes 0).
    static QelZVector3 CutPt(QelZVector3 p) noexcept;
    // p moved by +0.5 or -0.5 in x, then y, then z, one draw of the object's generator each.
    QelZVector3 IdouPt(QelZVector3 p) noexcept;
    // Restarts the generator of IdouPt at kRandomSeed (done by every preparation).
    void ResetRandom() noexcept { m_nRandom = kRandomSeed; }
    // One pass of near-edge crossing removal; points with an index below firstMovable are
    // counted but never moved. The number of crossings found; 0 for fewer than five points.
    int32_t SortPt(int32_t firstMovable);
    // SortPt(0) until it returns 0: 0, or kErrNoBorder after passLimit passes.
    int16_t ElimDangerPt(int32_t passLimit = kPreparePassLimit);
    // Builds the border faces by gift wrapping: false on success, true when no hull face exists
    // or the faces found do not close.
    bool CalcBorderArea();
    // Adds the hull faces reached across the edge p q (and on from them).
    void CalcBorderAreaSeek(int32_t p, int32_t q);
    // True when some edge of a border face is not shared by exactly one other border face.
    bool CalcBorderAreaCheck() const;
    // The inner weight point: CutPt of the mean of the hull vertices.
    void CalcWeightPtIn();
    // The outer weight point := TransForm of the inner one; TransForm's result.
    int16_t CalcWeightPtOut();

    // --- Mesh ----------------------------------------------------------------------------------
    // Empties the mesh and grows a new one from the first hull face (mode: the all-candidates
    // flag); the growth's result, or n - 2 without a hull face.
    int32_t MakeFastTriV(uint8_t mode);
    // Places the candidate of the given rank on face (apexes from start on, not on side s0 nor
    // on the face) and grows on depth first from its faces 1, 2, 3. -1 (mesh unchanged) when
    // there are not rank + 1 candidates; else where the first scan stopped (n after a full
    // scan).
    int32_t SeekTriV(const QelZ3DPlaneEquation& face, int32_t s0, int32_t i0, int32_t i1,
                     int32_t i2, int32_t start, int32_t rank);
    // One backtracking step: retries the highest tetrahedron below *level (not below
    // lowest) whose rank is below rankLimit with the next rank. -1000 when nothing is left, -1
    // when this try failed (mesh restored), else the growth's result.
    int32_t TotalSeekPriority(int32_t* level, int32_t lowest, int32_t rankLimit);
    // 0 when the mesh fills the hull once (volume and face pairing), else 1.
    int32_t CalcVol() const;
    int32_t CalcPair() const;
    // Total priority of the mesh.
    double CalcNumScore() const;
    // Exhaustive builder over every quadruple (not used by CalcTransForm); returns n - 3.
    int32_t MakeTriV();
    // Backtracking step by apex order (not used by CalcTransForm).
    int32_t TotalSeek(int32_t* level, uint8_t mode);

    // --- Mapping -------------------------------------------------------------------------------
    // 0 mapped inside the mesh, 1 extrapolated beyond the hull, kErrNotMapped (out untouched).
    // Tetrahedra and faces are asked in list order; the first that takes the colour decides.
    // Conservative pre-tests (a box around each tetrahedron and the colour's approximate
    // coordinates in each tetrahedron and pyramid, with a margin far above their rounding error)
    // pass over those that cannot take it, so the result is the one of TransFormScan.
    int16_t TransForm(QelZVector3 color, QelZVector3* out) const;
    // The same, solving every tetrahedron and face in turn without the pre-tests.
    int16_t TransFormScan(QelZVector3 color, QelZVector3* out) const;

    // --- Data file -----------------------------------------------------------------------------
    // 0, or the first non-zero status of the ini layer (then no file is written).
    int16_t Save3DTransFormData(const char* path) const;
    // 0, a status of the ini layer, kErrFewSections .. kErrNoBorder, kErrCountMismatch for
    // unequal point counts, or a status of CalcTransForm (files of two to four sections are
    // rebuilt from their pairs with the search flag 1).
    int16_t Read3DTransFormData(const char* path);
    // The two halves of the above over a document in memory.
    int16_t Save3DTransFormDocument(QelZIniFileIO* doc) const;
    int16_t Read3DTransFormDocument(const QelZIniFileIO& doc);

    // --- State ---------------------------------------------------------------------------------
    const std::vector<QelZVector3>& GetSourcePoints() const noexcept { return m_Src; }
    const std::vector<QelZVector3>& GetDestinationPoints() const noexcept { return m_Dst; }
    const std::vector<QelZ3DTetrahedronInfo>& GetMesh() const noexcept { return m_Mesh; }
    const std::vector<QelZ3DPlaneEquation>& GetBorder() const noexcept { return m_Border; }
    const QelZVector3& GetWeightPtIn() const noexcept { return m_WeightIn; }
    const QelZVector3& GetWeightPtOut() const noexcept { return m_WeightOut; }
    // False after a failed build or load (TransForm then answers kErrNotMapped).
    bool IsUsable() const noexcept { return !m_bBroken; }
    // Sets the source points directly (for the steps above); the transform becomes unusable
    // until a build succeeds.
    void SetSourcePointsForSteps(const std::vector<QelZVector3>& source);

private:
    struct SeekFrame;
    // The preparation; 0 or kErrNoBorder.
    int16_t Prepare();
    // Candidate test of the hull: true when the plane leaves all points other than the three
    // on one side (coplanar points outside the triangle do not count).
    bool IsHullFace(const QelZ3DPlaneEquation& e, int32_t i0, int32_t i1, int32_t i2) const;
    // Adds the face p q i when it passes against the border faces; the recursion of
    // CalcBorderAreaSeek on an explicit stack.
    void SeekBorder(int32_t p, int32_t q, std::vector<int32_t>* stack);
    // The scan of SeekTriV: collects the candidates; returns where it stopped.
    int32_t ScanCandidates(const QelZ3DPlaneEquation& face, int32_t s0, int32_t i0, int32_t i1,
                           int32_t i2, int32_t start,
                           std::vector<QelZ3DTetrahedronInfo>* candidates) const;
    // Pre-test of one tetrahedron (origin V0, edges to V1..V3) or one pyramid (origin the inner
    // weight point, edges to the face's vertices).
    struct MapFilter {
        uint8_t mode = 2;  // 0 never takes a colour (singular), 1 pre-test usable, 2 always solve
        QelZVector3 lo, hi;  // box of a tetrahedron, widened by the margin
        QelZVector3 origin;
        QelZVector3 g[3];  // dual basis: coordinate i of p is g[i] . (p - origin)
        double tol = 0;    // rounding allowance per unit of the coordinates' size
    };
    static MapFilter MakeFilter(const QelZVector3& origin, const QelZVector3& p1,
                                const QelZVector3& p2, const QelZVector3& p3, bool box);
    void BuildMapFilters();
    // Tetrahedron and border mapping without the usability check; the pre-tests when usable.
    int16_t MapColor(const QelZVector3& color, QelZVector3* out, bool filtered) const;
    // Mesh and border indices all below both point counts.
    bool IndicesValid() const;
    void ClearAll();

    uint8_t m_bAllCandidates = 0;
    std::vector<QelZVector3> m_Src;
    std::vector<QelZVector3> m_Dst;
    QelZVector3 m_WeightIn;
    QelZVector3 m_WeightOut;
    std::vector<QelZ3DTetrahedronInfo> m_Mesh;
    std::vector<QelZ3DPlaneEquation> m_Border;
    std::vector<MapFilter> m_MeshFilter;
    std::vector<MapFilter> m_BorderFilter;
    bool m_bFiltersValid = false;
    uint64_t m_nRandom = kRandomSeed;
    bool m_bBroken = true;
};
