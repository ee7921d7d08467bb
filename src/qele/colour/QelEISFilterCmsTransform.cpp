#include "qele/colour/QelEISFilterCmsTransform.h"

#include <cstring>

#include "qely/QelYPerformanceProfiler.h"
#include "qelz/runtime/QelZGlobalFlags.h"

namespace {

using PF = QelEImageTypeDefine;

// The output format a source format needs; 0 for a source the filter does not read.
int32_t NeededOutput(int32_t src) noexcept {
    switch (src) {
        case PF::PF_BGRA32:
        case PF::PF_BGR48:
        case PF::PF_WARNING48: return PF::PF_BGRA32;
        case PF::PF_BGRA64: return PF::PF_BGRA64;
        default: return 0;
    }
}

enum Path { k32Via48, k32, k48, k48Warning, k64 };

QelYPerformanceProfiler& Profiler(Path p) {
    static QelYPerformanceProfiler s32Via48("QelEISFilterCmsTransform::GetLine() : 32BPP -> 48BPP -> 32BPP 処理時間");
    static QelYPerformanceProfiler s32("QelEISFilterCmsTransform::GetLine() : 32BPP -> 32BPP 処理時間");
    static QelYPerformanceProfiler s48("QelEISFilterCmsTransform::GetLine() : 48BPP -> 32BPP 処理時間");
    static QelYPerformanceProfiler s48w("QelEISFilterCmsTransform::GetLine() : 48BPP(Warning) -> 32BPP 処理時間");
    static QelYPerformanceProfiler s64("QelEISFilterCmsTransform::GetLine() : 48BPP -> 48BPP 処理時間");
    switch (p) {
        case k32Via48: return s32Via48;
        case k32: return s32;
        case k48: return s48;
        case k48Warning: return s48w;
        default: return s64;
    }
}

// Times one translation of width pixels while profiling is on.
class Timed {
public:
    Timed(Path p, int32_t width) noexcept : m_Session(Profiler(p)) { m_Session.SetLoops(width); }

private:
    QelYPerformanceProfilerSession m_Session;
};

}  // namespace

QelEISFilterCmsTransform::QelEISFilterCmsTransform()
    : m_OutFormat(PF::PF_DEFAULT), m_SrcFormat(PF::PF_UNDEFINED), m_LineRect{0, 0, 0, 0} {}

QelEISFilterCmsTransform::~QelEISFilterCmsTransform() {
    m_Transform.Release();
    FreeBuffers();
}

void QelEISFilterCmsTransform::FreeBuffers() {
    m_Line32.DeleteFunc();
    m_Line48.DeleteFunc();
    m_LineWarning.DeleteFunc();
}

QelEImageServer::_PIXEL_FORMAT QelEISFilterCmsTransform::GetPixelFormat() const {
    return m_OutFormat == PF::PF_BGRA64 ? PF::PF_BGRA64 : PF::PF_BGRA32;
}
int32_t QelEISFilterCmsTransform::GetPixelBits() const { return 8 * GetPixelBytes(); }
int32_t QelEISFilterCmsTransform::GetPixelBytes() const { return PixelFormat2PixelBytes(GetPixelFormat()); }
_QELZPIXEL64 QelEISFilterCmsTransform::GetPixelMinValue() const { return _QELZPIXEL64{0, 0, 0, 0}; }
_QELZPIXEL64 QelEISFilterCmsTransform::GetPixelMaxValue() const {
    const uint16_t m = GetPixelFormat() == PF::PF_BGRA64 ? 65535 : 255;
    return _QELZPIXEL64{m, m, m, m};
}

int16_t QelEISFilterCmsTransform::SetPixelFormat(_PIXEL_FORMAT format) {
    if (format != PF::PF_BGRA32 && format != PF::PF_BGRA64) return -1;
    m_OutFormat = format;
    return 0;
}

int16_t QelEISFilterCmsTransform::SetCmsTransform(QelZObjContainer<QelZcmsTransform> transform) {
    m_Transform = transform;
    return 0;
}

int16_t QelEISFilterCmsTransform::SetSrc(QelEImageServer* src) {
    if (!src) return 0;
    const _PIXEL_FORMAT format = src->GetPixelFormat();
    const int32_t needed = NeededOutput(format);
    if (needed == 0) return -1;
    if (m_OutFormat != PF::PF_DEFAULT && m_OutFormat != needed) return -1;
    const int16_t st = QelEImageServerFilter::SetSrc(src);
    if (st != 0) return st;
    m_SrcFormat = format;
    return 0;
}

