// The platform's swap-file access of the tiled image store: the block store's file access as it
// is. The platform manager makes one for each section it creates or opens without one, and the
// section deletes it with itself.
#pragma once

#include "qelz/vm/QelZMemVirtualFileIO.h"

class QelYTccbFileIO : public QelZMemVirtualFileIO {
public:
    QelYTccbFileIO() = default;
    ~QelYTccbFileIO() override;
};
