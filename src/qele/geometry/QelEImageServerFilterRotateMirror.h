// QelEImageServerFilterRotateMirror: turns its source by a multiple of 90 degrees clockwise and
// mirrors it, as a whole-area filter (QelEImageServerFilterTccb): for each request the source's
// matching area is read into a tiled image and written into a new one along the lines of the
// Exif orientation of the turn. Its settings are an angle and two mirror flags (mirroring
// up-down is mirroring left-right and turning by 180); an Exif orientation sets them at once.
// With the automatic flag (on for a new node) it takes its source's Exif orientation when the
// source is set, so that camera pictures come out upright.
//
// All geometry works in the frame of the source's image rectangle (its valid rectangle with
// m_bRotateInValidRect); the output keeps the frame's top-left corner, and a turn by 90 or 270
// degrees exchanges its width and height.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerFilterTccb.h"
#include "qelz/exif/QelZTiffExifTypeDefine.h"

class QelEImageServerFilterRotateMirror : public QelEImageServerFilterTccb {
public:
    using _ORIENTATION = QelZTiffExifTypeDefine::_ORIENTATION;

    QelEImageServerFilterRotateMirror();
    ~QelEImageServerFilterRotateMirror() override;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_FILTER_ROTATEMIRROR; }
    // A copy of the source's record whose filtered rotation is this node's orientation; the node
    // keeps it until the next call. Null without a source record.
    QelEImageInfo* GetImageInfoPtr() override;
    const QelEImageInfo* GetImageInfoPtr() const override;
    // The source's key with the node's type and settings mixed in; the source's status.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;
    // The filter's SetSrc; with the automatic flag the source's orientation is applied first
    // and this node's after it.
    int16_t SetSrc(QelEImageServer* src) override;
    _QELZVECTOR2 CnvSrc2Dst(const _QELZVECTOR2& p) const override;
    _QELZVECTOR2 CnvDst2Src(const _QELZVECTOR2& p) const override;
    QelZTccb* ExecFilter(QelZTccb* source, const _QELZRECT& rect, const QelZRect& srcImageRect,
                         const QelZRect& srcValidRect) override;
    QelZRect CalcFilteringDstRect(const QelZRect& rect, const QelZRect& srcImageRect,
                                  const QelZRect& srcValidRect) const override;
    QelZRect CalcFilteringSrcRect(const QelZRect& rect, const QelZRect& srcImageRect,
                                  const QelZRect& srcValidRect) const override;

    // Degrees clockwise, any multiple of 90; -1 (nothing changed) otherwise. The setters of
    // angle, mirrors and orientation switch the automatic flag off.
    virtual int16_t SetRotateAng(int32_t angle);
    virtual int32_t GetRotateAng() const { return m_nAngle; }
    virtual int16_t SetMirrorLR(uint8_t mirror);
    virtual uint8_t GetMirrorLR() const { return m_bMirrorLR; }
    virtual int16_t SetMirrorUD(uint8_t mirror);
    virtual uint8_t GetMirrorUD() const { return m_bMirrorUD; }
    virtual int16_t SetAutoRotateMirrorBySrc(uint8_t on);
    virtual uint8_t GetAutoRotateMirrorBySrc() const { return m_bAuto; }
    // The orientation of the settings; -1 with mirror up-down set or an angle other than 0, 90,
    // 180, 270 and -90.
    virtual _ORIENTATION GetOrientation() const;
    // Angle and mirror of an Exif orientation 1 to 8; -1 otherwise.
    virtual int16_t SetOrientation(_ORIENTATION o);

    // The effective turn: 0, 90, 180 or 270 degrees after the mirror.
    int32_t GetEffectiveAngle() const noexcept { return m_nEffectiveAngle; }
    uint8_t GetEffectiveMirror() const noexcept { return m_bEffectiveMirror; }

    // The frame of all geometry is the source's valid rectangle instead of its image rectangle.
    uint8_t m_bRotateInValidRect;

private:
    // The effective angle for an angle and the up-down flag; -1 when it is no right angle.
    static int32_t Effective(int32_t angle, uint8_t mirrorUD) noexcept;
    QelZRect Frame(const QelZRect& image, const QelZRect& valid) const;
    bool IsIdentity() const noexcept { return m_nEffectiveAngle == 0 && !m_bEffectiveMirror; }
    // The Exif orientation that writes the source's lines into the turned image.
    _ORIENTATION WriteOrientation() const noexcept;
    void SourceFrame(QelZRect* frame) const;

    int32_t m_nAngle;
    uint8_t m_bMirrorLR;
    uint8_t m_bMirrorUD;
    int32_t m_nEffectiveAngle;
    uint8_t m_bEffectiveMirror;
    uint8_t m_bAuto;
    mutable QelEImageInfo* m_pInfoCopy;
};
