// QelEImageInfo: the description of an image beyond its pixels that every node carries: the
// file's TIFF/Exif model, its pixel form, orientations, development white balance and gain,
// colour profile and ICC bytes, distortion and shading curves with the cos^4 parameters, the
// raw-info record, the JPEG quality and output resolution for writing, the software name and
// capture time, and which corrections the chain has already applied.
#pragma once

#include <cstdint>
#include <memory>

#include "qelbh/jpeg/QelBHJpegQuality.h"
#include "qele/node/QelEImageTypeDefine.h"
#include "qelz/colour/QelZColorProfile.h"
#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelZTiffExif;

// A text that a reader may keep a pointer into across one further change: a change keeps the
// current buffer as the previous one (freeing the one kept before). Every read and change takes
// the text's spin lock.
class QelEGuardedText {
public:
    QelEGuardedText();
    ~QelEGuardedText();
    QelEGuardedText(const QelEGuardedText&) = delete;
    QelEGuardedText& operator=(const QelEGuardedText&) = delete;

    // The current value; null when it is empty.
    const char* Get() const;
    // A heap copy of text (an empty text for null) becomes the value. 0.
    int16_t Set(const char* text);
    // Copies the other's value holding both locks (its own first; on a busy source it lets its
    // own go and retries, yielding after the first 1025 tries).
    void CopyFrom(const QelEGuardedText& other);
    // Copies the other's value holding only the other's lock (construction).
    void InitFrom(const QelEGuardedText& other);

private:
    void SetLocked(const char* text);
    mutable QelZSemaphore m_Lock;
    char* m_pCurrent;
    char* m_pPrevious = nullptr;
};

class QelEImageInfo : public QelEImageTypeDefine, public QelZObjContents {
public:
    // Pixel form of the file.
    typedef int32_t _PIXEL_FORMAT_II;
    static constexpr _PIXEL_FORMAT_II PF2_RECORD = -3;  // a writer's argument only
    static constexpr _PIXEL_FORMAT_II PF2_NONE = -2;
    // Colour space: -1 none, 0 sRGB, 1 Adobe RGB, 2 the engine's third space.
    typedef int32_t _COLORSPACE;
    typedef QelZTiffExifTypeDefine::_ORIENTATION _ORIENTATION;

    QelEImageInfo();
    QelEImageInfo(const QelEImageInfo& other);
    ~QelEImageInfo() override;
    virtual QelEImageInfo& operator=(const QelEImageInfo& other);
    virtual QelEImageInfo* Dup() const;
    virtual int32_t GetObjectType() const { return 0; }

