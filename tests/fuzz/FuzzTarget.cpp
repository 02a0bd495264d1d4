// libFuzzer driver for one entry; KELVO_FUZZ_ENTRY names the entry function in FuzzEntries.h or
// AnswerFuzzEntries.h.
#include "AnswerFuzzEntries.h"
#include "FuzzEntries.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    kelvo::fuzz::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kelvo::fuzz::KELVO_FUZZ_ENTRY(data, size);
}