int16_t QelEISFilterCmsTransform::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_Lock.Lock();
    m_LineRect = CalcDefaultRect(rect, 0);
    const int64_t width = int64_t(m_LineRect.right) - m_LineRect.left;
    FreeBuffers();
    bool ok = width > 0 && width <= INT32_MAX && m_pSrc && m_pSrc->GetPixelFormat() == m_SrcFormat;
    if (ok) {
        const int32_t w = int32_t(width);
        // Bytes outside the source's part of a line are never written by the source; they are
        // cleared once so that every line converts defined values.
        switch (m_SrcFormat) {
            case PF::PF_BGRA32:
                ok = m_Line32.New(w) != nullptr;
                if (ok) std::memset(m_Line32.GetData(), 0, size_t(w) * sizeof(_QELZPIXEL32));
                break;
            case PF::PF_BGRA64:
                // The 64-bit path writes 8-byte pixels: only with the output set to 64.
                ok = m_OutFormat == PF::PF_BGRA64 && m_Line48.New(w) != nullptr;
                break;
            case PF::PF_BGR48:
                ok = m_Line48.New(w) != nullptr;
                if (ok) std::memset(m_Line48.GetData(), 0, size_t(w) * sizeof(_QELZPIXEL48));
                break;
            case PF::PF_WARNING48:
                ok = m_Line48.New(w) != nullptr && m_LineWarning.New(w) != nullptr;
                if (ok) std::memset(m_LineWarning.GetData(), 0, size_t(w) * sizeof(_QELEWARNINGPIXEL48));
                break;
            default: ok = false;
        }
    }
    int16_t st = ok ? QelEImageServerFilter::OpenSequentialRead(&m_LineRect, progress) : int16_t(-1);
    if (st != 0) {
        FreeBuffers();
        m_Lock.Unlock();
    }
    return st;
}

int16_t QelEISFilterCmsTransform::PlainLine(void* line, int32_t width) {
    _QELZPIXEL32* out = static_cast<_QELZPIXEL32*>(line);
    if (m_SrcFormat == PF::PF_BGR48) {
        if (!m_Line48.GetData()) return -1;
        const int16_t st = QelEImageServerFilter::GetLine(m_Line48.GetData());
        if (st != 0) return st;
        const _QELZPIXEL48* in = m_Line48.GetData();
        for (int32_t i = 0; i < width; ++i)
            out[i] = _QELZPIXEL32{Narrow16(in[i].b), Narrow16(in[i].g), Narrow16(in[i].r), 255};
        return 0;
    }
    if (!m_LineWarning.GetData()) return -1;
    const int16_t st = QelEImageServerFilter::GetLine(m_LineWarning.GetData());
    if (st != 0) return st;
    const _QELEWARNINGPIXEL48* in = m_LineWarning.GetData();
    for (int32_t i = 0; i < width; ++i)
        out[i] = _QELZPIXEL32{Narrow16(in[i].b), Narrow16(in[i].g), Narrow16(in[i].r), in[i].flags};
    return 0;
}

