#include "qelz/render/QelZBSBase.h"

#include "qelz/runtime/QelZVector.h"

int16_t QelZBSBase::SetMapping(const QelZMapping2& mapping, const QelZMapping2* parent) {
    if (!parent) {
        m_Mapping = mapping;
        return 0;
    }
    const double k = 1.0 / parent->GetFact();
    const double scale = mapping.GetFact() * k;
    const QelZVector2 offset((mapping.GetOffset().x - parent->GetOffset().x) * k,
                             (mapping.GetOffset().y - parent->GetOffset().y) * k);
    if (m_Mapping.SetMapping(scale, offset) != 0) m_Mapping = QelZMapping2();
    return 0;
}

QelZMapping2 QelZBSBase::GetMapping(const QelZMapping2* parent) const {
    if (!parent) return m_Mapping;
    const double ps = parent->GetFact();
    QelZMapping2 out;
    if (out.SetMapping(ps * m_Mapping.GetFact(),
                       QelZVector2(ps * m_Mapping.GetOffset().x + parent->GetOffset().x,
                                   ps * m_Mapping.GetOffset().y + parent->GetOffset().y)) != 0)
        return QelZMapping2();
    return out;
}
