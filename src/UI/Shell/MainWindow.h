#pragma once

#include "UI/Shell/MainPage.h"

#include <QWidget>

#include <map>

class QStackedWidget;

namespace kelvo {

class SidebarView;

// The main window "Voxtrel": onboarding until the user has finished it, then a sidebar of pages
// (210 px) beside the current page, at least 820 × 560. Closing it hides it; the app keeps running
// in the tray.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    void setOnboarded(bool onboarded);
    bool isOnboarded() const { return m_onboarded; }
    void setPage(MainPage page);
    MainPage page() const { return m_page; }
    void setPermissionsMissing(bool missing);
    // Puts a page's own widget in place of its placeholder.
    void setPageWidget(MainPage page, QWidget* widget);
    // Puts the onboarding view in place of the current one, which is deleted (null: an empty
    // view).
    void setOnboardingWidget(QWidget* widget);
    QWidget* onboardingWidget() const { return m_onboarding; }

    SidebarView& sidebar() { return *m_sidebar; }
    QWidget* currentPageWidget() const;

signals:
    void pageChosen(kelvo::MainPage page);
    // The split view came on screen (the app then re-checks permissions and the page).
    void splitViewShown();
    // "Transcribe Audio File…" (Ctrl+Shift+O while the window is active).
    void transcribeFileRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makePlaceholder(MainPage page);

    QStackedWidget* m_outer = nullptr; // onboarding or the split view
    QWidget* m_onboarding = nullptr;
    QStackedWidget* m_pages = nullptr;
    SidebarView* m_sidebar = nullptr;
    std::map<MainPage, QWidget*> m_pageWidgets;
    MainPage m_page = MainPage::home;
    bool m_onboarded = false;
};

} // namespace kelvo
