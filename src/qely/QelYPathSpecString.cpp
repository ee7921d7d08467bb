#include "qely/QelYPathSpecString.h"

QelYPathSpecString::QelYPathSpecString(const char* text) { SetString(text); }

int16_t QelYPathSpecString::SetString(const char* text) {
    return MakeUpSlushPathString(&m_String, text);
}

int16_t QelYPathSpecString::SetStringNoConvertSlash(const char* text) {
    m_String = text;
    return 0;
}

int16_t QelYPathSpecString::SetStringWithSlush(const char* text) {
    MakeUpSlushPathString(&m_String, text);
    const int n = m_String.GetLength();
    if (n > 0 && static_cast<const char*>(m_String)[n - 1] != '/') m_String += '/';
    return 0;
}

int16_t QelYPathSpecString::Read(const char* text) { return SetString(text); }

int16_t QelYPathSpecString::Write(QelZString* out) const {
    if (out) *out = m_String;
    return 0;
}

QelZString QelYPathSpecString::GetDisplayString(int32_t /*width*/) const { return m_String; }

bool QelYPathSpecString::IsValid() const { return !m_String.IsEmpty(); }

bool QelYPathSpecString::operator==(const QelYPathSpecString& other) const {
    return m_String == other.m_String;
}
