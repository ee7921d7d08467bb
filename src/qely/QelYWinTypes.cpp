#include "qely/QelYWinTypes.h"

COLORREF GetSysColor(int /*index*/) { return 65280; }
