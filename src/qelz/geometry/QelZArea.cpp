#include "qelz/geometry/QelZArea.h"

#include "qelz/geometry/QelZGeomRecord.h"

QelZArea::QelZArea() noexcept
    : m_nUser(0), m_ValidRect(), m_pMap(nullptr), m_Mapping(), m_nWriteVersion(kWriteVersion),
      m_nRecordVersion(0) {}

QelZArea::QelZArea(const QelZArea& a) noexcept
    : QelZObject(a),
      m_nUser(a.m_nUser),
      m_ValidRect(a.m_ValidRect),
      m_pMap(nullptr),
      m_Mapping(a.m_Mapping),
      m_nWriteVersion(a.m_nWriteVersion),
      m_nRecordVersion(a.m_nRecordVersion) {}

QelZArea::~QelZArea() = default;

QelZRectW QelZArea::GetValidRect() const noexcept {
    QelZRectW r = m_ValidRect;
    if (m_pMap) {
        const double s = m_pMap->GetFact();
        const QelZVector2& o = m_pMap->GetOffset();
        r = QelZRectW((r.left - o.x) / s, (r.top - o.y) / s, (r.right - o.x) / s, (r.bottom - o.y) / s);
    }
    const double s = m_Mapping.GetFact();
    const QelZVector2& o = m_Mapping.GetOffset();
    return QelZRectW(s * r.left + o.x, s * r.top + o.y, s * r.right + o.x, s * r.bottom + o.y);
}

int32_t QelZArea::CalcCrossPoint(double y, double* xs, int32_t capacity) const noexcept {
    if (!(y >= m_ValidRect.top && y <= m_ValidRect.bottom)) return 0;
    if (!xs || capacity < 2) return -1;
    xs[0] = m_ValidRect.left;
    xs[1] = m_ValidRect.right;
    return 2;
}

QelZArea* QelZArea::Dup() const { return new QelZArea(*this); }

QelZArea& QelZArea::CopyFrom(const QelZArea& a) noexcept {
    if (this != &a) {
        m_nUser = a.m_nUser;
        m_nWriteVersion = a.m_nWriteVersion;
        m_nRecordVersion = a.m_nRecordVersion;
        m_Mapping = a.m_Mapping;
        m_ValidRect = a.m_ValidRect;
    }
    return *this;
}

uint8_t QelZArea::operator==(const QelZArea& a) const noexcept {
    const QelZRectW& r = m_ValidRect;
    const QelZRectW& q = a.m_ValidRect;
    return (r.left == q.left && r.top == q.top && r.right == q.right && r.bottom == q.bottom &&
            m_Mapping.GetOffsetINT().x == a.m_Mapping.GetOffsetINT().x &&
            m_Mapping.GetOffsetINT().y == a.m_Mapping.GetOffsetINT().y &&
            m_Mapping.GetFact0x10000() == a.m_Mapping.GetFact0x10000())
               ? 1
               : 0;
}

int16_t QelZArea::RemakeOnTCCB(uint8_t detach) const noexcept {
    if (detach) m_pMap = nullptr;
    return 0;
}

int16_t QelZArea::SetMapping(const QelZMapping2& m, const QelZMapping2* parent) {
    const QelZPoint oldOffset = m_Mapping.GetOffsetINT();
    const int32_t oldFact = m_Mapping.GetFact0x10000();
    if (!parent) {
        m_Mapping = m;
    } else {
        const double k = 1.0 / parent->GetFact();
        const QelZVector2 off((m.GetOffset().x - parent->GetOffset().x) * k,
                              (m.GetOffset().y - parent->GetOffset().y) * k);
        if (m_Mapping.SetMapping(m.GetFact() * k, off) != 0) m_Mapping = QelZMapping2();
    }
    if (m_Mapping.GetOffsetINT().x != oldOffset.x || m_Mapping.GetOffsetINT().y != oldOffset.y ||
        m_Mapping.GetFact0x10000() != oldFact)
        onSetMapping();
    return 0;
}

QelZMapping2 QelZArea::GetMapping(const QelZMapping2* parent) const noexcept {
    if (!parent) return m_Mapping;
    const double s = parent->GetFact();
    const QelZVector2 off(s * m_Mapping.GetOffset().x + parent->GetOffset().x,
                          s * m_Mapping.GetOffset().y + parent->GetOffset().y);
    QelZMapping2 r;
    if (r.SetMapping(s * m_Mapping.GetFact(), off) != 0) return QelZMapping2();
    return r;
}

int16_t QelZArea::writeTo(QelZFileFormat* file) {
    int16_t st = 0;
    if (m_nRecordVersion != 0) st = m_Mapping.WriteTo(file);
    if (st == 0) st = m_ValidRect.WriteTo(file);
    return st;
}

int16_t QelZArea::readFrom(QelZFileFormat* file) {
    int16_t st = 0;
    if (m_nRecordVersion != 0) st = m_Mapping.ReadFrom(file);
    if (st == 0) st = m_ValidRect.ReadFrom(file);
    return st;
}

int16_t QelZArea::WriteTo(QelZFileFormat* file, uint8_t withHeader) {
    if (!file) return QelZFileFormat::kErrWrite;
    if (!withHeader) {
        m_nRecordVersion = 0;
        return writeTo(file);
    }
    uint32_t start = 0;
    int16_t st = file->GetFilePointer(&start);
    if (st != 0) return st;
    m_nRecordVersion = m_nWriteVersion;
    st = qelz_geom_record::WriteHeader(file, uint32_t(m_nWriteVersion), 8);
    if (st == 0) st = writeTo(file);
    if (st == 0) st = qelz_geom_record::PatchHeader(file, start, uint32_t(m_nWriteVersion));
    return st;
}

int16_t QelZArea::ReadFrom(QelZFileFormat* file, uint8_t withHeader) {
    m_nUser = 0;
    if (!file) return QelZFileFormat::kErrRead;
    if (!withHeader) {
        m_nRecordVersion = 0;
        return readFrom(file);
    }
    uint32_t start = 0, version = 0, size = 0;
    int16_t st = qelz_geom_record::ReadHeader(file, &start, &version, &size, 8);
    if (st != 0) return st;
    m_nRecordVersion = int32_t(version);
    st = readFrom(file);
    if (st != 0) return st;
    uint32_t pos = 0;
    st = file->GetFilePointer(&pos);
    if (st != 0) return st;
    // The body must lie within the record's own size.
    if (uint64_t(pos) > uint64_t(start) + size) return kQelZGeomErrRecord;
    st = file->SetFilePointer(start + size);
    onSetMapping();
    return st;
}
