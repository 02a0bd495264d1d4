/*
 * Keeps the transcripts in memory, newest first, and rewrites the whole list to one JSON file
 * after each edit. Edits change m_records, emit recordsChanged() and then call persist(), so slots
 * run before the file is written. When an existing file could neither be read nor copied aside,
 * m_writable turns false and the history lives in memory only, leaving that file untouched.
 */
#include "Storage/TranscriptHistory.h"

#include "Models/JsonList.h"
#include "Storage/AppPaths.h"
#include "Storage/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace kelvo {

Q_LOGGING_CATEGORY(lcHistory, "com.brisklander.kelvo.history")

TranscriptHistory::TranscriptHistory(qint64 maxRecords, QObject* parent)
    : TranscriptHistory(standardFilePath(), maxRecords, parent) {}

// A negative limit becomes 0, which keeps the cast to size_t in add() from turning it into a huge
// number.
TranscriptHistory::TranscriptHistory(QString filePath, qint64 maxRecords, QObject* parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_maxRecords(std::max<qint64>(maxRecords, 0)) {
    // A failure here shows up, and is logged, at the first write.
    AtomicFile::ensureDirectory(QFileInfo(m_filePath).absolutePath(), nullptr);
    load();
}

QString TranscriptHistory::standardFilePath() {
    return QDir(AppPaths::dataDirectory()).filePath(QStringLiteral("history.json"));
}

void TranscriptHistory::load() {
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Nothing can be preserved from a file we cannot read, so never write over it.
        m_writable = false;
        m_lastError =
            QStringLiteral("Couldn\u2019t read \u201C%1\u201D: %2").arg(m_filePath, file.errorString());
        qCWarning(lcHistory).noquote() << m_lastError;
        return;
    }
    const QByteArray bytes = file.readAll();
    if (auto records = JsonList::decode<TranscriptRecord>(bytes)) {
        m_records = std::move(*records);
        return;
    }
    // A file of zero bytes holds nothing worth keeping, so the history starts empty and stays
    // writable.
    if (bytes.isEmpty())
        return;
    QString error;
    // After a successful copy the history starts empty, and the next write replaces the damaged
    // original.
    if (!AtomicFile::copyAside(m_filePath, &error)) {
        m_writable = false;
        m_lastError = error;
        qCWarning(lcHistory).noquote()
            << "The history file is damaged and could not be copied aside:" << error;
    }
}

void TranscriptHistory::add(const TranscriptRecord& record) {
    m_records.insert(m_records.begin(), record);
    // load() does not trim, so a file of 150 records under a limit of 100 shrinks at the first
    // add. With a limit of 0 even the new record is dropped.
    if (static_cast<qint64>(m_records.size()) > m_maxRecords)
        m_records.resize(static_cast<size_t>(m_maxRecords));
    emit recordsChanged();
    persist();
}

// An id that is no longer in the list, for example after clear() or trimming, is ignored without a
// write.
void TranscriptHistory::update(const QUuid& id, const QString& cleaned) {
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [&](const TranscriptRecord& r) { return r.id == id; });
    if (it == m_records.end())
        return;
    const bool changed = it->cleaned != cleaned;
    it->cleaned = cleaned;
    if (changed)
        emit recordsChanged();
    // Written even when the text is unchanged, which gives an earlier failed write another try.
    persist();
}

void TranscriptHistory::clear() {
    const bool changed = !m_records.empty();
    m_records.clear();
    if (changed)
        emit recordsChanged();
    persist();
}

void TranscriptHistory::persist() {
    // Starts from the previous error because the write is skipped when m_writable is false; the
    // reason found by load() is then kept and logged again.
    QString error = m_lastError;
    if (m_writable && AtomicFile::write(m_filePath, JsonList::encode(m_records), &error)) {
        m_lastError.clear();
        return;
    }
    m_lastError = error;
    qCCritical(lcHistory, "Failed to persist transcript history: %s", qUtf8Printable(error));
}

} // namespace kelvo
