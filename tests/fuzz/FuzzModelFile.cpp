// libFuzzer target for the speech-model container (Parakeet and Whisper headers, preambles and
// tensor tables); see ModelFileFuzzEntry.h.
#include "ModelFileFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kelvo::fuzz::modelFile(data, size);
}
