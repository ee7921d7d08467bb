#include "qelz/render/QelZBSBase.h"

QelZBSBase::~QelZBSBase() = default;

QelZMapping2 QelZBSBase::GetMapping(const QelZMapping2* parent) const {
    return parent ? m_Mapping * *parent : m_Mapping;
}

void QelZBSBase::SetMapping(const QelZMapping2& mapping, const QelZMapping2*) { m_Mapping = mapping; }