int16_t QelEISFilterCmsTransform::GetLine(void* line) {
    if (!line) return QelEImageServerFilter::GetLine(nullptr);
    const int32_t width = int32_t(int64_t(m_LineRect.right) - m_LineRect.left);
    const bool out64 = m_OutFormat == PF::PF_BGRA64;
    const QelZcmsTransform* t = m_Transform.Get();
    if (!t) {
        // The source's line is read into the caller's only when it has the output's size.
        if ((m_SrcFormat == PF::PF_BGRA32 && !out64) || (m_SrcFormat == PF::PF_BGRA64 && out64)) {
            if (m_SrcFormat == PF::PF_BGRA64 && !m_Line48.GetData()) return -1;
            return QelEImageServerFilter::GetLine(line);
        }
        if (!out64 && (m_SrcFormat == PF::PF_BGR48 || m_SrcFormat == PF::PF_WARNING48))
            return PlainLine(line, width);
        return -1;
    }

    if (!out64 && m_SrcFormat == PF::PF_BGRA32) {
        _QELZPIXEL32* buf = m_Line32.GetData();
        if (!buf) return -1;
        const int16_t st = QelEImageServerFilter::GetLine(buf);
        if (st != 0) return st;
        _QELZPIXEL32* out = static_cast<_QELZPIXEL32*>(line);
        bool ok;
        if (QelZGlobalFlags::m_bUse16BitICM.load(std::memory_order_relaxed)) {
            Timed timed(k32Via48, width);
            ok = t->TranslateVia48(buf, out, uint32_t(width), QelZcmsTransform::kNoPosition,
                                   QelZcmsTransform::kNoPosition);
        } else {
            Timed timed(k32, width);
            ok = t->Translate(buf, out, uint32_t(width));
        }
        return ok ? 0 : -1;
    }
    if (!out64 && m_SrcFormat == PF::PF_BGR48) {
        _QELZPIXEL48* buf = m_Line48.GetData();
        if (!buf) return -1;
        const int16_t st = QelEImageServerFilter::GetLine(buf);
        if (st != 0) return st;
        _QELZPIXEL32* out = static_cast<_QELZPIXEL32*>(line);
        bool ok;
        {
            Timed timed(k48, width);
            ok = t->Translate(buf, out, uint32_t(width));
        }
        for (int32_t i = 0; i < width; ++i) out[i].a = 255;
        return ok ? 0 : -1;
    }
    if (!out64 && m_SrcFormat == PF::PF_WARNING48) {
        _QELZPIXEL48* buf = m_Line48.GetData();
        _QELEWARNINGPIXEL48* warn = m_LineWarning.GetData();
        if (!buf || !warn) return -1;
        const int16_t st = QelEImageServerFilter::GetLine(warn);
        if (st != 0) return st;
        for (int32_t i = 0; i < width; ++i) buf[i] = _QELZPIXEL48{warn[i].b, warn[i].g, warn[i].r};
        _QELZPIXEL32* out = static_cast<_QELZPIXEL32*>(line);
        bool ok;
        {
            Timed timed(k48Warning, width);
            ok = t->Translate(buf, out, uint32_t(width));
        }
        for (int32_t i = 0; i < width; ++i) out[i].a = warn[i].flags;
        return ok ? 0 : -1;
    }
    if (out64 && m_SrcFormat == PF::PF_BGRA64) {
        _QELZPIXEL48* buf = m_Line48.GetData();
        if (!buf) return -1;
        const int16_t st = QelEImageServerFilter::GetLine(line);
        if (st != 0) return st;
        _QELZPIXEL64* px = static_cast<_QELZPIXEL64*>(line);
        for (int32_t i = 0; i < width; ++i) buf[i] = _QELZPIXEL48{px[i].b, px[i].g, px[i].r};
        bool ok;
        {
            Timed timed(k64, width);
            ok = t->Translate(buf, buf, uint32_t(width));
        }
        if (!ok) return -1;
        for (int32_t i = 0; i < width; ++i) {
            px[i].b = buf[i].b;
            px[i].g = buf[i].g;
            px[i].r = buf[i].r;
        }
        return 0;
    }
    return -1;
}

int16_t QelEISFilterCmsTransform::CloseSequentialRead() {
    const int16_t st = QelEImageServerFilter::CloseSequentialRead();
    FreeBuffers();
    m_Lock.Unlock();
    return st;
}

int16_t QelEISFilterCmsTransform::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey,
                                                 QelZRect* rect) const {
    const int16_t st = GetCacheManKeyFromSrc(key, rectKey, rect);
    if (st != 0 || !key) return st;
    QelZCacheManKey local;
    local.Append32(uint32_t(GetObjectType()));
    const QelZcmsTransform* t = m_Transform.Get();
    if (t) {
        _QELZPIXEL32 ref{192, 118, 118, 255};
        _QELZPIXEL32 out{0, 0, 0, 0};
        if (!t->Translate(&ref, &out, 1)) out = _QELZPIXEL32{0, 0, 0, 0};
        local.Append32(uint32_t(out.b) + 256u * out.g + 65536u * out.r);
        // What made the transform: two transforms that happen to map the reference colour
        // alike still give different keys.
        QelZCacheManKey definition;
        if (t->GetDefinitionKey(&definition) == 0) local += definition;
        // The 16-bit path rounds 32-bit sources differently.
        if (m_SrcFormat == PF::PF_BGRA32 && QelZGlobalFlags::m_bUse16BitICM.load(std::memory_order_relaxed))
            local.SetBoolean(1);
    }
    *key += local;
    if (rectKey && (rectKey->m_KeyA.m_nValue != 0 || rectKey->m_KeyB.m_nValue != 0) && rect && rect->Width() > 0 &&
        rect->Height() > 0)
        *rectKey += local;
    return st;
}
