// The kind ids as the platform's path classes see them: the same enumerations, inherited.
#pragma once

#include "qelz/io/QelZPathSpecTypeDefine.h"

class QelYPathSpecTypeDefine : public QelZPathSpecTypeDefine {};
