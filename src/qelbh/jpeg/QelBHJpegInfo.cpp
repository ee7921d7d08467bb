#include "qelbh/jpeg/QelBHJpegInfo.h"

#include <type_traits>

static_assert(std::is_trivially_copyable<QELBHJPEGINFO>::value, "plain record");
static_assert(std::is_trivially_copyable<QELBHJIMAGEINFO>::value, "plain record");
static_assert(sizeof(QELBHJCOEFBLOCK) == 128 && sizeof(QELBHJQUANTIZETABLE) == 128,
              "64 16-bit entries");
