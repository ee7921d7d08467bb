#include "qelz/cms/QelZcmsProfileHead.h"

void QelZcmsProfileHead::init() noexcept {
    std::memset(m_Data, 0, kSize);
    SetSize(kSize);
    SetMagic(QelZcmsSig("acsp"));
}

void QelZcmsProfileHead::MakeCurrentLocalTime() noexcept {
    QelZcmsValueDateTime now;
    now.MakeCurrentLocalTime();
    SetDate(now);
}

void QelZcmsProfileHead::InitForQEL(const QelZcmsXYZNumber* white) noexcept {
    SetVersion(0x02100000u);
    SetDeviceClass(QelZcmsSig("mntr"));
    SetColorSpace(QelZcmsSig("RGB "));
    SetPcs(QelZcmsSig("XYZ "));
    MakeCurrentLocalTime();
    SetPlatform(QelZcmsSig("MSFT"));
    SetManufacturer(QelZcmsSig("QEL "));
    SetRenderingIntent(0);
    SetIlluminant(white ? *white : QelZcmsXYZNumber(63190, 65536, 54061));
    SetCreator(QelZcmsSig("QEL "));
}
