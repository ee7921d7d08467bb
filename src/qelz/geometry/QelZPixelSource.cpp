#include "qelz/geometry/QelZPixelSource.h"

QelZPixelSource::~QelZPixelSource() = default;
