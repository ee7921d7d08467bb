#include "qelz/pixelcopy/QelZPixelCopyParam.h"

#include <new>

int16_t QelZPixelCopyParam::Independent4Modify() {
    Table* t = Get();
    if (!t) return 0;
    Table* copy = t->CreateAnotherInstance();
    if (!copy) return -1;
    *this = copy;
    return 0;
}

int16_t QelZPixelCopyParam::Append(const QelZPixelCopyParam& other, uint8_t /*flag*/) {
    // Take the other's table once: its holder may be reassigned by another thread meanwhile.
    const QelZObjContainer<Table> theirs(other);
    if (!theirs.Get()) {
        *this = static_cast<Table*>(nullptr);
        return 0;
    }
    if (Get()) {
        QelZObjContainer<Table> copy(Get()->CreateAnotherInstance());
        if (!copy.Get()) return -1;
        const int16_t st = copy->Update(theirs.Get());
        if (st == 0) *this = copy.Get();
        return st;
    }
    QelZObjContainer<Table> fresh(new (std::nothrow) Table());
    if (!fresh.Get()) return -1;
    const int16_t st = fresh->Set(*theirs.Get(), 1, nullptr, 0);
    if (st != 0) return st;
    fresh->m_bDelta = 0;
    *this = fresh.Get();
    return 0;
}

int16_t QelZPixelCopyParam::Substruct(const QelZPixelCopyParam& other) {
    const QelZObjContainer<Table> theirs(other);
    const QelZObjContainer<Table> mine(*this);
    if (!mine.Get()) return 0;
    if (theirs.Get()) {
        QelZObjContainer<Table> delta(mine->CreateDeltaFastAccess(theirs.Get()));
        if (!delta.Get()) return -1;
        if (!mine->m_bDelta && delta->GetDataSize() >= mine->GetDataSize()) return 0;
        *this = delta.Get();
        return 0;
    }
    if (mine->m_bDelta) return 0;
    QelZObjContainer<Table> copy(mine->CreateAnotherInstance());
    if (!copy.Get()) return -1;
    copy->m_bDelta = 1;
    *this = copy.Get();
    return 0;
}

bool QelZPixelCopyParam::operator!=(const QelZPixelCopyParam& other) const {
    const QelZObjContainer<Table> a(*this), b(other);
    if (!a.Get() && !b.Get()) return false;
    if (!a.Get() || !b.Get()) return true;
    return a->Compare(*b.Get()) != 0;
}
