#include "qele/raw/QelEISInputBayerDNG.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <memory>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelEISInputBayerKVR.h"
#include "qele/raw/QelERawInfo.h"
#include "qely/QelYProgressCancel.h"
#include "qelz/colour/QelZColorCIE.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifDNG.h"
#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/runtime/QelZMatrix3.h"

namespace {

using TD = QelEImageTypeDefine;

constexpr uint16_t kTagNewSubFileType = 254;
constexpr int32_t kPhotometricCFA = 32803;
constexpr int32_t kPhotometricLinear = 34892;
constexpr int32_t kMaxDimension = 0x10000;  // sides beyond 65536 are refused

// The address moved to a pixel whose row and column parity are given, within its group of four.
int32_t ShiftColorAddress(int32_t a, bool oddRow, bool oddColumn) {
    const int32_t p = (oddRow ? 2 : 0) | (oddColumn ? 1 : 0);
    const int32_t base = a < 4 ? 0 : a < 8 ? 4 : 8;
    return ((a - base) ^ p) + base;
}

_QELZRECT Intersect(const _QELZRECT& a, const _QELZRECT& b) {
    _QELZRECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) r = _QELZRECT{0, 0, 0, 0};
    return r;
}

uint16_t ScaleLevel(double b, int32_t white, int32_t fileWhite) {
    double v = std::floor(double(white) * b / double(fileWhite) + 0.5);
    if (!(v >= 0)) v = 0;
    if (v > 65535) v = 65535;
    return uint16_t(v);
}

inline uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

// Offsets and byte counts of a directory's strips or tiles that all lie inside a stream of
// length bytes; counts must match.
bool BlocksInside(const QelZBuffer<uint32_t>& offsets, const QelZBuffer<uint32_t>& counts, int64_t length) {
    if (offsets.GetCount() <= 0 || offsets.GetCount() != counts.GetCount()) return false;
    for (int32_t i = 0; i < offsets.GetCount(); ++i)
        if (int64_t(offsets.GetData()[i]) + int64_t(counts.GetData()[i]) > length) return false;
    return true;
}

}  // namespace

QelEISInputBayerDNG::QelEISInputBayerDNG()
    : m_rectImage{0, 0, 0, 0},
      m_rectValid{0, 0, 0, 0},
      m_nCFALayout(1),
      m_nColorAddress(0),
      m_nCompression(-1),
      m_nPhotometric(-1),
      m_nBitsPerSample(0),
      m_bBigEndian(false),
      m_bCompressed(false),
      m_nRowsPerStrip(0),
      m_nTileWidth(0),
      m_nTileLength(0),
      m_nAspectType(0),
      m_nWhiteLevel{0, 0, 0, 2147483647},
      m_nLineBytes(0),
      m_nDecodedFirstRow(-1),
      m_nDecodedLastRow(-1) {
    QelZTiffExifDNG dng;
    SetTiffExif(&dng);
}

QelEISInputBayerDNG::~QelEISInputBayerDNG() {
    Close();
    ResetDecoders();
}

QelEImageServerInput* QelEISInputBayerDNG::NewMySelf() const { return new (std::nothrow) QelEISInputBayerDNG(); }

int16_t QelEISInputBayerDNG::ModifyIndivisualParam(QelBRawReadParam*) { return 0; }

void QelEISInputBayerDNG::ResetDecoders() {
    m_Decoders.DeleteFunc();
    m_nDecodedFirstRow = -1;
    m_nDecodedLastRow = -1;
}

int16_t QelEISInputBayerDNG::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    const int16_t st = QelEISInputBayerBase::OpenSequentialRead(rect, progress);
    m_nDecodedFirstRow = -1;
    m_nDecodedLastRow = -1;
    return st;
}

int16_t QelEISInputBayerDNG::CloseSequentialRead() {
    ResetDecoders();
    return QelEISInputBayerBase::CloseSequentialRead();
}

// ---------------------------------------------------------------------------------------------
// Directories

int16_t QelEISInputBayerDNG::GetMainAndSubIFD(const QelZTiffExifIFD** mainIFD, const QelZTiffExifIFD** rawIFD,
                                              const QelZTiffExif* exif) {
    if (!exif) return -1;
    const QelZTiffExifIFD* ifd0 = exif->GetConstIFDPtr(nullptr, 0);
    const QelZTiffExifIFD* main = nullptr;
    const QelZTiffExifIFD* raw = nullptr;
    const int32_t n = exif->GetSubIFDCount();
    if (n <= 0) {
        main = raw = ifd0;
        if (!ifd0) return -1;
    } else {
        for (int32_t i = 0; i < n && !raw; ++i) {
            const QelZTiffExifIFD* sub = exif->GetConstSubIFDPtr(nullptr, i);
            if (sub && sub->SearchConstTagPtr(kTagNewSubFileType) && sub->GetNewSubFileType() == 0) raw = sub;
        }
        if (raw) {
            if (!ifd0) return -1;
            main = ifd0;
        } else {
            if (!ifd0 || !ifd0->SearchConstTagPtr(kTagNewSubFileType) || ifd0->GetNewSubFileType() != 0) return -1;
            raw = ifd0;
            main = exif->GetConstSubIFDPtr(nullptr, 0);
            if (!main) return -1;
        }
    }
    if (mainIFD) *mainIFD = main;
    if (rawIFD) *rawIFD = raw;
    return 0;
}

