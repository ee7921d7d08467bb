// QelYPathSpecString: one path text in slash form (POSIX separators; a "\" given on input
// becomes "/"). Equality is exact: path identity tells letter case apart.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZString.h"
#include "qely/QelYPathSpecBase.h"

class QelYPathSpecString : public QelYPathSpecBase {
public:
    QelYPathSpecString() = default;
    // Text = slash form of text (null: empty).
    explicit QelYPathSpecString(const char* text);
    QelYPathSpecString(const QelYPathSpecString&) = default;
    QelYPathSpecString& operator=(const QelYPathSpecString& other) {
        m_String = other.m_String;
        return *this;
    }
    ~QelYPathSpecString() override = default;

    // Text = slash form of text (null: empty). Returns 0.
    int16_t SetString(const char* text);
    // Text = text unchanged (null: empty). Returns 0.
    int16_t SetStringNoConvertSlash(const char* text);
    // Text = slash form of text, with a "/" appended when the result is not empty and does not
    // end with one. Returns 0.
    int16_t SetStringWithSlush(const char* text);
    QelZString GetString() const { return m_String; }

    // SetString(text).
    virtual int16_t Read(const char* text);
    // out = the text; returns 0.
    virtual int16_t Write(QelZString* out) const;
    // The text; the width is not used.
    virtual QelZString GetDisplayString(int32_t width) const;
    // The text is not empty.
    virtual bool IsValid() const;

    // The texts are the same bytes.
    bool operator==(const QelYPathSpecString& other) const;
    bool operator!=(const QelYPathSpecString& other) const { return !(*this == other); }

protected:
    QelZString m_String;
};
