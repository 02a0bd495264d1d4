/*
 * Renders the SVG icons in any colour and size and packs them as pixmaps, icons and labels.
 * Everything goes through pixmap, which takes a cached renderer for the role, draws the shape and
 * then replaces its colour. A finished pixmap has its colour baked in, so the helpers that must
 * follow the palette register a callback with PaletteFollower that renders again. The window and
 * tray icons are composed at several sizes, with the mark painted onto each.
 */
#include "UI/Style/Icons.h"

#include "UI/Style/PaletteFollower.h"

#include <QAbstractButton>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QtMath>

#include <memory>

// Q_INIT_RESOURCE declares a function in the global namespace, so it cannot be used inside kelvo;
// this wrapper has to stay outside. The call is needed when the resources are linked in from a
// static library.
static void initKelvoIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace kelvo {

namespace {

// Parses each SVG once and keeps its renderer until exit. The hash stores shared pointers because
// a QObject cannot be copied, and this also keeps returned references valid when the hash grows.
// Neither the hash nor the flag is locked, so calls belong on one thread.
QSvgRenderer& rendererFor(IconRole role) {
    static QHash<int, std::shared_ptr<QSvgRenderer>> cache;
    static bool resourcesReady = false;
    // The resources must be registered before the first renderer opens its file.
    if (!resourcesReady) {
        initKelvoIconResources();
        resourcesReady = true;
    }
    auto it = cache.find(static_cast<int>(role));
    if (it == cache.end())
        it = cache.insert(static_cast<int>(role), std::make_shared<QSvgRenderer>(Icons::resourcePath(role)));
    return **it;
}

} // namespace

// File names describe the picture and not the role, so some differ: IconRole::dictionary gives
// :/kelvo/icons/book.svg. The switch has no default, which lets the compiler warn about a role
// without a file; at run time such a role would show the mark.
QString Icons::resourcePath(IconRole role) {
    const char* name = "mark";
    switch (role) {
    case IconRole::mark:
        name = "mark";
        break;
    case IconRole::home:
        name = "home";
        break;
    case IconRole::modes:
        name = "sliders";
        break;
    case IconRole::dictionary:
        name = "book";
        break;
    case IconRole::key:
        name = "key";
        break;
    case IconRole::history:
        name = "clock";
        break;
    case IconRole::usage:
        name = "chart";
        break;
    case IconRole::settings:
        name = "gear";
        break;
    case IconRole::permissions:
        name = "shield";
        break;
    case IconRole::globe:
        name = "globe";
        break;
    case IconRole::waveform:
        name = "waveform";
        break;
    case IconRole::sparkles:
        name = "sparkles";
        break;
    case IconRole::warning:
        name = "warning";
        break;
    case IconRole::warningFill:
        name = "warningFill";
        break;
    case IconRole::copy:
        name = "copy";
        break;
    case IconRole::transcribeFile:
        name = "fileMic";
        break;
    case IconRole::chevronRight:
        name = "chevronRight";
        break;
    case IconRole::chevronDown:
        name = "chevronDown";
        break;
    case IconRole::plus:
        name = "plus";
        break;
    case IconRole::trash:
        name = "trash";
        break;
    case IconRole::graduationCap:
        name = "graduationCap";
        break;
    case IconRole::gift:
        name = "gift";
        break;
    case IconRole::checkCircle:
        name = "checkCircle";
        break;
    case IconRole::circle:
        name = "circle";
        break;
    case IconRole::circleDashed:
        name = "circleDashed";
        break;
    case IconRole::folder:
        name = "folder";
        break;
    case IconRole::xmark:
        name = "xmark";
        break;
    case IconRole::arrowDownDoc:
        name = "arrowDownDoc";
        break;
    case IconRole::microphone:
        name = "mic";
        break;
    case IconRole::arrowRight:
        name = "arrowRight";
        break;
    case IconRole::keyboard:
        name = "keyboard";
        break;
    }
    return QStringLiteral(":/kelvo/icons/%1.svg").arg(QLatin1String(name));
}

QPixmap Icons::pixmap(IconRole role, int size, const QColor& color, qreal devicePixelRatio) {
    // size is in logical pixels: 16 at a ratio of 1.5 renders 24 real pixels. The lower bound of 1
    // avoids a null image, which could not be painted on.
    const int px = qMax(1, qRound(size * devicePixelRatio));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        rendererFor(role).render(&p, QRectF(0, 0, px, px));
        // Keep the drawn shape, replace its colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the colour by the alpha already there. An edge pixel that is half
        // covered stays half transparent, and a colour at 0.6 opacity gives an icon at 0.6.
        p.fillRect(image.rect(), color);
    }
    QPixmap pm = QPixmap::fromImage(image);
    // Marks the 24 pixels as 16 logical ones, so the icon is not shown enlarged.
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

// Holds a picture for normal and one for double density: size 16 gives 16 and 32 real pixels, both
// counting as 16 logical.
QIcon Icons::icon(IconRole role, const QColor& color, int size) {
    QIcon result;
    result.addPixmap(pixmap(role, size, color, 1.0));
    result.addPixmap(pixmap(role, size, color, 2.0));
    return result;
}

void Icons::paint(QPainter& painter, IconRole role, const QRectF& target, const QColor& color) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Renders at the longer side, rounded up, so drawing scales down and stays sharp. A target of
    // 20.5 at a ratio of 2 uses 21 logical, thus 42 real pixels. The source rectangle below is in
    // real pixels, hence pm.size().
    const QPixmap pm = pixmap(role, qCeil(qMax(target.width(), target.height())), color, dpr);
    painter.drawPixmap(target, pm, QRectF(QPointF(0, 0), QSizeF(pm.size())));
}

