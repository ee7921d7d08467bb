#include "qelz/runtime/QelZStringEx2.h"
#include "qelz/runtime/QelZFormatC.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <new>

#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZStringEx.h"

// The class-wide buffer and lock of one formatting operation.
struct QelZStringEx2::FormatBuffer {
    QelZSemaphore m_Lock;
    char m_Text[kFormatBufferSize];
};

namespace {

using Element = QelZStringEx2Element;

constexpr int32_t kStep = QelZStringEx2Element::m_DefaultBufferExpandStepBytes;

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The rounded capacity for a need of `bytes`; throws when it does not fit a 32-bit count.
int32_t ElementCapacity(int64_t bytes) {
    const int64_t c = QelZStringEx::RoundCapacity(bytes, kStep);
    if (c < 0) throw std::bad_alloc();
    return int32_t(c);
}

int32_t CheckedLength(const char* text) {
    const size_t n = std::strlen(text);
    if (n >= size_t(INT32_MAX)) throw std::bad_alloc();
    return int32_t(n);
}

// Formats into buffer (kFormatBufferSize bytes), cutting what does not fit; returns the length
// of the text written (0 when formatting failed or fmt is null).
__attribute__((format(printf, 2, 0))) int32_t FormatInto(char* buffer, const char* fmt,
                                                           va_list args) {
    buffer[0] = '\0';
    if (!fmt) return 0;
    const int n = QelZVFormatC(buffer, size_t(QelZStringEx2::kFormatBufferSize), fmt, args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return std::min(n, QelZStringEx2::kFormatBufferSize - 1);
}

inline const Element* ElementOf(const QelZObjContainerReferenceBase& guard) {
    return QelZObjFromContents<Element>(guard.GetContents());
}

}  // namespace

// --- Construction --------------------------------------------------------------------------------

QelZStringEx2::QelZStringEx2() : QelZObjContents(), m_Text(new Element()) {}

QelZStringEx2::QelZStringEx2(const QelZStringEx2& other) : QelZObjContents(), m_Text(other.m_Text) {}

QelZStringEx2::QelZStringEx2(const char* text) : QelZStringEx2() {
    if (text) *this = text;
}

QelZStringEx2::QelZStringEx2(Element* e, AdoptTag) : QelZObjContents(), m_Text(e) {}

QelZStringEx2& QelZStringEx2::operator=(const QelZStringEx2& other) {
    m_Text = other.m_Text;
    return *this;
}

uint8_t QelZStringEx2::QelZObjContentsAutomaticFinalize() {
    return QelZObjContents::QelZObjContentsAutomaticFinalize();
}

QelZStringEx2 QelZStringEx2::FromBytes(const char* p, int32_t n, int32_t capacityBytes) {
    Element* e = new Element(ElementCapacity(capacityBytes));
    e->ReplaceString(p, n);
    return QelZStringEx2(e, AdoptTag());
}

// --- Copy on write -------------------------------------------------------------------------------

QelZStringEx2Element* QelZStringEx2::PrivateElement(ModifyGuard& guard) {
    if (guard.IsEmpty()) return nullptr;
    Element* e = guard;
    if (!e) {
        e = new Element();
        guard = e;
    } else if (e->GetRefCount() > 1) {
        // Shared: the guard puts a private copy in its place; the other holders keep the
        // original unchanged.
        e = new Element(*e);
        guard = e;
    }
    return e;
}

void QelZStringEx2::Replace(const char* text, int32_t n) {
    ModifyGuard guard = m_Text.LockForModify(0);
    if (guard.IsEmpty()) return;
    Element* e = guard;
    if (e && e->GetRefCount() == 1) {
        e->ReplaceString(text, n);
        return;
    }
    Element* fresh = new Element(ElementCapacity(int64_t(n) + 1));
    fresh->ReplaceString(text, n);
    guard = fresh;
}

void QelZStringEx2::Append(const char* bytes, int32_t n) {
    if (n <= 0) return;
    ModifyGuard guard = m_Text.LockForModify(0);
    if (Element* e = PrivateElement(guard)) e->AppendBytes(bytes, n);
}

// --- Replacing -----------------------------------------------------------------------------------

QelZStringEx2& QelZStringEx2::operator=(const char* text) {
    if (!text)
        Empty();
    else
        Replace(text, CheckedLength(text));
    return *this;
}

void QelZStringEx2::SetString(const char* text, int n) {
    if (!text || n < 1) {
        Empty();
        return;
    }
    Replace(text, int32_t(strnlen(text, size_t(n))));
}

void QelZStringEx2::CopyFromPStr(const unsigned char* p) {
    if (!p || p[0] == 0) {
        Empty();
        return;
    }
    Replace(reinterpret_cast<const char*>(p + 1), int32_t(p[0]));
}

void QelZStringEx2::Empty() { m_Text = new Element(); }

void QelZStringEx2::Format(const char* fmt, ...) {
    static FormatBuffer s_format;  // set up on first use
    QelZStBlock<QelZSemaphore> lock(&s_format.m_Lock);
    va_list args;
    va_start(args, fmt);
    const int32_t n = FormatInto(s_format.m_Text, fmt, args);
    va_end(args);
    Replace(s_format.m_Text, n);
}

// --- Changing ------------------------------------------------------------------------------------

void QelZStringEx2::AppendFormat(const char* fmt, ...) {
    static FormatBuffer s_appendFormat;  // set up on first use
    QelZStBlock<QelZSemaphore> lock(&s_appendFormat.m_Lock);
    va_list args;
    va_start(args, fmt);
    const int32_t n = FormatInto(s_appendFormat.m_Text, fmt, args);
    va_end(args);
    Append(s_appendFormat.m_Text, n);
}

QelZStringEx2& QelZStringEx2::operator+=(const char* text) {
    if (text) Append(text, CheckedLength(text));
    return *this;
}

QelZStringEx2& QelZStringEx2::operator+=(const QelZStringEx2& other) {
    QelZObjContainerReferenceBase otherGuard;
    ModifyGuard guard(m_Text.MultiLockForModifyReference(other.m_Text, &otherGuard, 0));
    // When both texts are one element, a private copy takes this string's place and the source
    // element stays alive in its other holders while it is read.
    const Element* src = ElementOf(otherGuard);
    if (!src || src->GetLength() <= 0) return *this;
    if (Element* e = PrivateElement(guard)) e->AppendBytes(src->GetData(), src->GetLength());
    return *this;
}

void QelZStringEx2::TrimLeftRight() {
    ModifyGuard guard = m_Text.LockForModify(0);
    Element* e = PrivateElement(guard);
    if (!e) return;
    char* p = e->GetWritableData();
    if (!p) return;
    int32_t end = e->GetLength();
    while (end > 0 && IsBlank(p[end - 1])) --end;
    int32_t start = 0;
    while (start < end && IsBlank(p[start])) ++start;
    if (start > 0) std::memmove(p, p + start, size_t(end - start));
    e->SetLength(end - start);
}

// --- Direct writing ------------------------------------------------------------------------------

char* QelZStringEx2::GetBuffer(int n) {
    if (n < 0 || n >= INT32_MAX) return nullptr;
    Element* edit = nullptr;
    {
        auto ref = m_Text.LockForReference(0);
        const Element* e = ref;
        const int32_t length = e ? e->GetLength() : 0;
        const int32_t capacity = std::max(n + 1, e ? e->GetCapacity() : 0);
        edit = new Element(capacity);
        if (edit->GetCapacity() >= capacity) {
            edit->ReplaceString(e ? e->GetData() : "", length);
        } else {
            delete edit;  // never adopted
            edit = nullptr;
        }
    }
    if (!edit) {
        m_Edit.Release();
        return nullptr;
    }
    m_Edit = edit;
    return edit->GetWritableData();
}

void QelZStringEx2::ReleaseBuffer(int n) {
    if (m_Edit.IsEmpty()) return;
    // Both holders are taken by one-try attempts, never waiting while holding one of them.
    QelZBlockSemaphore& textLock = m_Text.GetLock();
    QelZBlockSemaphore& editLock = m_Edit.GetLock();
    const HostTaskID id = HostCurrentTaskID();
    for (uint32_t failed = 0;;) {
        if (textLock.LockNoWait(id)) {
            if (editLock.LockNoWait(id)) break;
            textLock.Unlock();
        }
        if (failed < 101) {
            ++failed;
            QelZSemaphore::WaitFast();
        } else {
            QelZSemaphore::Wait(1);
        }
    }
    struct Unlock {
        QelZBlockSemaphore* m_pText;
        QelZBlockSemaphore* m_pEdit;
        ~Unlock() {
            if (m_pText) m_pText->Unlock();
            m_pEdit->Unlock();
        }
    } unlock{&textLock, &editLock};

    Element* edit = m_Edit.Get();
    if (!edit) return;
    const int32_t capacity = edit->GetCapacity();
    if (const char* p = edit->GetWritableData()) {
        int32_t length = n;
        if (length < 0) length = int32_t(strnlen(p, size_t(capacity)));
        if (length > capacity - 1) length = capacity - 1;  // never past the buffer
        edit->SetLength(length);
    }
    m_Text._ReleaseAndSet(edit, sizeof(Element), 0, nullptr, 0, 1);
    textLock.Unlock();
    unlock.m_pText = nullptr;
    m_Edit._ReleaseAndSet(nullptr, 0, 0, nullptr, 0, 1);
}

// --- Reading -------------------------------------------------------------------------------------

int QelZStringEx2::GetLength() const {
    auto ref = m_Text.LockForReference(0);
    const Element* e = ref;
    return e ? e->GetLength() : 0;
}

QelZStringEx2::operator const char*() const {
    if (m_Text.GetContents() != m_Handout1.GetContents()) {
        m_Handout2 = m_Handout1;
        m_Handout1 = m_Text;
    }
    auto ref = m_Text.LockForReference(0);
    const Element* e = ref;
    return e ? e->GetData() : "";
}

int QelZStringEx2::Compare(const QelZStringEx2& other) const {
    QelZObjContainerReferenceBase otherGuard;
    QelZObjContainerReferenceBase guard = m_Text.MultiLockForReference(other.m_Text, &otherGuard, 0);
    const Element* a = ElementOf(guard);
    const Element* b = ElementOf(otherGuard);
    return std::strcmp(a ? a->GetData() : "", b ? b->GetData() : "");
}

// --- Substrings ----------------------------------------------------------------------------------

QelZStringEx2 QelZStringEx2::Left(int n) const {
    if (n < 1) return QelZStringEx2();
    auto ref = m_Text.LockForReference(0);
    const Element* e = ref;
    if (!e) return QelZStringEx2();
    const int32_t count = int32_t(strnlen(e->GetData(), size_t(std::min(n, e->GetLength()))));
    return FromBytes(e->GetData(), count, count + 1);
}

QelZStringEx2 QelZStringEx2::Right(int n) const {
    if (n < 1) return QelZStringEx2();
    auto ref = m_Text.LockForReference(0);
    const Element* e = ref;
    if (!e) return QelZStringEx2();
    const int32_t length = e->GetLength();
    const int32_t count = std::min(n, length);
    return FromBytes(e->GetData() + (length - count), count, count + 1);
}

QelZStringEx2 QelZStringEx2::Mid(int pos) const {
    if (pos <= 0) return QelZStringEx2(*this);
    auto ref = m_Text.LockForReference(0);
    const Element* e = ref;
    if (!e) return QelZStringEx2();
    const int32_t length = e->GetLength();
    const int32_t start = std::min(pos, length);
    return FromBytes(e->GetData() + start, length - start, length + 1);
}

QelZStringEx2 QelZStringEx2::Mid(int pos, int n) const {
    if (pos < 1) return Left(n);
    if (n < 1) return QelZStringEx2();
    auto ref = m_Text.LockForReference(0);
    const Element* e = ref;
    if (!e) return QelZStringEx2();
    const int32_t length = e->GetLength();
    const int32_t start = std::min(pos, length);
    const char* p = e->GetData() + start;
    const int32_t count = int32_t(strnlen(p, size_t(std::min(n, length - start))));
    return FromBytes(p, count, count + 1);
}
