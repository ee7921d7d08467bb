// White-balance, colour-matrix and develop records of the Canon reader, by camera generation:
// CIFF records for CRW files, tags 0xa4 and 0xa6 for the first raw TIFF bodies, and the colour
// data block 0x4001 for CR2 bodies, whose preset table starts at a model-dependent value.
#include <cstring>

#include "qelz/makernote/QelZTiffExifCanon.h"

using TD = QelZTiffExifTypeDefine;

namespace {

// Copies n whole records of R (each sizeof(R) / 2 16-bit values) from values starting at first.
template <typename R>
int16_t CopyRecords(const QelZBuffer<uint16_t>& v, int64_t first, int32_t n, QelZBuffer<R>* out) {
    constexpr int32_t per = int32_t(sizeof(R) / sizeof(uint16_t));
    if (n <= 0 || first < 0 || first + int64_t(n) * per > v.GetCount()) return -1;
    QelZBuffer<R> records;
    if (!records.New(n)) return -1;
    for (int32_t r = 0; r < n; ++r)
        std::memcpy(records[r].value, v.GetData() + first + int64_t(r) * per, sizeof(R));
    *out = records;
    return out->GetCount() == n ? 0 : -1;
}

}  // namespace

int16_t QelZTiffExifCanon::GetWBParamCR2ForID(QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM_CR2>* list,
                                              bool haveId, uint32_t id) const {
    if (!list) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kColorDataTag);
    QelZBuffer<uint16_t> v;
    if (!t || t->GetSHORT(&v) != 0) return -1;
    int32_t s;
    if (haveId && (id == 0x80000174 || id == 0x80000188))
        s = 24;
    else if (haveId && (id == 0x80000175 || id == 0x80000189))
        s = 25;
    else
        s = m_bCR2 ? 63 : 24;
    if (int64_t(v.GetCount()) <= int64_t(s) + 140) return -1;
    return CopyRecords(v, s, 28, list);
}

int16_t QelZTiffExifCanon::GetWBParam(QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM_CR2>* list) const {
    _QELCIFF_CAMERA_INFO info;
    const bool have = GetCameraInfo(&info) == 0;
    return GetWBParamCR2ForID(list, have, have ? info.id : 0);
}

int16_t QelZTiffExifCanon::GetWBParam(QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM>* list) const {
    if (!list) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kWBTableTag);
    QelZBuffer<uint16_t> v;
    if (!t || t->GetSHORT(&v) != 0) return -1;
    const int32_t n = v.GetCount() / 24;
    if (n <= 10) return -1;
    return CopyRecords(v, 0, n, list);
}

int16_t QelZTiffExifCanon::GetColorMatrix(QelZBuffer<_QELTIFFEXIFCANON_COLOR_MATRIX_PARAM>* list) const {
    if (!list) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kColorMatrixTag);
    QelZBuffer<uint16_t> v;
    if (!t || t->GetSHORT(&v) != 0) return -1;
    const int32_t n = v.GetCount() / 18;
    if (n <= 4) return -1;
    return CopyRecords(v, 0, n, list);
}

int16_t QelZTiffExifCanon::GetDevelopParam(_QELTIFFEXICCANON_DEV_PARAM* param) const {
    if (!param) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kDevelopTag);
    QelZBuffer<uint16_t> v;
    if (!t || t->GetSHORT(&v) != 0 || v.GetCount() < 12) return -1;
    for (int32_t i = 0; i < 11; ++i) param->value[i] = v[i + 1];
    return 0;
}

int16_t QelZTiffExifCanon::GetCunstomFunctionInfo(QelZBuffer<uint32_t>* values) const {
    if (!values) return -1;
    const QelZTiffExifTag* t = m_MakerNoteIFD.SearchConstTagPtr(kCustomFunctionTag);
    QelZBuffer<uint32_t> v;
    if (!t || t->m_FieldType != TD::TYPE_LONG || t->GetLONG(&v) != 0 || v.GetCount() <= 0) return -1;
    *values = v;
    return values->GetCount() == v.GetCount() ? 0 : -1;
}

int16_t QelZTiffExifCanon::GetWBParam(QelZBuffer<_QELCIFF_WB_PARAM>* list) const {
    return Ciff() ? Ciff()->GetWBParam(list) : -1;
}

int16_t QelZTiffExifCanon::GetD30WBTable(_QELCIFF_D30_WB_TABLE* table) const {
    return Ciff() ? Ciff()->GetD30WBTable(table) : -1;
}

int16_t QelZTiffExifCanon::GetD30WBTable2(QelZBuffer<_QELCIFF_WB_PARAM>* list) const {
    return Ciff() ? Ciff()->GetD30WBTable2(list) : -1;
}

int16_t QelZTiffExifCanon::GetGainBase(int16_t* base) const {
    return Ciff() ? Ciff()->GetGainBase(base) : -1;
}

