#include "TextPasses.h"

#include "Text/TextTidy.h"

namespace kelvo::test {

void runEveryTextPass(const QString& text) {
    TextTidy::apply(text, true, true);
    TextTidy::removeFillers(text);
    TextTidy::fixSpacingAndCaps(text);
    TextTidy::canonicalizeTerms(text);
}

} // namespace kelvo::test
