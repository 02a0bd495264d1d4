#include "UI/Pages/PageHeader.h"

#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvo {

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Typography::font(TextStyle::largeTitle, QFont::Bold));
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(Typography::font(TextStyle::callout));
    m_subtitle->setWordWrap(true);
    PageColors::followTextColor(m_subtitle, &PageColors::secondary);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
}

QString PageHeader::title() const {
    return m_title->text();
}
QString PageHeader::subtitle() const {
    return m_subtitle->text();
}

} // namespace kelvo
