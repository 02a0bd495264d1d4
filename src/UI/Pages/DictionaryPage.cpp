/*
 * Edits two lists in the settings, word replacements and snippets, through rows that are thrown
 * away and rebuilt from those lists. The replacements are stored flat; entries that share one
 * target spelling are shown as a group. Adding and deleting go to the settings, whose change
 * signal rebuilds the rows, while keystrokes are written with m_writing set, so the signal leaves
 * the field being typed in alone. Row handlers carry ids rather than spellings, because a spelling
 * can change while its row still stands. Which groups are open is kept in m_expanded, keyed by
 * spelling.
 */
#include "UI/Pages/DictionaryPage.h"

#include "Storage/SettingsStore.h"
#include "UI/Pages/PageHeader.h"
#include "UI/Pages/ScrollingPage.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/Card.h"
#include "UI/Widgets/Divider.h"
#include "UI/Widgets/MenuText.h"
#include "UI/Widgets/StyledLabel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvo {

namespace {

// The colour is drawn into the icon's picture, so icon and text have to be set together to match.
void tint(QPushButton* button, IconRole icon, const QColor& color) {
    button->setIcon(Icons::icon(icon, color, 14));
    PageColors::setTextColor(button, color);
}

// A flat button whose text and icon take `color` (recoloured after a light/dark switch); the
// colour is asked again each time, so it may depend on the button's state.
QPushButton* borderlessButton(const QString& text, IconRole icon,
                              std::function<QColor(const QPalette&)> color, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The captures are by value because the follower outlives this function. The colour is worked
    // out from the inherited palette, as tint() sets a text colour on the button itself.
    PaletteFollower::follow(
        button, [button, icon, color] { tint(button, icon, color(PageColors::inheritedPalette(button))); });
    return button;
}

// A free function has no tr() of its own, so the tooltip borrows the page's translation context.
// The object name is shared by each such button; the tooltip may be replaced by the caller.
QToolButton* trashButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(Icons::icon(IconRole::trash, QColor(0xd7, 0x3a, 0x3a), 15));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(DictionaryPage::tr("Delete"));
    button->setObjectName(QStringLiteral("trash"));
    return button;
}

// Replaces the body widget inside a card: the old one is deleted later, because the button whose
// click caused the rebuild may live inside it.
QWidget* replaceBody(QVBoxLayout* layout, QWidget*& body, QWidget* parent) {
    // Null on the first build, when there is nothing to replace.
    if (body) {
        layout->removeWidget(body);
        // deleteLater() acts only once control is back in the event loop; hiding the old body
        // keeps it from showing beside the new one until then.
        body->hide();
        body->deleteLater();
    }
    // `body` is a reference to the page's member, so this also points the page at the new widget.
    body = new QWidget(parent);
    layout->addWidget(body);
    return body;
}

// Lets a plain-text field grow with its text between `minLines` and `maxLines` lines.
void fitLines(QPlainTextEdit* edit, int minLines, int maxLines) {
    // With limits of 2 and 6, a document of one line gets the height of 2, four lines get 4, and
    // nine get 6, after which the field scrolls.
    const int lines = std::clamp(edit->document()->lineCount(), minLines, maxLines);
    const QFontMetrics metrics(edit->font());
    // Frame and margin count twice, for top and bottom. With a frame of 1, a margin of 4 and a
    // line spacing of 16, three lines give 48 + 10 + 2 = 60 pixels.
    const int frame = 2 * edit->frameWidth() + static_cast<int>(2 * edit->document()->documentMargin());
    edit->setFixedHeight(lines * metrics.lineSpacing() + frame + 2);
}

} // namespace

