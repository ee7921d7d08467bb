// The X3F calibration record: the "CMb" block chain of the decoded calibration section, parsed
// into CamFileData on first use, and the getters that serve it.
#include <strings.h>

#include <cstring>

#include "qelz/makernote/QelZMakerNoteStream.h"
#include "qelz/makernote/QelZTiffExifSigma.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZString.h"

using namespace qelz_makernote;
using CamFileData = QelZTiffExifSigma::CamFileData;

namespace {

constexpr double kNoTemperature = -1024.0;
constexpr int32_t kBlockHeaderBytes = 20;
constexpr int32_t kMaxDimensions = 16;
constexpr int32_t kMaxTextChars = 1022;

float FloatAt(const uint8_t* p, bool big) {
    const uint32_t w = Word32(p, big);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// One block of the chain, its fields checked against the bytes.
struct Block {
    int32_t at = 0;      // position in the bytes
    int32_t length = 0;  // block length (> 0, inside the bytes)
    char kind = 0;
    const uint8_t* p = nullptr;
    const char* name = nullptr;  // zero-terminated inside the block, or null
    int32_t dataOffset = -1;     // from the block's start, inside it, or -1
};

// The block at `at`: false when it does not begin "CMb" (*bad stays false) or when its header,
// length or name lie outside the bytes (*bad set).
bool BlockAt(const uint8_t* bytes, int32_t size, int32_t at, Block* b, bool* bad) {
    *bad = false;
    if (at < 0 || int64_t(at) + 4 > size || std::memcmp(bytes + at, "CMb", 3) != 0) return false;
    *bad = true;
    if (int64_t(at) + kBlockHeaderBytes > size) return false;
    b->at = at;
    b->p = bytes + at;
    b->kind = char(b->p[3]);
    b->length = int32_t(Word32(b->p + 8, false));
    if (b->length < kBlockHeaderBytes || int64_t(at) + b->length > size) return false;
    const uint32_t nameOffset = Word32(b->p + 12, false);
    b->name = nullptr;
    if (nameOffset < uint32_t(b->length) && std::memchr(b->p + nameOffset, 0, size_t(b->length - nameOffset)))
        b->name = reinterpret_cast<const char*>(b->p + nameOffset);
    const uint32_t dataOffset = Word32(b->p + 16, false);
    b->dataOffset = dataOffset < uint32_t(b->length) ? int32_t(dataOffset) : -1;
    *bad = false;
    return true;
}

// A prefix of text, compared without regard to case.
bool Prefix(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

void Store3x3(double (&m)[3][3], const uint8_t* v) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m[r][c] = FloatAt(v + 4 * (3 * c + r), false);
}

}  // namespace

void CamFileData::Reset() {
    for (int i = 0; i < 3; ++i) lRawSaturationLevel[i] = lSaturationLevel[i] = -1;
    bufBadPixels.DeleteFunc();
    Defects.Clear();
    for (int i = 0; i < 3; ++i) {
        SpatialGain_Sunlight[i].DeleteV();
        SpatialGain_Shade[i].DeleteV();
        SpatialGain_Overcast[i].DeleteV();
        SpatialGain_Incandescent[i].DeleteV();
        SpatialGain[i].DeleteV();
    }
    double* gains[] = {dSunlightWBGain,    dShadeWBGain, dOvercastWBGain, dIncandescentWBGain,
                       dFluorescentWBGain, dFlashWBGain, dCustomWBGain,   dTempGainFact,
                       dAutoWBGain,        dAutoRGBNeutral};
    for (double* g : gains) g[0] = g[1] = g[2] = 0.0;
    std::memset(dCamToXYZ_Flash, 0, sizeof dCamToXYZ_Flash);
    std::memset(dCamToXYZ_Flash_Original, 0, sizeof dCamToXYZ_Flash_Original);
    std::memset(dWBCorrection_Sunlight, 0, sizeof dWBCorrection_Sunlight);
    std::memset(dWBCorrection_Shade, 0, sizeof dWBCorrection_Shade);
    std::memset(dWBCorrection_Overcast, 0, sizeof dWBCorrection_Overcast);
    std::memset(dWBCorrection_Incandescent, 0, sizeof dWBCorrection_Incandescent);
    std::memset(dWBCorrection_Fluorescent, 0, sizeof dWBCorrection_Fluorescent);
    std::memset(dWBCorrection_Flash, 0, sizeof dWBCorrection_Flash);
    std::memset(lKeepImageArea, 0, sizeof lKeepImageArea);
    std::memset(lActiveImageArea, 0, sizeof lActiveImageArea);
    dSensorTemperature = dSensorBoardTemperature = dCalTemperature = kNoTemperature;
    bParsed = false;
}

int16_t CamFileData::AnalizeCMbT(const uint8_t* data, int32_t dataBytes) {
    if (!data || dataBytes < 4) return -1;
    const uint32_t count = Word32(data, false);
    return count > uint32_t(kMaxTextChars) ? -1 : 0;
}

int16_t CamFileData::AnalizeCMbP(const uint8_t* block, int32_t blockBytes, int32_t dataOffset) {
    if (!block || dataOffset < 0 || int64_t(dataOffset) + 8 > blockBytes) return -1;
    const int64_t count = Word32(block + dataOffset, false);
    if (int64_t(dataOffset) + 8 + 8 * count > blockBytes) return -1;
    return 0;
}

int16_t CamFileData::Init(const uint8_t* bytes, int32_t length) {
    if (!bytes || length <= 12) {
        bParsed = true;
        return -1;
    }
    if (std::memcmp(bytes, "CMb", 3) != 0) {
        bParsed = true;
        return 1;
    }
    int16_t status = -1;
    int32_t at = 0;
    for (;;) {
        Block b;
        bool bad = false;
        if (!BlockAt(bytes, length, at, &b, &bad)) {
            bParsed = true;
            return bad ? -1 : 1;
        }
        if (b.kind == 'T') {
            if (b.dataOffset < 0 || AnalizeCMbT(b.p + b.dataOffset, b.length - b.dataOffset) != 0) {
                bParsed = true;
                return -1;
            }
            status = 0;
        } else if (b.kind == 'P') {
            status = 0;
        } else if (b.kind == 'M') {
            if (b.dataOffset < 0 || !b.name) {
                status = -1;
                break;
            }
            const uint8_t* header = b.p + b.dataOffset;
            const int32_t headerBytes = b.length - b.dataOffset;
            if (headerBytes < 12) {
                status = -1;
                break;
            }
            const uint32_t valuesAt = Word32(header + 8, false);
            if (valuesAt > uint32_t(b.length)) {
                status = -1;
                break;
            }
            status = AnalizeCMbM(b.name, header, headerBytes, b.p + valuesAt, b.length - int32_t(valuesAt), false);
            if (status != 0) break;
        }
        at += b.length;
        if (at >= length - 12) break;
    }
    bParsed = true;
    return status;
}

int16_t CamFileData::AnalizeCMbM(const char* name, const uint8_t* header, int32_t headerBytes, const uint8_t* values,
                                 int32_t valueBytes, bool bigEndian) {
    if (!name || !header || headerBytes < 12) return -1;
    const uint32_t t = Word32(header, bigEndian);
    const uint32_t d = Word32(header + 4, bigEndian);
    if (d > uint32_t(kMaxDimensions)) return -1;
    if (12 + 12 * int64_t(d) > headerBytes) return -1;
    int64_t size[kMaxDimensions] = {};
    int64_t n = d > 0 ? 1 : 0;
    for (uint32_t k = 0; k < d; ++k) {
        size[k] = Word32(header + 12 + 12 * k, bigEndian);
        n *= size[k];
        if (n > valueBytes) n = int64_t(valueBytes) + 1;  // more values than the block can hold
    }
    if (Prefix(name, "RO1_")) name += 4;
    // The values of a recognised block must lie inside it.
    const auto fits = [&](int64_t count, int32_t width) { return values && count * width <= valueBytes; };
    const auto gain3 = [&](double* out) -> int16_t {
        if (t != 3 || d != 1 || n != 3) return 0;
        if (!fits(3, 4)) return -1;
        for (int i = 0; i < 3; ++i) out[i] = FloatAt(values + 4 * i, bigEndian);
        return 0;
    };
    const auto matrix = [&](double (&m)[3][3]) -> int16_t {
        if (t != 3 || d != 2 || n != 9) return 0;
        if (!fits(9, 4)) return -1;
        Store3x3(m, values);
        return 0;
    };
    const auto levels = [&](int32_t* out) -> int16_t {
        if ((t != 0 && t != 6) || d != 1 || n != 3) return 0;
        if (!fits(3, 2)) return -1;
        for (int i = 0; i < 3; ++i) out[i] = Word16(values + 2 * i, bigEndian);
        return 0;
    };
    const auto area = [&](int32_t* out) -> int16_t {
        if ((t != 1 && t != 2) || d != 1 || n != 4) return 0;
        if (!fits(4, 4)) return -1;
        for (int i = 0; i < 4; ++i) out[i] = int32_t(Word32(values + 4 * i, bigEndian));
        out[2] += 1;
        out[3] += 1;
        return 0;
    };
    const auto temperature = [&](double* out) -> int16_t {
        if (t != 3 || d != 1 || n != 1) return 0;
        if (!fits(1, 4)) return -1;
        *out = FloatAt(values, bigEndian);
        return 0;
    };
    const auto spatial = [&](QelZMatrixN (&planes)[3]) -> int16_t {
        if (t != 3 || d != 3 || size[2] != 3) return 0;
        if (!fits(n, 4)) return -1;
        const int32_t rows = int32_t(size[0]), cols = int32_t(size[1]);
        for (int p = 0; p < 3; ++p)
            if (planes[p].SetDimension(rows, cols) != 0) return -1;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c)
                for (int p = 0; p < 3; ++p)
                    planes[p].At(r, c) = FloatAt(values + 4 * ((int64_t(r) * cols + c) * 3 + p), bigEndian);
        return 0;
    };

