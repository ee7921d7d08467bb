#include "qely/QelYPathSpecDirR.h"

#include "qely/QelYPathSpecR.h"

int16_t QelYPathSpecDirR::Write(QelZString* out) const {
    if (out) *out = m_String;
    return 0;
}

QelYPathSpecDirR QelYPathSpecDirR::operator+(const QelYPathSpecDirR& other) const {
    QelYPathSpecDirR r;
    r.Set(m_String + other.m_String);
    return r;
}

QelYPathSpecR QelYPathSpecDirR::operator+(const QelYPathSpecFile& file) const {
    return QelYPathSpecR(*this, file);
}
