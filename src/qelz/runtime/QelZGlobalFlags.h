// Process-wide settings of the application that the base library consults.
#pragma once

#include <atomic>

class QelZGlobalFlags {
public:
    // Set during the library's start-up. While it is true, the block virtual memory's pool grows
    // by itself only when QelZMemFix::CanExpandRealMem allows it.
    static std::atomic<bool> m_bRealMemExpansionLimiter;
    // Access regions of the image engine's nodes are honoured (the library's start-up turns it
    // on); while it is off every node reads its whole requested rectangle.
    static std::atomic<bool> m_bSupportQelERegion;
    // Colour transforms of render objects go through 16-bit intermediate pixels.
    static std::atomic<bool> m_bUse16BitICM;
    // The 3-D colour mappings transform pixels through their Gaussian-weighted neighbourhood
    // instead of trilinear interpolation (the application's start-up turns it on).
    static std::atomic<bool> m_b3DMappingNormalDistribution;
    // The CR2 input sets its white level by its per-model saturation table instead of the
    // default low-ISO rule (off unless a build turns it on).
    static std::atomic<bool> m_bEnableNewSaturate4CR2;
    // The Fuji and Olympus raw inputs copy the camera's white-balance presets into the raw-info
    // record (the library's start-up turns both on).
    static std::atomic<bool> m_bRAFWBCorrection;
    static std::atomic<bool> m_bORFWBCorrection;
    // Caching filter nodes widen requests narrower or lower than 128 pixels to the 128-pixel
    // grid before they fill them. Off: nothing in the system turns it on.
    static std::atomic<bool> m_bSupportTiledCache;
};
