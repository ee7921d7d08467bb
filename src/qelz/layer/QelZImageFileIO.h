// QelZImageFileIO: the common base of the image-file readers and writers.
#pragma once

class QelZImageFileIO {
public:
    QelZImageFileIO() noexcept = default;
    virtual ~QelZImageFileIO() = default;
    QelZImageFileIO(const QelZImageFileIO&) = delete;
    QelZImageFileIO& operator=(const QelZImageFileIO&) = delete;
};
