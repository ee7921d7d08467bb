// Formatting helper of the lens names of the TIFF/Exif model.
#pragma once

#include "qelz/runtime/QelZString.h"

// One focal length for a lens name: the value plus 0.005 with one decimal cut off ("4.5",
// "5.0", "11.0"), without the decimal above 12 mm when it is 0 ("24").
QelZString MakeFloatString4FocalLength(double focalLength);
