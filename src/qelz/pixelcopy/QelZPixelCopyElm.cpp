#include "qelz/pixelcopy/QelZPixelCopyElm.h"

#include <algorithm>
#include <vector>

#include "qelz/runtime/QelZList.h"

namespace {

constexpr int32_t kBlockWidth = 48;
constexpr int32_t kBlockHeight = 85;

// Weights add in 16 bits; a sum beyond the range stays at its limit instead of wrapping (a
// wrapped weight would turn a blend negative).
int16_t AddWeights(int16_t a, int16_t b) noexcept {
    const int32_t s = int32_t(a) + int32_t(b);
    return int16_t(std::max<int32_t>(-32768, std::min<int32_t>(32767, s)));
}

}  // namespace

bool QelZPixelCopyElm::QelZPixelCopySource::GetAt(int32_t index, _QELZPIXELCOPY_SOURCE* out) const noexcept {
    m_Lock.LockFast();
    const _QELZPIXELCOPY_SOURCE* s = Get(index);
    if (s) *out = *s;
    m_Lock.Unlock();
    return s != nullptr;
}

QelZPixelCopyElm::~QelZPixelCopyElm() = default;

void QelZPixelCopyElm::CopyInternal(const QelZPixelCopyElm& other) {
    x = other.x;
    y = other.y;
    sources.DelAll();
    const int32_t n = other.sources.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        _QELZPIXELCOPY_SOURCE s;
        if (other.sources.GetAt(i, &s)) sources.InsBottom(s);
    }
}

int32_t QelZPixelCopyElm::AddSrcElm(const _QELZPIXELCOPY_SOURCE& source) { return sources.InsBottom(source); }

int16_t QelZPixelCopyElm::DelSrcElm(int32_t index) {
    if (index < 0 || index >= sources.GetNum()) return -1;
    return sources.Del(index) == 0 ? 0 : kQelZErrNoElement;
}

int16_t QelZPixelCopyElm::ValidateSrcElm() {
    const int32_t n = sources.GetNum();
    if (n < 2) return 0;
    std::vector<_QELZPIXELCOPY_SOURCE> v;
    v.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        _QELZPIXELCOPY_SOURCE s;
        if (sources.GetAt(i, &s)) v.push_back(s);
    }
    std::stable_sort(v.begin(), v.end(), [](const _QELZPIXELCOPY_SOURCE& a, const _QELZPIXELCOPY_SOURCE& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    sources.DelAll();
    for (const auto& s : v) sources.InsBottom(s);
    return 0;
}

QelZPixelCopyElmList::~QelZPixelCopyElmList() = default;

const QelZPixelCopyElm* QelZPixelCopyElmList::Get(int32_t index) const noexcept {
    m_Lock.LockFast();
    const QelZPixelCopyElm* e = QelZListTemplate<QelZPixelCopyElm>::Get(index);
    m_Lock.Unlock();
    return e;
}

QelZPixelCopyElm* QelZPixelCopyElmList::Get(int32_t index) noexcept {
    m_Lock.LockFast();
    QelZPixelCopyElm* e = QelZListTemplate<QelZPixelCopyElm>::Get(index);
    m_Lock.Unlock();
    return e;
}

int16_t QelZPixelCopyElmList::SortElm() {
    const int32_t n = GetNum();
    if (n < 1) return 0;
    std::vector<QelZPixelCopyElm*> order;
    order.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        QelZPixelCopyElm* e = Get(i);
        if (e) order.push_back(e);
    }
    std::stable_sort(order.begin(), order.end(), [](const QelZPixelCopyElm* a, const QelZPixelCopyElm* b) {
        const int32_t ra = a->y / kBlockHeight, rb = b->y / kBlockHeight;
        if (ra != rb) return ra < rb;
        const int32_t ca = a->x / kBlockWidth, cb = b->x / kBlockWidth;
        if (ca != cb) return ca < cb;
        return a->y != b->y ? a->y < b->y : a->x < b->x;
    });
    // The sorted copies are made before the old entries go.
    QelZListTemplate<QelZPixelCopyElm> sorted;
    for (QelZPixelCopyElm* e : order) {
        e->ValidateSrcElm();
        sorted.InsBottom(*e);
    }
    static_cast<QelZListTemplate<QelZPixelCopyElm>&>(*this) = std::move(sorted);
    return 0;
}

int16_t QelZPixelCopyElmList::Prepare4FastDevelop(int32_t factor) {
    if (factor < 2) return -2;
    const int32_t n = GetNum();
    for (int32_t i = 0; i < n; ++i) {
        QelZPixelCopyElm* e = Get(i);
        if (!e) return -1;
        e->x /= factor;
        e->y /= factor;
        const int32_t ns = e->sources.GetNum();
        for (int32_t k = 0; k < ns; ++k) {
            e->sources.m_Lock.LockFast();
            QelZPixelCopyElm::_QELZPIXELCOPY_SOURCE* s = e->sources.Get(k);
            e->sources.m_Lock.Unlock();
            if (!s) return -1;
            s->x /= factor;
            s->y /= factor;
        }
    }
    SortElm();
    // One element per destination: the first in order stays; equal consecutive sources merge.
    int32_t i = 0;
    const QelZPixelCopyElm* lastKept = nullptr;
    int32_t lastX = 0, lastY = 0;
    while (i < GetNum()) {
        QelZPixelCopyElm* e = Get(i);
        if (!e) return -1;
        if (lastKept && e->x == lastX && e->y == lastY) {
            Del(i);
            continue;
        }
        int32_t k = 0;
        QelZPixelCopyElm::_QELZPIXELCOPY_SOURCE* keptSource = nullptr;
        while (k < e->sources.GetNum()) {
            e->sources.m_Lock.LockFast();
            QelZPixelCopyElm::_QELZPIXELCOPY_SOURCE* s = e->sources.Get(k);
            e->sources.m_Lock.Unlock();
            if (!s) return -1;
            if (keptSource && s->x == keptSource->x && s->y == keptSource->y) {
                keptSource->weight = AddWeights(keptSource->weight, s->weight);
                if (e->DelSrcElm(k) != 0) return kQelZErrNoElement;
                continue;
            }
            keptSource = s;
            ++k;
        }
        lastKept = e;
        lastX = e->x;
        lastY = e->y;
        ++i;
    }
    return 0;
}
