#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo::fuzz {

// One entry per stored-data decoder. Each writes the bytes where the real file would be (in a
// private temporary folder), runs the component over them and checks that it neither crashes nor
// loses the bytes: an undecodable file is either left in place or preserved as its ".corrupt"
// copy, and a decodable one keeps every entry the component does not own. A broken check aborts.
int defaultsFile(const uint8_t* data, size_t size);
int modeList(const uint8_t* data, size_t size);
int triggerJson(const uint8_t* data, size_t size);
int historyFile(const uint8_t* data, size_t size);
int keyFile(const uint8_t* data, size_t size);

// Silences the components' warnings (damaged files are the normal case here).
void quietLogging();

} // namespace kelvo::fuzz
