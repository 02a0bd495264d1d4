/*
 * Doubles each ampersand; apply it once, as a second pass doubles them again.
 */
#include "UI/Widgets/MenuText.h"

namespace kelvo {

QString MenuText::literal(const QString& text) {
    QString result = text;
    result.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return result;
}

} // namespace kelvo
