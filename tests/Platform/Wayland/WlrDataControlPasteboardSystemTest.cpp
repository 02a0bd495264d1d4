// The wlroots clipboard control against the test services' headless sway, with wl-copy and wl-paste
// run as the compositor's user for the other side: what the user copied is read whole and put back,
// our text is served to the app that pastes, and an owner that never writes cannot hang the reader.
#include "Platform/Wayland/WaylandConnection.h"
#include "Platform/Wayland/WlrDataControlPasteboard.h"
#include "support/EventLoopWait.h"
#include "support/ServiceSkip.h"
#include "support/SwaySession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace kelvo {
namespace {

using test::waitFor;

class WlrDataControlPasteboardSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::SwaySession::available())
            KELVO_SKIP_WITHOUT_SERVICE("needs the test services' headless sway (KELVO_SWAY_*)");
        ASSERT_TRUE(sway.valid());
        QString error;
        connection = WaylandConnection::open(sway.waylandSocket(), &error);
        ASSERT_TRUE(connection) << error.toStdString();
        ASSERT_TRUE(connection->hasGlobal("zwlr_data_control_manager_v1"));
        pasteboard = std::make_unique<WlrDataControlPasteboard>(connection.get());
        ASSERT_TRUE(pasteboard->problem().isEmpty()) << pasteboard->problem().toStdString();
    }

    // What wl-paste gets, byte for byte (through a file: the run's output is decoded as text).
    QByteArray paste(const QString& type = QStringLiteral("text/plain;charset=utf-8")) {
        if (!work.isValid() || !sway.give(work.path()))
            return {};
        const QString file = work.filePath(QStringLiteral("pasted"));
        QFile::remove(file);
        sway.run(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("wl-paste --no-newline --type \"$1\" > \"$2\""),
                  QStringLiteral("sh"), type, file});
        QFile pasted(file);
        return pasted.open(QIODevice::ReadOnly) ? pasted.readAll() : QByteArray();
    }

    // wl-copy hands the selection to a process of its own; waits until the compositor offers it.
    void copy(const QByteArray& data, const QString& type) {
        const qint64 before = pasteboard->changeCount();
        sway.run(QStringLiteral("wl-copy"), {QStringLiteral("--type"), type}, {}, data);
        ASSERT_TRUE(waitFor([&] { return pasteboard->changeCount() > before; }, 5000)) << "no new selection";
    }

    test::SwaySession sway;
    QTemporaryDir work;
    std::unique_ptr<WaylandConnection> connection;
    std::unique_ptr<WlrDataControlPasteboard> pasteboard;
};

TEST_F(WlrDataControlPasteboardSystemTest, SetTextIsServedToWaylandAppsAndTheUsersClipboardComesBackWhole) {
    // The user's clipboard: an image (not text), as an image viewer would offer it.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.append(QByteArray(200000, '\x5a')); // more than a pipe holds at once
    copy(png, QStringLiteral("image/png"));
    EXPECT_FALSE(pasteboard->text().has_value()) << "an image is no text";
    const PasteboardSnapshot saved = pasteboard->snapshot();
    ASSERT_EQ(saved.entries.size(), 1);
    EXPECT_EQ(saved.entries.first().mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(saved.entries.first().data, png);

    // Our dictation, served from this process while it owns the selection.
    const qint64 before = pasteboard->changeCount();
    pasteboard->setText(QStringLiteral("Dictated — über straße"));
    EXPECT_GT(pasteboard->changeCount(), before);
    EXPECT_TRUE(pasteboard->ownsSelection());
    EXPECT_EQ(QString::fromUtf8(paste()), QStringLiteral("Dictated — über straße"));
    EXPECT_EQ(pasteboard->text(), QStringLiteral("Dictated — über straße"));

    pasteboard->restore(saved);
    EXPECT_EQ(paste(QStringLiteral("image/png")), png);
    EXPECT_EQ(sway.run(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")}).trimmed(),
              QStringLiteral("image/png"));

    // Another app copying takes the selection from us; its text is read back.
    copy("copied elsewhere", QStringLiteral("text/plain;charset=utf-8"));
    EXPECT_FALSE(pasteboard->ownsSelection());
    EXPECT_EQ(pasteboard->text(), QStringLiteral("copied elsewhere"));

    pasteboard->clear();
    EXPECT_FALSE(pasteboard->text().has_value());
    EXPECT_TRUE(pasteboard->snapshot().isEmpty());
}

TEST_F(WlrDataControlPasteboardSystemTest, ThePasteTextCarriesTheSecretHintUntilAnotherAppTakesTheClipboard) {
    pasteboard->setTransientText(QStringLiteral("dictated"));
    EXPECT_TRUE(pasteboard->ownsContents());
    EXPECT_EQ(paste(), QByteArray("dictated"));
    const QStringList types =
        sway.run(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")}).split(u'\n');
    EXPECT_TRUE(types.contains(QStringLiteral("x-kde-passwordManagerHint")))
        << types.join(u' ').toStdString();
    EXPECT_EQ(paste(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    copy("copied elsewhere", QStringLiteral("text/plain;charset=utf-8"));
    EXPECT_FALSE(pasteboard->ownsContents());
}

TEST_F(WlrDataControlPasteboardSystemTest, AClipboardPastTheLimitIsNotKept) {
    copy(QByteArray(PasteboardSnapshot::maxBytes + 1, 'x'), QStringLiteral("image/png"));
    const PasteboardSnapshot saved = pasteboard->snapshot();
    EXPECT_TRUE(saved.incomplete);
    EXPECT_TRUE(saved.isEmpty()) << "the one format is past the limit";
}

TEST_F(WlrDataControlPasteboardSystemTest, AnOwnerThatNeverWritesCostsTheTimeoutNotAHang) {
    // A second client in this process owns the selection; while the reader waits, nothing
    // dispatches that client's events, so it never writes (as a hung app would not).
    QString error;
    auto silentConnection = WaylandConnection::open(sway.waylandSocket(), &error);
    ASSERT_TRUE(silentConnection) << error.toStdString();
    WlrDataControlPasteboard silent(silentConnection.get());
    silent.setText(QStringLiteral("never handed over"));
    ASSERT_TRUE(
        waitFor([&] { return pasteboard->offeredTypes().contains(QStringLiteral("UTF8_STRING")); }, 5000));

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(pasteboard->text().has_value());
    const PasteboardSnapshot saved = pasteboard->snapshot();
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(saved.incomplete) << "what never arrived cannot be put back";
    // Each call gives up after the timeout, for all its formats together.
    EXPECT_LT(clock.elapsed(), 2 * WlrDataControlPasteboard::readTimeout.count() + 1000);
    EXPECT_GE(clock.elapsed(), 2 * WlrDataControlPasteboard::readTimeout.count() - 100);

    // Once that client's events run again it answers, and the reader gets the text.
    QCoreApplication::processEvents();
    silentConnection->flush();
    EXPECT_EQ(QString::fromUtf8(paste()), QStringLiteral("never handed over"));
}

} // namespace
} // namespace kelvo
