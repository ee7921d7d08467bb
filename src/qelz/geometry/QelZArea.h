// A geometric area: a valid rectangle in double coordinates with its own mapping, kept relative
// to an optional parent mapping. The plain area is its rectangle; derived areas refine the
// virtual operations. An area belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZMapping2.h"
#include "qelz/geometry/QelZRectW.h"
#include "qelz/runtime/QelZObject.h"

class QelZFileFormat;

class QelZArea : public QelZObject {
public:
    // 'AREZ' and 'AREA', first letter in the most significant byte.
    static constexpr uint32_t kClassID = 0x4152455A;
    static constexpr uint32_t kAreaKind = 0x41524541;
    // Version of the records this class writes.
    static constexpr int32_t kWriteVersion = 1;

    // Valid rectangle (0, 0, 0, 0), identity mapping, no map pointer.
    QelZArea() noexcept;
    // Copies user word, versions, mapping and valid rectangle; the map pointer stays null.
    QelZArea(const QelZArea& a) noexcept;
    // As CopyFrom: this area keeps its own map pointer.
    QelZArea& operator=(const QelZArea& a) noexcept { return CopyFrom(a); }
    ~QelZArea() override;

    uint32_t ClassID() const override { return kClassID; }
    uint32_t Kind() const override { return kAreaKind; }

    // Stores r as it is.
    virtual void SetValidRect(const QelZRectW& r) noexcept { m_ValidRect = r; }
    // The valid rectangle mapped back through the map pointer's mapping (when set) and then
    // forward through the own mapping.
    virtual QelZRectW GetValidRect() const noexcept;
    // The crossings of the horizontal line y with the boundary, written to xs: 2 (left and right)
    // when y lies within [top, bottom] of the valid rectangle, 0 when it does not (or is NaN),
    // -1 when xs is null or capacity < 2.
    virtual int32_t CalcCrossPoint(double y, double* xs, int32_t capacity) const noexcept;
    // 0: a plain area is its rectangle and needs no crossing calculation.
    virtual uint8_t IsNeedCalcCross() const noexcept { return 0; }
    // A new copy; the caller owns it.
    virtual QelZArea* Dup() const;
    // Copies user word, versions, mapping and valid rectangle (not the map pointer).
    virtual QelZArea& CopyFrom(const QelZArea& a) noexcept;
    // 1 when the valid rectangles are equal and the mappings' integer offsets and fixed scales
    // are equal.
    virtual uint8_t operator==(const QelZArea& a) const noexcept;
    virtual uint8_t operator!=(const QelZArea& a) const noexcept { return (*this == a) ? 0 : 1; }
    // Clears the map pointer when detach is not 0; 0.
    virtual int16_t RemakeOnTCCB(uint8_t detach) const noexcept;
    // Called after the own mapping changed; nothing here.
    virtual void onSetMapping() {}

    // The area record. With a header: version (the write version) and size (bytes from the
    // header's start to the record's end), then the body; without: the body alone, record
    // version 0. The body (writeTo / readFrom) is the mapping record when the record version is
    // not 0, then the valid rectangle.
    int16_t WriteTo(QelZFileFormat* file, uint8_t withHeader);
    // Clears the user word and reads an area record. With a header, the position ends after the
    // record whatever its version (later versions are skipped past what this class reads) and
    // onSetMapping is called. A size below the header gives -10708, a record reaching past the
    // end of the file kQelZFileErrEndOfFile, and a body that reads beyond the record's size
    // -10708. Otherwise the file's status; a failed read keeps the fields read so far.
    int16_t ReadFrom(QelZFileFormat* file, uint8_t withHeader);
    virtual int16_t writeTo(QelZFileFormat* file);
    virtual int16_t readFrom(QelZFileFormat* file);

    // Stores m relative to parent (as is without one); calls onSetMapping when the integer
    // offset or fixed scale changed. 0.
    int16_t SetMapping(const QelZMapping2& m, const QelZMapping2* parent);
    // The own mapping followed by parent's (the own mapping alone without one).
    QelZMapping2 GetMapping(const QelZMapping2* parent) const noexcept;
    // The borrowed mapping that GetValidRect maps back through; it may be changed on a const
    // area.
    void SetMapPtr(QelZMapping2* p) const noexcept { m_pMap = p; }
    QelZMapping2* GetMapPtr() const noexcept { return m_pMap; }

    const QelZRectW& GetValidRectRaw() const noexcept { return m_ValidRect; }
    int32_t GetUser() const noexcept { return m_nUser; }
    void SetUser(int32_t v) noexcept { m_nUser = v; }
    int32_t GetWriteVersion() const noexcept { return m_nWriteVersion; }
    // The version of the record last read or written (0: a record without header and mapping).
    int32_t GetRecordVersion() const noexcept { return m_nRecordVersion; }

protected:
    int32_t m_nUser;                 // the users' word: cleared by reads, copied by copies
    QelZRectW m_ValidRect;
    mutable QelZMapping2* m_pMap;    // borrowed, never copied
    QelZMapping2 m_Mapping;          // relative to the parent given to SetMapping
    int32_t m_nWriteVersion;
    int32_t m_nRecordVersion;
};
