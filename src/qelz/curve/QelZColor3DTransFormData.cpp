// The data file of the tetrahedral 3-D colour transform: an ini text of five sections, in this
// order: "SRC_PT" (SRC_CNT, SRC0 ...: x,y,z), "DST_PT" (DST_CNT, DST0 ...), "OBJ_PT" (OBJ_CNT,
// OBJ0 ...: four point indices of a tetrahedron), "BOR_PT" (BOR_CNT, BOR0 ...: three point
// indices of a border face) and "WEIGHT" (WEIGHT_IN, WEIGHT_OUT: x,y,z). Reals are written with
// "%.15g", integers with "%d", values joined by "," without blanks. Tetrahedra and faces are
// stored by indices only and recomputed from the source points when read. A file of two to four
// sections holds only the pairs and is rebuilt from them.
#include <cstdio>

#include "qelz/curve/QelZColor3DTransForm.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZIniFileIO.h"
#include "qelz/io/QelZIniFileIOSection.h"

namespace {

constexpr const char* kSrcSection = "SRC_PT";
constexpr const char* kDstSection = "DST_PT";
constexpr const char* kObjSection = "OBJ_PT";
constexpr const char* kBorSection = "BOR_PT";
constexpr const char* kWeightSection = "WEIGHT";

struct Key {
    char text[32];
    Key(const char* prefix, int32_t k) { std::snprintf(text, sizeof text, "%s%d", prefix, int(k)); }
};

int16_t PutPoint(QelZIniFileIOSection* s, const char* key, const QelZVector3& p) {
    const double v[3] = {p.x, p.y, p.z};
    return s->SetFLT64(key, v, 3);
}

int16_t PutPoints(QelZIniFileIO* doc, QelZIniFileIOSection* s, const char* name, const char* count,
                  const char* prefix, const std::vector<QelZVector3>& points) {
    int16_t st = s->SetSectionName(name);
    if (st == 0) st = s->SetINT32S(count, int32_t(points.size()));
    for (size_t k = 0; k < points.size() && st == 0; ++k)
        st = PutPoint(s, Key(prefix, int32_t(k)).text, points[k]);
    if (st == 0) st = doc->SetSection(s, -1, 1);
    if (st == 0) st = s->DeleteItemAll();
    return st;
}

bool GetPoint(const QelZIniFileIOSection* s, const char* key, QelZVector3* p) {
    double v[3];
    if (s->SearchFLT64(key, v, 3) != 3) return false;
    *p = QelZVector3(v[0], v[1], v[2]);
    return true;
}

// The section at position pos, named exactly name: kErrNoSection or kErrSectionName otherwise.
int16_t SectionAt(const QelZIniFileIO& doc, int32_t pos, const char* name,
                  const QelZIniFileIOSection** out) {
    const QelZIniFileIOSection* s = doc.GetSection(pos);
    if (!s) return QelZColor3DTransForm::kErrNoSection;
    if (!s->CompareSectionName(name, 0, 0)) return QelZColor3DTransForm::kErrSectionName;
    *out = s;
    return 0;
}

int16_t GetPoints(const QelZIniFileIO& doc, int32_t pos, const char* name, const char* count,
                  const char* prefix, std::vector<QelZVector3>* points) {
    const QelZIniFileIOSection* s = nullptr;
    if (const int16_t st = SectionAt(doc, pos, name, &s)) return st;
    int32_t n = 0;
    if (s->SearchINT32S(count, &n, 1) != 1) return QelZColor3DTransForm::kErrItem;
    // Every entry needs its own item, so the count of items bounds the list.
    for (int32_t k = 0; k < n; ++k) {
        QelZVector3 p;
        if (!GetPoint(s, Key(prefix, k).text, &p)) return QelZColor3DTransForm::kErrItem;
        points->push_back(p);
    }
    return 0;
}

}  // namespace

int16_t QelZColor3DTransForm::Save3DTransFormDocument(QelZIniFileIO* doc) const {
    if (!doc) return -1;
    QelZIniFileIOSection s;
    int16_t st = PutPoints(doc, &s, kSrcSection, "SRC_CNT", "SRC", m_Src);
    if (st == 0) st = PutPoints(doc, &s, kDstSection, "DST_CNT", "DST", m_Dst);

    if (st == 0) st = s.SetSectionName(kObjSection);
    if (st == 0) st = s.SetINT32S("OBJ_CNT", int32_t(m_Mesh.size()));
    for (size_t k = 0; k < m_Mesh.size() && st == 0; ++k)
        st = s.SetINT32S(Key("OBJ", int32_t(k)).text, m_Mesh[k].indices, 4);
    if (st == 0) st = doc->SetSection(&s, -1, 1);
    if (st == 0) st = s.DeleteItemAll();

    if (st == 0) st = s.SetSectionName(kBorSection);
    if (st == 0) st = s.SetINT32S("BOR_CNT", int32_t(m_Border.size()));
    for (size_t k = 0; k < m_Border.size() && st == 0; ++k)
        st = s.SetINT32S(Key("BOR", int32_t(k)).text, m_Border[k].indices, 3);
    if (st == 0) st = doc->SetSection(&s, -1, 1);
    if (st == 0) st = s.DeleteItemAll();

    // The section is stored once with the inner point and again, in its place, with both.
    if (st == 0) st = s.SetSectionName(kWeightSection);
    if (st == 0) st = PutPoint(&s, "WEIGHT_IN", m_WeightIn);
    if (st == 0) st = doc->SetSection(&s, -1, 1);
    if (st == 0) st = PutPoint(&s, "WEIGHT_OUT", m_WeightOut);
    if (st == 0) st = doc->SetSection(&s, -1, 1);
    if (st == 0) st = s.DeleteItemAll();
    return st;
}

