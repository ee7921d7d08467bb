#include "qelz/geometry/QelZPixelSource.h"

QelZPixelSource::~QelZPixelSource() = default;

const void* QelZPixelSource::GetPixelsInPlace(const QelZRect&, size_t*) { return nullptr; }
