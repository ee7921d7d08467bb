// The engine facade's entries that need the image engine: the prototype image information
// record, the CPU throttle and the thread priority of image processing.
#include <memory>
#include <mutex>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qely/QelYActiveSleep.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/tccb/QelE.h"

namespace {
std::mutex g_infoLock;
std::unique_ptr<QelEImageInfo> g_infoPrototype;
}  // namespace

QelEImageInfo* QelE::CreateImageInfo() {
    std::lock_guard<std::mutex> lock(g_infoLock);
    return g_infoPrototype ? g_infoPrototype->Dup() : nullptr;
}

void QelE::SetImageInfoPrototype(const QelEImageInfo* info) {
    std::unique_ptr<QelEImageInfo> fresh(info ? info->Dup() : new QelEImageInfo());
    std::lock_guard<std::mutex> lock(g_infoLock);
    g_infoPrototype.swap(fresh);
}

// ---- CPU throttle and thread priority of image processing ----

std::atomic<int32_t> QelE::m_CPULoad{100};
std::atomic<int32_t> QelE::m_MaxOccupyTime{50000};
std::atomic<QelZThreadBase::_THREAD_PRIORITY> QelE::m_ThreadPriority{QelZThreadBase::THREAD_PRIORITY_UNCHANGED};

int16_t QelE::GetActiveSleepObject(QelZObjContainer<QelYActiveSleep>* holder) {
    const int32_t load = m_CPULoad.load(std::memory_order_relaxed);
    if (!holder || load < 10 || load > 100) return -1;
    QelYActiveSleep* sleep = new (std::nothrow) QelYActiveSleep();
    if (!sleep) return -1;
    sleep->m_nCPULoad = load;
    sleep->m_nMaxOccupyTime = m_MaxOccupyTime.load(std::memory_order_relaxed);
    *holder = sleep;
    return 0;
}