int16_t QelZColor3DTransForm::Save3DTransFormData(const char* path) const {
    QelZIniFileIO doc;
    const int16_t st = Save3DTransFormDocument(&doc);
    if (st != 0) return st;
    const QelZFileSpecify spec(path ? path : "");
    return doc.WriteFile(&spec.GetMacFileSpec());
}

int16_t QelZColor3DTransForm::Read3DTransFormData(const char* path) {
    // A start-over: the lists are emptied whatever happens next; the weight points stay.
    m_bBroken = true;
    ClearAll();
    QelZIniFileIO doc;
    const QelZFileSpecify spec(path ? path : "");
    const int16_t st = doc.ReadFile(&spec.GetMacFileSpec());
    if (st != 0) return st;
    return Read3DTransFormDocument(doc);
}

int16_t QelZColor3DTransForm::Read3DTransFormDocument(const QelZIniFileIO& doc) {
    m_bBroken = true;
    ClearAll();
    const int32_t sections = doc.GetSectionNum();
    if (sections < 2) return kErrFewSections;
    int16_t st = GetPoints(doc, 0, kSrcSection, "SRC_CNT", "SRC", &m_Src);
    if (st == 0) st = GetPoints(doc, 1, kDstSection, "DST_CNT", "DST", &m_Dst);
    if (st != 0) return st;
    // Every pair needs both of its points: mapping reads the destination of each source index.
    if (m_Src.size() != m_Dst.size()) return kErrCountMismatch;
    const int32_t n = int32_t(m_Src.size());

    if (sections < 5) {
        st = Prepare();
        if (st != 0) return st;
        return CalcTransForm(1);
    }

    auto inRange = [n](const int32_t* idx, int count) {
        for (int i = 0; i < count; ++i)
            if (idx[i] < 0 || idx[i] >= n) return false;
        return true;
    };

    const QelZIniFileIOSection* s = nullptr;
    if ((st = SectionAt(doc, 2, kObjSection, &s)) != 0) return st;
    int32_t count = 0;
    if (s->SearchINT32S("OBJ_CNT", &count, 1) != 1) return kErrItem;
    for (int32_t k = 0; k < count; ++k) {
        int32_t i[4];
        if (s->SearchINT32S(Key("OBJ", k).text, i, 4) != 4) return kErrItem;
        // Indices that name no point are refused before any point is read through them.
        if (!inRange(i, 4)) return kErrItem;
        QelZ3DTetrahedronInfo t;
        t.CalcEquation(m_Src[size_t(i[0])], m_Src[size_t(i[1])], m_Src[size_t(i[2])],
                       m_Src[size_t(i[3])], i[0], i[1], i[2], i[3]);
        m_Mesh.push_back(t);
    }

    if ((st = SectionAt(doc, 3, kBorSection, &s)) != 0) return st;
    if (s->SearchINT32S("BOR_CNT", &count, 1) != 1) return kErrItem;
    for (int32_t k = 0; k < count; ++k) {
        int32_t i[3];
        if (s->SearchINT32S(Key("BOR", k).text, i, 3) != 3) return kErrItem;
        if (!inRange(i, 3)) return kErrItem;
        QelZ3DPlaneEquation f;
        f.CalcEquation(m_Src[size_t(i[0])], m_Src[size_t(i[1])], m_Src[size_t(i[2])], i[0], i[1],
                       i[2]);
        m_Border.push_back(f);
    }

    if ((st = SectionAt(doc, 4, kWeightSection, &s)) != 0) return st;
    QelZVector3 in, out;
    if (!GetPoint(s, "WEIGHT_IN", &in)) return kErrItem;
    m_WeightIn = in;
    if (!GetPoint(s, "WEIGHT_OUT", &out)) return kErrItem;
    m_WeightOut = out;
    BuildMapFilters();
    m_bBroken = false;
    return 0;
}