int16_t QelEISInputBayerDNG::JudgeLinearRAW(const QelZTiffExif* exif, unsigned char* linear) {
    const QelZTiffExifIFD* raw = nullptr;
    const int16_t st = GetMainAndSubIFD(nullptr, &raw, exif);
    if (st != 0) return st;
    const int32_t p = raw->GetPhotometricInterpretation();
    if (p != kPhotometricCFA && p != kPhotometricLinear) return -1;
    if (linear) *linear = p == kPhotometricLinear ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Colour calibration

int16_t QelEISInputBayerDNG::CalcColorMatrix(QelERawInfoCM* cm, QelERawInfoWB* wb, const QelZMatrix3& colorMatrix,
                                             const QelZMatrix3& cameraCalibration, const QelZMatrix3& analogBalance,
                                             QelZTiffExifTypeDefine::_EXIF_LIGHTSOURCE lightSource) {
    if (!cm || !wb) return -1;
    QelZColorCIE::_STANDARD_ILLUMINANT index = QelZColorCIE::STANDARD_ILLUMINANT_D65;
    switch (int32_t(lightSource)) {
        case 3:
        case 17: index = QelZColorCIE::STANDARD_ILLUMINANT_A; break;
        case 18: index = QelZColorCIE::STANDARD_ILLUMINANT_B; break;
        case 19: index = QelZColorCIE::STANDARD_ILLUMINANT_C; break;
        case 20: index = QelZColorCIE::STANDARD_ILLUMINANT_D55; break;
        case 22: index = QelZColorCIE::STANDARD_ILLUMINANT_D75; break;
        default: break;
    }
    _QELZVECTOR2 w{};
    if (QelZColorCIE::GetxyStandardIlluminant(&w, index) != 0)
        QelZColorCIE::GetxyStandardIlluminant(&w, QelZColorCIE::STANDARD_ILLUMINANT_D65);
    // XYZ to camera: AnalogBalance x CameraCalibration x ColorMatrix, acting on XYZ columns.
    const QelZMatrix3 xyz2cam = analogBalance.Mul(cameraCalibration).Mul(colorMatrix);
    _QELZVECTOR3 white{};
    QelZColorCIE::xyY2XYZ(&white, _QELZVECTOR3{w.x, w.y, 1.0});
    const QelZVector3 cam = xyz2cam.Mul(white);
    wb->m_bValid = true;
    wb->m_dGainR = cam.y / cam.x;
    wb->m_dGainB = cam.y / cam.z;
    double kelvin = 0.0, deviation = -10.0;
    if (QelZColorCIE::xy2Kelvin(&kelvin, w, &deviation) == 0) {
        wb->m_dKelvin = kelvin;
        wb->m_dDeltaUV = deviation;
    }
    _QELZMATRIX3 inv{};
    if (xyz2cam.RevAllowance(&inv) != 0) return -1;
    _QELZVECTOR2 primaries[3];
    for (int c = 0; c < 3; ++c) {
        if (QelZColorCIE::XYZ2xy(&primaries[c], inv.v[c]) != 0) return -1;
    }
    _QELZVECTOR2 srgb[3];
    QelZColorCIE::GetsRGB(srgb, nullptr);
    _QELZMATRIX3 m{};
    const int16_t st = QelZColorCIE::CalcColorMatrix(&m, primaries, w, srgb, w);
    if (st != 0) return st;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) cm->m_Matrix[r][c] = m.At(r, c);
    cm->m_bValid = true;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Open

int16_t QelEISInputBayerDNG::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    ResetDecoders();
    _PIXEL_FORMAT baseFormat = requested;
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, &baseFormat, imageRect, min, max, info);
    if (st != 0) return st;
    if (!info || !storage) return -1;
    const QelZTiffExif* model = info->GetConstTiffExif();
    if (!model || model->GetObjectType() != 130 || !m_pExif || m_pExif->GetObjectType() != 130) return -1;
    QelZTiffExifDNG* dng = static_cast<QelZTiffExifDNG*>(m_pExif);
    dng->ValidateTiffExif();
    const QelZTiffExifIFD* mainIFD = nullptr;
    const QelZTiffExifIFD* rawIFD = nullptr;
    if (GetMainAndSubIFD(&mainIFD, &rawIFD, dng) != 0) return -1;
    const QelZTiffExifIFD* ifd0 = dng->GetConstIFDPtr(nullptr, 0);
    if (!ifd0) return -1;

    QelZString unique;
    {
        const QelZTiffExifTag* t = ifd0->SearchConstTagPtr(QelZTiffExifDNG::kUniqueCameraModelTagID);
        if (t) t->GetASCII(&unique);
    }

    // DNGVersion: exactly four bytes.
    {
        const QelZTiffExifTag* t = ifd0->SearchConstTagPtr(QelZTiffExifDNG::kDNGVersionTagID);
        QelZBuffer<uint8_t> version;
        if (!t || t->GetBYTE(&version) != 0 || version.GetCount() != 4) return -1;
        m_DNGVersion = version;
    }

    // Layout.
    m_nCompression = rawIFD->GetCompression();
    m_nPhotometric = rawIFD->GetPhotometricInterpretation();
    m_nBitsPerSample = rawIFD->GetBitsPerSample();
    const int32_t samples = rawIFD->GetSamplesPerPixel() == INT32_MIN ? 1 : rawIFD->GetSamplesPerPixel();
    const int32_t bits = m_nBitsPerSample;
    m_nRowsPerStrip = 0;
    m_nTileWidth = m_nTileLength = 0;
    m_StripOffsets.DeleteFunc();
    m_StripByteCounts.DeleteFunc();
    m_TileOffsets.DeleteFunc();
    m_TileByteCounts.DeleteFunc();
    const int64_t fileLength = storage->GetLength();
    const bool anyFormat = requested == TD::PF_DEFAULT;
    _PIXEL_FORMAT delivered = -1;
    if (m_nCompression == 1) {
        const int32_t rps = rawIFD->GetRowsPerStrip();
        if (rps <= 0 || rawIFD->GetStripOffsets(&m_StripOffsets) != 0 ||
            rawIFD->GetStripByteCounts(&m_StripByteCounts) != 0)
            return -1;
        m_nRowsPerStrip = rps;
        if (m_nPhotometric == kPhotometricCFA && samples == 1 && bits >= 8 && bits <= 16) delivered = TD::PF_BAYER;
        else if (m_nPhotometric == kPhotometricCFA && samples == 2 && bits == 16) delivered = TD::PF_BAYER_SR;
        else if (m_nPhotometric == kPhotometricLinear && samples == 3 && (bits == 8 || bits == 16))
            delivered = TD::PF_BGR48;
        m_bCompressed = false;
    } else if (m_nCompression == 7) {
        const int32_t tw = rawIFD->GetTileWidth();
        if (tw >= 1) {
            const int32_t tl = rawIFD->GetTileLength();
            if (tl < 1 || rawIFD->GetTileOffsets(&m_TileOffsets) != 0 ||
                rawIFD->GetTileByteCounts(&m_TileByteCounts) != 0)
                return -1;
            m_nTileWidth = tw;
            m_nTileLength = tl;
        } else {
            const int32_t rps = rawIFD->GetRowsPerStrip();
            if (rps < 1 || rawIFD->GetStripOffsets(&m_StripOffsets) != 0 ||
                rawIFD->GetStripByteCounts(&m_StripByteCounts) != 0)
                return -1;
            m_nRowsPerStrip = rps;
        }
        if (m_nPhotometric == kPhotometricCFA && samples == 1 && (bits == 12 || bits == 14 || bits == 16))
            delivered = TD::PF_BAYER;
        else if (m_nPhotometric == kPhotometricLinear && samples == 3 && bits == 16)
            delivered = TD::PF_BGR48;
        m_bCompressed = true;
    }
    if (delivered < 0) return -1;
    _PIXEL_FORMAT outFormat = delivered;
    if (!anyFormat) {
        // 16 is delivered on request for uncompressed single-sample data only: the decoded
        // strips of compressed data hold format 17.
        if (requested == TD::PF_GRAY16 && delivered == TD::PF_BAYER && !m_bCompressed) outFormat = TD::PF_GRAY16;
        else if (requested != delivered) return -1;
    }

    // Colour address and geometry.
    const int32_t topLeft = rawIFD->GetCFATopLeftColor();
    m_nColorAddress = topLeft < 0 ? 0 : topLeft;
    m_bBigEndian = dng->IsIndeanBig() != 0;
    const int32_t width = rawIFD->GetImageWidth();
    const int32_t height = rawIFD->GetImageLength();
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return -1;
    m_rectImage = _QELZRECT{0, 0, width, height};
    if (imageRect) *imageRect = m_rectImage;

    // Strips and tiles: enough of them, all inside the file.
    if (m_nRowsPerStrip > 0) {
        const int64_t strips = (int64_t(height) + m_nRowsPerStrip - 1) / m_nRowsPerStrip;
        if (m_StripOffsets.GetCount() < strips) return -1;
        if (!BlocksInside(m_StripOffsets, m_StripByteCounts, fileLength)) return -1;
    } else {
        const int64_t across = (int64_t(width) + m_nTileWidth - 1) / m_nTileWidth;
        const int64_t down = (int64_t(height) + m_nTileLength - 1) / m_nTileLength;
        if (m_TileOffsets.GetCount() < across * down) return -1;
        if (!BlocksInside(m_TileOffsets, m_TileByteCounts, fileLength)) return -1;
    }
    // Uncompressed rows: the stored bytes of every strip must lie inside the file.
    const int64_t lineBytes = (int64_t(width) * samples * bits + 7) / 8;
    if (!m_bCompressed) {
        for (int32_t s = 0; int64_t(s) * m_nRowsPerStrip < height; ++s) {
            const int64_t rows = std::min<int64_t>(m_nRowsPerStrip, height - int64_t(s) * m_nRowsPerStrip);
            if (int64_t(m_StripOffsets.GetData()[s]) + rows * lineBytes > fileLength) return -1;
        }
    }

    // Active area and the colour address of its first pixel.
    _QELZRECT active = m_rectImage;
    bool haveActive = false;
    {
        _QELZRECT area{};
        if (rawIFD->GetDNGActiveArea(&area) == 0) {
            active = area;
            haveActive = true;
        }
    }
    std::unique_ptr<QelZTiffExifKorvan> korvan(QelZTiffExifKorvan::Dup(*dng));
    if (!haveActive && korvan) {
        _KVR_KB_MODEL_NUMBER body = KVR_BODY_NONE;
        korvan->GetKBModelNumber(&body);
        if (body == KVR_BODY_16) {
            active = _QELZRECT{0, 0, 4000, 3000};
            haveActive = true;
        }
    }
    if (haveActive) {
        if (active.left < 0 || active.top < 0 || active.left >= active.right || active.top >= active.bottom)
            return -1;
        active = Intersect(active, m_rectImage);
        if (active.right <= active.left) return -1;
        m_nColorAddress = ShiftColorAddress(m_nColorAddress, (active.top & 1) != 0, (active.left & 1) != 0);
        SetImageActiveRect(&active);
    }

    // Aspect.
    m_nAspectType = 0;
    {
        double h = 0, v = 0;
        if (rawIFD->GetDNGDefaultScale(&h, &v) == 0 && h != 0) {
            const double q = v / h;
            if (std::fabs(q - 2.0) <= 1e-10 * std::fabs(q)) m_nAspectType = 1;
        }
    }

    // Colour-filter layout and plane colours.
    m_nCFALayout = 1;
    if (m_nPhotometric == kPhotometricCFA) {
        if (rawIFD->SearchConstTagPtr(50711)) {
            const int32_t layout = rawIFD->GetDNGCFALayout();
            if (layout != 1 && layout != 2) return -1;
            m_nCFALayout = layout;
        }
    }
    {
        QelZBuffer<uint8_t> planes;
        if (rawIFD->SearchConstTagPtr(50710)) {
            if (rawIFD->GetDNGCFAPlaneColor(&planes) != 0) return -1;
            static const uint8_t kRGB[3] = {0, 1, 2};
            static const uint8_t kCMYG[4] = {1, 4, 3, 5};
            const bool three = m_nColorAddress < 4;
            const int32_t want = three ? 3 : 4;
            if (planes.GetCount() != want || std::memcmp(planes.GetData(), three ? kRGB : kCMYG, size_t(want)) != 0)
                return -1;
        }
    }

    // White levels.
    const int32_t defaultWhite = int32_t((1u << bits) - 1);
    for (int c = 0; c < 4; ++c) m_nWhiteLevel[c] = defaultWhite;
    {
        QelZBuffer<uint32_t> wl;
        if (rawIFD->SearchConstTagPtr(50717)) {
            if (rawIFD->GetDNGWhiteLevel(&wl) != 0) return -1;
            const uint32_t* v = wl.GetData();
            const int32_t n = wl.GetCount();
            for (int32_t i = 0; i < n; ++i)
                if (v[i] == 0 || v[i] > 0x7FFFFFFFu) return -1;
            // One value serves every channel whatever the samples per pixel (a linear file with
            // a single white level is as common as one with three).
            if (n == 1 || (outFormat == TD::PF_BAYER_SR && n == 2)) {
                for (int c = 0; c < 4; ++c) m_nWhiteLevel[c] = int32_t(v[0]);
            } else if (outFormat == TD::PF_BGR48 && n == 3) {
                m_nWhiteLevel[0] = int32_t(v[2]);
                m_nWhiteLevel[1] = int32_t(v[1]);
                m_nWhiteLevel[2] = int32_t(v[0]);
                m_nWhiteLevel[3] = int32_t(v[0]);
            } else if (outFormat == TD::PF_BGR48 && n == 4) {
                m_nWhiteLevel[0] = int32_t(v[2]);
                m_nWhiteLevel[1] = int32_t(v[3]);
                m_nWhiteLevel[2] = int32_t(v[1]);
                m_nWhiteLevel[3] = int32_t(v[0]);
            }
        }
    }
    const int32_t white[3] = {max ? max->b : 4095, max ? max->g : 4095, max ? max->r : 4095};

    // Linearisation tables.
    for (auto& t : m_LinTable) t.DeleteFunc();
    {
        QelZBuffer<uint16_t> lin;
        const bool haveLin = rawIFD->SearchConstTagPtr(50712) && rawIFD->GetDNGLinearizationTable(&lin) == 0 &&
                             lin.GetCount() > 0;
        const int32_t n = haveLin ? lin.GetCount() : (1 << bits);
        const int32_t tables = outFormat == TD::PF_BGR48 ? 3 : 1;
        for (int32_t c = 0; c < tables; ++c) {
            if (!m_LinTable[c].NewFunc(n, 1)) return -1;
            uint16_t* t = m_LinTable[c].GetData();
            for (int32_t k = 0; k < n; ++k) {
                const int64_t L = haveLin ? lin.GetData()[k] : k;
                const int64_t v = (L * white[c]) / m_nWhiteLevel[c];
                t[k] = uint16_t(std::min<int64_t>(v, 65535));
            }
        }
    }

    // Valid rectangle.
    {
        int32_t ox = 0, oy = 0, sw = 0, sh = 0;
        if (rawIFD->GetDNGDefaultCropOrigin(&ox, &oy) != 0) ox = oy = 0;
        if (rawIFD->GetDNGDefaultCropSize(&sw, &sh) != 0 || sw < 1 || sh < 1) {
            sw = width;
            sh = height;
        }
        const int64_t l = int64_t(active.left) + ox, t = int64_t(active.top) + oy;
        const int64_t r = l + sw, b = t + sh;
        auto clampI = [](int64_t v) { return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); };
        m_rectValid = Intersect(_QELZRECT{clampI(l), clampI(t), clampI(r), clampI(b)}, m_rectImage);
    }

    // The raw-info record.
    QelERawInfo raw;
    if (const QelERawInfo* attached = GetRawInfo(info)) raw = *attached;
    {
        QelZString make;
        dng->GetModel(&make, 0);
        static const char* const kNoName[] = {"SIGMA RO1", "SIGMA ZO1Z", "SIGMA VU2", "SIGMA VA14"};
        for (const char* p : kNoName)
            if (strncasecmp(static_cast<const char*>(make), p, std::strlen(p)) == 0) raw.m_bNoCameraName = true;
        if (unique == "RICOH GR A12 50mm F2.5 MACRO") raw.m_strCameraModel = QelZString("GXR_A12");
        if (unique == "RICOH S10 24-72mm F2.5-4.4 VC") raw.m_strCameraModel = QelZString("GXR_S10");
        if (korvan) {
            _KVR_KB_MODEL_NUMBER body = KVR_BODY_NONE;
            korvan->GetKBModelNumber(&body);
            const QelZString name = QelEISInputBayerKVR::GetDNGBody18CameraName();
            if (body == KVR_BODY_18 && name.GetLength() > 0) raw.m_strCameraModel = name;
        }
    }
    {
        double ev = 0;
        if (mainIFD->GetDNGBaselineExposure(&ev) == 0) {
            if (outFormat == TD::PF_BAYER_SR) ev -= 4.0;
            raw.m_bValidBrightnessGain = true;
            raw.m_dBrightnessGain = QelZTiffExif::Cnv_Ev2Gain(ev + 0.5);
        }
    }
    {
        QelZBuffer<double> neutral;
        if (m_nColorAddress < 4 && mainIFD->GetDNGAsShotNeutral(&neutral) == 0 && neutral.GetCount() == 3) {
            const double* v = neutral.GetData();
            if (v[0] > 0 && v[2] > 0 && v[1] > 0) {
                for (QelERawInfoWB* wb : {&raw.m_WBCamera, &raw.m_WBAsShotNeutral}) {
                    wb->m_bValid = true;
                    wb->m_dGainR = v[1] / v[0];
                    wb->m_dGainB = v[1] / v[2];
                }
            }
        }
    }
    // The firm's own note: its presets, gain, shading and lens data (only the lens data in
    // application mode).
    if (korvan) {
        if (m_bEditionMode) {
            QelEISInputBayerKVR::SetLensInfoRawInfo(&raw, korvan.get(), m_rectValid);
        } else {
            QelEISInputBayerKVR::SetWBPresetKVR2RawInfo(&raw, korvan.get());
            raw.m_bValidBrightnessGain = true;
            raw.m_dBrightnessGain = korvan->GetDevelopGain();
            st = QelEISInputBayerKVR::SetShadowCorrect2RawInfo(&raw, korvan.get());
            QelEISInputBayerKVR::SetLensInfoRawInfo(&raw, korvan.get(), m_rectValid);
            if (st != 0) return st;
        }
    }

    // Black levels: R, G of red rows, G of blue rows, B.
    {
        int32_t rows = 1, cols = 1;
        if (rawIFD->GetDNGBlackLevelRepeatDim(&rows, &cols) != 0 || rows <= 0 || cols <= 0) rows = cols = 1;
        QelZBuffer<double> bl;
        uint16_t black[4] = {0, 0, 0, 0};
        if (rawIFD->GetDNGBlackLevel(&bl) == 0) {
            const double* e = bl.GetData();
            const int32_t n = bl.GetCount();
            if (rows == 2 && cols == 2 && n == 4 && m_nColorAddress < 4) {
                static const int kOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
                const int* o = kOrder[m_nColorAddress];
                black[0] = ScaleLevel(e[o[0]], white[2], m_nWhiteLevel[2]);
                black[1] = ScaleLevel(e[o[1]], white[1], m_nWhiteLevel[1]);
                black[2] = ScaleLevel(e[o[2]], white[1], m_nWhiteLevel[1]);
                black[3] = ScaleLevel(e[o[3]], white[0], m_nWhiteLevel[0]);
            } else if (rows == 1 && cols == 1) {
                if (n == 1 || (outFormat == TD::PF_BAYER_SR && n == 2)) {
                    const uint16_t v = ScaleLevel(e[0], white[0], m_nWhiteLevel[0]);
                    for (auto& b : black) b = v;
                } else if (outFormat == TD::PF_BGR48 && n == 3) {
                    black[0] = ScaleLevel(e[0], white[2], m_nWhiteLevel[2]);
                    black[1] = black[2] = ScaleLevel(e[1], white[1], m_nWhiteLevel[1]);
                    black[3] = ScaleLevel(e[2], white[0], m_nWhiteLevel[0]);
                }
            }
        }
        if (m_nColorAddress < 4) {
            const int32_t least = *std::min_element(black, black + 4);
            int32_t add[4] = {0, 0, 0, 0};
            auto means = [&](const QelZBuffer<double>& d, int32_t* even, int32_t* odd) {
                double s[2] = {0, 0};
                int32_t c[2] = {0, 0};
                for (int32_t i = 0; i < d.GetCount(); ++i) {
                    s[i & 1] += d.GetData()[i];
                    ++c[i & 1];
                }
                int32_t* out[2] = {even, odd};
                for (int k = 0; k < 2; ++k) {
                    double m = c[k] ? s[k] / c[k] : 0.0;
                    m = m * white[0] / m_nWhiteLevel[0];
                    if (m < -least) m = -least;
                    double f = std::floor(m + 0.5);
                    f = std::max(-32768.0, std::min(32767.0, f));
                    *out[k] = int32_t(f);
                }
            };
            const int32_t aw = active.right - active.left, ah = active.bottom - active.top;
            QelZBuffer<double> dh, dv;
            if (rawIFD->GetDNGBlackLevelDeltaH(&dh) == 0 && dh.GetCount() == aw) {
                int32_t even = 0, odd = 0;
                means(dh, &even, &odd);
                // Red's column is bit 0 of the address; G of red rows sits beside red, G of
                // blue rows below it, blue diagonal.
                const bool redOdd = (m_nColorAddress & 1) != 0;
                add[0] += redOdd ? odd : even;
                add[2] += redOdd ? odd : even;
                add[1] += redOdd ? even : odd;
                add[3] += redOdd ? even : odd;
            }
            if (rawIFD->GetDNGBlackLevelDeltaV(&dv) == 0 && dv.GetCount() == ah) {
                int32_t even = 0, odd = 0;
                means(dv, &even, &odd);
                const bool redOdd = (m_nColorAddress & 2) != 0;
                add[0] += redOdd ? odd : even;
                add[1] += redOdd ? odd : even;
                add[2] += redOdd ? even : odd;
                add[3] += redOdd ? even : odd;
            }
            for (int i = 0; i < 4; ++i) black[i] = uint16_t(std::max(0, std::min(65535, int32_t(black[i]) + add[i])));
        }
        raw.m_bValidOBLevel = true;
        for (int i = 0; i < 4; ++i) raw.m_nOBLevel[i] = black[i];
    }

    // Colour calibration.
    if (m_nColorAddress < 4) {
        QelZMatrix3 analog;
        analog.SetUnit();
        QelZBuffer<double> ab;
        if (mainIFD->SearchConstTagPtr(50727)) {
            if (mainIFD->GetDNGAnalogBalance(&ab) != 0 || ab.GetCount() != 3) return -1;
            for (int i = 0; i < 3; ++i) analog.At(i, i) = ab.GetData()[i];
        }
        _QELZMATRIX3 cm{};
        if (mainIFD->GetDNGColorMatrix1(&cm) == 0) {
            QelZMatrix3 cc;
            cc.SetUnit();
            _QELZMATRIX3 ccRead{};
            if (mainIFD->GetDNGCameraCalibration1(&ccRead) == 0) cc = QelZMatrix3(ccRead);
            if (CalcColorMatrix(&raw.m_CM[QelERawInfo::kCMSlotDNGCalib1], &raw.m_WBCalib1, QelZMatrix3(cm), cc, analog,
                                QelZTiffExifTypeDefine::_EXIF_LIGHTSOURCE(mainIFD->GetDNGCalibrationIlluminant1())) != 0)
                return -1;
            if (mainIFD->GetDNGColorMatrix2(&cm) == 0) {
                cc.SetUnit();
                if (mainIFD->GetDNGCameraCalibration2(&ccRead) == 0) cc = QelZMatrix3(ccRead);
                if (CalcColorMatrix(&raw.m_CMCalib2, &raw.m_WBCalib2, QelZMatrix3(cm), cc, analog,
                                    QelZTiffExifTypeDefine::_EXIF_LIGHTSOURCE(
                                        mainIFD->GetDNGCalibrationIlluminant2())) != 0)
                    return -1;
            }
        }
    } else {
        raw.m_CM[QelERawInfo::kCMSlotDNGCalib1] = QelERawInfoCM();
        raw.m_CM[QelERawInfo::kCMSlotDNGCalib1].m_bValid = true;
        raw.m_CMCalib2 = QelERawInfoCM();
        raw.m_CMCalib2.m_bValid = true;
        raw.m_WBCalib1 = QelERawInfoWB{true, 1.0, 1.0, 5200.0, 0.003};
        raw.m_WBCalib2 = QelERawInfoWB{true, 0.5, 2.0, 3000.0, 0.0};
    }

    st = SetRawInfo(info, raw);
    if (st != 0) return st;

    // The line buffer: one stored row.
    if (lineBytes > INT32_MAX) return -1;
    m_nLineBytes = int32_t(lineBytes);
    m_bufLine.DeleteFunc();
    if (!m_bCompressed && (bits != 16 || outFormat == TD::PF_BAYER_SR)) {
        if (!m_bufLine.NewFunc(std::max(m_nLineBytes, 1) + 8, 1)) return -1;
    }
    if (format) *format = outFormat;
    return 0;
}

