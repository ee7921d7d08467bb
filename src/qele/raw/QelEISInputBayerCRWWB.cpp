// The Canon white-balance and colour-matrix rules of the Canon open, one per camera generation:
// the 10D form (CIFF list of 8 or 10 entries with a gain base), the CR2 colour data, the early
// CIFF tables of the D30 and the PowerShot bodies, and the EOS-1D note records with their matrix.
//
// Each rule keeps a running triple (brightness, red gain, blue gain) from 1.0, 1.0, 1.0; a record
// whose calculation fails leaves the triple as it was and is stored all the same, so an entry with
// a zero word repeats the values of the entry before it. An index from the camera's white-balance
// mode that lies outside its table fails the rule, so that the chain tries the next one.
#include <cstdint>

#include "qele/raw/QelEISInputBayerCRW.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/makernote/QelZTiffExifCanon.h"

namespace {

struct Triple {
    double b = 1.0, r = 1.0, g = 1.0;
};

void SetCamera(QelERawInfo* raw, const Triple& t) {
    raw->m_bValidBrightnessGain = true;
    raw->m_dBrightnessGain = t.b;
    raw->m_WBCamera.m_bValid = true;
    raw->m_WBCamera.m_dGainR = t.r;
    raw->m_WBCamera.m_dGainB = t.g;
}

void SetPreset(QelERawInfo* raw, int32_t slot, const Triple& t) {
    QelERawInfoWBPreset& p = raw->m_WBPreset[slot];
    p.m_bValidBrightnessGain = true;
    p.m_dBrightnessGain = t.b;
    p.m_WB.m_bValid = true;
    p.m_WB.m_dGainR = t.r;
    p.m_WB.m_dGainB = t.g;
}

void SetOB(QelERawInfo* raw, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    raw->m_bValidOBLevel = true;
    raw->m_nOBLevel[0] = a;
    raw->m_nOBLevel[1] = b;
    raw->m_nOBLevel[2] = c;
    raw->m_nOBLevel[3] = d;
}

void SetOB(QelERawInfo* raw, uint16_t v) { SetOB(raw, v, v, v, v); }

int16_t WBMode(const _QELCIFF_EXPOSURE_INFO& e) { return int16_t(e.value[6]); }

bool ModelIn(uint32_t id, std::initializer_list<uint32_t> ids) {
    for (uint32_t v : ids)
        if (v == id) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Calculations

int16_t QelEISInputBayerCRW::CalcWBParam(const _QELCIFF_WB_PARAM* e, double* b, double* r, double* g,
                                         bool d30Form) const {
    if (!e || !b || !r || !g) return -1;
    for (uint16_t w : e->value)
        if (w == 0) return -1;
    const double G = (double(e->value[1]) + double(e->value[2])) * 0.5;
    if (d30Form) {
        *b = 1.403;
        *r = G / e->value[0];
        *g = G / e->value[3];
    } else {
        *b = m_dGainBase / G;
        if (*b < 1.0) *b = 1.0;
        *r = e->value[0] / G;
        *g = e->value[3] / G;
    }
    return 0;
}

int16_t QelEISInputBayerCRW::Calc1DWBParam(const _QELTIFFEXIFCANON_WB_PARAM* rec, double* b, double* r, double* g) {
    if (!rec || !b || !r || !g) return -1;
    const double green = int16_t(rec->value[1]);
    if (green == 0) return -1;
    *b = 1.5;
    *r = int16_t(rec->value[0]) / green;
    *g = int16_t(rec->value[2]) / green;
    return 0;
}

int16_t QelEISInputBayerCRW::CalcCR2WBParam(const _QELTIFFEXIFCANON_WB_PARAM_CR2* rec, double* b, double* r,
                                            double* g, int32_t iso) const {
    if (!rec || !b || !r || !g) return -1;
    const uint16_t* w = rec->value;
    if (w[1] == 0 || w[2] == 0) return -1;
    const double D = (double(w[1]) + double(w[2])) / 2048.0;
    double level;
    if (m_CameraInfo.id == 0x80000218) {
        if (!m_bsRAW)
            level = iso > 99 ? D * 1.587 : D / 1.4142;
        else
            level = iso > 99 ? 1.0 : 0.5;
    } else if (m_bsRAW) {
        level = 1.0;
    } else {
        level = iso > 99 ? D * 1.587 : D * 1.047;
    }
    if (m_bHighlightPriority) level *= 2.0;
    const double G = (double(w[1]) + double(w[2])) * 0.5;
    *b = level;
    *r = w[0] / G;
    *g = w[3] / G;
    return 0;
}

int16_t QelEISInputBayerCRW::Calc1DColorMatrix(const uint16_t* words, double matrix[3][3]) {
    if (!words || !matrix) return -1;
    for (int32_t k = 0; k < 9; ++k) {
        int32_t v = int16_t(words[k]);
        if (v > 4095) v -= 8192;
        matrix[k % 3][k / 3] = v / 512.0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// 10D rule: the CIFF list of 10 (10D) or 8 (300D-era) entries with the gain base.

int16_t QelEISInputBayerCRW::Get10DTypeWBParam(const QelZTiffExifCanon* exif, const _QELCIFF_EXPOSURE_INFO& ex,
                                               QelERawInfo* raw) {
    if (!exif || !raw) return -1;
    QelZBuffer<_QELCIFF_WB_PARAM> list;
    if (exif->GetWBParam(&list) != 0 || !list.GetData()) return -1;
    const int32_t n = list.GetCount();
    int32_t index;
    Triple t;
    if (n == 10) {
        index = QelZTiffExifCanon::CnvWBIndex(WBMode(ex), 0x80000168);
        static const int32_t kSlots[9] = {8, 0, 2, 1, 6, 4, 7, 9, 10};
        for (int32_t i = 0; i < 9; ++i) {
            CalcWBParam(&list[i], &t.b, &t.r, &t.g, false);
            SetPreset(raw, kSlots[i], t);
        }
    } else if (n == 8) {
        index = QelZTiffExifCanon::CnvWBIndex(WBMode(ex), 0x1668000);
        static const int32_t kSlots[7] = {8, 0, 1, 6, 4, 7, 9};
        for (int32_t i = 0; i < 7; ++i) {
            CalcWBParam(&list[i], &t.b, &t.r, &t.g, false);
            SetPreset(raw, kSlots[i], t);
        }
    } else {
        return -3;
    }
    if (index < 0 || index >= n) return -3;
    Triple camera;
    if (CalcWBParam(&list[index], &camera.b, &camera.r, &camera.g, false) == 0) SetCamera(raw, camera);
    const _QELCIFF_WB_PARAM& last = list[n - 1];
    SetOB(raw, last.value[0], last.value[1], last.value[2], last.value[3]);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// CR2 rule: the 28 records of the colour data.

int16_t QelEISInputBayerCRW::GetCR2WBParam(const QelZTiffExifCanon* exif, const _QELCIFF_EXPOSURE_INFO& ex,
                                           QelERawInfo* raw) {
    if (!exif || !raw) return -1;
    QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM_CR2> list;
    if (exif->GetWBParam(&list) != 0 || !list.GetData() || list.GetCount() <= 0) return -1;
    const int32_t last = list.GetCount() - 1;
    const uint32_t id = m_CameraInfo.id;
    int32_t asShot = QelZTiffExifCanon::CnvWBIndex(WBMode(ex), id);
    if (asShot < 0) asShot = 0;
    const int32_t iso = exif->GetExifISOSpeedRatings();
    m_bHighlightPriority = exif->IsHighlightPriority() != 0;
    const double dayDev = id == 0x80000261 ? 0.008 : 0.003;
    const double tungstenDev = id == 0x80000261 ? 0.003 : 0.0;

    Triple t;
    double rRef = 1.0, gRef = 1.0;
    // Presets by the camera's white-balance mode k; kelvin < 0: temperature left alone.
    auto preset = [&](int16_t k, int32_t slot, bool setKelvin, double deviation) {
        const int32_t i = QelZTiffExifCanon::CnvWBIndex(k, id);
        if (i < 0 || i > last) return;
        CalcCR2WBParam(&list[i], &t.b, &t.r, &t.g, iso);
        SetPreset(raw, slot, Triple{t.b, t.r * rRef, t.g * gRef});
        if (setKelvin) {
            raw->m_WBPreset[slot].m_WB.m_dKelvin = list[i].value[4];
            raw->m_WBPreset[slot].m_WB.m_dDeltaUV = deviation;
        }
    };
    auto presets = [&](bool withAuto) {
        if (withAuto) preset(0, QelERawInfo::WB_SLOT_AUTO, false, 0);
        preset(1, QelERawInfo::WB_SLOT_FINE, true, dayDev);
        preset(8, QelERawInfo::WB_SLOT_SHADY, true, -10.0);
        preset(2, QelERawInfo::WB_SLOT_CLOUDY, true, -10.0);
        preset(3, QelERawInfo::WB_SLOT_TUNGSTEN, true, tungstenDev);
        preset(4, QelERawInfo::WB_SLOT_FLUORESCENT_DAYTIMEWHITE, false, 0);
        preset(5, QelERawInfo::WB_SLOT_FLASH, false, 0);
    };

    if (!m_bsRAW) {
        const bool fromFirst = ModelIn(id, {0x80000169, 0x80000176, 0x80000190, 0x80000213, 0x80000215, 0x80000218,
                                            0x80000232, 0x80000234, 0x80000236, 0x80000250, 0x80000252, 0x80000254,
                                            0x80000261});
        const int32_t record = fromFirst ? 0 : asShot;
        if (record > last) return -1;
        CalcCR2WBParam(&list[record], &t.b, &t.r, &t.g, iso);
        SetCamera(raw, t);
        presets(true);
        uint16_t ob = 128;
        if (ModelIn(id, {0x80000169, 0x80000176, 0x80000190, 0x80000215, 0x80000218, 0x80000252, 0x80000261}))
            ob = 1024;
        else if (ModelIn(id, {0x80000189, 0x80000236, 0x80000254}))
            ob = 256;
        else if (id == 0x80000250)
            ob = 2048;
        SetOB(raw, ob);
        return 0;
    }

    // sRAW: record 0 as shot, scaled by the reference gains of record 3.
    CalcCR2WBParam(&list[0], &t.b, &t.r, &t.g, iso);
    if (last >= 3) {
        Triple ref;
        if (CalcCR2WBParam(&list[3], &ref.b, &ref.r, &ref.g, iso) == 0) {
            rRef = ref.r;
            gRef = ref.g;
        }
    }
    SetCamera(raw, Triple{t.b, t.r * rRef, t.g * gRef});
    raw->m_WBCamera.m_dKelvin = list[0].value[4];
    raw->m_WBCamera.m_dDeltaUV = id == 0x80000261 ? -10.0 : 0.0;
    SetOB(raw, 0);
    presets(false);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// D30 rule: the early CIFF tables.

int16_t QelEISInputBayerCRW::GetD30TypeWBParam(const QelZTiffExifCanon* exif, const _QELCIFF_EXPOSURE_INFO& ex,
                                               QelERawInfo* raw) {
    if (!exif || !raw) return -1;
    const uint32_t id = m_CameraInfo.id;
    const int16_t mode = WBMode(ex);
    if (id == 0x1140000) {
        _QELCIFF_D30_WB_TABLE table;
        if (exif->GetD30WBTable(&table) != 0) return -1;
        auto light = [&](int32_t k) { return reinterpret_cast<const _QELCIFF_WB_PARAM*>(table.value + 2 + 4 * k); };
        const _QELCIFF_WB_PARAM* custom = reinterpret_cast<const _QELCIFF_WB_PARAM*>(table.value + 36);
        Triple t;
        static const int32_t kSlots[5] = {0, 1, 6, 4, 7};
        for (int32_t k = 0; k < 5; ++k) {
            CalcWBParam(light(k), &t.b, &t.r, &t.g, true);
            SetPreset(raw, kSlots[k], t);
        }
        CalcWBParam(custom, &t.b, &t.r, &t.g, true);
        SetPreset(raw, QelERawInfo::WB_SLOT_GRAY, t);
        const _QELCIFF_WB_PARAM* shot;
        if (mode == 6) {
            shot = custom;
        } else {
            int32_t i = QelZTiffExifCanon::CnvWBIndex(mode, id);
            if (i < 0) i = 0;
            if (i > 8) return -1;
            shot = light(i);
        }
        CalcWBParam(shot, &t.b, &t.r, &t.g, true);
        SetCamera(raw, t);
        _QELCIFF_CENSOR_INFO2 censor;
        if (exif->GetCensorInfo2(&censor) == 0)
            SetOB(raw, censor.value[70], censor.value[71], censor.value[72], censor.value[73]);
        return 0;
    }
    if (ModelIn(id, {0x1100000, 0x1110000, 0x1120000, 0x1190000, 0x1210000, 0x1290000, 0x1310000})) {
        m_dGainBase = 1024.0;
        Triple t;
        QelZBuffer<_QELCIFF_WB_PARAM> list;
        if (exif->GetD30WBTable2(&list) == 0 && list.GetData()) {
            int32_t i = QelZTiffExifCanon::CnvWBIndex(mode, id);
            if (i < 0) i = id == 0x1110000 || id == 0x1120000 ? 8 : 0;
            if (i >= list.GetCount()) return -1;
            CalcWBParam(&list[i], &t.b, &t.r, &t.g, false);
        }
        SetCamera(raw, t);
        SetOB(raw, id == 0x1100000 ? 124 : 127);
        return 0;
    }
    if (ModelIn(id, {0x1370000, 0x1380000, 0x1390000, 0x1400000})) {
        QelZBuffer<_QELCIFF_WB_PARAM> list;
        if (exif->GetD30WBTable2(&list) == 0 && list.GetData() && list.GetCount() > 0) {
            int32_t i = QelZTiffExifCanon::CnvWBIndex(mode, id);
            if (i < 0 || i >= list.GetCount()) i = 0;
            Triple t{1.0, 0.0, 0.0};
            CalcWBParam(&list[i], &t.b, &t.r, &t.g, false);
            raw->m_WBCamera.m_bValid = true;
            raw->m_WBCamera.m_dGainR = t.r;
            raw->m_WBCamera.m_dGainB = t.g;
        }
        raw->m_bValidBrightnessGain = true;
        raw->m_dBrightnessGain = 1.0;
        SetOB(raw, 127);
        return 0;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// 1D rule: the note records of the first EOS-1D bodies, with the camera's matrix.

int16_t QelEISInputBayerCRW::Get1DTypeWBParam(const QelZTiffExifCanon* exif, const _QELCIFF_EXPOSURE_INFO& ex,
                                              QelERawInfo* raw) {
    if (!exif || !raw) return -1;
    QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM> list;
    if (exif->GetWBParam(&list) != 0 || !list.GetData()) return -1;
    const int32_t n = list.GetCount();
    if (n < 11) return -1;
    const int32_t index = QelZTiffExifCanon::CnvWBIndex(WBMode(ex), 0x80000001);
    Triple t;
    int32_t matrixRecord;
    if (index == 9) {
        // Colour temperature set on the camera: the balance is given by temperature alone.
        double kelvin = 5200;
        _QELTIFFEXICCANON_DEV_PARAM dev;
        if (exif->GetDevelopParam(&dev) == 0) kelvin = dev.value[8];
        raw->m_WBCamera.m_bValid = true;
        raw->m_WBCamera.m_dGainR = 0.0;
        raw->m_WBCamera.m_dGainB = 0.0;
        raw->m_WBCamera.m_dKelvin = kelvin;
        raw->m_WBCamera.m_dDeltaUV = -10.0;
        matrixRecord = 9;
    } else {
        if (index < 0 || index >= n) return -1;
        Triple camera;
        if (Calc1DWBParam(&list[index], &camera.b, &camera.r, &camera.g) == 0) t = camera;
        SetCamera(raw, t);
        matrixRecord = index;
    }
    static const int32_t kRecords[9] = {0, 1, 8, 2, 3, 4, 5, 7, 9};
    static const int32_t kSlots[9] = {8, 0, 2, 1, 6, 4, 7, 9, 10};
    for (int32_t i = 0; i < 9; ++i) {
        Calc1DWBParam(&list[kRecords[i]], &t.b, &t.r, &t.g);
        SetPreset(raw, kSlots[i], t);
    }
    raw->m_CM[0] = QelERawInfoCM();
    Calc1DColorMatrix(list[matrixRecord].value + 15, raw->m_CM[0].m_Matrix);
    raw->m_CM[0].m_bValid = true;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Colour-matrix rule: camera to sRGB (record 2) and to Adobe RGB (record 4).

int16_t QelEISInputBayerCRW::GetColorMatrix(const QelZTiffExifCanon* exif, QelERawInfo* raw) {
    if (!exif || !raw) return -1;
    QelZBuffer<_QELTIFFEXIFCANON_COLOR_MATRIX_PARAM> list;
    if (exif->GetColorMatrix(&list) != 0 || !list.GetData() || list.GetCount() < 5) return -1;
    raw->m_CM[7] = QelERawInfoCM();
    Calc1DColorMatrix(list[2].value + 9, raw->m_CM[7].m_Matrix);
    raw->m_CM[7].m_bValid = true;
    raw->m_CM[8] = QelERawInfoCM();
    Calc1DColorMatrix(list[4].value + 9, raw->m_CM[8].m_Matrix);
    raw->m_CM[8].m_bValid = true;
    return 0;
}
