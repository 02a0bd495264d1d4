#include "UI/Pages/ScrollingPage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace kelvo {

namespace {

// What the scroll area holds. Wrapped text makes a layout's minimum height the height at its
// narrowest, far taller than the text needs at the window's width; the scroll area would then
// scroll (and pad the page) even when everything fits. Where the content's height follows its
// width, the scroll area asks for the height at its own width instead.
class ScrollHolder final : public QWidget {
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override {
        QSize hint = QWidget::minimumSizeHint();
        if (layout() && layout()->hasHeightForWidth())
            hint.setHeight(0);
        return hint;
    }
};

} // namespace

ScrollingPage::ScrollingPage(QWidget* page, int spacing, int maxWidth) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(page);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll);

    auto* holder = new ScrollHolder(m_scroll);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(24, 24, 24, 24);
    m_content = new QWidget(holder);
    if (maxWidth > 0)
        m_content->setMaximumWidth(maxWidth);
    row->addWidget(m_content, 1, Qt::AlignTop);
    if (maxWidth > 0)
        row->addStretch(0);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    m_scroll->setWidget(holder);
}

} // namespace kelvo
