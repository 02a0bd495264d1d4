#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace kelvo::test {

// Text that does not fit the space its layout gave it: a wrapped label shorter than its text
// needs at its width (its lines are cut or run into the next widget), a label or button narrower
// or lower than its text. One line per widget found, naming its text and both sizes.
class LayoutChecks {
public:
    static QStringList clippedTexts(const QWidget& root) {
        QStringList found;
        for (const QWidget* widget : root.findChildren<const QWidget*>()) {
            if (!widget->isVisibleTo(&root) || widget->width() <= 0)
                continue;
            if (const auto* label = qobject_cast<const QLabel*>(widget)) {
                if (label->text().isEmpty())
                    continue; // an icon
                QSize need = label->sizeHint();
                if (label->wordWrap())
                    need = QSize(0, label->heightForWidth(label->width()));
                if (need.width() > label->width() || need.height() > label->height())
                    found << describe(label->text(), need, label->size());
            } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
                const QSize need = button->sizeHint();
                if (!button->text().isEmpty() &&
                    (need.width() > button->width() || need.height() > button->height()))
                    found << describe(button->text(), need, button->size());
            }
        }
        return found;
    }

private:
    static QString describe(const QString& text, const QSize& need, const QSize& got) {
        return QStringLiteral("“%1” needs %2×%3, has %4×%5")
            .arg(text.left(60))
            .arg(need.width())
            .arg(need.height())
            .arg(got.width())
            .arg(got.height());
    }
};

} // namespace kelvo::test
