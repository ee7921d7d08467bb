// The steps that the Lab and uniform-colour-space stages share, over either converter: the
// metrics comparison and the transactional converter request, the forward maximum and the
// opening and closing of a read. Included by the two stages' sources only.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qele/node/QelEImageServerFilter.h"
#include "qely/QelYPerformanceProfiler.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZSemaphore.h"

namespace qele_colour {

// Every row of m equals the stored row within the tolerance: the length of their difference is
// at most the stored row's length times QelZMath::m_allowance (a zero row matches only zero).
inline bool SameMetrics(const _QELZMATRIX3& stored, const _QELZMATRIX3& m) noexcept {
    for (int r = 0; r < 3; ++r) {
        double d = 0.0, s = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double a = stored.At(r, c), b = m.At(r, c);
            d += (a - b) * (a - b);
            s += a * a;
        }
        if (!(std::sqrt(d) <= std::sqrt(s) * QelZMath::m_allowance)) return false;
    }
    return true;
}

// Asks the server for the converter of (m, white) when either differs from what the stage holds.
// The stage's metrics, white level and converter change together, only when the server answers.
template <class Conv, class Server>
int16_t SetMetrics(const _QELZMATRIX3& m, int32_t white, _QELZMATRIX3& storedMetrics, int32_t& storedWhite,
                   QelZObjContainer<Conv>& holder, Server server, QelYPerformanceProfiler& profiler) {
    if (SameMetrics(storedMetrics, m) && white == storedWhite) return 0;
    QelZObjContainer<Conv> fresh;
    int16_t st;
    {
        QelYPerformanceProfilerSession session(profiler);
        st = server(&fresh, m, white);
    }
    if (st != 0) return st;
    if (fresh.IsEmpty()) return -1;
    storedMetrics = m;
    storedWhite = white;
    holder = fresh;
    return 0;
}

// The lightness the converter gives a pixel of the maximum: the luminance row of its 16.16
// matrix weights red, green and blue, the sum indexes its lightness table as the converter does.
template <class Conv>
_QELZPIXEL64 LightnessMax(const Conv& conv, const _QELZPIXEL64& srcMax) noexcept {
    const int32_t* M = conv.m_RGB2XYZINT.m;
    const int64_t s = int64_t(srcMax.r) * M[3] + int64_t(srcMax.g) * M[4] + int64_t(srcMax.b) * M[5];
    const int32_t last = conv.m_LUTMax;
    uint16_t v = 0;
    if (last >= 0 && conv.m_LUTL.GetData()) {
        int64_t i;
        if (s > 2147475454)
            i = last;
        else
            i = (s + 8192) / 16384;  // truncation toward zero
        if (i < 0) i = 0;
        if (i > last) i = last;
        v = conv.m_LUTL[int32_t(i)];
    }
    return _QELZPIXEL64{v, v, v, 0xFFFF};
}

// The width of a read rectangle, or -1 when it is empty or too wide for a line buffer.
inline int32_t ReadWidth(const _QELZRECT& r) noexcept {
    const int64_t w = int64_t(r.right) - r.left;
    return w > 0 && w <= INT32_MAX ? int32_t(w) : -1;
}

// Opens a stage's read under its lock, which stays held until CloseLineRead. -1 (lock released)
// without a converter, for a source (read through the stage's source pointer under the lock) of
// neither 48 nor the stage's colour-space format, an empty or too wide rectangle or a failed
// buffer; otherwise the source's status (on failure the buffer is freed and the lock released).
template <class Conv>
int16_t OpenLineRead(QelEImageServerFilter& stage, QelEImageServer* const& src, QelZBlockSemaphore& lock,
                     const QelZObjContainer<Conv>& conv, QelEImageServer::_PIXEL_FORMAT colourSpace,
                     _QELZRECT& readRect, QelZBuffer<_QELZPIXEL48>& line, const _QELZRECT* rect,
                     QelZProgress* progress) {
    lock.Lock();
    const QelEImageServer::_PIXEL_FORMAT format = src ? src->GetPixelFormat() : 0;
    if (conv.IsEmpty() || (format != QelEImageTypeDefine::PF_BGR48 && format != colourSpace)) {
        lock.Unlock();
        return -1;
    }
    readRect = stage.CalcDefaultRect(rect, 0);
    const int32_t width = ReadWidth(readRect);
    if (width < 0 || !line.New(width)) {
        lock.Unlock();
        return -1;
    }
    // Pixels outside the source are never written by it: they convert as black.
    std::memset(line.GetData(), 0, size_t(width) * sizeof(_QELZPIXEL48));
    const int16_t st = stage.QelEImageServerFilter::OpenSequentialRead(&readRect, progress);
    if (st != 0) {
        line.DeleteFunc();
        lock.Unlock();
    }
    return st;
}

// Ends a read opened by OpenLineRead: closes the source, frees the buffer and releases the lock.
inline int16_t CloseLineRead(QelEImageServerFilter& stage, QelZBlockSemaphore& lock, QelZBuffer<_QELZPIXEL48>& line) {
    const int16_t st = stage.QelEImageServerFilter::CloseSequentialRead();
    line.DeleteFunc();
    lock.Unlock();
    return st;
}

}  // namespace qele_colour