DictionaryPage::DictionaryPage(SettingsStore& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
    const ScrollingPage frame(this, 10);
    QWidget* content = frame.content();
    QVBoxLayout* layout = frame.layout();
    layout->addWidget(
        new PageHeader(tr("Dictionary & Snippets"),
                       tr("Fix words the model mishears, and expand spoken trigger phrases into "
                          "saved text blocks. Applied to every transcript before insert."),
                       content));
    layout->addSpacing(6);

    const auto accent = &PageColors::accent;

    // Footnotes under the cards, in rich text for their bold words.
    const auto addFooter = [layout, content](const QString& html) {
        QLabel* footer = StyledLabel::create(
            html, {.style = TextStyle::caption, .secondary = true, .wordWrap = true, .format = Qt::RichText},
            content);
        footer->setContentsMargins(4, 0, 4, 0);
        layout->addWidget(footer);
    };

    // Word fixes.
    auto* wordsHeader = new QHBoxLayout();
    auto* wordsTitle = new QLabel(tr("Word fixes"), content);
    wordsTitle->setFont(Typography::font(TextStyle::headline));
    wordsHeader->addWidget(wordsTitle);
    wordsHeader->addStretch(1);
    // Accent once a trainer can be made, tertiary before.
    m_teachButton = borderlessButton(
        tr("Teach a word"), IconRole::graduationCap,
        [this](const QPalette& palette) {
            return m_trainerFactory ? PageColors::accent(palette) : PageColors::tertiary(palette);
        },
        content);
    // Stays disabled until setTrainerFactory() brings a usable factory.
    m_teachButton->setEnabled(false);
    m_addWordButton = borderlessButton(tr("Add"), IconRole::plus, accent, content);
    wordsHeader->addWidget(m_teachButton);
    wordsHeader->addWidget(m_addWordButton);
    layout->addLayout(wordsHeader);
    auto* wordsCard = new Card(content);
    m_wordsLayout = wordsCard->contentLayout();
    layout->addWidget(wordsCard);
    addFooter(
        tr("Each word groups every way it’s misheard — tap to expand (case-insensitive). <b>Tip:</b> these "
           "terms are corrected most reliably in a <b>Polished (AI clean-up)</b> mode — it uses context to "
           "fix mis-hearings, even forms not listed here. “As spoken” only applies the exact and "
           "close-sounding matches above."));
    layout->addSpacing(14);

    // Snippets.
    auto* snippetsHeader = new QHBoxLayout();
    auto* snippetsTitle = new QLabel(tr("Snippets"), content);
    snippetsTitle->setFont(Typography::font(TextStyle::headline));
    snippetsHeader->addWidget(snippetsTitle);
    snippetsHeader->addStretch(1);
    m_addSnippetButton = borderlessButton(tr("Add"), IconRole::plus, accent, content);
    snippetsHeader->addWidget(m_addSnippetButton);
    layout->addLayout(snippetsHeader);
    auto* snippetsCard = new Card(content);
    m_snippetsLayout = snippetsCard->contentLayout();
    layout->addWidget(snippetsCard);
    addFooter(tr("Speak the trigger phrase during dictation and it expands to the block — "
                 "signatures, links, boilerplate."));

    connect(m_teachButton, &QPushButton::clicked, this, &DictionaryPage::openTrainer);
    connect(m_addWordButton, &QPushButton::clicked, this, &DictionaryPage::addWord);
    // Written without m_writing, so the change signal rebuilds the list and the new row appears.
    connect(m_addSnippetButton, &QPushButton::clicked, this, [this] { m_settings.addSnippet(); });
    connect(&m_settings, &SettingsStore::wordReplacementsChanged, this, [this] {
        if (!m_writing)
            rebuildWords();
    });
    connect(&m_settings, &SettingsStore::snippetsChanged, this, [this] {
        if (!m_writing)
            rebuildSnippets();
    });
    // Builds the first bodies, so it needs m_wordsLayout and m_snippetsLayout, which are set
    // above.
    refresh();
}

// An empty factory switches the button off again. The tint is applied here by hand, since what
// changed is the factory and not the palette.
void DictionaryPage::setTrainerFactory(TrainerFactory factory) {
    m_trainerFactory = std::move(factory);
    m_teachButton->setEnabled(static_cast<bool>(m_trainerFactory));
    const QPalette palette = PageColors::inheritedPalette(m_teachButton);
    tint(m_teachButton, IconRole::graduationCap,
         m_trainerFactory ? PageColors::accent(palette) : PageColors::tertiary(palette));
}