int16_t QelEISInputBayerDNG::CloseInternal() {
    for (auto& t : m_LinTable) t.DeleteFunc();
    ResetDecoders();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Lines

int16_t QelEISInputBayerDNG::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format,
                                             const QelZRect& imageRect, const QelZRect& readRect,
                                             const _QELZPIXEL64&, const _QELZPIXEL64&, int32_t y) {
    if (!out) return 0;
    const int32_t width = imageRect.right - imageRect.left;
    const int32_t x0 = readRect.left - imageRect.left;
    const int32_t n = readRect.right - readRect.left;
    if (n <= 0 || x0 < 0 || x0 + n > width || y < 0 || y >= imageRect.bottom) return -1;
    int16_t st;
    if (m_nCompression == 1) st = ReadUncompressed(storage, out, format, width, x0, n, y);
    else if (m_nCompression == 7 && m_nRowsPerStrip > 0) st = ReadStrip(storage, out, format, width, x0, n, y);
    else if (m_nCompression == 7) st = ReadTile(storage, out, format, imageRect, readRect, y);
    else st = -1;
    if (st != 0) return st;
    return Linearize(out, format, n);
}

int16_t QelEISInputBayerDNG::ReadUncompressed(QelZStorage* storage, void* out, _PIXEL_FORMAT format,
                                              int32_t width, int32_t x0, int32_t n, int32_t row) {
    if (m_nRowsPerStrip <= 0) return -1;
    const int32_t s = row / m_nRowsPerStrip;
    const int32_t r = row % m_nRowsPerStrip;
    if (s >= m_StripOffsets.GetCount()) return -1;
    const int64_t strip = m_StripOffsets.GetData()[s];
    const int32_t bits = m_nBitsPerSample;
    auto readAt = [&](int64_t pos, void* dst, int64_t bytes) -> int16_t {
        if (pos < 0 || pos > INT32_MAX || bytes > INT32_MAX) return -1;
        int16_t st = QelZStorageTools::SeekStorage(storage, int32_t(pos), QelZStorage::FROM_BEGIN);
        if (st != 0) return st;
        return QelZStorageTools::ReadStorage(storage, dst, int32_t(bytes));
    };
    uint16_t* dst = static_cast<uint16_t*>(out);
    if ((format == TD::PF_BAYER || format == TD::PF_GRAY16)) {
        if (bits == 16) {
            const int16_t st = readAt(strip + (int64_t(r) * width + x0) * 2, dst, int64_t(n) * 2);
            if (st != 0) return st;
            if (m_bBigEndian)
                for (int32_t i = 0; i < n; ++i) dst[i] = Swap16(dst[i]);
            return 0;
        }
        if (bits == 8) {
            uint8_t* bytes = static_cast<uint8_t*>(out);
            const int16_t st = readAt(strip + int64_t(r) * width + x0, bytes, n);
            if (st != 0) return st;
            for (int32_t i = n - 1; i >= 0; --i) dst[i] = bytes[i];
            return 0;
        }
        if (bits > 8 && bits < 16) {
            // MSB-first packed samples; each stored row starts on a byte.
            if (!m_bufLine.GetData()) return -1;
            const int64_t firstBit = int64_t(x0) * bits;
            const int64_t endBit = int64_t(x0 + n) * bits;
            const int64_t firstByte = firstBit / 8;
            const int64_t bytes = (endBit + 7) / 8 - firstByte;
            if (bytes > m_bufLine.GetCount()) return -1;
            uint8_t* buf = m_bufLine.GetData();
            const int16_t st = readAt(strip + int64_t(r) * m_nLineBytes + firstByte, buf, bytes);
            if (st != 0) return st;
            uint64_t acc = 0;
            int32_t have = 0;
            int64_t pos = 0;
            int32_t skip = int32_t(firstBit - firstByte * 8);
            const uint32_t mask = (1u << bits) - 1;
            for (int32_t i = 0; i < n; ++i) {
                while (have < bits + skip) {
                    acc = (acc << 8) | buf[pos++];
                    have += 8;
                }
                have -= skip;
                skip = 0;
                acc &= (uint64_t(1) << have) - 1;
                have -= bits;
                dst[i] = uint16_t((acc >> have) & mask);
            }
            return 0;
        }
        return -1;
    }
    if (format == TD::PF_BAYER_SR && bits == 16) {
        const int16_t st = readAt(strip + (int64_t(r) * width + x0) * 4, dst, int64_t(n) * 4);
        if (st != 0) return st;
        for (int32_t i = n - 1; i >= 0; --i) {
            uint16_t a = dst[2 * i], b = dst[2 * i + 1];
            if (m_bBigEndian) {
                a = Swap16(a);
                b = Swap16(b);
            }
            dst[3 * i] = a;
            dst[3 * i + 1] = b;
        }
        return 0;
    }
    if (format == TD::PF_BGR48 && bits == 16) {
        const int16_t st = readAt(strip + (int64_t(r) * width + x0) * 6, dst, int64_t(n) * 6);
        if (st != 0) return st;
        if (m_bBigEndian)
            for (int32_t i = 0; i < 3 * n; ++i) dst[i] = Swap16(dst[i]);
        return 0;
    }
    if (format == TD::PF_BGR48 && bits == 8) {
        if (!m_bufLine.GetData() || int64_t(n) * 3 > m_bufLine.GetCount()) return -1;
        const int16_t st = readAt(strip + (int64_t(r) * width + x0) * 3, m_bufLine.GetData(), int64_t(n) * 3);
        if (st != 0) return st;
        for (int32_t i = 0; i < 3 * n; ++i) dst[i] = m_bufLine.GetData()[i];
        return 0;
    }
    return -1;
}

