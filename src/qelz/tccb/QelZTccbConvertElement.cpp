#include "qelz/tccb/QelZTccbConvertElement.h"

#include <new>

#include "qelz/tccb/QelZTccbConvertBase.h"

QelZTccbConvertElement::QelZTccbConvertElement(const QelZTccbConvertBase* convert)
    : m_pConvert(convert ? convert->Dup() : nullptr) {}

QelZTccbConvertElement::~QelZTccbConvertElement() { delete m_pConvert; }

void QelZTccbConvertElement::Init(const QelZTccbConvertBase* convert) {
    QelZTccbConvertBase* copy = convert ? convert->Dup() : nullptr;
    delete m_pConvert;
    m_pConvert = copy;
    m_nCount.store(1, std::memory_order_relaxed);
}

int16_t QelZTccbConvertElement::Delete(QelZTccbConvertElement* element) {
    if (!element) return -1;
    int32_t count = element->m_nCount.load(std::memory_order_relaxed);
    do {
        if (count < 1) return -1;
    } while (!element->m_nCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    if (count == 1) delete element;
    return 0;
}

QelZTccbConvertBase* QelZTccbConvertElement::GetConvertForModify(QelZTccbConvertElement** holder) {
    if (!m_pConvert) return nullptr;
    const int32_t count = GetCount();
    if (count == 1) return m_pConvert;
    if (count < 1 || !holder) return nullptr;
    QelZTccbConvertElement* own = new (std::nothrow) QelZTccbConvertElement(m_pConvert);
    if (!own || !own->m_pConvert) {
        delete own;
        return nullptr;
    }
    // This holder keeps its other references; the caller's moves to its own copy.
    Delete(this);
    *holder = own;
    return own->m_pConvert;
}