// Keeps the first entry of each target, in list order: a→X, b→Y, c→X gives a→X and b→Y. That first
// entry is the representative, and its id stands for the group. Spellings are compared exactly, so
// "Cat" and "cat" are two groups.
std::vector<WordReplacement> DictionaryPage::wordGroups(const std::vector<WordReplacement>& list) {
    std::vector<WordReplacement> groups;
    QSet<QString> seen;
    for (const WordReplacement& entry : list) {
        if (seen.contains(entry.to))
            continue;
        seen.insert(entry.to);
        groups.push_back(entry);
    }
    return groups;
}

// Returns the entries of one group in list order, the representative first. For the list a→X, b→Y,
// c→X and the target X, that is a and c.
std::vector<WordReplacement> DictionaryPage::variants(const std::vector<WordReplacement>& list,
                                                      const QString& to) {
    std::vector<WordReplacement> result;
    std::copy_if(list.begin(), list.end(), std::back_inserter(result),
                 [&](const WordReplacement& entry) { return entry.to == to; });
    return result;
}

// The name must be unused, or the new entry would join an existing group. With "New word" and "New
// word 2" taken the result is "New word 3"; with "New word" and "New word 3" taken, the gap is
// filled by "New word 2".
QString DictionaryPage::nextWordName(const std::vector<WordReplacement>& list) {
    QSet<QString> used;
    for (const WordReplacement& entry : list)
        used.insert(entry.to);
    const QString base = tr("New word");
    if (!used.contains(base))
        return base;
    for (int n = 2;; ++n) {
        const QString name = base + QLatin1Char(' ') + QString::number(n);
        if (!used.contains(name))
            return name;
    }
}

void DictionaryPage::addWord() {
    std::vector<WordReplacement> list = m_settings.wordReplacements();
    WordReplacement entry;
    entry.to = nextWordName(list);
    // Marked as open before the list is saved, because the save triggers the rebuild that reads
    // m_expanded. The new group then appears with its fields ready to fill in.
    m_expanded.insert(entry.to);
    list.push_back(entry);
    m_settings.setWordReplacements(std::move(list));
}

// The entry goes to the end of the whole list, so it is also the last variant of its group. Its
// heard form is left for the user to type.
void DictionaryPage::addVariant(const QString& to) {
    std::vector<WordReplacement> list = m_settings.wordReplacements();
    WordReplacement entry;
    entry.to = to;
    list.push_back(entry);
    m_settings.setWordReplacements(std::move(list));
}

void DictionaryPage::deleteGroup(const QString& to) {
    std::vector<WordReplacement> list = m_settings.wordReplacements();
    std::erase_if(list, [&](const WordReplacement& entry) { return entry.to == to; });
    // Forgotten along with the group, or a later word with the same spelling would start out open.
    m_expanded.remove(to);
    m_settings.setWordReplacements(std::move(list));
}

void DictionaryPage::setFrom(const QUuid& id, const QString& from) {
    std::vector<WordReplacement> list = m_settings.wordReplacements();
    auto it =
        std::find_if(list.begin(), list.end(), [&](const WordReplacement& entry) { return entry.id == id; });
    // An id no longer in the list changes nothing and writes nothing.
    if (it == list.end())
        return;
    it->from = from;
    writeReplacements(std::move(list));
}

// Renames the whole group: with a→Teh and b→Teh, giving either id and "The" yields a→The and
// b→The. Changing only the representative would split the group.
void DictionaryPage::setTarget(const QUuid& representativeID, const QString& to) {
    std::vector<WordReplacement> list = m_settings.wordReplacements();
    auto rep = std::find_if(list.begin(), list.end(),
                            [&](const WordReplacement& entry) { return entry.id == representativeID; });
    if (rep == list.end())
        return;
    // A copy, not a reference: the loop rewrites the representative too, and later entries must
    // still be compared with the old spelling.
    const QString old = rep->to;
    for (WordReplacement& entry : list)
        if (entry.to == old)
            entry.to = to;
    // remove() returns true only if the group was open, so an open group stays open under its new
    // spelling and a closed one stays closed.
    if (m_expanded.remove(old))
        m_expanded.insert(to);
    writeReplacements(std::move(list));
}