QIcon Icons::windowIcon(bool dark) {
    QIcon result;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
        QLinearGradient fill(tile.topLeft(), tile.bottomRight());
        if (dark) {
            fill.setColorAt(0, QColor(0x3a, 0x3d, 0x46));
            fill.setColorAt(1, QColor(0x17, 0x18, 0x1d));
        } else {
            fill.setColorAt(0, QColor(0xfb, 0xfb, 0xfd));
            fill.setColorAt(1, QColor(0xdc, 0xe0, 0xe8));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(tile, size * 0.22, size * 0.22);
        const QColor markColor = dark ? QColor(0xf2, 0xf3, 0xf7) : QColor(0x24, 0x27, 0x31);
        // The tile spans 0.92 of the size and loses 0.22 on each side, so the mark spans 0.48:
        // about 31 pixels in the 64 pixel icon.
        const qreal inset = size * 0.22;
        paint(p, IconRole::mark, tile.adjusted(inset, inset, -inset, -inset), markColor);
        // The painter is still in scope, so it has to be ended by hand before the image is read.
        p.end();
        result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

QIcon Icons::trayIcon(const QColor& color) {
    QIcon result;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal inset = size * 0.06;
        const QRectF target(inset, inset, size - 2 * inset, size - 2 * inset);
        // A translucent black copy of the mark, drawn one pixel off in four directions beneath the
        // coloured one. It leaves a thin dark rim that separates the mark from a background of
        // similar colour.
        const QPixmap halo = pixmap(IconRole::mark, qCeil(target.width()), QColor(0, 0, 0, 110));
        for (const QPointF offset : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
            p.drawPixmap(target.translated(offset), halo, QRectF(QPointF(0, 0), QSizeF(halo.size())));
        paint(p, IconRole::mark, target, color);
        p.end();
        result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

// For a colour that stays as given; the overload taking a function follows the palette. parent
// must not be null, as its pixel ratio is read here.
QLabel* Icons::label(IconRole role, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap(role, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// A null color function selects the palette's ButtonText. The icon is set through the follower, so
// a later palette change renders it again.
void Icons::setButtonIcon(QAbstractButton* button, IconRole role, int size,
                          QColor (*color)(const QPalette&)) {
    PaletteFollower::follow(button, [button, role, size, color] {
        const QPalette palette = button->palette();
        button->setIcon(icon(role, color ? color(palette) : palette.color(QPalette::ButtonText), size));
    });
}

QLabel* Icons::logo(int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("logo"));
    label->setFixedSize(size, size);
    PaletteFollower::follow(label, [label, size] {
        // Judges dark mode by the window background: lightness runs from 0 to 255, and below the
        // middle counts as dark.
        const bool dark = label->palette().color(QPalette::Window).lightness() < 128;
        // QIcon scales its pictures down but not up, so a logo larger than the biggest rendered
        // size, 256, would not fill its label.
        label->setPixmap(windowIcon(dark).pixmap(size, size));
    });
    return label;
}

// color is called without a null test, unlike in setButtonIcon, so a function must be passed. It
// receives the label's own palette each time.
QLabel* Icons::label(IconRole role, int size, QColor (*color)(const QPalette&), QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    PaletteFollower::follow(label, [label, role, size, color] {
        label->setPixmap(pixmap(role, size, color(label->palette()), label->devicePixelRatioF()));
    });
    return label;
}

} // namespace kelvo
