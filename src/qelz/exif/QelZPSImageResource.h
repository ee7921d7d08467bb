// Photoshop image resources: a sequence of "8BIM" blocks, each a 16-bit id, an even-padded
// Pascal name, a 32-bit size and the even-padded data (all numbers big-endian).
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZContainer.h"

class QelZIptcRecord;

class QelZPSImageResourceElement : public QelZContainer {
public:
    QelZPSImageResourceElement() noexcept : m_nID(0) {}
    QelZContainer* Dup() const override { return new QelZPSImageResourceElement(*this); }

    uint16_t m_nID;
};

class QelZPSImageResource : public QelZContainerHolder {
public:
    static constexpr uint16_t kIptcResourceID = 0x0404;

    QelZPSImageResource() noexcept = default;
    ~QelZPSImageResource() override;

    // Splits the bytes into resources (replacing any held). 0 when at least one was read or the
    // input is empty; -1 when none could be read. A resource that runs past the end ends the
    // reading; the ones before it are kept.
    int16_t ReadFromMemory(const uint8_t* bytes, int32_t length);
    // A new IPTC record parsed from the first IPTC resource, owned by the caller; null when
    // there is none or it cannot be parsed.
    QelZIptcRecord* GetIptcRecord() const;
    const QelZPSImageResourceElement* GetElement(int32_t i) const noexcept {
        return static_cast<const QelZPSImageResourceElement*>(GetAt(i));
    }
};