// Works only while the settings send their change signal inside the setter call; a signal
// delivered later would find the flag cleared and rebuild the rows under the user's cursor.
void DictionaryPage::writeReplacements(std::vector<WordReplacement> list) {
    m_writing = true;
    m_settings.setWordReplacements(std::move(list));
    m_writing = false;
}

void DictionaryPage::openTrainer() {
    // Stops without a factory, or when showTrainer() returns true. The factory itself may also
    // return null, in which case no sheet opens.
    if (!m_trainerFactory || showTrainer())
        return;
    QDialog* sheet = m_trainerFactory(this);
    if (!sheet)
        return;
    // The sheet is followed through a guarded pointer, not by signals to this page: a sheet still
    // open when the page goes is destroyed after the page's own part and must not call back into it.
    m_trainer = sheet;
    // A closed sheet deletes itself, and the guarded pointer then reads null.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // open() returns at once, unlike exec(), so no nested event loop runs inside this click.
    sheet->open();
}

void DictionaryPage::setExpanded(const QString& to, bool expanded) {
    // No rebuild when nothing changes, as a rebuild discards the fields and the focus in them.
    if (expanded == m_expanded.contains(to))
        return;
    if (expanded)
        m_expanded.insert(to);
    else
        m_expanded.remove(to);
    rebuildWords();
}

void DictionaryPage::refresh() {
    rebuildWords();
    rebuildSnippets();
}

void DictionaryPage::rebuildWords() {
    buildWords();
    // Creating a widget under a parent that is already visible does not show it. It is shown once
    // its rows are in, so they appear together with it.
    m_wordsBody->show();
}

void DictionaryPage::buildWords() {
    QWidget* body = replaceBody(m_wordsLayout, m_wordsBody, m_wordsLayout->parentWidget());
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const std::vector<WordReplacement>& list = m_settings.wordReplacements();
    if (list.empty()) {
        layout->addWidget(
            StyledLabel::create(tr("No word fixes yet — add one, or tap “Teach a word” to train by voice."),
                                {.style = TextStyle::callout, .secondary = true, .wordWrap = true}, body));
        return;
    }
    bool first = true;
    for (const WordReplacement& rep : wordGroups(list)) {
        // A divider goes between two groups, with none above the first or below the last.
        if (!first) {
            layout->addWidget(new Divider(body));
        }
        first = false;
        layout->addWidget(makeGroupRow(rep, body));
    }
}