    // Longer names before the shorter ones they begin with.
    if (Prefix(name, "RawSaturationLevel")) return levels(lRawSaturationLevel);
    if (Prefix(name, "SaturationLevel")) return levels(lSaturationLevel);
    if (Prefix(name, "BadPixels")) {
        if ((t != 1 && t != 2) || d != 1) return 0;
        if (!fits(n, 4)) return -1;
        if (n == 0) {
            bufBadPixels.DeleteFunc();
            return 0;
        }
        if (!bufBadPixels.New(int32_t(n))) return -1;
        for (int64_t i = 0; i < n; ++i) bufBadPixels.GetData()[i] = Word32(values + 4 * i, bigEndian);
        return 0;
    }
    if (Prefix(name, "SpatialGain_Sunlight")) return spatial(SpatialGain_Sunlight);
    if (Prefix(name, "SpatialGain_Shade")) return spatial(SpatialGain_Shade);
    if (Prefix(name, "SpatialGain_Overcast")) return spatial(SpatialGain_Overcast);
    if (Prefix(name, "SpatialGain_Incandescent")) return spatial(SpatialGain_Incandescent);
    if (strcasecmp(name, "SpatialGain") == 0) return spatial(SpatialGain);
    if (Prefix(name, "SunlightWBGain")) return gain3(dSunlightWBGain);
    if (Prefix(name, "ShadeWBGain")) return gain3(dShadeWBGain);
    if (Prefix(name, "OvercastWBGain")) return gain3(dOvercastWBGain);
    if (Prefix(name, "IncandescentWBGain")) return gain3(dIncandescentWBGain);
    if (Prefix(name, "FluorescentWBGain")) return gain3(dFluorescentWBGain);
    if (Prefix(name, "FlashWBGain")) return gain3(dFlashWBGain);
    if (Prefix(name, "CustomWBGain")) return gain3(dCustomWBGain);
    if (Prefix(name, "TempGainFact")) return gain3(dTempGainFact);
    if (Prefix(name, "AutoWBGain")) return gain3(dAutoWBGain);
    if (Prefix(name, "AutoRGBNeutral")) return gain3(dAutoRGBNeutral);
    if (Prefix(name, "CamToXYZ_Flash_Original")) return matrix(dCamToXYZ_Flash_Original);
    if (Prefix(name, "CamToXYZ_Flash")) return matrix(dCamToXYZ_Flash);
    if (Prefix(name, "WBCorrection_Sunlight")) return matrix(dWBCorrection_Sunlight);
    if (Prefix(name, "WBCorrection_Shade")) return matrix(dWBCorrection_Shade);
    if (Prefix(name, "WBCorrection_Overcast")) return matrix(dWBCorrection_Overcast);
    if (Prefix(name, "WBCorrection_Incandescent")) return matrix(dWBCorrection_Incandescent);
    if (Prefix(name, "WBCorrection_Fluorescent")) return matrix(dWBCorrection_Fluorescent);
    if (Prefix(name, "WBCorrection_Flash")) return matrix(dWBCorrection_Flash);
    if (Prefix(name, "KeepImageArea")) return area(lKeepImageArea);
    if (Prefix(name, "ActiveImageArea")) return area(lActiveImageArea);
    if (Prefix(name, "SensorTemperature")) return temperature(&dSensorTemperature);
    if (Prefix(name, "SensorBoardTemperature")) return temperature(&dSensorBoardTemperature);
    if (Prefix(name, "CalTemperature")) return temperature(&dCalTemperature);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Getters

int16_t QelZTiffExifSigma::ParseOnce(bool* parsedNow) const {
    *parsedNow = false;
    if (m_bufCamFile.GetCount() <= 0 || m_CamFileData.bParsed) return -1;
    *parsedNow = true;
    return m_CamFileData.Init(m_bufCamFile.GetData(), m_bufCamFile.GetCount());
}

int16_t QelZTiffExifSigma::TempGetter(const double& field, double* out) const {
    if (field == kNoTemperature) {
        bool now = false;
        const int16_t st = ParseOnce(&now);
        if (st != 0) return st;
        if (field == kNoTemperature) return -1;
    }
    if (out) *out = field;
    return 0;
}

int16_t QelZTiffExifSigma::GetCalTemp(double* out) const { return TempGetter(m_CamFileData.dCalTemperature, out); }
int16_t QelZTiffExifSigma::GetSensorTemp(double* out) const {
    return TempGetter(m_CamFileData.dSensorTemperature, out);
}
int16_t QelZTiffExifSigma::GetSensorBoardTemp(double* out) const {
    return TempGetter(m_CamFileData.dSensorBoardTemperature, out);
}

int16_t QelZTiffExifSigma::GainGetter(const QelZMatrixN (&planes)[3], QelZMatrixN* out) const {
    if (planes[0].GetRowCount() == 0) {
        bool now = false;
        const int16_t st = ParseOnce(&now);
        if (st != 0) return st;
    }
    if (out)
        for (int p = 0; p < 3; ++p) out[p] = planes[p];
    return 0;
}

int16_t QelZTiffExifSigma::GetSpatialGain(QelZMatrixN* out) const { return GainGetter(m_CamFileData.SpatialGain, out); }
int16_t QelZTiffExifSigma::GetSpatialGain_Sunlight(QelZMatrixN* out) const {
    return GainGetter(m_CamFileData.SpatialGain_Sunlight, out);
}
int16_t QelZTiffExifSigma::GetSpatialGain_Shade(QelZMatrixN* out) const {
    return GainGetter(m_CamFileData.SpatialGain_Shade, out);
}
int16_t QelZTiffExifSigma::GetSpatialGain_Overcast(QelZMatrixN* out) const {
    return GainGetter(m_CamFileData.SpatialGain_Overcast, out);
}
int16_t QelZTiffExifSigma::GetSpatialGain_Incandescent(QelZMatrixN* out) const {
    return GainGetter(m_CamFileData.SpatialGain_Incandescent, out);
}

int16_t QelZTiffExifSigma::LevelGetter(const int32_t (&levels)[3], int32_t* a, int32_t* b, int32_t* c) const {
    if (m_bufCamFile.GetCount() <= 0) return -1;
    if (!m_CamFileData.bParsed) {
        bool now = false;
        if (ParseOnce(&now) != 0) return -1;
    }
    if (levels[0] < 0) return -1;
    if (a) *a = levels[0];
    if (b) *b = levels[1];
    if (c) *c = levels[2];
    return 0;
}

int16_t QelZTiffExifSigma::GetSaturationLevel(int32_t* a, int32_t* b, int32_t* c) const {
    return LevelGetter(m_CamFileData.lSaturationLevel, a, b, c);
}
int16_t QelZTiffExifSigma::GetRawSaturationLevel(int32_t* a, int32_t* b, int32_t* c) const {
    return LevelGetter(m_CamFileData.lRawSaturationLevel, a, b, c);
}

int16_t QelZTiffExifSigma::GetBadPixels(QelZPixelDefects* out) const {
    CamFileData& d = m_CamFileData;
    if (d.Defects.GetCount() == 0) {
        if (m_bufCamFile.GetCount() <= 0) return -1;
        if (!d.bParsed) {
            bool now = false;
            const int16_t st = ParseOnce(&now);
            if (st != 0) return st;
        }
        const int32_t n = d.bufBadPixels.GetCount();
        if (n > 0) {
            const int32_t width = GetRawImageWidth(), height = GetRawImageHeight();
            int16_t st = d.Defects.BeginRegistration(width - 1, height - 1, n);
            if (st != 0) return st;
            int16_t failed = 0;
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t v = d.bufBadPixels.GetData()[i];
                const int32_t column = int32_t((v >> 8) & 0xFFF), row = int32_t(v >> 20);
                // Column 0 and row 0 are pixels of the sensor like any other.
                if (column < width && row < height) {
                    failed = d.Defects.SetDefectPoint(column, row);
                    if (failed != 0) {
                        QelZDebug::Assert(0, __FILE__, __LINE__, "bad pixel not registered", 0);
                        break;
                    }
                } else {
                    QelZDebug::Assert(0, __FILE__, __LINE__, "bad pixel outside the raw image", 0);
                }
            }
            d.Defects.EndRegistration();
            if (failed != 0) return failed;
        }
    }
    if (out) *out = d.Defects;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Direct block look-ups

const char* QelZTiffExifSigma::GetCamfileParam(const QelZBuffer<uint8_t>& bytes, const char* blockName,
                                               const char* key) {
    const uint8_t* p = bytes.GetData();
    const int32_t size = bytes.GetCount();
    if (!p || !blockName || !key) return nullptr;
    for (int32_t at = 0; at < size - 12;) {
        Block b;
        bool bad = false;
        if (!BlockAt(p, size, at, &b, &bad)) break;
        if (b.kind == 'P' && b.name && std::strcmp(b.name, blockName) == 0 &&
            CamFileData::AnalizeCMbP(b.p, b.length, b.dataOffset) == 0) {
            const uint32_t count = Word32(b.p + b.dataOffset, false);
            const uint32_t texts = Word32(b.p + b.dataOffset + 4, false);
            for (uint32_t k = 0; k < count; ++k) {
                const uint8_t* pair = b.p + b.dataOffset + 8 + 8 * k;
                const int64_t nameAt = int64_t(texts) + Word32(pair, false);
                const int64_t valueAt = int64_t(texts) + Word32(pair + 4, false);
                const auto text = [&](int64_t o) -> const char* {
                    if (o < 0 || o >= b.length || !std::memchr(b.p + o, 0, size_t(b.length - o))) return nullptr;
                    return reinterpret_cast<const char*>(b.p + o);
                };
                const char* name = text(nameAt);
                if (name && std::strcmp(name, key) == 0) return text(valueAt);
            }
        }
        at += b.length;
    }
    return nullptr;
}

int16_t QelZTiffExifSigma::GetCamfileMatrix(const QelZBuffer<uint8_t>& bytes, const char* name,
                                            QelZListTemplate<uint32_t>* values, QelZListTemplate<int32_t>* dims) {
    const uint8_t* p = bytes.GetData();
    const int32_t size = bytes.GetCount();
    if (!p || !name) return 0;
    for (int32_t at = 0; at < size - 12;) {
        Block b;
        bool bad = false;
        if (!BlockAt(p, size, at, &b, &bad)) break;
        if (b.kind == 'M' && b.name && std::strcmp(b.name, name) == 0) {
            if (b.dataOffset < 0 || b.length - b.dataOffset < 12) return -1;
            const uint8_t* h = b.p + b.dataOffset;
            if (Word32(h, false) != 3) return -1;
            const uint32_t d = Word32(h + 4, false);
            const uint32_t valuesAt = Word32(h + 8, false);
            if (d > uint32_t(kMaxDimensions) || int64_t(b.dataOffset) + 12 + 12 * int64_t(d) > b.length ||
                valuesAt > uint32_t(b.length))
                return -1;
            int64_t n = d > 0 ? 1 : 0;
            for (uint32_t k = 0; k < d; ++k) {
                n *= Word32(h + 12 + 12 * k, false);
                if (n > b.length) return -1;
            }
            if (int64_t(valuesAt) + 4 * n > b.length) return -1;
            for (uint32_t k = 0; k < d; ++k)
                if (dims) dims->InsBottom(int32_t(Word32(h + 12 + 12 * k, false)));
            if (values)
                for (int64_t i = 0; i < n; ++i) values->InsBottom(Word32(b.p + valuesAt + 4 * i, false));
            return 0;
        }
        at += b.length;
    }
    return 0;
}
