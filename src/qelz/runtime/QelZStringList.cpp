#include "qelz/runtime/QelZStringList.h"

#include <stdexcept>

QelZStringList::QelZStringList(const QelZStringList& other) : QelZList() {
    try {
        const int32_t n = other.GetNum();
        for (int32_t i = 0; i < n; ++i) {
            const QelZString* s = other.Get(i);
            if (!s) break;
            QelZList::InsBottom(AsLink(newElement(*s)));
        }
    } catch (...) {
        // The base destructor does not delete elements: free what was copied so far.
        DelAll();
        throw;
    }
}

QelZStringList::~QelZStringList() { DelAll(); }

QelZStringListElement* QelZStringList::newElement(const QelZString& text) {
    return new QelZStringListElement(text);
}

int32_t QelZStringList::InsTop(const char* text) {
    QelZList::InsTop(AsLink(newElement(QelZString(text))));
    return 1;
}

int32_t QelZStringList::InsBottom(const char* text) {
    QelZList::InsBottom(AsLink(newElement(QelZString(text))));
    return 1;
}

int16_t QelZStringList::Ins(const QelZString& text, int32_t pos) {
    QelZStringListElement* e = newElement(text);
    const int16_t st = QelZList::Ins(pos, AsLink(e));
    if (st != 0) delete e;
    return st;
}

int16_t QelZStringList::Ins(const char* text, int32_t pos) { return Ins(QelZString(text), pos); }

bool QelZStringList::Set(int32_t i, const QelZString& text) {
    QelZString* s = Get(i);
    if (!s) return false;
    *s = text;
    return true;
}

bool QelZStringList::Set(int32_t i, const char* text) {
    QelZString* s = Get(i);
    if (!s) return false;
    *s = text;
    return true;
}

QelZString* QelZStringList::Get(int32_t i) noexcept {
    QelZStringListElement* e = get(i);
    return e ? &e->m_String : nullptr;
}

const QelZString* QelZStringList::Get(int32_t i) const noexcept {
    const QelZStringListElement* e = get(i);
    return e ? &e->m_String : nullptr;
}

QelZString& QelZStringList::operator[](int32_t i) {
    QelZString* s = Get(i);
    if (!s) throw std::out_of_range("QelZStringList: no element at the index");
    return *s;
}

QelZString QelZStringList::operator[](int32_t i) const {
    const QelZString* s = Get(i);
    return s ? QelZString(*s) : QelZString();
}

QelZStringListElement* QelZStringList::get(int32_t i) noexcept {
    QelZListElement* e = QelZList::Get(i);
    return e ? FromLink(e) : nullptr;
}

const QelZStringListElement* QelZStringList::get(int32_t i) const noexcept {
    QelZListElement* e = QelZList::Get(i);
    return e ? FromLink(e) : nullptr;
}

int32_t QelZStringList::Del(int32_t i) noexcept {
    QelZListElement* e = QelZList::Del(i);
    if (!e) return 0;
    Destroy(e);
    return 1;
}

int32_t QelZStringList::DelTop() noexcept {
    QelZListElement* e = UnlinkTop();
    if (!e) return 0;
    Destroy(e);
    return 1;
}

int32_t QelZStringList::DelBottom() noexcept {
    const int32_t n = QelZList::GetNum();
    return n > 0 ? Del(n - 1) : 0;
}

void QelZStringList::DelAll() noexcept {
    // Last first; each step reaches the last element directly from the sentinel.
    for (int32_t n = QelZList::GetNum(); n > 0; n = QelZList::GetNum()) {
        QelZListElement* e = QelZList::Del(n - 1);
        if (!e) break;
        Destroy(e);
    }
}
