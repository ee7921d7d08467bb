#include "qelz/tccb/QelFTccbRotate.h"

#include <cmath>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"

bool QelFTccbRotate::Rotate(QelZTccb* source, const QelZRect* sourceRect, double /*cx*/, double /*cy*/,
                            QelZTccb* target, const QelZRect* targetRect, QelZPoint offset, double angle,
                            uint32_t /*flags*/, void* /*user*/, Callback /*callback*/, int16_t* status,
                            _QELZPIXEL32* /*background*/) {
    auto fail = [status](int16_t s) {
        if (status) *status = s;
        return false;
    };
    if (!source || !target || source->GetPixelSize() != 4 || target->GetPixelSize() != 4) return fail(-1);
    if (offset.x != 0 || offset.y != 0) return fail(-1);
    double turn = std::fmod(angle, 360.0);
    if (turn < 0) turn += 360.0;
    // Counter-clockwise quarter turns as the orientation that shows the stored picture turned.
    QelZTccbPixelsIO::_ORIENTATION orientation;
    if (turn == 90.0) {
        orientation = QelZTccbPixelsIO::_ORIENTATION(8);
    } else if (turn == 180.0) {
        orientation = QelZTccbPixelsIO::_ORIENTATION(3);
    } else if (turn == 270.0) {
        orientation = QelZTccbPixelsIO::_ORIENTATION(6);
    } else {
        return fail(-1);
    }
    QelZRect from = sourceRect ? *sourceRect : source->GetValidRect();
    if (from.right <= from.left || from.bottom <= from.top) return fail(-1);
    const QelZRect atCorner = QelZTccbPixelsIO::ConvertRect(from, orientation, QelZTccbPixelsIO::CONVERT_KEEP_POSITION);
    const QelZRect atOrigin = QelZTccbPixelsIO::ConvertRect(from, orientation, QelZTccbPixelsIO::CONVERT_TO_ORIGIN);
    QelZTccbPixelsIO::_CONVERT_METHOD method = QelZTccbPixelsIO::CONVERT_TO_ORIGIN;
    if (targetRect) {
        const QelZRect t = *targetRect;
        if (t == atCorner)
            method = QelZTccbPixelsIO::CONVERT_KEEP_POSITION;
        else if (!(t == atOrigin))
            return fail(-1);
    }
    const int16_t s = QelZTccbPixelsIO::TransferImage(target, source, orientation, &from, method, 0);
    if (s != 0) return fail(s);
    if (status) *status = 0;
    return true;
}