// Makes the header of a group and, if the group is open, its fields. Opening or closing does not
// alter the row; setExpanded() rebuilds the rows instead.
QWidget* DictionaryPage::makeGroupRow(const WordReplacement& representative, QWidget* parent) {
    const QString to = representative.to;
    const QUuid repID = representative.id;
    const bool expanded = m_expanded.contains(to);
    // Includes the representative, so the badge of a word with a single variant reads 1.
    const std::vector<WordReplacement> entries = variants(m_settings.wordReplacements(), to);

    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("group"));
    // Records the spelling this row shows; the handler for the end of editing compares it with the
    // stored groups.
    row->setProperty("target", to);
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 2, 0, 2);
    rowLayout->setSpacing(6);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    auto* toggle = new QToolButton(row);
    toggle->setObjectName(QStringLiteral("toggle"));
    toggle->setAutoRaise(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    PaletteFollower::follow(toggle, [toggle, expanded] {
        toggle->setIcon(Icons::icon(expanded ? IconRole::chevronDown : IconRole::chevronRight,
                                    PageColors::secondary(toggle->palette()), 12));
    });
    toggle->setText(to.isEmpty() ? tr("(unnamed)") : MenuText::literal(to)); // the user's word, "&" included
    toggle->setFont(Typography::font(TextStyle::body, QFont::Medium));
    header->addWidget(toggle);

    auto* badge = new QLabel(QString::number(entries.size()), row);
    badge->setObjectName(QStringLiteral("badge"));
    badge->setFont(Typography::font(TextStyle::caption2, QFont::Medium));
    PaletteFollower::follow(badge, [badge] {
        const QPalette palette = PageColors::inheritedPalette(badge);
        QColor badgeFill = palette.color(QPalette::WindowText);
        // A faint wash of the text colour suits light and dark palettes alike. HexArgb below
        // carries the transparency into the style sheet.
        badgeFill.setAlphaF(0.1);
        badge->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 1px 7px; }")
                .arg(badgeFill.name(QColor::HexArgb), PageColors::secondary(palette).name(QColor::HexArgb)));
    });
    header->addWidget(badge);
    header->addStretch(1);
    auto* deleteAll = trashButton(row);
    deleteAll->setToolTip(tr("Delete this word and every variant"));
    header->addWidget(deleteAll);
    rowLayout->addLayout(header);

    connect(toggle, &QToolButton::clicked, this, [this, repID] {
        // The group is found by its representative, whose spelling may have changed since.
        for (const WordReplacement& entry : m_settings.wordReplacements())
            if (entry.id == repID) {
                setExpanded(entry.to, !m_expanded.contains(entry.to));
                // One entry has this id, and the rows have just been rebuilt, so the search ends
                // here.
                return;
            }
    });
    connect(deleteAll, &QToolButton::clicked, this, [this, repID] {
        for (const WordReplacement& entry : m_settings.wordReplacements())
            if (entry.id == repID) {
                deleteGroup(entry.to);
                // The settings' list has just changed, so the loop over it must not go on.
                return;
            }
    });

    // A closed group is its header alone; its fields are not created at all.
    if (!expanded)
        return row;

    auto* body = new QWidget(row);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(22, 0, 0, 4);
    bodyLayout->setSpacing(6);
    for (const WordReplacement& entry : entries) {
        auto* line = new QHBoxLayout();
        auto* field = new QLineEdit(entry.from, body);
        field->setObjectName(QStringLiteral("from"));
        field->setPlaceholderText(tr("heard as…"));
        line->addWidget(field, 1);
        auto* remove = trashButton(body);
        line->addWidget(remove);
        bodyLayout->addLayout(line);
        // Copied for the handlers, because `entries` is local and gone when they run.
        const QUuid id = entry.id;
        connect(field, &QLineEdit::textEdited, this, [this, id](const QString& text) { setFrom(id, text); });
        // Written without m_writing, so the rows are rebuilt. A group exists only through its
        // entries, so it disappears when its last one does.
        connect(remove, &QToolButton::clicked, this, [this, id] { m_settings.deleteReplacement(id); });
    }
    bodyLayout->addWidget(StyledLabel::create(
        tr("Correct spelling"), {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, body));
    auto* target = new QLineEdit(to, body);
    target->setObjectName(QStringLiteral("target"));
    target->setPlaceholderText(tr("correct word"));
    bodyLayout->addWidget(target);
    auto* addVariantButton = borderlessButton(tr("Add variant"), IconRole::plus, &PageColors::accent, body);
    addVariantButton->setObjectName(QStringLiteral("addVariant"));
    auto* addLine = new QHBoxLayout();
    addLine->addWidget(addVariantButton);
    addLine->addStretch(1);
    bodyLayout->addLayout(addLine);
    rowLayout->addWidget(body);

    connect(target, &QLineEdit::textEdited, this, [this, repID, toggle, row](const QString& text) {
        // The rows are not rebuilt during typing, so the header's text and the recorded spelling
        // are brought up to date by hand below.
        setTarget(repID, text);
        toggle->setText(text.isEmpty() ? tr("(unnamed)") : text);
        row->setProperty("target", text);
    });
    // A new spelling may equal another group's; the rows regroup once the user leaves the field.
    connect(target, &QLineEdit::editingFinished, this, [this] {
        QStringList shown;
        for (QWidget* group : m_wordsBody->findChildren<QWidget*>(QStringLiteral("group")))
            shown << group->property("target").toString();
        QStringList actual;
        for (const WordReplacement& rep : wordGroups(m_settings.wordReplacements()))
            actual << rep.to;
        // If the rows "cat" and "dog" stand and the second is renamed "cat", the shown list is
        // cat, cat but the stored groups are just cat, so the rows are rebuilt. Equal lists leave
        // the widgets, and the focus, as they are.
        if (shown != actual)
            rebuildWords();
    });
    connect(addVariantButton, &QPushButton::clicked, this, [this, repID] {
        for (const WordReplacement& entry : m_settings.wordReplacements())
            if (entry.id == repID) {
                // The spelling is looked up at the click, since typing may have changed it after
                // this row was made.
                addVariant(entry.to);
                return;
            }
    });
    return row;
}

