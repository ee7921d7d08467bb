// The engine facade's prototype image information record.
#include <memory>
#include <mutex>

#include "qele/node/QelEImageInfo.h"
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
