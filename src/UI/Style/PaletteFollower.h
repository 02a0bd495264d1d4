#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace kelvo {

// Keeps what a widget derives from the palette up to date when the desktop switches between
// light and dark while the app runs: text colours, tinted icons, style sheets and the logo are
// computed once from the palette, so they must be computed again after a palette or theme change.
//
// `follow` runs `apply` at once and again after every palette or theme change the widget sees.
// The re-run is queued, so by the time it runs every widget has taken the new palette (the order
// in which Qt tells the widgets is not defined). Changes that `apply` makes itself are not
// followed again. The follower lives as long as the widget.
class PaletteFollower : public QObject {
    Q_OBJECT
public:
    static void follow(QWidget* widget, std::function<void()> apply);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PaletteFollower(QWidget* widget, std::function<void()> apply);
    void run();

    std::function<void()> m_apply;
    bool m_applying = false;
    bool m_pending = false;
};

} // namespace kelvo
