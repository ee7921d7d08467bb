// The platform's text-identity test, by which file extensions, settings words and section names
// are matched: two texts are identical when they have the same length and the same bytes, ASCII
// letters compared without regard to case. Every text the system writes itself is identical to
// itself, whatever its encoding.
#pragma once

#include <cstdint>

// 0 when the two texts (aLen and bLen bytes; a negative length counts as 0) are identical,
// 1 otherwise. A null text counts as empty.
int16_t HostIdenticalText(const void* a, const void* b, int32_t aLen, int32_t bLen) noexcept;