    virtual QelZTiffExif* GetTiffExif() { return m_pTiffExif; }
    virtual const QelZTiffExif* GetConstTiffExif() const { return m_pTiffExif; }
    virtual int16_t SetTiffExif(const QelZTiffExif* exif);
    virtual _PIXEL_FORMAT_II GetPixelFormatII() const { return m_PixelFormatII; }
    virtual int16_t SetPixelFormatII(_PIXEL_FORMAT_II f) { m_PixelFormatII = f; return 0; }
    // -1 and nothing changed outside 0 to 100; otherwise quality type 1 with the value.
    virtual int16_t SetJpegQualityValue(int32_t value);
    virtual int16_t SetJpegQuality(const QELBHJQUALITY& q) { m_JpegQuality = q; return 0; }
    virtual const QELBHJQUALITY& GetJpegQuality() const { return m_JpegQuality; }
    virtual int32_t GetJpegQualityType() const { return m_JpegQuality.kind; }
    virtual int32_t GetJpegQualityValue() const { return m_JpegQuality.quality; }
    virtual int16_t GetDevelopWB(double* first, double* second) const;
    virtual int16_t SetDevelopWB(const double& first, const double& second);
    virtual double GetDevelopGain() const { return m_DevelopGain; }
    virtual int16_t SetDevelopGain(const double& g) { m_DevelopGain = g; return 0; }
    virtual _ORIENTATION GetOrientation() const { return m_Orientation; }
    virtual int16_t SetOrientation(_ORIENTATION o) { m_Orientation = o; return 0; }
    virtual _ORIENTATION GetThumbnailOrientation() const { return m_ThumbnailOrientation; }
    virtual int16_t SetThumbnailOrientation(_ORIENTATION o) { m_ThumbnailOrientation = o; return 0; }
    virtual _ORIENTATION GetRawOrientation() const { return m_RawOrientation; }
    virtual int16_t SetRawOrientation(_ORIENTATION o) { m_RawOrientation = o; return 0; }
    virtual const QelZColorProfile* GetProfile() const { return &m_Profile; }
    // With a profile: all its settings; with null: the profile initialised again.
    virtual int16_t SetProfile(const QelZColorProfile* profile);
    // factor < 0: the stored curve; otherwise the curve y = t^2 * (factor - 0.5) * 0.4 at ten points.
    virtual const QelZCnvPolyLine* GetDistortion(double factor) const;
    virtual int16_t SetDistortion(const QelZCnvPolyLine* curve);
    virtual const QelZCnvPolyLine* GetShadingB() const { return &m_ShadingB; }
    virtual const QelZCnvPolyLine* GetShadingG() const { return &m_ShadingG; }
    virtual const QelZCnvPolyLine* GetShadingR() const { return &m_ShadingR; }
    virtual int16_t SetShading(const QelZCnvPolyLine* b, const QelZCnvPolyLine* g, const QelZCnvPolyLine* r);
    virtual double GetSensorSize() const { return m_SensorSize; }
    virtual double GetFocalLength() const { return m_FocalLength; }
    virtual double GetFocalLength35() const { return m_FocalLength35; }
    virtual int16_t SetShadingCos4(double sensorSize, double focalLength, double focalLength35);
    virtual _COLORSPACE GetColorSpace() const { return m_ColorSpace; }
    virtual int16_t SetColorSpace(_COLORSPACE c) { m_ColorSpace = c; return 0; }
    virtual int32_t GetOutputDpi() const { return m_OutputDpi; }
    virtual void SetOutputDpi(int32_t dpi) { m_OutputDpi = dpi; }
    // The ICC bytes, or null when none are held.
    virtual const QelZBuffer<uint8_t>* GetICCProfile() const;
    virtual int16_t SetICCProfile(const QelZBuffer<uint8_t>* icc);
    // Drops the model and sets pixel form -2, quality 95 and the engine's software name.
    virtual int16_t Reset();
    virtual _ORIENTATION GetFilteredRotate() const { return m_FilteredRotate; }
    virtual int16_t SetFilteredRotate(_ORIENTATION o) { m_FilteredRotate = o; return 0; }
    virtual uint8_t IsFilteredShading() const { return m_bFilteredShading; }
    virtual int16_t SetFilteredShading(uint8_t b) { m_bFilteredShading = b; return 0; }
    virtual uint8_t IsFilteredDistortion() const { return m_bFilteredDistortion; }
    virtual int16_t SetFilteredDistortion(uint8_t b) { m_bFilteredDistortion = b; return 0; }
    virtual uint8_t IsFilteredNoiseCut() const { return m_bFilteredNoiseCut; }
    virtual int16_t SetFilteredNoiseCut(uint8_t b) { m_bFilteredNoiseCut = b; return 0; }
    virtual const char* GetSoftwareName() const { return m_SoftwareName.Get(); }
    virtual int16_t SetSoftwareName(const char* text) { return m_SoftwareName.Set(text); }
    virtual const char* GetDateTimeOriginal() const { return m_DateTimeOriginal.Get(); }
    virtual int16_t SetDateTimeOriginal(const char* text) { return m_DateTimeOriginal.Set(text); }
    virtual _ORIENTATION GetOrientationForWrite() const { return m_OrientationForWrite; }
    virtual int16_t SetOrientationForWrite(_ORIENTATION o) { m_OrientationForWrite = o; return 0; }
    virtual int16_t ReadAdditionalInfo(const void* path);
    // Orientation, profile, ICC bytes and colour space from the model. 0.
    virtual int16_t MakeUpImageInfo();
    // Software, date-time, orientation to write and ICC bytes into the model; -1 for null.
    virtual int16_t ModifyTiffExifForWrite(QelZTiffExif* exif) const;
    // A prepared duplicate of the model in out; -1 without a model.
    virtual int16_t CreateTiffExifForWrite(QelZObjContainer<QelZTiffExif>* out) const;

    // The raw-info record, held as an opaque shared object: copies of the record share it.
    const void* GetRawInfo() const;
    // Installs the record (the caller hands a private copy); null releases the held one.
    int16_t SetRawInfo(std::shared_ptr<const void> info);

private:
    void CopyValues(const QelEImageInfo& o);

    QelZTiffExif* m_pTiffExif = nullptr;
    _PIXEL_FORMAT_II m_PixelFormatII = -2;
    QELBHJQUALITY m_JpegQuality{};
    _ORIENTATION m_Orientation = _ORIENTATION(1);
    _ORIENTATION m_ThumbnailOrientation = _ORIENTATION(1);
    _ORIENTATION m_RawOrientation = _ORIENTATION(1);
    double m_DevelopWB[2] = {1.0, 1.0};
    double m_DevelopGain = 1.0;
    QelZColorProfile m_Profile;
    QelZCnvPolyLine m_Distortion;
    mutable QelZCnvPolyLine m_DistortionWork;
    QelZCnvPolyLine m_ShadingB, m_ShadingG, m_ShadingR;
    double m_SensorSize = 21.6;
    double m_FocalLength = 35.0;
    double m_FocalLength35 = 35.0;
    _COLORSPACE m_ColorSpace = -1;
    int32_t m_OutputDpi = -1;
    QelZBuffer<uint8_t> m_ICCProfile;
    mutable QelZSemaphore m_RawInfoLock;
    std::shared_ptr<const void> m_RawInfo;
    _ORIENTATION m_FilteredRotate = _ORIENTATION(1);
    uint8_t m_bFilteredShading = 0;
    uint8_t m_bFilteredDistortion = 0;
    uint8_t m_bFilteredNoiseCut = 0;
    QelEGuardedText m_SoftwareName;
    QelEGuardedText m_DateTimeOriginal;
    _ORIENTATION m_OrientationForWrite = _ORIENTATION(1);
};
