#include "qele/demosaic/QelEISDevelopDemosaicBaseImpl.h"

template class QelEISDevelopDemosaicBaseT<uint16_t, QelEImageTypeDefine::PF_BAYER, _QELZPIXEL48,
                                          QelEImageTypeDefine::PF_BGR48>;
template class QelEISDevelopDemosaicBaseT<uint16_t, QelEImageTypeDefine::PF_BAYER, uint16_t,
                                          QelEImageTypeDefine::PF_BAYER>;
