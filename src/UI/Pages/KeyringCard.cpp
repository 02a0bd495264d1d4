/*
 * Lets the user move the stored keys into or out of the desktop keyring, and hides itself when
 * that choice has no use. refresh() sets the checkbox from the store and starts a background
 * probe, whose result decides the visibility. A click goes through apply(), which asks the store
 * to move the keys and reverts the checkbox on failure.
 */
#include "UI/Pages/KeyringCard.h"

#include "Storage/KeychainStore.h"
#include "UI/Widgets/StyledLabel.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvo {

KeyringCard::KeyringCard(QWidget* parent) : Card(parent) {
    QVBoxLayout* layout = contentLayout();
    m_toggle = new QCheckBox(tr("Keep keys in the desktop keyring"), this);
    layout->addWidget(m_toggle);
    layout->addWidget(StyledLabel::create(
        tr("Your desktop's keyring holds the keys, locked with your login. Otherwise they are kept in a file "
           "encrypted with a key made from this computer's id: safe if the file is copied elsewhere, but "
           "readable by anyone who can read your files here."),
        {.style = TextStyle::caption, .secondary = true, .wordWrap = true, .format = Qt::PlainText}, this));
    m_error = StyledLabel::create(
        QString(), {.style = TextStyle::caption, .wordWrap = true, .format = Qt::PlainText}, this);
    m_error->setStyleSheet(QStringLiteral("color: #d93025;"));
    m_error->hide();
    layout->addWidget(m_error);
    connect(m_toggle, &QCheckBox::toggled, this, &KeyringCard::apply);
    // The watcher lives on the UI thread, so this may touch widgets. Keys already in the keyring
    // keep the card visible even when the probe says no, so the user can still switch back.
    connect(&m_probe, &QFutureWatcher<bool>::finished, this, [this] {
        setVisible(KeychainStore::usesKeyring() || m_probe.result());
        m_probing = false;
    });
    // Stays hidden until refresh() finds the keyring in use or the probe succeeds.
    hide();
    refresh();
}

void KeyringCard::refresh() {
    const bool inKeyring = KeychainStore::usesKeyring();
    if (inKeyring)
        show();
    {
        // Without the blocker, setting the checkbox would emit toggled and make apply() move keys.
        const QSignalBlocker block(m_toggle);
        m_toggle->setChecked(inKeyring);
    }
    if (m_probing)
        return; // the answer on its way is applied when it arrives
    m_probing = true;
    m_probe.setFuture(QtConcurrent::run(&KeychainStore::keyringAvailable));
}

void KeyringCard::apply(bool on) {
    QString error;
    if (KeychainStore::setUseKeyring(on, &error)) {
        m_error->hide();
        return;
    }
    // Nothing moved: show why and put the switch back.
    m_error->setText(tr("Couldn’t move the keys: %1").arg(error));
    m_error->show();
    // Reverting with signals on would call apply() again with the opposite value.
    const QSignalBlocker block(m_toggle);
    m_toggle->setChecked(!on);
}

} // namespace kelvo
