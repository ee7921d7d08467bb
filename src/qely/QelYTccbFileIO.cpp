#include "qely/QelYTccbFileIO.h"

QelYTccbFileIO::~QelYTccbFileIO() = default;
