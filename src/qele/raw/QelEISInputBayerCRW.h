// QelEISInputBayerCRW: the raw input node for Canon CIFF files (CRW, object type 2030), and the
// Canon open that the raw TIFF input (EOS-1D) and the CR2 input share. The file is read through
// the Canon maker-note reader (CIFF heap, TIFF directories and note); the open fixes the image,
// valid and active rectangles by model id, the pixel format (three samples for sRAW), the white
// levels, and fills the raw-info record with the camera's white balance, presets, black levels
// and colour matrices through the Canon rules of each camera generation (QelEISInputBayerCRWWB.cpp).
//
// CRW samples are decoded line by line by the Canon sample decompressor, strictly from the top:
// a request for a later line decodes (and drops) every line before it, polling the read's
// progress for a cancel; a line behind the decoder fails until the read is reopened.
#pragma once

#include <cstdint>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qelz/rawcodec/QelZCRW.h"
#include "qelz/rawcodec/QelZDecompressorCanon.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZString.h"

class QelERawInfo;
class QelZTiffExifCanon;
struct _QELTIFFEXIFCANON_WB_PARAM;
struct _QELTIFFEXIFCANON_WB_PARAM_CR2;
struct _QELTIFFEXIFCANON_COLOR_MATRIX_PARAM;

class QelEISInputBayerCRW : public QelEISInputBayerBase {
public:
    static constexpr _OBJECT_TYPE kObjectType = 2030;

    QelEISInputBayerCRW();
    ~QelEISInputBayerCRW() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _QELZRECT GetImageValidRect() const override { return m_rectValid; }
    // 1 for the first EOS-1D bodies (0x80000001, 0x80000167), else 0.
    _COLORADDRESS GetColorAddress() const override;
    // Lines are decoded from the top: any partial read costs every line above it.
    bool IsOverheadPartialGet() const override { return true; }
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t CloseSequentialRead() override;
    QelEImageServerInput* NewMySelf() const override;

    // The lossless-JPEG decode type of the camera (valid after the open), or -1.
    int32_t GetDecodeType() const;
    // The decode type for a model id, sRAW flag, CR2-container flag and firmware text.
    static int32_t GetDecodeType(uint32_t modelId, bool sRAW, bool cr2, const QelZString& firmware);

    uint32_t GetModelID() const noexcept { return m_CameraInfo.id; }
    bool IssRAW() const noexcept { return m_bsRAW; }
    bool IsCR2Container() const noexcept { return m_bCR2; }

    // ---- White-balance and colour-matrix calculations (each 0, or -1 with outputs unchanged) --
    // A CIFF entry (red, green, green, blue): the gain-base form (brightness gain base / green,
    // at least 1.0) or the D30 form (1.403, green / red, green / blue). -1 for a missing entry or
    // any zero word.
    int16_t CalcWBParam(const _QELCIFF_WB_PARAM* entry, double* b, double* r, double* g, bool d30Form) const;
    // A raw TIFF record: 1.5, red / green, blue / green (signed words). -1 when green is 0.
    static int16_t Calc1DWBParam(const _QELTIFFEXIFCANON_WB_PARAM* record, double* b, double* r, double* g);
    // A CR2 colour-data record at an ISO speed, by the model, sRAW and highlight priority.
    int16_t CalcCR2WBParam(const _QELTIFFEXIFCANON_WB_PARAM_CR2* record, double* b, double* r, double* g,
                           int32_t iso) const;
    // Nine words (above 4095: v - 8192) / 512, column by column into the row-major matrix. 0.
    static int16_t Calc1DColorMatrix(const uint16_t* words, double matrix[3][3]);

    // ---- The rules; each 0 when it filled the record (the chain stops), else nonzero --------
    int16_t Get10DTypeWBParam(const QelZTiffExifCanon* exif, const _QELCIFF_EXPOSURE_INFO& exposure,
                              QelERawInfo* raw);
    int16_t GetCR2WBParam(const QelZTiffExifCanon* exif, const _QELCIFF_EXPOSURE_INFO& exposure, QelERawInfo* raw);
    int16_t GetD30TypeWBParam(const QelZTiffExifCanon* exif, const _QELCIFF_EXPOSURE_INFO& exposure,
                              QelERawInfo* raw);
    int16_t Get1DTypeWBParam(const QelZTiffExifCanon* exif, const _QELCIFF_EXPOSURE_INFO& exposure,
                             QelERawInfo* raw);
    int16_t GetColorMatrix(const QelZTiffExifCanon* exif, QelERawInfo* raw);

    // For the rule tests: the model, sRAW flag, gain base and highlight priority the rules use.
    void SetRuleState(uint32_t modelId, bool sRAW, double gainBase, bool highlightPriority) noexcept {
        m_CameraInfo.id = modelId;
        m_bsRAW = sRAW;
        m_dGainBase = gainBase;
        m_bHighlightPriority = highlightPriority;
    }
    double GetGainBase() const noexcept { return m_dGainBase; }

protected:
    int16_t OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                         QelEImageInfo* info) override;
    int16_t GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format, const QelZRect& imageRect,
                            const QelZRect& readRect, const _QELZPIXEL64& min, const _QELZPIXEL64& max,
                            int32_t y) override;
    int16_t CloseInternal() override;
    QelZObjContainer<QelEImageServer> CreateSubImageISInternal(QelZStorage* storage, const QelZTiffExif* model,
                                                               _SUBIMAGE_KIND kind, int32_t pyramid) override;
    int16_t GetUniqKomaInfo(QelZCacheManKey* key, uint8_t* flag, const QelZTiffExif* exif, int32_t index) override;

    QelZFileFormatChecker* ZizuvoroNewInstanceSelf() override;
    QelZString ZizuvoroGetFileExtSelf() const override;
    int32_t ZizuvoroGetPreCheckBytesSelf() const override { return 16; }
    bool ZizuvoroPreCheckSelf(const unsigned char* bytes) override;
    bool ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) override;

    _QELZRECT m_rectValid;
    QelZBuffer<uint16_t> m_bufLine;
    QelZBuffer<uint8_t> m_bufDecoderTable;
    QelZObjContainer<QelZDecompressorCanon> m_Decompressor;
    int32_t m_nNextLine;
    int32_t m_nRawDataOffset;
    _QELCIFF_CAMERA_INFO m_CameraInfo;
    double m_dGainBase;
    bool m_bsRAW;
    QelZBuffer<uint16_t> m_bufCR2Slices;
    bool m_bHighlightPriority;
    bool m_bCR2;
    _QELZRECT m_rectImage;
    int32_t m_nsRAWOffset;
    QelZString m_strFirmware;
};
