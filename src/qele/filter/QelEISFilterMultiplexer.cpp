#include "qele/filter/QelEISFilterMultiplexer.h"

#include <new>

#include "qelz/runtime/QelZProgressDivide.h"
#include "qelz/tccb/QelZTccb.h"

QelEISFilterMultiplexer::QelEISFilterMultiplexer() : m_LineCount(0) {}

QelEISFilterMultiplexer::~QelEISFilterMultiplexer() {
    m_LineReader.EndAccess(nullptr);
    m_PrivateTccb.Release();
    m_Master.Release();
}

QelEISFilterMultiplexer* QelEISFilterMultiplexer::Cast(QelEImageServer* node) noexcept {
    return node && node->GetObjectType() == kObjectType ? static_cast<QelEISFilterMultiplexer*>(node) : nullptr;
}

const QelEISFilterMultiplexer* QelEISFilterMultiplexer::Cast(const QelEImageServer* node) noexcept {
    return node && node->GetObjectType() == kObjectType ? static_cast<const QelEISFilterMultiplexer*>(node) : nullptr;
}

int16_t QelEISFilterMultiplexer::GetMultiplexedIS(QelZObjContainer<QelEISFilterMultiplexer>* out) {
    if (!out) return -1;
    if (QelEISFilterMultiplexer* master = m_Master.Get()) return master->GetMultiplexedIS(out);
    QelZObjContainer<QelEISFilterMultiplexer> child;
    QelEISFilterMultiplexer* made = new (std::nothrow) QelEISFilterMultiplexer;
    if (!made) return -1;
    child = made;
    child->m_Master = this;
    const int16_t st = child->SetSrcISContainer(QelZObjContainer<QelEImageServer>(this));
    if (st == 0) *out = child;
    return st;
}

int16_t QelEISFilterMultiplexer::ReadAndGetCache(const _QELZRECT& rect, QelZProgress* progress,
                                                 QelZObjContainer<QelZTccb>* image) {
    QelEISFilterMultiplexer* master = m_Master.Get() ? m_Master.Get() : this;
    QelZStBlock<QelZBlockSemaphore> lock(&master->m_CacheLock);
    const int16_t st = master->QelEImageServerFilterCache::OpenTccbRead(&rect, progress, nullptr);
    if (st != 0) return st;
    QelZTccb* dup = nullptr;
    if (QelZTccb* cached = master->GetTccb()) dup = cached->DupTccb(-1, 0, nullptr);
    if (dup && image) {
        *image = dup;
    } else if (dup) {
        QelZObjContainer<QelZTccb> drop(dup);
    }
    master->CloseTccbRead();
    return dup ? 0 : -1;
}

int16_t QelEISFilterMultiplexer::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_NodeLock.Lock();
    const _QELZRECT r = CalcDefaultRect(rect, 0);
    ProgressStart2(progress, r.bottom - r.top);
    QelZObjContainer<QelZProgressDivide> divide;
    GetProgressDivide(&divide);
    int16_t st = ReadAndGetCache(r, divide.Get(), &m_PrivateTccb);
    if (st == 0) {
        st = m_LineReader.BeginAccess(m_PrivateTccb.Get(), QelZTccbPixelsIO::_ORIENTATION(1), 0, &r, 1);
        if (st == 0) {
            m_LineCount = 0;
            return 0;
        }
        m_PrivateTccb.Release();
    }
    m_NodeLock.Unlock();
    ProgressEnd2();
    return st;
}

int16_t QelEISFilterMultiplexer::GetLine(void* dst) {
    if (m_PrivateTccb.IsEmpty()) return -1;
    const int16_t st = m_LineReader.GetPixels(dst);
    if (st != 0) return st;
    return Progress2(m_LineCount++);
}

int16_t QelEISFilterMultiplexer::CloseSequentialRead() {
    const bool owner = m_NodeLock.GetOwner() == HostCurrentTaskID();
    if (m_PrivateTccb.IsEmpty()) {
        if (owner) m_NodeLock.Unlock();
        return -1;
    }
    const int16_t ended = m_LineReader.EndAccess(nullptr);
    const int16_t pe = ProgressEnd2();
    m_PrivateTccb.Release();
    if (owner) m_NodeLock.Unlock();
    return ended != 0 ? ended : pe;
}
