#pragma once

#include <QString>

namespace kelvo::test {

// Runs the text through every on-device pass with every switch, so robustness tests and the fuzz
// target exercise the same code.
void runEveryTextPass(const QString& text);

} // namespace kelvo::test
