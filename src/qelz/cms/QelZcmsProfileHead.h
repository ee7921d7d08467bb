// The 128-byte header at the start of an ICC profile, held as its stored (big-endian) bytes
// with typed getters and setters.
#pragma once

#include <cstdint>
#include <cstring>

#include "qelz/cms/QelZcmsValue.h"

class QelZcmsProfileHead {
public:
    static constexpr uint32_t kSize = 128;

    // All zero but the size 128 and the file signature "acsp".
    QelZcmsProfileHead() noexcept { init(); }
    // A copy of 128 stored header bytes; none gives init().
    explicit QelZcmsProfileHead(const void* bytes) noexcept {
        if (bytes)
            std::memcpy(m_Data, bytes, kSize);
        else
            init();
    }
    QelZcmsProfileHead(const QelZcmsProfileHead&) noexcept = default;
    QelZcmsProfileHead& operator=(const QelZcmsProfileHead&) noexcept = default;
    ~QelZcmsProfileHead() = default;

    void init() noexcept;

    uint32_t Size() const noexcept { return rd(0); }
    void SetSize(uint32_t v) noexcept { wr(0, v); }
    uint32_t CmmID() const noexcept { return rd(4); }
    void SetCmmID(uint32_t v) noexcept { wr(4, v); }
    uint32_t Version() const noexcept { return rd(8); }
    void SetVersion(uint32_t v) noexcept { wr(8, v); }
    icProfileClassSignature DeviceClass() const noexcept { return rd(12); }
    void SetDeviceClass(icProfileClassSignature v) noexcept { wr(12, v); }
    icColorSpaceSignature ColorSpace() const noexcept { return rd(16); }
    void SetColorSpace(icColorSpaceSignature v) noexcept { wr(16, v); }
    icColorSpaceSignature Pcs() const noexcept { return rd(20); }
    void SetPcs(icColorSpaceSignature v) noexcept { wr(20, v); }
    // The stored date record in place.
    const QelZcmsValueDateTime& Date() const noexcept {
        return *reinterpret_cast<const QelZcmsValueDateTime*>(m_Data + 24);
    }
    void SetDate(const QelZcmsValueDateTime& d) noexcept { std::memcpy(m_Data + 24, d.m_Data, 12); }
    void MakeCurrentLocalTime() noexcept;
    uint32_t Magic() const noexcept { return rd(36); }
    void SetMagic(uint32_t v) noexcept { wr(36, v); }
    icPlatformSignature Platform() const noexcept { return rd(40); }
    void SetPlatform(icPlatformSignature v) noexcept { wr(40, v); }
    uint32_t Flags() const noexcept { return rd(44); }
    void SetFlags(uint32_t v) noexcept { wr(44, v); }
    uint32_t Manufacturer() const noexcept { return rd(48); }
    void SetManufacturer(uint32_t v) noexcept { wr(48, v); }
    uint32_t Model() const noexcept { return rd(52); }
    void SetModel(uint32_t v) noexcept { wr(52, v); }
    uint32_t AttributesH() const noexcept { return rd(56); }
    uint32_t AttributesL() const noexcept { return rd(60); }
    void SetAttribute(uint32_t high, uint32_t low) noexcept {
        wr(56, high);
        wr(60, low);
    }
    uint32_t RenderingIntent() const noexcept { return rd(64); }
    void SetRenderingIntent(uint32_t v) noexcept { wr(64, v); }
    // The stored illuminant record in place.
    const QelZcmsXYZNumber& Illuminant() const noexcept {
        return *reinterpret_cast<const QelZcmsXYZNumber*>(m_Data + 68);
    }
    void SetIlluminant(const QelZcmsXYZNumber& w) noexcept { std::memcpy(m_Data + 68, w.m_Data, 12); }
    uint32_t Creator() const noexcept { return rd(80); }
    void SetCreator(uint32_t v) noexcept { wr(80, v); }

    // The system's defaults for an RGB monitor profile: version 2.1.0, class "mntr", "RGB " in
    // "XYZ ", the current local time, platform "MSFT", manufacturer and creator "QEL ",
    // perceptual intent and the given white (or D50 as 63190, 65536, 54061). Size, CMM type,
    // file signature, flags, model and attributes stay as they were.
    void InitForQEL(const QelZcmsXYZNumber* white) noexcept;

    const uint8_t* Bytes() const noexcept { return m_Data; }

private:
    uint32_t rd(int off) const noexcept { return QelZEndianBig::GetDWORD(m_Data + off); }
    void wr(int off, uint32_t v) noexcept { QelZEndianBig::Set(m_Data + off, v); }

    uint8_t m_Data[kSize];
};
