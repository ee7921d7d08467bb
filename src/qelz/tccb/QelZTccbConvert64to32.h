// QelZTccbConvert64to32: the image converter from 64-bit pixels (four 16-bit channels) to
// 32-bit pixels through a colour converter (QelZColorConvert) of its own. Its target is a
// 32-bit image whose default colour is the conversion of the source's default colour; whole
// blocks are converted at a time, and destination blocks whose pixels do not change stay shared.
#pragma once

#include "qelz/tccb/QelZTccbConvertBase.h"

class QelZColorConvert;

class QelZTccbConvert64to32 : public QelZTccbConvertBase {
public:
    // No colour converter: targets are opaque black and nothing is converted.
    QelZTccbConvert64to32() noexcept = default;
    // A copy of src's colour converter, or none (also when memory is exhausted).
    QelZTccbConvert64to32(const QelZTccbConvert64to32& src);
    ~QelZTccbConvert64to32() override;

    // Under the source's lock, a new 32-bit image of the source's section whose default colour
    // is the conversion of the source's default colour (opaque black without a colour
    // converter, or when the source does not hold 64-bit pixels). Null for a missing source,
    // when the default block cannot be locked or when the image cannot be made.
    QelZTccb* CreateTccbTarget(QelZTccb* source) override;
    // Converts rect of the 64-bit source into the 32-bit target; *done receives the rectangle
    // converted, widened to whole blocks of both images, on success. -1 without a colour
    // converter; else the conversion's status (QelZTccbTools::Convert64to32).
    int16_t ConvertTccb(QelZTccb* target, QelZTccb* source, const QelZRect& rect, QelZRect* done) override;
    QelZTccbConvertBase* Dup() const override;
    int16_t WriteTo(QelZFileFormat* file) override;
    int16_t ReadFrom(QelZFileFormat* file) override;

    // Replaces the colour converter by a copy of convert. 0; -1 for a missing converter and
    // -10003 when the copy cannot be made (the converter held stays in both cases).
    virtual int16_t SetConvert(const QelZColorConvert* convert);

    const QelZColorConvert* GetConvert() const noexcept { return m_pConvert; }

private:
    QelZColorConvert* m_pConvert = nullptr;  // owned
};
