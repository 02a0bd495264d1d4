// The Dictionary page: grouping of fixes, edits writing through to the store, snippets, and the
// "Teach a word" sheet's presentation.
#include "UI/Pages/DictionaryPage.h"

#include "Storage/SettingsStore.h"
#include "Storage/UserDefaults.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Checks the page against a real settings store: some tests change the store and look at the rows,
// others click and type in the page and read the store back. Each edit is written through at once,
// and a change to the store shows up in the open page. Fixes are stored as a flat list, and the
// page groups them by their target, so renaming or deleting a group touches several entries.
// Because a change can rebuild the rows, tests look widgets up again by object name and skip
// hidden leftovers, or hold a QPointer where a field has to survive.
WordReplacement fix(const QString& from, const QString& to) {
    WordReplacement entry;
    entry.from = from;
    entry.to = to;
    return entry;
}

// Gives one target per entry and keeps repeats, so a comparison shows both the order and how many
// entries share a spelling.
QStringList targets(const std::vector<WordReplacement>& list) {
    QStringList result;
    for (const WordReplacement& entry : list)
        result << entry.to;
    return result;
}

class DictionaryPageTest : public ::testing::Test {
protected:
    // The settings live in a file in the home directory, so the test program needs a home of its
    // own to leave real settings alone.
    DictionaryPageTest()
        : defaults(QDir::home().filePath(QStringLiteral("settings.json"))), settings(defaults) {}

    // Builds a new page from the current settings and replaces an earlier one. Showing it matters,
    // since the lookups below depend on visibility.
    DictionaryPage& openPage() {
        page = std::make_unique<DictionaryPage>(settings);
        page->resize(700, 900);
        page->show();
        return *page;
    }

    // Group rows currently shown (rows replaced by a rebuild are hidden until deleted).
    QList<QWidget*> groupRows() const {
        QList<QWidget*> rows;
        for (QWidget* row : page->findChildren<QWidget*>(QStringLiteral("group")))
            if (row->isVisibleTo(page.get()))
                rows << row;
        return rows;
    }
    // Finds a row by the exact target stored in its property, so "Kubernetes" does not match
    // "kubernetes". Returns null when the group has no visible row.
    QWidget* groupRow(const QString& to) const {
        for (QWidget* row : groupRows())
            if (row->property("target").toString() == to)
                return row;
        return nullptr;
    }
    // Finds visible widgets by object name, which leaves out fields in collapsed groups and rows
    // waiting to be deleted. The result is a snapshot; fetch it again after a change that may
    // rebuild the rows.
    template <typename T>
    QList<T*> shown(const QString& name) const {
        QList<T*> result;
        for (T* widget : page->findChildren<T*>(name))
            if (widget->isVisibleTo(page.get()))
                result << widget;
        return result;
    }

    // The order of these three members matters: the store is built on the defaults and the page on
    // the store, and they are destroyed in reverse.
    UserDefaults defaults;
    SettingsStore settings;
    std::unique_ptr<DictionaryPage> page;
};

