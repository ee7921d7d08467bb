#include "qely/QelYPathSpecR.h"

int16_t QelYPathSpecR::Set(const char* text) {
    QelZString t;
    MakeUpSlushPathString(&t, text);
    const int32_t slash = FindLastDirectory(t);
    if (slash < 0) return m_File.SetFileName(t);
    const int16_t status = m_File.SetFileName(static_cast<const char*>(t) + slash + 1);
    if (status != 0) return status;
    return m_DirR.SetStringWithSlush(t.Left(slash + 1));
}

int16_t QelYPathSpecR::Write(QelZString* out) const {
    if (out) *out = m_DirR.GetString() + m_File.GetFileName();
    return 0;
}

QelZString QelYPathSpecR::GetDisplayString(int32_t width) const {
    if (width < 0) return m_DirR.GetString() + "\\" + m_File.GetDisplayString(-1);
    QelZString f = m_File.GetDisplayString(width);
    if (width - CountCharacters(f) < 2) return f;
    return m_DirR.GetString() + "\\" + f;
}
