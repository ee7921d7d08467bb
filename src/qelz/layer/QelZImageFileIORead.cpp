#include "qelz/layer/QelZImageFileIORead.h"

#include "qelz/layer/QelZImageFileIOLayerInfo.h"

int16_t QelZImageFileIORead::GetImageSize(const char* path, int32_t* width, int32_t* height) {
    int16_t status = Open(path);
    if (status != 0) return status;
    if (QelZImageFileIOLayerInfo* info = CreateLayerInfo()) {
        status = ReadLayerInfo(info, 0);
        if (status == 0 && info->GetImageSizeCount() > 0) status = int16_t(info->GetImageSize(width, height, 0));
        DeleteLayerInfo(info);
    } else {
        status = -1;
    }
    Close();
    return status;
}