TEST_F(DictionaryPageTest, GroupsByExactTargetInOrderOfFirstOccurrence) {
    const std::vector<WordReplacement> list = {fix(QStringLiteral("cube"), QStringLiteral("Kubernetes")),
                                               fix(QStringLiteral("nadja"), QStringLiteral("Nadia")),
                                               fix(QStringLiteral("kube"), QStringLiteral("kubernetes")),
                                               fix(QStringLiteral("cubes"), QStringLiteral("Kubernetes"))};
    const auto groups = DictionaryPage::wordGroups(list);
    // Four fixes make three groups, because targets are compared with case: "kubernetes" stays
    // apart from "Kubernetes", whose second entry comes last in the list and joins the first.
    EXPECT_EQ(targets(groups), (QStringList{QStringLiteral("Kubernetes"), QStringLiteral("Nadia"),
                                            QStringLiteral("kubernetes")}));
    // A group is represented by its first entry, including that entry's id.
    EXPECT_EQ(groups[0].id, list[0].id);
    const auto kube = DictionaryPage::variants(list, QStringLiteral("Kubernetes"));
    ASSERT_EQ(kube.size(), 2u);
    EXPECT_EQ(kube[0].from, QStringLiteral("cube"));
    EXPECT_EQ(kube[1].from, QStringLiteral("cubes"));

    settings.setWordReplacements(list);
    openPage();
    ASSERT_EQ(groupRows().size(), 3);
    EXPECT_EQ(groupRow(QStringLiteral("Kubernetes"))->findChild<QLabel*>(QStringLiteral("badge"))->text(),
              QStringLiteral("2"));
    EXPECT_TRUE(shown<QLineEdit>(QStringLiteral("from")).isEmpty()); // rows start collapsed

    groupRow(QStringLiteral("Kubernetes"))->findChild<QToolButton*>(QStringLiteral("toggle"))->click();
    EXPECT_TRUE(page->isExpanded(QStringLiteral("Kubernetes")));
    const auto fields = shown<QLineEdit>(QStringLiteral("from"));
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0]->text(), QStringLiteral("cube"));
    EXPECT_EQ(fields[0]->placeholderText(), QStringLiteral("heard as…"));
}

TEST_F(DictionaryPageTest, AddWordPicksTheFirstFreeNewWordName) {
    struct Case {
        QStringList existing;
        QString expected;
    };
    // The plain name comes first whenever it is free, even if "New word 2" exists. After that the
    // lowest free number wins, so a gap is filled: with "New word" and "New word 3" taken, the
    // result is "New word 2".
    const std::vector<Case> cases = {
        {{}, QStringLiteral("New word")},
        {{QStringLiteral("New word"), QStringLiteral("New word 2")}, QStringLiteral("New word 3")},
        {{QStringLiteral("New word 2")}, QStringLiteral("New word")},
        {{QStringLiteral("New word"), QStringLiteral("New word 3")}, QStringLiteral("New word 2")},
    };
    for (const Case& c : cases) {
        std::vector<WordReplacement> list;
        for (const QString& to : c.existing)
            list.push_back(fix({}, to));
        EXPECT_EQ(DictionaryPage::nextWordName(list), c.expected) << c.existing.join(u',').toStdString();
    }

    settings.setWordReplacements({fix(QStringLiteral("a"), QStringLiteral("New word")),
                                  fix(QStringLiteral("b"), QStringLiteral("New word 2"))});
    openPage().addWordButton()->click();
    const auto& stored = settings.wordReplacements();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.back().to, QStringLiteral("New word 3"));
    EXPECT_TRUE(stored.back().from.isEmpty());
    // The new entry needs an id of its own, as its heard form is still empty.
    EXPECT_FALSE(stored.back().id.isNull());
    // The new word opens ready for its first variant.
    EXPECT_TRUE(page->isExpanded(QStringLiteral("New word 3")));
    EXPECT_EQ(groupRows().size(), 3);
}

