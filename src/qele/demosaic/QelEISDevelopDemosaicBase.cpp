#include "qele/demosaic/QelEISDevelopDemosaicBaseImpl.h"

template class QelEISDevelopDemosaicBaseT<uint16_t, QelEImageTypeDefine::PF_BAYER, _QELZPIXEL48,
                                          QelEImageTypeDefine::PF_BGR48>;
