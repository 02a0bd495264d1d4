#pragma once

#include <functional>

namespace kelvo::test {

// Runs the event loop (and gives other processes a moment) until `condition` holds or `timeoutMs`
// have passed; returns whether it holds in the end.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

} // namespace kelvo::test
