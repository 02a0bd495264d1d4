/*
 * Builds the main window from two nested stacks. The outer one holds onboarding at index 0 and the
 * split view at index 1, and the inner one holds a widget for each page. Pages start as
 * placeholders that can be swapped later, with m_pageWidgets recording which widget stands for
 * which page. A sidebar choice goes through setPage and is then announced.
 */
#include "UI/Shell/MainWindow.h"

#include "UI/Shell/SidebarView.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvo {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Voxtrel"));
    setObjectName(QStringLiteral("main"));
    setMinimumSize(820, 560);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_outer = new QStackedWidget(this);
    root->addWidget(m_outer);

    // Empty until the app hands over the onboarding view.
    m_onboarding = new QWidget(this);
    m_outer->addWidget(m_onboarding);

    auto* split = new QWidget(this);
    auto* row = new QHBoxLayout(split);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* side = new QWidget(split);
    side->setFixedWidth(210);
    side->setAutoFillBackground(true);
    QPalette sidePalette = side->palette();
    // A factor of 104 divides the brightness by 1.04, just enough to set the sidebar off from the
    // pages.
    sidePalette.setColor(QPalette::Window, sidePalette.color(QPalette::Window).darker(104));
    side->setPalette(sidePalette);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(10, 14, 10, 10);
    sideColumn->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(6, 0, 0, 0);
    header->setSpacing(8);
    header->addWidget(Icons::label(IconRole::mark, 20, &PageColors::accent, side));
    auto* title = new QLabel(QStringLiteral("Voxtrel"), side);
    title->setFont(Typography::font(TextStyle::headline));
    header->addWidget(title);
    header->addStretch(1);
    sideColumn->addLayout(header);
    m_sidebar = new SidebarView(side);
    sideColumn->addWidget(m_sidebar, 1);
    row->addWidget(side);
    auto* separator = new QFrame(split);
    separator->setFrameShape(QFrame::VLine);
    separator->setStyleSheet(QStringLiteral("color: rgba(127,127,127,0.3);"));
    row->addWidget(separator);

    m_pages = new QStackedWidget(split);
    // Fills the map for every page, which setPage and setPageWidget rely on: their lookups throw
    // if a page has no entry.
    for (MainPage page : allMainPages) {
        QWidget* w = makePlaceholder(page);
        m_pageWidgets[page] = w;
        m_pages->addWidget(w);
    }
    row->addWidget(m_pages, 1);
    m_outer->addWidget(split);

    // pageChosen is emitted here and not in setPage, so a caller that switches pages itself does
    // not get it from that call.
    connect(m_sidebar, &SidebarView::pageChosen, this, [this](MainPage page) {
        setPage(page);
        emit pageChosen(page);
    });
    m_sidebar->setCurrentPage(MainPage::home);
    setOnboarded(false);

    auto* transcribe = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this);
    transcribe->setContext(Qt::WindowShortcut);
    connect(transcribe, &QShortcut::activated, this, &MainWindow::transcribeFileRequested);
}

QWidget* MainWindow::makePlaceholder(MainPage page) {
    auto* w = new QWidget(this);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(8);
    auto* title = new QLabel(mainPageTitle(page), w);
    title->setFont(Typography::font(TextStyle::largeTitle, QFont::Bold));
    column->addWidget(title);
    column->addStretch(1);
    return w;
}

void MainWindow::setOnboarded(bool onboarded) {
    m_onboarded = onboarded;
    m_outer->setCurrentIndex(onboarded ? 1 : 0);
    // A window that is not on screen yet emits nothing here; showEvent does so once it is shown.
    if (onboarded && isVisible())
        emit splitViewShown();
}

void MainWindow::setPage(MainPage page) {
    m_page = page;
    m_sidebar->setCurrentPage(page);
    m_pages->setCurrentWidget(m_pageWidgets.at(page));
}

void MainWindow::setPermissionsMissing(bool missing) {
    m_sidebar->setPermissionsBadge(missing);
    m_sidebar->viewport()->update();
}

// The widget must be a new one, not null and not the page's present widget, which is deleted here.
// Deletion waits for the event loop, as the old widget may still be handling an event.
void MainWindow::setPageWidget(MainPage page, QWidget* widget) {
    QWidget* old = m_pageWidgets.at(page);
    const int index = m_pages->indexOf(old);
    m_pages->insertWidget(index, widget);
    m_pages->removeWidget(old);
    old->deleteLater();
    m_pageWidgets[page] = widget;
    // Removing the visible page makes the stack pick another, so the replacement has to be
    // selected again.
    if (m_page == page)
        m_pages->setCurrentWidget(widget);
}

void MainWindow::setOnboardingWidget(QWidget* widget) {
    if (!widget)
        widget = new QWidget(this);
    QWidget* old = m_onboarding;
    // Inserting at 0 moves the old view to 1 and the split view to 2; removing the old view brings
    // the split view back to 1, the index setOnboarded expects.
    m_outer->insertWidget(0, widget);
    m_outer->removeWidget(old);
    old->deleteLater();
    m_onboarding = widget;
    // The swap can shift the stack's current index, so the right side is chosen again from the
    // flag.
    m_outer->setCurrentIndex(m_onboarded ? 1 : 0);
}

QWidget* MainWindow::currentPageWidget() const {
    return m_pages->currentWidget();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A restore from minimised is not a new showing of the window.
    if (m_onboarded && !event->spontaneous())
        emit splitViewShown();
}

} // namespace kelvo
