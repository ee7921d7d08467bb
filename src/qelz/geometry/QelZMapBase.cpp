#include "qelz/geometry/QelZMapBase.h"

QelZMapBase::~QelZMapBase() = default;
