#pragma once

#include "AppStateFixture.h"
#include "DarkPalette.h"

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>

namespace kelvo::test {

// Renders widgets over an application state built on fakes into PNG files for review. The parameter
// picks the palette: false the style's standard (light) one, true the dark one, whose files get a
// "-dark" suffix. Each file goes into $KELVO_SCREENSHOT_DIR (default: the working folder) and its
// path is printed.
class ScreenshotFixture : public AppStateFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        usePalette();
        AppStateFixture::SetUp();
    }

    // All cases run in one process: the palette is set either way, so a light case after a dark
    // one is light again.
    void usePalette() const {
        QApplication::setPalette(GetParam() ? darkPalette() : QApplication::style()->standardPalette());
    }

    void save(QWidget& widget, const QString& name) {
        settle();
        const QString folder = qEnvironmentVariable("KELVO_SCREENSHOT_DIR", QStringLiteral("."));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(name + (GetParam() ? QStringLiteral("-dark") : QString()) +
                                                   QStringLiteral(".png"));
        ASSERT_TRUE(widget.grab().save(path)) << qPrintable(path);
        std::printf("%s\n", qPrintable(path));
    }
};

} // namespace kelvo::test
