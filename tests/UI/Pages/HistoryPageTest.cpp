// The History page: search, placeholders, the clear button and the actions of a row.
#include "UI/Pages/HistoryPage.h"

#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "Storage/UserDefaults.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Builds a record with only a mode name and texts; everything else, the id included, keeps the
// defaults of TranscriptRecord. Leaving out the cleaned text gives a record that has the raw
// transcript alone.
TranscriptRecord record(const QString& mode, const QString& raw,
                        std::optional<QString> cleaned = std::nullopt) {
    TranscriptRecord r;
    r.modeName = mode;
    r.raw = raw;
    r.cleaned = std::move(cleaned);
    return r;
}

// Lists the entries in menu order, so one comparison checks their texts, number and order.
QStringList titles(const QMenu& menu) {
    QStringList list;
    for (QAction* action : menu.actions())
        list << action->text();
    return list;
}

// The page works on a real settings store and a real history, both backed by files in the home
// directory. Only reprocessing is replaced, by a callback that notes what was asked for.
class HistoryPageTest : public ::testing::Test {
protected:
    HistoryPageTest()
        : defaults(QDir::home().filePath(QStringLiteral("settings.json"))), settings(defaults),
          history(QDir::home().filePath(QStringLiteral("history.json")), 200) {}

    // The callback captures this and writes to reprocessed, so the fixture must outlive the page.
    // It stores the record's id and the mode's name, which is enough to tell which pair was
    // chosen.
    HistoryPage& openPage() {
        page = std::make_unique<HistoryPage>(
            history, settings,
            [this](const TranscriptRecord& r, const Mode& m) { reprocessed.emplace_back(r.id, m.name); });
        page->resize(700, 600);
        page->show();
        return *page;
    }

    // The order of these members matters: settings is constructed from defaults, and page,
    // declared last, is destroyed first, before the history, the settings and the list its
    // callback writes to.
    UserDefaults defaults;
    SettingsStore settings;
    TranscriptHistory history;
    std::vector<std::pair<QUuid, QString>> reprocessed;
    std::unique_ptr<HistoryPage> page;
};

// The filter is a static function over a list, so no page or fixture is needed. The trimmed query
// is looked for as one piece in each field on its own; a match in any of them keeps the record.
TEST(HistoryFilter, MatchesDisplayRawAndModeNameIgnoringCaseAndSurroundingSpace) {
    const std::vector<TranscriptRecord> records = {
        record(QStringLiteral("Polished"), QStringLiteral("um hello there"), QStringLiteral("Hello there.")),
        record(QStringLiteral("Email"), QStringLiteral("meeting at noon")),
        record(QStringLiteral("As spoken"), QStringLiteral("buy milk")),
    };
    struct Case {
        QString query;
        // Indexes into records, in the order the filter has to return them.
        std::vector<int> kept;
    };
    const std::vector<Case> cases = {
        {QStringLiteral(""), {0, 1, 2}},
        {QStringLiteral("   \n\t "), {0, 1, 2}},
        {QStringLiteral("HELLO"), {0}},
        {QStringLiteral("  um  "), {0}},    // only in the raw text of a cleaned record
        {QStringLiteral("email"), {1}},     // only in the mode name
        {QStringLiteral("spoken buy"), {}}, // the mode name and the text are not joined
        {QStringLiteral("e"), {0, 1, 2}},
    };
    for (const Case& c : cases) {
        // For "e" the third record is kept through its mode name alone: "buy milk" has no e, "As
        // spoken" has one.
        const auto kept = HistoryPage::filter(records, c.query);
        // Stops here if the sizes differ, since the loop below uses the same index for both lists.
        ASSERT_EQ(kept.size(), c.kept.size()) << qPrintable(c.query);
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i].id, records[c.kept[i]].id) << qPrintable(c.query);
    }
}

TEST_F(HistoryPageTest, EmptyHistoryDisablesClearHidesSearchAndNamesTheShortcut) {
    // The description names the current shortcut, so it is fixed here to get a known text.
    settings.setTrigger(Trigger::defaultDictation());
    HistoryPage& p = openPage();
    EXPECT_FALSE(p.clearButton()->isEnabled());
    EXPECT_FALSE(p.searchRow()->isVisible());
    EXPECT_EQ(p.placeholderTitle(), QStringLiteral("No dictations yet"));
    EXPECT_EQ(p.placeholderDescription(), QStringLiteral("Dictate with Alt+Space, then it shows up here."));

    // Added while the page is open, so the page has to follow the history by itself. An empty
    // placeholder title means that the list is shown instead.
    history.add(record(QStringLiteral("Polished"), QStringLiteral("first")));
    EXPECT_TRUE(p.clearButton()->isEnabled());
    EXPECT_TRUE(p.searchRow()->isVisible());
    EXPECT_TRUE(p.placeholderTitle().isEmpty());
}

