#pragma once

#include <QString>

#include <exception>

namespace kelvo {

// The user-facing text of an exception thrown by an on-device engine's worker.
QString engineFailureDescription(std::exception_ptr failure);

} // namespace kelvo
