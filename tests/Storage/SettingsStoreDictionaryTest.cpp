/*
 * Checks how a settings store applies word fixes and snippets to text, and how it learns new
 * fixes. Each test fills the lists through the store, then looks at the text that comes back or at
 * the list as read again from the defaults file. The flag given to applyReplacements turns fuzzy
 * matching on, and a fake spell checker that knows one word stands for the dictionary of real
 * words.
 */
#include "Models/JsonList.h"
#include "Storage/SettingsStore.h"
#include "Storage/UserDefaults.h"
#include "Text/FakeSpellChecker.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kelvo {
namespace {

class SettingsStoreDictionaryTest : public testing::Test {
protected:
    QTemporaryDir dir;
    // Members are built in declaration order: the path needs dir, and the store needs defaults, so
    // these three must not be reordered.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    SettingsStore store{defaults};
    std::shared_ptr<FakeSpellChecker> spell =
        std::make_shared<FakeSpellChecker>(QStringList{u"governess"_qs});

    void SetUp() override { store.setSpellChecker(spell); }

    static WordReplacement fix(const QString& from, const QString& to) {
        WordReplacement r;
        r.from = from;
        r.to = to;
        return r;
    }

    // Opens the file a second time through its own UserDefaults, so a change held only in the
    // store's memory would not show up here.
    std::vector<WordReplacement> storedFixes() const {
        UserDefaults reread(defaults.filePath());
        return SettingsStore(reread).wordReplacements();
    }
};

TEST_F(SettingsStoreDictionaryTest, AppliesTheStoredListsInPipelineOrder) {
    store.setWordReplacements({fix(u"new york"_qs, u"New York"_qs), fix(u"new york city"_qs, u"NYC"_qs),
                               fix(u"k8s"_qs, u"Kubernetes"_qs)});
    Snippet s;
    s.trigger = u"my address"_qs;
    s.expansion = u"12 Main Street"_qs;
    store.setSnippets({s});

    // Both "new york" and "new york city" match here. The longer one wins although it comes later
    // in the list; otherwise the result would begin with "New York city". Kubernetis is one letter
    // off and is fixed only with the flag on.
    EXPECT_EQ(store.applyReplacements(u"new york city runs Kubernetis"_qs, true), u"NYC runs Kubernetes"_qs);
    EXPECT_EQ(store.applyReplacements(u"new york city runs Kubernetis"_qs, false), u"NYC runs Kubernetis"_qs);
    EXPECT_EQ(store.applyReplacements(u"the governess"_qs, true), u"the governess"_qs);
    // The trigger was stored as "my address", so it is found ignoring case.
    EXPECT_EQ(store.applySnippets(u"send it to My Address please"_qs),
              u"send it to 12 Main Street please"_qs);
}

TEST_F(SettingsStoreDictionaryTest, LearnReplacementAppendsAndWritesOnlyNewMisspellings) {
    store.setWordReplacements({fix(u"NATIA"_qs, u"Nadia"_qs)});
    QSignalSpy changed(&store, &SettingsStore::wordReplacementsChanged);

    store.learnReplacement(u" nadja "_qs, u"Nadia\n"_qs);
    store.learnReplacement(u"natia"_qs, u"Nadia"_qs);     // a fix from it exists
    store.learnReplacement(u"Nadia"_qs, u"nadia"_qs);     // equal ignoring case
    store.learnReplacement(u"governess"_qs, u"Nadia"_qs); // a real word

    // Of the four calls only the first adds a fix, trimmed on both sides, so there is one signal
    // and the list grows from one entry to two.
    EXPECT_EQ(changed.count(), 1);
    const std::vector<WordReplacement> stored = storedFixes();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].from, u"nadja"_qs);
    EXPECT_EQ(stored[1].to, u"Nadia"_qs);
    EXPECT_NE(stored[1].id, stored[0].id);
}

TEST_F(SettingsStoreDictionaryTest, AddDictionaryTermOncePerSpelling) {
    store.addDictionaryTerm(u"  Kubernetes "_qs);
    store.addDictionaryTerm(u"kubernetes"_qs);
    // Nothing is left after trimming, so no entry is added.
    store.addDictionaryTerm(u" \n"_qs);
    const std::vector<WordReplacement> stored = storedFixes();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].from, u"Kubernetes"_qs);
    EXPECT_EQ(stored[0].to, u"Kubernetes"_qs);
    // The term changes nothing exactly but is a fuzzy target.
    EXPECT_EQ(store.applyReplacements(u"Kubernetes and Kubernetis"_qs, true),
              u"Kubernetes and Kubernetes"_qs);
}

TEST_F(SettingsStoreDictionaryTest, UsesTheSystemDictionaryWhenNoneIsSet) {
    UserDefaults otherDefaults(dir.filePath(QStringLiteral("other.json")));
    SettingsStore plain(otherDefaults);
    plain.setWordReplacements({fix(u"k8s"_qs, u"Kubernetes"_qs)});
    EXPECT_EQ(plain.applyReplacements(u"Kubernetis, governess"_qs, true), u"Kubernetes, governess"_qs);
}

} // namespace
} // namespace kelvo