TEST_F(HistoryPageTest, SearchWithoutResultsShowsThePlaceholderAndClearingRestoresTheList) {
    history.add(record(QStringLiteral("Polished"), QStringLiteral("first")));
    history.add(record(QStringLiteral("Polished"), QStringLiteral("second")));
    HistoryPage& p = openPage();
    EXPECT_FALSE(p.clearQueryButton()->isVisible());
    p.setQuery(QStringLiteral("zebra"));
    EXPECT_TRUE(p.filtered().empty());
    EXPECT_TRUE(p.placeholderTitle().contains(QStringLiteral("zebra")));
    ASSERT_TRUE(p.clearQueryButton()->isVisible());
    // The button has to empty the query as well as the field's effect: both records return and the
    // placeholder goes.
    p.clearQueryButton()->click();
    EXPECT_EQ(p.query(), QString());
    EXPECT_EQ(p.filtered().size(), 2u);
    EXPECT_TRUE(p.placeholderTitle().isEmpty());
}

TEST_F(HistoryPageTest, ClearEmptiesTheHistoryAtOnce) {
    history.add(record(QStringLiteral("Polished"), QStringLiteral("first")));
    HistoryPage& p = openPage();
    // The history is empty as soon as click() returns, so no confirmation stands in between.
    p.clearButton()->click();
    EXPECT_TRUE(history.records().empty());
    EXPECT_EQ(p.placeholderTitle(), QStringLiteral("No dictations yet"));
    EXPECT_FALSE(p.clearButton()->isEnabled());
    EXPECT_FALSE(p.searchRow()->isVisible());
}

// The records are never added to the history; the menu is built from the record it is given.
TEST_F(HistoryPageTest, MenuOffersRawCopyOnlyForCleanedRecordsAndReprocessWithEveryMode) {
    const TranscriptRecord cleaned =
        record(QStringLiteral("Polished"), QStringLiteral("um hi"), QStringLiteral("Hi."));
    const TranscriptRecord plain = record(QStringLiteral("As spoken"), QStringLiteral("just raw"));
    HistoryPage& p = openPage();

    auto menu = p.makeActionsMenu(cleaned);
    ASSERT_EQ(titles(*menu), (QStringList{QStringLiteral("Copy"), QStringLiteral("Copy raw transcript"),
                                          QStringLiteral("Reprocess with")}));
    // The raw text is copied first and the cleaned one second. As the two differ, each check
    // proves that its own entry wrote to the clipboard.
    menu->actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("um hi"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hi."));

    QMenu* reprocess = menu->actions()[2]->menu();
    ASSERT_NE(reprocess, nullptr);
    QStringList modeNames;
    for (const Mode& mode : settings.modes())
        modeNames << mode.name;
    EXPECT_EQ(titles(*reprocess), modeNames);
    // The last mode is used, so an entry that passed on the first mode regardless would be caught
    // when there are several.
    reprocess->actions().last()->trigger();
    ASSERT_EQ(reprocessed.size(), 1u);
    EXPECT_EQ(reprocessed[0].first, cleaned.id);
    EXPECT_EQ(reprocessed[0].second, modeNames.last());

    auto plainMenu = p.makeActionsMenu(plain);
    EXPECT_EQ(titles(*plainMenu), (QStringList{QStringLiteral("Copy"), QStringLiteral("Reprocess with")}));
    // Without cleaned text, the plain copy falls back to the raw transcript.
    plainMenu->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("just raw"));
}

// Mode names and the search are the user's text: an "&" is no accelerator, markup is no markup.
TEST_F(HistoryPageTest, UserTextIsShownLiterally) {
    Mode qa;
    qa.name = QStringLiteral("Q&A <b>notes</b>");
    // The new mode is listed last, which is how its menu entry is found below.
    settings.upsert(qa);
    history.add(record(QStringLiteral("Polished"), QStringLiteral("first")));
    HistoryPage& p = openPage();
    auto menu = p.makeActionsMenu(history.records().front());
    QMenu* reprocess = menu->actions().last()->menu();
    ASSERT_NE(reprocess, nullptr);
    QAction* entry = reprocess->actions().last();
    // Qt shows "&&" in an action's text as a single "&". The name is expected to be escaped as
    // "Q&&A …", and undoing the doubling must give back the exact name.
    EXPECT_EQ(entry->text().replace(QStringLiteral("&&"), QStringLiteral("&")), qa.name);
    // An unescaped "Q&A" would make A the mnemonic.
    EXPECT_TRUE(QKeySequence::mnemonic(entry->text()).isEmpty());

    p.setQuery(QStringLiteral("<i>zebra</i>"));
    bool found = false;
    for (QLabel* label : p.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("No Results for “<i>zebra</i>”")) {
            found = true;
            // A QLabel's default format guesses from the text and could render these tags, so the
            // format has to be set to plain text explicitly.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    EXPECT_TRUE(found);
}

TEST_F(HistoryPageTest, RowCopyButtonCopiesTheDisplayText) {
    history.add(record(QStringLiteral("Polished"), QStringLiteral("um hi"), QStringLiteral("Hi.")));
    HistoryPage& p = openPage();
    auto buttons = p.findChildren<QToolButton*>(QStringLiteral("copyButton"));
    ASSERT_EQ(buttons.size(), 1);
    // Gives the clipboard a different text first, so "Hi." left there by another test cannot
    // satisfy the check.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    buttons[0]->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hi."));
}

} // namespace
} // namespace kelvo
