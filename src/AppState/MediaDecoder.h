#pragma once

#include "AppState/DecodedAudio.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace kelvo {

// Decodes an audio or video file off the main thread into one 16 kHz mono clip.
class MediaDecoder {
public:
    virtual ~MediaDecoder() = default;
    virtual QCoro::Task<DecodedAudio> decode(QString path) = 0;
};

} // namespace kelvo
