#include "qelz/geometry/QelZPolygon2.h"

#include "qelz/geometry/QelZGeomRecord.h"

#include <memory>
#include <new>

QelZPolygon2::QelZPolygon2(const QelZPolygon2& other) : QelZList() {
    const int32_t n = other.GetNum();
    for (int32_t i = 0; i < n; ++i) InsBottom(other.Get(i));
}

QelZPolygon2& QelZPolygon2::operator=(const QelZPolygon2& other) {
    if (this != &other) {
        QelZPolygon2 copy(other);
        DelAll();
        SpliceBottom(copy);
    }
    return *this;
}

QelZPolygon2::~QelZPolygon2() { QelZList::DelAll(); }

_QELZVECTOR2 QelZPolygon2::Get(int32_t index) const noexcept {
    const QelZListElement* e = QelZList::Get(index);
    return e ? static_cast<const QelZPolygon2Element*>(e)->m_Point : _QELZVECTOR2{0.0, 0.0};
}

int32_t QelZPolygon2::InsBottom(const _QELZVECTOR2& p) {
    return QelZList::InsBottom(new QelZPolygon2Element(p));
}

void QelZPolygon2::OffsetPolygon(int32_t dx, int32_t dy) noexcept {
    const int32_t n = GetNum();
    QelZListElement* e = FirstElement();
    for (int32_t i = 0; i < n; ++i, e = e->GetNext()) {
        _QELZVECTOR2& p = static_cast<QelZPolygon2Element*>(e)->m_Point;
        p.x += dx;
        p.y += dy;
    }
}

_QELZVECTOR2* QelZPolygon2::CopyPoints(int32_t* count) const {
    const int32_t n = GetNum();
    *count = n;
    if (n <= 0) return nullptr;
    _QELZVECTOR2* pts = new (std::nothrow) _QELZVECTOR2[size_t(n)];
    if (!pts) {
        *count = 0;
        return nullptr;
    }
    // Walk the links: the points are read in order without moving the list's cursor.
    const QelZListElement* e = FirstElement();
    for (int32_t i = 0; i < n; ++i, e = e->GetNext())
        pts[i] = static_cast<const QelZPolygon2Element*>(e)->m_Point;
    return pts;
}

QelZRectW QelZPolygon2::GetIncludeRectW() const {
    int32_t n = 0;
    std::unique_ptr<_QELZVECTOR2[]> pts(CopyPoints(&n));
    QelZRectW r;
    if (n <= 0 || QelZRectW::CalcIncludeRect(&r, pts.get(), n) != 0) return QelZRectW();
    return r;
}

QelZRectW QelZPolygon2::GetInsideRectW() const {
    int32_t n = 0;
    std::unique_ptr<_QELZVECTOR2[]> pts(CopyPoints(&n));
    QelZRectW r;
    if (n <= 0 || QelZRectW::CalcInsideRect(&r, pts.get(), n, nullptr) != 0) return QelZRectW();
    return r;
}

int16_t QelZPolygon2::WriteTo(QelZFileFormat* file) const {
    if (!file) return QelZFileFormat::kErrWrite;
    const int32_t n = GetNum();
    int16_t st = file->Write(&n, sizeof n);
    const QelZListElement* e = FirstElement();
    for (int32_t i = 0; i < n && st == 0; ++i, e = e->GetNext()) {
        const _QELZVECTOR2& p = static_cast<const QelZPolygon2Element*>(e)->m_Point;
        const double v[2] = {p.x, p.y};
        st = file->Write(v, sizeof v);
    }
    return st;
}

int16_t QelZPolygon2::ReadFrom(QelZFileFormat* file) {
    if (!file) return QelZFileFormat::kErrRead;
    DelAll();
    int32_t n = 0;
    int16_t st = file->Read(&n, sizeof n);
    if (st != 0 || n <= 0) return st;
    st = qelz_geom_record::CheckRemaining(file, uint64_t(n), 16);
    if (st != 0) return st;
    for (int32_t i = 0; i < n; ++i) {
        double v[2];
        st = file->Read(v, sizeof v);
        if (st != 0) return st;
        InsBottom(_QELZVECTOR2{v[0], v[1]});
    }
    return 0;
}
