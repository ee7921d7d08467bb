#include "qelz/runtime/QelZObject.h"

std::atomic<QelZObject*> QelZObject::m_pCreator{nullptr};

QelZObject::~QelZObject() = default;

uint32_t QelZObject::Kind() const { return kKind; }

QelZObject* QelZObject::CreateFromData(uint32_t /*kind*/) { return nullptr; }

QelZObject* QelZObject::SetCreator(QelZObject* p) noexcept {
    return m_pCreator.exchange(p, std::memory_order_acq_rel);
}

QelZObject* QelZObject::CreateObject(uint32_t kind) {
    QelZObject* creator = m_pCreator.load(std::memory_order_acquire);
    return creator ? creator->CreateFromData(kind) : nullptr;
}