void DictionaryPage::rebuildSnippets() {
    buildSnippets();
    m_snippetsBody->show();
}

void DictionaryPage::buildSnippets() {
    QWidget* body = replaceBody(m_snippetsLayout, m_snippetsBody, m_snippetsLayout->parentWidget());
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const std::vector<Snippet>& snippets = m_settings.snippets();
    if (snippets.empty()) {
        layout->addWidget(StyledLabel::create(
            tr("No snippets yet — say a trigger like “my signature” to insert a saved block of text."),
            {.style = TextStyle::callout, .secondary = true, .wordWrap = true}, body));
        return;
    }
    for (const Snippet& snippet : snippets)
        layout->addWidget(makeSnippetRow(snippet.id, body));
}

QWidget* DictionaryPage::makeSnippetRow(const QUuid& id, QWidget* parent) {
    const auto& snippets = m_settings.snippets();
    const auto found = std::find_if(snippets.begin(), snippets.end(),
                                    [&](const Snippet& snippet) { return snippet.id == id; });
    // An unknown id gives a row with empty fields, and edits in it match no stored snippet.
    const Snippet snippet = found == snippets.end() ? Snippet{} : *found;

    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("snippet"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* fields = new QVBoxLayout();
    fields->setSpacing(4);
    auto* trigger = new QLineEdit(snippet.trigger, row);
    trigger->setObjectName(QStringLiteral("trigger"));
    trigger->setPlaceholderText(tr("when I say…"));
    auto* expansion = new QPlainTextEdit(snippet.expansion, row);
    expansion->setObjectName(QStringLiteral("expansion"));
    expansion->setPlaceholderText(tr("…insert this"));
    // Tab moves on to the next field instead of inserting a tab character.
    expansion->setTabChangesFocus(true);
    fitLines(expansion, 2, 6);
    fields->addWidget(trigger);
    fields->addWidget(expansion);
    layout->addLayout(fields, 1);
    auto* remove = trashButton(row);
    layout->addWidget(remove, 0, Qt::AlignTop);

    // Takes a fresh copy of the list at each edit, applies `change` to the snippet with this id
    // and writes the list back. Starting from the stored list keeps what was typed into other rows
    // meanwhile.
    auto edit = [this, id](const std::function<void(Snippet&)>& change) {
        std::vector<Snippet> list = m_settings.snippets();
        for (Snippet& item : list)
            if (item.id == id)
                change(item);
        m_writing = true;
        m_settings.setSnippets(std::move(list));
        m_writing = false;
    };
    // `edit` is captured by value, since the local one ends with this function. The inner lambda
    // may refer to `text` because it runs before the handler returns.
    connect(trigger, &QLineEdit::textEdited, this,
            [edit](const QString& text) { edit([&](Snippet& item) { item.trigger = text; }); });
    // textChanged also fires for changes made by code, unlike textEdited above. Connecting after
    // the field has been filled means that building a row writes nothing to the settings.
    connect(expansion, &QPlainTextEdit::textChanged, this, [edit, expansion] {
        // The height follows the text at each change, within the same limits as at the start.
        fitLines(expansion, 2, 6);
        const QString text = expansion->toPlainText();
        edit([&](Snippet& item) { item.expansion = text; });
    });
    // The row is not removed here; the settings' change signal rebuilds the list, and
    // replaceBody() defers deletion of the clicked button.
    connect(remove, &QToolButton::clicked, this, [this, id] { m_settings.deleteSnippet(id); });
    return row;
}

} // namespace kelvo
