// Statuses of the geometry classes (0 is success).
#pragma once

#include <cstdint>

constexpr int16_t kQelZGeomErrNullOutput = -10001;  // a null output pointer
constexpr int16_t kQelZGeomErrRange = -10002;       // a scale or zoom not greater than 0
constexpr int16_t kQelZGeomErrSingular = -10101;    // an empty rectangle in fitting, a singular transform
constexpr int16_t kQelZGeomErrRecord = -10708;      // a record whose size cannot hold its own fields