int16_t QelZTiffExifCanon::GetColorSpace(uint16_t* space) const {
    if (!space) return -1;
    if (Ciff()) {
        uint16_t v = 0;
        if (Ciff()->GetColorSpace(&v) != 0 || v == 0xFFFF) return -1;
        *space = v;
        return 0;
    }
    int32_t v = 0;
    if (SearchExifSingleValue(&v, 0, 40961) != 0 || v == 0xFFFF) return -1;
    *space = uint16_t(v);
    return 0;
}

int32_t QelZTiffExifCanon::GetColorSpace4Develop() const {
    if (Ciff()) {
        uint16_t v = 0;
        if (Ciff()->GetColorSpace(&v) == 0 && (v == 1 || v == 2)) return v;
    }
    int32_t v = 0;
    if (SearchMakerNoteSingleValue(&v, 0, kColorSpaceTag) == 0 && (v == 1 || v == 2)) return v;
    if (SearchExifSingleValue(&v, 0, 40961) != 0 || v == 1) return 1;
    return 2;
}

uint8_t QelZTiffExifCanon::IsHighlightPriority() const {
    QelZBuffer<uint32_t> cf;
    if (GetCunstomFunctionInfo(&cf) != 0) return 0;
    _QELCIFF_CAMERA_INFO info;
    if (GetCameraInfo(&info) != 0) return 0;
    int32_t at;
    switch (info.id) {
        case 0x80000169:
        case 0x80000215: at = 76; break;
        case 0x80000176: at = 22; break;
        case 0x80000190:
        case 0x80000218:
        case 0x80000250:
        case 0x80000261: at = 37; break;
        case 0x80000252: at = 25; break;
        default: return 0;
    }
    return cf.GetCount() > at && cf[at] == 1 ? 1 : 0;
}

int32_t QelZTiffExifCanon::CnvWBIndex(int16_t setting, uint32_t cameraId) {
    if (setting < 0) return -1;
    struct Row {
        const uint32_t* ids;
        int32_t nIds;
        const int8_t* map;  // null: the setting itself
        int32_t nMap;       // settings accepted 0 .. nMap - 1; 0 with a null map: any
    };
    static const uint32_t k1[] = {0x1400000, 0x1380000, 0x1390000};
    static const int8_t m1[] = {0, 1, 2, 9, 4, 3, 6, 7, 8, 9, 10, 0, 0, 0, 7, 0, 0, 8};
    static const uint32_t k2[] = {0x1370000};
    static const uint32_t k3[] = {0x1100000, 0x1190000, 0x1210000, 0x1290000, 0x1310000};
    static const int8_t m3[] = {0, 1, 7, 4, 5, 6, 1, -1, -1, -1, -1, -1, -1, -1, 3};
    static const uint32_t k4[] = {0x1110000, 0x1120000};
    static const int8_t m4[] = {8, 3, 6, 4, 5, 7, 3, -1, -1, -1, -1, -1, -1, -1, 1};
    static const uint32_t k5[] = {0x1140000};
    static const uint32_t k6[] = {0x1668000};
    static const uint32_t k7[] = {0x80000001, 0x80000167};
    static const uint32_t k8[] = {0x80000168};
    static const int8_t m8[] = {0, 1, 3, 4, 5, 6, 7, -1, 2, 8};
    static const uint32_t k9[] = {0x80000174, 0x80000188};
    static const int8_t m9[] = {0, 3, 5, 6, 7, 9, 27, -1, 4, 8, 24, 25, 26};
    static const uint32_t k10[] = {0x80000175, 0x80000189};
    static const int8_t m10[] = {1, 2, 4, 5, 6, 7, 8, -1, 3, 9};
    static const uint32_t k11[] = {0x80000213, 0x80000232, 0x80000234, 0x80000236};
    static const int8_t m11[] = {1, 3, 5, 6, 7, 9, 13, -1, 4, 2};
    static const int8_t mOther[] = {1, 4, 6, 7, 8, 10, 15, -1, 5, 9};
    static const Row rows[] = {
        {k1, 3, m1, 18}, {k2, 1, nullptr, 0}, {k3, 5, m3, 15}, {k4, 2, m4, 15},
        {k5, 1, nullptr, 7}, {k6, 1, nullptr, 8}, {k7, 2, nullptr, 0}, {k8, 1, m8, 10},
        {k9, 2, m9, 13}, {k10, 2, m10, 10}, {k11, 4, m11, 10},
    };
    for (const Row& r : rows) {
        bool hit = false;
        for (int32_t i = 0; i < r.nIds; ++i) hit = hit || r.ids[i] == cameraId;
        if (!hit) continue;
        if (!r.map) return r.nMap == 0 || setting < r.nMap ? setting : -1;
        return setting < r.nMap ? r.map[setting] : -1;
    }
    return setting < 10 ? mOther[setting] : -1;
}
