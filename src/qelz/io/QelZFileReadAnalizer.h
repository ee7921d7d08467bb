// The read-pattern analyser that a raw reader may attach to a stream that reads ahead for it.
// The streams of the file layer only pass it on (QelZStorage::SetFileReadAnalizer) and never
// look inside; the asynchronous file stream of the platform layer gives it its meaning.
#pragma once

#include "qelz/runtime/QelZObjContents.h"

class QelZFileReadAnalizer : public QelZObjContents {
public:
    QelZFileReadAnalizer() = default;
    ~QelZFileReadAnalizer() override = default;
};
