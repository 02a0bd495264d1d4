/*
 * Asks KeychainStore for the unreadable key files, names them in a caption and deletes them on a
 * click. Visibility follows that list: the constructor and each successful removal go through
 * refresh(), which hides the card once the list is empty. A failed removal shows the store's error
 * instead.
 */
#include "UI/Pages/UnreadableKeysCard.h"

#include "Storage/KeychainStore.h"
#include "UI/Widgets/StyledLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

UnreadableKeysCard::UnreadableKeysCard(QWidget* parent) : Card(parent) {
    addTitleRow(tr("Unreadable key file"));
    QVBoxLayout* layout = contentLayout();
    m_detail = StyledLabel::create(QString(),
                                   {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, this);
    layout->addWidget(m_detail);
    m_remove = new QPushButton(tr("Remove unreadable key files"), this);
    // Keeps Enter in a dialog from pressing a button that deletes files.
    m_remove->setAutoDefault(false);
    layout->addWidget(m_remove, 0, Qt::AlignLeft);
    m_error = StyledLabel::create(QString(), {.style = TextStyle::caption, .wordWrap = true}, this);
    m_error->setStyleSheet(QStringLiteral("color: #d93025;"));
    m_error->hide();
    layout->addWidget(m_error);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        QString error;
        // On failure the card stays up with the store's message, and removed() is not emitted, so
        // listeners don't reread the store for nothing.
        if (!KeychainStore::removeUnreadableFiles(&error)) {
            m_error->setText(error);
            m_error->show();
            return;
        }
        m_error->hide();
        refresh();
        emit removed();
    });
    refresh();
}

void UnreadableKeysCard::refresh() {
    const QStringList files = KeychainStore::unreadableFiles();
    m_detail->setText(
        tr("These files hold sealed keys that can’t be read any more: %1. The keys in them can’t be used; "
           "while the key file itself is damaged, no key can be saved or removed. Remove them, then add "
           "your keys again.")
            .arg(files.join(QStringLiteral(", "))));
    setVisible(!files.isEmpty());
}

} // namespace kelvo
