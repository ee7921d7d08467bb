// QelZWinNT: the start-up hook of the platform layer, called by the base library's start-up.
#pragma once

#include <cstdint>

class QelZWinNT {
public:
    QelZWinNT() = delete;
    // Nothing to prepare on this platform; returns -1, which the start-up ignores.
    static int16_t Init() noexcept { return -1; }
};