int16_t QelEISInputBayerDNG::ReadStrip(QelZStorage* storage, void* out, _PIXEL_FORMAT format, int32_t width,
                                       int32_t x0, int32_t n, int32_t row) {
    const bool bayer = format == TD::PF_BAYER && (m_nBitsPerSample == 12 || m_nBitsPerSample == 14 ||
                                                  m_nBitsPerSample == 16);
    const bool linear = format == TD::PF_BGR48 && m_nBitsPerSample == 16;
    if (!bayer && !linear) return -1;
    if (row > m_nDecodedLastRow || row < m_nDecodedFirstRow) {
        const int32_t s = row / m_nRowsPerStrip;
        if (s >= m_StripOffsets.GetCount()) return -1;
        if (!m_Decoders.NewFunc(1, 1)) return -1;
        m_nDecodedFirstRow = s * m_nRowsPerStrip;
        m_nDecodedLastRow = int32_t(std::min<int64_t>(int64_t(s + 1) * m_nRowsPerStrip - 1, INT32_MAX));
        const int32_t rows = std::min(m_nRowsPerStrip, m_rectImage.bottom - m_nDecodedFirstRow);
        QelEJLossLessDecoder& d = m_Decoders.GetData()[0];
        d.m_bDNGVer1 = m_DNGVersion.GetCount() == 4 && m_DNGVersion.GetData()[0] == 1 && m_DNGVersion.GetData()[1] == 0;
        int16_t st = QelZStorageTools::SeekStorage(storage, int32_t(m_StripOffsets.GetData()[s]), QelZStorage::FROM_BEGIN);
        if (st != 0) return st;
        QelYProgressCancel cancel(m_pProgress);
        st = d.Open(storage, bayer ? QelBHJLossLessDecoder::DECODE_TYPE_1 : QelBHJLossLessDecoder::DECODE_TYPE_3,
                    format, width, rows, &cancel, int64_t(m_StripByteCounts.GetData()[s]) * 8);
        if (st != 0) return st;
    }
    if (m_Decoders.GetCount() < 1) return -1;
    return m_Decoders.GetData()[0].ReadLine(out, row - m_nDecodedFirstRow, x0 % width, n);
}

