// The API Keys page: saving, replacing and removing keys, and the custom endpoint card.
#include "UI/Pages/KeysPage.h"

#include "ManualTimers.h"
#include "Models/NetworkPolicy.h"
#include "Storage/FakeSecretKeyring.h"
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "Storage/UserDefaults.h"
#include "UI/Pages/CustomEndpointCard.h"
#include "UI/Pages/KeyEntry.h"
#include "UI/Pages/KeyringCard.h"
#include "UI/Pages/ProviderKeyCard.h"
#include "UI/Pages/SpeechServerCard.h"
#include "UI/Pages/UnreadableKeysCard.h"
#include "UI/Widgets/StatusLine.h"
#include "support/EventLoopWait.h"
#include "support/HttpTestServer.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

class KeysPageTest : public ::testing::Test {
protected:
    KeysPageTest() : defaults(QDir::home().filePath(QStringLiteral("settings.json"))), settings(defaults) {}

    KeysPage& openPage() {
        page = std::make_unique<KeysPage>(settings, timers.factory());
        page->resize(700, 900);
        page->show();
        return *page;
    }

    UserDefaults defaults;
    SettingsStore settings;
    test::ManualTimers timers;
    std::unique_ptr<KeysPage> page;
};

TEST_F(KeysPageTest, SavingTrimsEmptiesTheFieldAndConfirmsForAWhile) {
    ProviderKeyCard& card = openPage().anthropicCard();
    KeyEntry& entry = card.entry();
    EXPECT_EQ(card.badgeText(), QStringLiteral("Not set"));
    EXPECT_EQ(entry.field()->placeholderText(), QStringLiteral("sk-ant-…"));
    EXPECT_EQ(entry.saveButton()->text(), QStringLiteral("Save"));

    QTest::keyClicks(entry.field(), QStringLiteral("  \t "));
    EXPECT_FALSE(entry.saveButton()->isEnabled());
    entry.field()->clear();
    QTest::keyClicks(entry.field(), QStringLiteral(" abc "));
    ASSERT_TRUE(entry.saveButton()->isEnabled());
    QTest::keyClick(entry.field(), Qt::Key_Return); // Return does not save
    EXPECT_FALSE(KeychainStore::hasKey(KeychainStore::Key::anthropicAPIKey));

    entry.saveButton()->click();
    EXPECT_EQ(KeychainStore::load(KeychainStore::Key::anthropicAPIKey), QStringLiteral("abc"));
    EXPECT_TRUE(entry.field()->text().isEmpty());
    EXPECT_FALSE(entry.field()->isUndoAvailable());
    EXPECT_EQ(card.badgeText(), QStringLiteral("Saved"));
    EXPECT_EQ(entry.preview(), KeychainStore::maskedPreview(KeychainStore::Key::anthropicAPIKey));
    EXPECT_TRUE(entry.justSaved());
    EXPECT_EQ(entry.field()->placeholderText(), QStringLiteral("Paste a new key to replace"));
    EXPECT_EQ(entry.saveButton()->text(), QStringLiteral("Replace"));
    EXPECT_FALSE(entry.errorText().has_value());

    timers.fireAll(); // the 2-second confirmation ends
    EXPECT_FALSE(entry.justSaved());
    // The other provider's card is untouched.
    EXPECT_EQ(page->openAICard().badgeText(), QStringLiteral("Not set"));

    entry.removeButton()->click();
    EXPECT_FALSE(KeychainStore::hasKey(KeychainStore::Key::anthropicAPIKey));
    EXPECT_EQ(card.badgeText(), QStringLiteral("Not set"));
    EXPECT_FALSE(entry.preview().has_value());
}

TEST_F(KeysPageTest, FailedSaveKeepsTheTypedTextAndShowsTheReason) {
    // A directory where the secrets file should be makes every write fail.
    const QString blocked = QDir::home().filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/secrets.dat")));
    KeychainStore::setEnvironment({blocked + QStringLiteral("/secrets.dat"), {}, &defaults});
    KeyEntry& entry = openPage().openAICard().entry();
    QTest::keyClicks(entry.field(), QStringLiteral("sk-test"));
    entry.saveButton()->click();
    KeychainStore::resetEnvironment();

    ASSERT_TRUE(entry.errorText().has_value());
    EXPECT_FALSE(entry.errorText()->isEmpty());
    EXPECT_FALSE(entry.errorText()->contains(QStringLiteral("sk-test")));
    EXPECT_EQ(entry.field()->text(), QStringLiteral("sk-test"));
    EXPECT_FALSE(entry.justSaved());
}