TEST_F(DictionaryPageTest, TypingTheCorrectSpellingRenamesTheWholeGroupOnly) {
    settings.setWordReplacements({fix(QStringLiteral("nadja"), QStringLiteral("Nadia")),
                                  fix(QStringLiteral("kube"), QStringLiteral("Kubernetes")),
                                  fix(QStringLiteral("nadya"), QStringLiteral("Nadia"))});
    openPage().setExpanded(QStringLiteral("Nadia"), true);
    const auto fields = shown<QLineEdit>(QStringLiteral("target"));
    ASSERT_EQ(fields.size(), 1);
    // The pointer turns null if a rebuild deletes the field, which would take the cursor away from
    // the user in the middle of a word.
    QPointer<QLineEdit> target = fields[0];
    target->setFocus();
    target->selectAll();
    // Each key writes to the store, so the group passes through "N", "Na" and so on. Both of its
    // entries must change together at every step, and the entry between them must stay as it is.
    QTest::keyClicks(target, QStringLiteral("Nadya"));

    ASSERT_FALSE(target.isNull()); // the field under the cursor survives every keystroke
    EXPECT_EQ(targets(settings.wordReplacements()),
              (QStringList{QStringLiteral("Nadya"), QStringLiteral("Kubernetes"), QStringLiteral("Nadya")}));
    // The open state follows the group to its new name; otherwise the row would collapse while the
    // user types.
    EXPECT_TRUE(page->isExpanded(QStringLiteral("Nadya")));
    ASSERT_NE(groupRow(QStringLiteral("Nadya")), nullptr);
    EXPECT_EQ(groupRow(QStringLiteral("Nadya"))->findChild<QToolButton*>(QStringLiteral("toggle"))->text(),
              QStringLiteral("Nadya"));

    // Renaming into another group's spelling merges the rows once the field is left.
    target->selectAll();
    // The last key makes the name equal to another group's. Merging at that moment would rebuild
    // the row around the field, so it waits until Return ends the edit. Two entries plus one then
    // give a badge of 3.
    QTest::keyClicks(target, QStringLiteral("Kubernetes"));
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(groupRows().size(), 1);
    EXPECT_EQ(groupRow(QStringLiteral("Kubernetes"))->findChild<QLabel*>(QStringLiteral("badge"))->text(),
              QStringLiteral("3"));
}

TEST_F(DictionaryPageTest, VariantsAreTypedAddedAndDeleted) {
    settings.setWordReplacements({fix(QStringLiteral("nadja"), QStringLiteral("Nadia")),
                                  fix(QStringLiteral("kube"), QStringLiteral("Kubernetes"))});
    openPage().setExpanded(QStringLiteral("Nadia"), true);
    shown<QPushButton>(QStringLiteral("addVariant"))[0]->click();
    ASSERT_EQ(settings.wordReplacements().size(), 3u);
    // The new variant goes to the end of the whole list, not next to its group, and takes the
    // group's target with an empty heard form.
    EXPECT_EQ(settings.wordReplacements()[2].to, QStringLiteral("Nadia"));
    EXPECT_TRUE(settings.wordReplacements()[2].from.isEmpty());

    // Fetched after the click, because adding a variant changes the rows.
    auto fields = shown<QLineEdit>(QStringLiteral("from"));
    ASSERT_EQ(fields.size(), 2);
    QTest::keyClicks(fields[1], QStringLiteral(" Nadja "));
    EXPECT_EQ(settings.wordReplacements()[2].from, QStringLiteral(" Nadja ")); // kept exactly as typed

    // Deleting every variant of a group removes its row.
    for (int i = 0; i < 2; ++i)
        groupRow(QStringLiteral("Nadia"))
            ->findChildren<QToolButton*>(QStringLiteral("trash"))
            .back()
            ->click();
    // Each round removed the last variant still shown. When the second one went, the group had no
    // entries left, and the other group stayed untouched.
    EXPECT_EQ(targets(settings.wordReplacements()), QStringList{QStringLiteral("Kubernetes")});
    EXPECT_EQ(groupRow(QStringLiteral("Nadia")), nullptr);
    EXPECT_EQ(groupRows().size(), 1);

    // The group's own trash button removes the group, and an empty list shows its hint.
    groupRow(QStringLiteral("Kubernetes"))
        ->findChildren<QToolButton*>(QStringLiteral("trash"))
        .front()
        ->click();
    EXPECT_TRUE(settings.wordReplacements().empty());
    // The hint is recognised by its text among all visible labels.
    bool hint = false;
    for (QLabel* label : page->findChildren<QLabel*>())
        hint |=
            label->isVisibleTo(page.get()) && label->text().startsWith(QStringLiteral("No word fixes yet"));
    EXPECT_TRUE(hint);
}

