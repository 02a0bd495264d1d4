#include "UI/Style/Typography.h"

#include <QGuiApplication>

namespace kelvo {

double Typography::referenceSize(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::headline:
        return 13;
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::caption:
        return 10;
    case TextStyle::caption2:
        return 10;
    }
    return 13;
}

QFont Typography::font(TextStyle style) {
    return font(style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont Typography::font(TextStyle style, QFont::Weight weight) {
    return font(QGuiApplication::font(), style, weight);
}

QFont Typography::font(const QFont& body, TextStyle style, QFont::Weight weight) {
    QFont f = body;
    // Our body style is one step larger than the desktop's usual 10 pt UI font would give; the
    // small styles stay readable by never going below 8 pt.
    const double bodyPoints = body.pointSizeF() > 0 ? body.pointSizeF() : 10.0;
    double points = bodyPoints * referenceSize(style) / 13.0;
    if (style == TextStyle::caption2)
        points -= 0.5;
    f.setPointSizeF(qMax(8.0, points));
    f.setWeight(weight);
    return f;
}

} // namespace kelvo
