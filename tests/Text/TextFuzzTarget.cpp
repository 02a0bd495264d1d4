// libFuzzer entry: arbitrary bytes, read both as UTF-8 (invalid sequences included) and as raw
// UTF-16 (unpaired surrogates included), go through every text pass.
#include "TextPasses.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::test::runEveryTextPass(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, size_t(utf16.size()) * 2);
    kelvo::test::runEveryTextPass(utf16);
    return 0;
}