TEST_F(DictionaryPageTest, FixesLearnedElsewhereAppearAtOnce) {
    openPage();
    EXPECT_TRUE(groupRows().isEmpty());
    // Changes the store directly, as a fix saved by another part of the program would. The row
    // must be there when the call returns, without reopening the page.
    settings.setWordReplacements({fix(QStringLiteral("kelvin"), QStringLiteral("Kelvo"))});
    ASSERT_EQ(groupRows().size(), 1);
    EXPECT_EQ(groupRows()[0]->findChild<QToolButton*>(QStringLiteral("toggle"))->text(),
              QStringLiteral("Kelvo"));
    // A fix with an empty target still gets a row, with a placeholder name, so the user can find
    // it and correct it.
    settings.setWordReplacements({fix(QStringLiteral("x"), QString())});
    EXPECT_EQ(groupRows()[0]->findChild<QToolButton*>(QStringLiteral("toggle"))->text(),
              QStringLiteral("(unnamed)"));
}

TEST_F(DictionaryPageTest, SnippetsAreAddedEditedAndDeleted) {
    openPage().addSnippetButton()->click();
    ASSERT_EQ(settings.snippets().size(), 1u);
    auto triggers = shown<QLineEdit>(QStringLiteral("trigger"));
    auto expansions = shown<QPlainTextEdit>(QStringLiteral("expansion"));
    ASSERT_EQ(triggers.size(), 1);
    ASSERT_EQ(expansions.size(), 1);
    EXPECT_EQ(triggers[0]->placeholderText(), QStringLiteral("when I say…"));
    EXPECT_EQ(expansions[0]->placeholderText(), QStringLiteral("…insert this"));

    QPointer<QPlainTextEdit> expansion = expansions[0];
    // The height of the empty field is the minimum, which already has room for two lines; the two
    // lines typed below must not change it.
    const int twoLines = expansion->height();
    QTest::keyClicks(triggers[0], QStringLiteral("my signature"));
    expansion->setFocus();
    QTest::keyClicks(expansion, QStringLiteral("Best,"));
    QTest::keyClick(expansion, Qt::Key_Return);
    QTest::keyClicks(expansion, QStringLiteral("Ana"));
    ASSERT_FALSE(expansion.isNull());
    EXPECT_EQ(settings.snippets()[0].trigger, QStringLiteral("my signature"));
    EXPECT_EQ(settings.snippets()[0].expansion, QStringLiteral("Best,\nAna"));
    EXPECT_EQ(expansion->height(), twoLines);
    // Eight more line breaks after two lines of text make ten lines, well past the limit, so the
    // height read next is the maximum.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(expansion, Qt::Key_Return);
    const int sixLines = expansion->height();
    EXPECT_GT(sixLines, twoLines);
    QTest::keyClick(expansion, Qt::Key_Return);
    EXPECT_EQ(expansion->height(), sixLines); // grows no further than six lines

    page->findChildren<QWidget*>(QStringLiteral("snippet"))[0]
        ->findChild<QToolButton*>(QStringLiteral("trash"))
        ->click();
    EXPECT_TRUE(settings.snippets().empty());
}

TEST_F(DictionaryPageTest, TeachAWordOpensTheSheetOnceAndClosingClearsIt) {
    openPage();
    // Without a factory the page has no way to build the sheet, so the button stays disabled until
    // one is set.
    EXPECT_FALSE(page->teachButton()->isEnabled()); // no sheet to show
    int built = 0;
    QPointer<QDialog> sheet;
    page->setTrainerFactory([&](QWidget* parent) {
        ++built;
        sheet = new QDialog(parent);
        return sheet.data();
    });
    ASSERT_TRUE(page->teachButton()->isEnabled());
    page->teachButton()->click();
    // Asks for the sheet again while the first is still open; the factory must not run a second
    // time, or two sheets would compete.
    page->openTrainer();
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(page->showTrainer());
    ASSERT_FALSE(sheet.isNull());
    // Closing the sheet clears the page's flag at once. If it stayed set, the next openTrainer()
    // would take the sheet for open and build nothing.
    sheet->reject();
    EXPECT_FALSE(page->showTrainer());
    page->openTrainer();
    EXPECT_EQ(built, 2);
}

} // namespace
} // namespace kelvo
