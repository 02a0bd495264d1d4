#pragma once

#include <QWidget>

class QLabel;

namespace kelvo {

// The heading of a main-window page: a bold large title above a secondary subtitle that wraps.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    PageHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;

private:
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};

} // namespace kelvo