int16_t QelEISInputBayerDNG::ReadTile(QelZStorage* storage, void* out, _PIXEL_FORMAT format,
                                      const QelZRect& imageRect, const QelZRect& readRect, int32_t row) {
    const bool bayer = format == TD::PF_BAYER && (m_nBitsPerSample == 12 || m_nBitsPerSample == 14 ||
                                                  m_nBitsPerSample == 16);
    const bool linear = format == TD::PF_BGR48 && m_nBitsPerSample == 16;
    if (!bayer && !linear) return -1;
    const int32_t tw = m_nTileWidth, tl = m_nTileLength;
    if (tw <= 0 || tl <= 0) return -1;
    const int32_t across = (imageRect.right - 1) / tw + 1;
    const int32_t first = readRect.left / tw;
    const int32_t end = (readRect.right - 1) / tw + 1;
    if (row > m_nDecodedLastRow || row < m_nDecodedFirstRow) {
        const int32_t t = row / tl;
        if (!m_Decoders.NewFunc(end - first, 1)) return -1;
        m_nDecodedFirstRow = t * tl;
        m_nDecodedLastRow = int32_t(std::min<int64_t>(int64_t(t + 1) * tl - 1, INT32_MAX));
        const bool ver1 = m_DNGVersion.GetCount() == 4 && m_DNGVersion.GetData()[0] == 1 && m_DNGVersion.GetData()[1] == 0;
        QelYProgressCancel cancel(m_pProgress);
        for (int32_t i = 0; i < end - first; ++i) {
            const int64_t index = int64_t(t) * across + first + i;
            if (index >= m_TileOffsets.GetCount()) return -1;
            QelEJLossLessDecoder& d = m_Decoders.GetData()[i];
            d.m_bDNGVer1 = ver1;
            int16_t st = QelZStorageTools::SeekStorage(storage, int32_t(m_TileOffsets.GetData()[index]),
                                                       QelZStorage::FROM_BEGIN);
            if (st != 0) return st;
            st = d.Open(storage, bayer ? QelBHJLossLessDecoder::DECODE_TYPE_1 : QelBHJLossLessDecoder::DECODE_TYPE_3,
                        format, tw, tl, &cancel, int64_t(m_TileByteCounts.GetData()[index]) * 8);
            if (st != 0) return st;
        }
    }
    const int32_t spp = format == TD::PF_BGR48 ? 3 : 1;
    uint16_t* dst = static_cast<uint16_t*>(out);
    int32_t c = readRect.left % tw;
    int32_t remaining = readRect.right - readRect.left;
    for (int32_t i = 0; i < m_Decoders.GetCount() && remaining > 0; ++i) {
        const int32_t k = std::min(remaining, tw - c);
        const int16_t st = m_Decoders.GetData()[i].ReadLine(dst, row - m_nDecodedFirstRow, c, k);
        if (st != 0) return st;
        dst += int64_t(k) * spp;
        remaining -= k;
        c = 0;
    }
    return remaining > 0 ? int16_t(-1) : int16_t(0);
}