TEST_F(KeysPageTest, AKeyThatCannotBeRemovedSaysSoAndUnreadableFilesCanBeRemoved) {
    KeysPage& p = openPage();
    ASSERT_TRUE(
        KeychainStore::save(QStringLiteral("sk-ant-0123456789abcdef"), KeychainStore::Key::anthropicAPIKey));
    KeyEntry& entry = p.anthropicCard().entry();
    entry.reloadPreview();
    EXPECT_FALSE(p.unreadableKeysCard().isVisibleTo(&p));

    // The key file is damaged: the key can be neither read nor removed.
    QFile file(KeychainStore::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not json");
    file.close();
    entry.removeButton()->click();
    ASSERT_TRUE(entry.errorText().has_value());
    EXPECT_TRUE(entry.errorText()->startsWith(QStringLiteral("Couldn’t remove the key: ")))
        << entry.errorText()->toStdString();

    page->hide();
    page->show();
    UnreadableKeysCard& card = p.unreadableKeysCard();
    ASSERT_TRUE(card.isVisibleTo(&p));
    EXPECT_TRUE(card.detail()->text().contains(KeychainStore::filePath() + QStringLiteral(".corrupt")));
    card.removeButton()->click();
    EXPECT_FALSE(card.isVisibleTo(&p));
    EXPECT_FALSE(QFile::exists(KeychainStore::filePath()));
    EXPECT_TRUE(
        KeychainStore::save(QStringLiteral("sk-ant-new-0123456789"), KeychainStore::Key::anthropicAPIKey));
}

TEST_F(KeysPageTest, APlainHttpEndpointOffTheLocalNetworkIsFlaggedAndTheKeyWaitsForConsent) {
    CustomEndpointCard& card = openPage().customCard();
    const auto type = [&](const QString& url) {
        card.urlField()->selectAll();
        QTest::keyClick(card.urlField(), Qt::Key_Backspace);
        QTest::keyClicks(card.urlField(), url);
    };
    for (const QString url :
         {"http://127.0.0.1:8080/v1", "http://192.168.1.10:8080/v1", "https://models.example.com/v1"}) {
        type(url);
        EXPECT_FALSE(card.cleartextWarning()->isVisibleTo(&card)) << url.toStdString();
    }
    type(QStringLiteral("http://models.example.com/v1"));
    ASSERT_TRUE(card.cleartextWarning()->isVisibleTo(&card));
    EXPECT_EQ(
        card.cleartextWarning()->text(),
        QStringLiteral(
            "Text is sent unencrypted to models.example.com (plain http, outside your local network)."));
    EXPECT_FALSE(card.allowKeyButton()->isVisibleTo(&card)) << "no key stored";

    card.entry().field()->setText(QStringLiteral("sk-custom-0123456789"));
    card.entry().saveButton()->click();
    ASSERT_TRUE(card.allowKeyButton()->isVisibleTo(&card));
    EXPECT_TRUE(settings.customKeyInTheClearFor().isEmpty());
    card.allowKeyButton()->click();
    EXPECT_EQ(settings.customKeyInTheClearFor(), QStringLiteral("models.example.com:80"));
    EXPECT_EQ(card.cleartextWarning()->text(),
              QStringLiteral("Text and key are sent unencrypted to models.example.com."));
    EXPECT_FALSE(card.allowKeyButton()->isVisibleTo(&card));
    // Another address needs its own consent.
    type(QStringLiteral("http://other.example.com/v1"));
    EXPECT_TRUE(card.allowKeyButton()->isVisibleTo(&card));
}

TEST_F(KeysPageTest, CustomEndpointBadgeAndKeyRemovalKeepsTheURL) {
    CustomEndpointCard& card = openPage().customCard();
    struct Case {
        QString url;
        QString badge;
    };
    for (const Case& c : {Case{"http://127.0.0.1:8080/v1", "Local"}, Case{"http://[::1]:8080/v1", "Local"},
                          Case{"http://LOCALHOST:11434/v1", "Local"},
                          Case{"http://192.168.1.10:8080/v1", "Set"}, Case{"", "Not set"}}) {
        card.urlField()->selectAll();
        QTest::keyClick(card.urlField(), Qt::Key_Backspace);
        QTest::keyClicks(card.urlField(), c.url);
        EXPECT_EQ(settings.customEndpointURL(), c.url);
        EXPECT_EQ(card.badgeText(), c.badge) << c.url.toStdString();
    }

    QTest::keyClicks(card.urlField(), QStringLiteral("http://localhost:11434/v1"));
    KeyEntry& entry = card.entry();
    EXPECT_EQ(entry.saveButton()->text(), QStringLiteral("Save key"));
    QTest::keyClicks(entry.field(), QStringLiteral("local-secret"));
    entry.saveButton()->click();
    EXPECT_EQ(KeychainStore::load(KeychainStore::Key::customAPIKey), QStringLiteral("local-secret"));
    EXPECT_EQ(entry.saveButton()->text(), QStringLiteral("Replace"));

    entry.removeButton()->click();
    EXPECT_FALSE(KeychainStore::hasKey(KeychainStore::Key::customAPIKey));
    EXPECT_EQ(settings.customEndpointURL(), QStringLiteral("http://localhost:11434/v1"));
    EXPECT_EQ(card.urlField()->text(), QStringLiteral("http://localhost:11434/v1"));
    EXPECT_FALSE(entry.justSaved());

    // Leaving the page drops whatever was typed but not saved.
    QTest::keyClicks(entry.field(), QStringLiteral("half-typed"));
    page->hide();
    page->show();
    EXPECT_TRUE(entry.field()->text().isEmpty());
}

// The speech server card: the address and model go to the settings as typed, the key to the key
// store, and "Test" sends a second of silence and shows the server's answer or the error.
TEST_F(KeysPageTest, SpeechServerTestShowsTheAnswerOrTheError) {
    test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    QNetworkAccessManager network;
    page = std::make_unique<KeysPage>(settings, timers.factory(), nullptr, &network);
    page->show();
    SpeechServerCard& card = page->speechServerCard();
    EXPECT_EQ(card.badgeText(), QStringLiteral("Not set"));

    QTest::keyClicks(card.urlField(), QStringLiteral("http://gpu-box.lan:8000"));
    EXPECT_EQ(card.badgeText(), QStringLiteral("Can’t use"));
    EXPECT_TRUE(card.addressProblem().startsWith(QStringLiteral("Use https:// for the speech server")));
    card.testButton()->click();
    EXPECT_EQ(card.testResult(), card.addressProblem());
    EXPECT_EQ(server.requestCount(), 0);

    card.urlField()->clear();
    QTest::keyClicks(card.urlField(), server.url(QStringLiteral("/v1")).toString());
    EXPECT_EQ(settings.speechServerURL(), server.url(QStringLiteral("/v1")).toString());
    EXPECT_EQ(card.badgeText(), QStringLiteral("Local"));
    EXPECT_TRUE(card.addressProblem().isEmpty());
    QTest::keyClicks(card.modelField(), QStringLiteral("large-v3"));
    EXPECT_EQ(settings.speechServerModel(), QStringLiteral("large-v3"));
    QTest::keyClicks(card.entry().field(), QStringLiteral("team-key"));
    card.entry().saveButton()->click();
    EXPECT_EQ(KeychainStore::load(KeychainStore::Key::speechServerAPIKey), QStringLiteral("team-key"));

    server.enqueue(test::HttpResponse::json(200, R"({"text": "Thank you."})"));
    card.testButton()->click();
    EXPECT_EQ(card.testResult(), QStringLiteral("Testing…"));
    EXPECT_FALSE(card.testButton()->isEnabled());
    QTRY_COMPARE(card.testResult(), QStringLiteral("The server answered: “Thank you.”"));
    EXPECT_TRUE(card.testButton()->isEnabled());
    const test::HttpRequest request = server.lastRequest();
    EXPECT_EQ(request.path, "/v1/audio/transcriptions");
    EXPECT_EQ(request.header("Authorization"), "Bearer team-key");
    EXPECT_TRUE(request.body.contains("large-v3"));
    // One second of 16-bit silence in a 44-byte WAV header.
    EXPECT_TRUE(request.body.contains("data" + QByteArray("\x00\x7d\x00\x00", 4) + QByteArray(32000, '\0')));

    server.enqueue(test::HttpResponse::json(200, R"({"text": ""})"));
    card.testButton()->click();
    QTRY_COMPARE(card.testResult(),
                 QStringLiteral("The server answered with no text — as expected for a second of silence."));

    server.enqueue(test::HttpResponse::json(401, R"({"error": "bad key team-key"})"));
    card.testButton()->click();
    QTRY_COMPARE(card.testResult(),
                 QStringLiteral(R"(Provider returned HTTP 401: {"error": "bad key ••••"})"));

    // With the airgap on, a server elsewhere is not even asked.
    settings.setSpeechServerURL(QStringLiteral("http://192.168.1.20:8000"));
    EXPECT_EQ(card.urlField()->text(), QStringLiteral("http://192.168.1.20:8000"));
    EXPECT_EQ(card.badgeText(), QStringLiteral("Set"));
    NetworkPolicy::setAirgap(true);
    card.testButton()->click();
    QTRY_COMPARE(card.testResult(),
                 QStringLiteral("Airgap mode is on — only a speech server on this computer can be reached."));
    NetworkPolicy::setAirgap(false);
    EXPECT_EQ(server.requestCount(), 3);
    KeychainStore::remove(KeychainStore::Key::speechServerAPIKey);
}

// The keyring choice appears only while a keyring answers; ticking it moves the stored keys there,
// and a failed move shows why and leaves the switch off.
TEST_F(KeysPageTest, KeyringChoiceMovesTheKeysOrSaysWhyNot) {
    auto keyring = std::make_shared<FakeSecretKeyring>();
    keyring->setAvailable(false);
    KeychainStore::Environment environment;
    environment.defaults = &defaults;
    environment.keyring = keyring;
    KeychainStore::setEnvironment(environment);
    ASSERT_TRUE(
        KeychainStore::save(QStringLiteral("sk-ant-0123456789"), KeychainStore::Key::anthropicAPIKey));

    KeyringCard& card = openPage().keyringCard();
    ASSERT_TRUE(test::waitFor([&] { return !card.probing(); }));
    EXPECT_FALSE(card.isVisibleTo(page.get()));
    keyring->setAvailable(true);
    card.refresh();
    ASSERT_TRUE(test::waitFor([&] { return !card.probing(); }));
    ASSERT_TRUE(card.isVisibleTo(page.get()));

    page->keyringCard().toggle()->click();
    EXPECT_TRUE(KeychainStore::usesKeyring());
    EXPECT_EQ(keyring->secrets().value(QStringLiteral("anthropic-api-key")),
              QStringLiteral("sk-ant-0123456789"));
    EXPECT_FALSE(page->keyringCard().errorLabel()->isVisibleTo(page.get()));

    keyring->setAvailable(false);
    page->keyringCard().toggle()->click();
    EXPECT_TRUE(KeychainStore::usesKeyring());
    EXPECT_TRUE(page->keyringCard().toggle()->isChecked());
    EXPECT_TRUE(page->keyringCard().errorLabel()->isVisibleTo(page.get()));
    EXPECT_TRUE(
        page->keyringCard().errorLabel()->text().startsWith(QStringLiteral("Couldn\u2019t move the keys: ")));
    KeychainStore::resetEnvironment();
}

// A keyring that answers only when the test lets it: the page must not wait for it.
class HeldKeyring final : public SecretKeyring {
public:
    bool isAvailable() override {
        asked.release();
        answer.acquire();
        return true;
    }
    std::optional<QString> read(const QString&, QString*) override { return std::nullopt; }
    bool write(const QString&, const QString&, QString*) override { return false; }
    bool remove(const QString&, QString*) override { return true; }

    QSemaphore asked;
    QSemaphore answer;
};

// Opening the page never waits for the keyring's answer (a keyring that is slow to answer held the
// whole app at start); the choice appears once the keyring has answered.
TEST_F(KeysPageTest, TheKeyringChoiceAppearsWhenTheKeyringAnswersWithoutHoldingThePage) {
    auto keyring = std::make_shared<HeldKeyring>();
    KeychainStore::Environment environment;
    environment.defaults = &defaults;
    environment.keyring = keyring;
    KeychainStore::setEnvironment(environment);

    KeyringCard& card = openPage().keyringCard(); // returns while the keyring is still asked
    ASSERT_TRUE(keyring->asked.tryAcquire(1, 5000));
    EXPECT_TRUE(card.probing());
    EXPECT_FALSE(card.isVisibleTo(page.get()));
    keyring->answer.release();
    ASSERT_TRUE(test::waitFor([&] { return !card.probing(); }));
    EXPECT_TRUE(card.isVisibleTo(page.get()));
    page.reset(); // no probe outlives the test's keyring
    KeychainStore::resetEnvironment();
}

} // namespace
} // namespace kelvo
