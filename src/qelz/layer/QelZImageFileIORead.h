// QelZImageFileIORead: the abstract image-file reader. A concrete reader opens a file, makes and
// fills layer-information records for its images and closes it; GetImageSize is built on those.
#pragma once

#include <cstdint>

#include "qelz/layer/QelZImageFileIO.h"

class QelZImageFileIOLayerInfo;

class QelZImageFileIORead : public QelZImageFileIO {
public:
    // A record for the open file; null when it cannot be made.
    virtual QelZImageFileIOLayerInfo* CreateLayerInfo() = 0;
    // Releases a record from CreateLayerInfo.
    virtual void DeleteLayerInfo(QelZImageFileIOLayerInfo* info) = 0;
    // Opens a file; 0 on success.
    virtual int16_t Open(const char* path) = 0;
    virtual int16_t Close() = 0;
    // Fills the record for the image of that index; 0 on success.
    virtual int16_t ReadLayerInfo(QelZImageFileIOLayerInfo* info, int32_t index) = 0;

    // The size of the file's first image. Opens the file (its status returned at once when not
    // 0), makes a record (-1 when none), reads image 0's information into it and, when that
    // succeeds and the record holds sizes, gives the first (the outputs are left unwritten when
    // it holds none); the record is released and the file closed. Outputs optional.
    virtual int16_t GetImageSize(const char* path, int32_t* width, int32_t* height);
};