int16_t QelEISInputBayerDNG::Linearize(void* out, _PIXEL_FORMAT format, int32_t n) const {
    uint16_t* p = static_cast<uint16_t*>(out);
    auto map = [](const QelZBuffer<uint16_t>& t, uint16_t s) {
        return t.GetData()[std::min<int32_t>(s, t.GetCount() - 1)];
    };
    if (format == TD::PF_BAYER || format == TD::PF_GRAY16) {
        const QelZBuffer<uint16_t>& t = m_LinTable[0];
        if (t.GetCount() <= 0) return -1;
        for (int32_t i = 0; i < n; ++i) p[i] = map(t, p[i]);
        return 0;
    }
    if (format == TD::PF_BAYER_SR) {
        const QelZBuffer<uint16_t>& t = m_LinTable[0];
        if (t.GetCount() <= 0) return -1;
        for (int32_t i = 0; i < n; ++i) {
            p[3 * i] = map(t, p[3 * i]);
            p[3 * i + 1] = map(t, p[3 * i + 1]);
        }
        return 0;
    }
    if (format == TD::PF_BGR48) {
        for (const auto& t : m_LinTable)
            if (t.GetCount() <= 0) return -1;
        for (int32_t i = 0; i < n; ++i) {
            const uint16_t r = p[3 * i], g = p[3 * i + 1], b = p[3 * i + 2];
            p[3 * i] = map(m_LinTable[0], b);
            p[3 * i + 1] = map(m_LinTable[1], g);
            p[3 * i + 2] = map(m_LinTable[2], r);
        }
        return 0;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Sub-images

QelZObjContainer<QelEImageServer> QelEISInputBayerDNG::CreateSubImageISInternal(QelZStorage* storage,
                                                                                const QelZTiffExif* model,
                                                                                _SUBIMAGE_KIND kind, int32_t pyramid) {
    QelZObjContainer<QelEImageServer> result;
    const QelZTiffExifIFD* mainIFD = nullptr;
    if (!model || GetMainAndSubIFD(&mainIFD, nullptr, model) != 0 || !mainIFD) return result;
    const _ORIENTATION orientation = QelZTiffExif::ConvOrientation(model->GetOrientation(0), 1);
    if (kind & TD::SK_THUMBNAIL_MASK) {
        QelEImageServer* node = CreateSubImageISFromIFD(storage, orientation, mainIFD,
                                                        int32_t(model->GetTiffHeaderOffset()),
                                                        model->IsIndeanBig(), pyramid, TD::PF_DEFAULT);
        if (node) result = QelZObjContainer<QelEImageServer>(node);
    }
    if (!m_bEditionMode && model->GetObjectType() == 130) {
        std::unique_ptr<QelZTiffExifKorvan> korvan(
            QelZTiffExifKorvan::Dup(*static_cast<const QelZTiffExifDNG*>(model)));
        if (korvan && (kind & TD::SK_SCREENNAIL_MASK)) {
            const int32_t offset = korvan->GetScreennailJPEGOffset();
            const QelZTiffExifIFD* ifd0 = model->GetConstIFDPtr(nullptr, 0);
            const QelZTiffExifTag* priv = ifd0 ? ifd0->SearchConstTagPtr(QelZTiffExifDNG::kDNGPrivateDataTagID) : nullptr;
            QelEImageServer* node = nullptr;
            if (offset >= 0 && priv) {
                const int64_t at = int64_t(priv->m_nValueOffset) + korvan->GetTiffHeaderOffset() + offset;
                if (at >= 0 && at <= INT32_MAX)
                    node = CreateSubImageISFromJPEG(storage, orientation, int32_t(at), pyramid);
            } else if (kind & TD::SK_IFD2_IMAGE) {
                const QelZTiffExifIFD* sub1 = model->GetConstSubIFDPtr(nullptr, 1);
                if (sub1)
                    node = CreateSubImageISFromIFD(storage, orientation, sub1, int32_t(model->GetTiffHeaderOffset()),
                                                   model->IsIndeanBig(), pyramid, TD::PF_DEFAULT);
            }
            if (node) result = QelZObjContainer<QelEImageServer>(node);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Recogniser

QelZFileFormatChecker* QelEISInputBayerDNG::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerDNG();
}

QelZString QelEISInputBayerDNG::ZizuvoroGetFileExtSelf() const { return QelZString("DNG"); }

bool QelEISInputBayerDNG::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(8);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 8);
    return QelZTiffExifDNG::PreCheckDNG(head) == 0;
}

bool QelEISInputBayerDNG::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifDNG dng;
    int32_t n = -1;
    if (dng.IsValidDNG(&storage, &n) != 0) return false;
    value = uint64_t(int64_t(n));
    return true;
}
