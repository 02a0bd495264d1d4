#pragma once

#include "Models/TranscriptRecord.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <vector>

namespace kelvo {

// The most recent dictations and file transcriptions, newest first, mirrored to one JSON file
// (by default $XDG_DATA_HOME/Kelvo/history.json) after every change. The file is read once at
// construction: a missing or undecodable file gives an empty history silently (an undecodable one
// is first copied to "history.json.corrupt" so the next write cannot lose it). Write failures are
// logged in the category "com.brisklander.kelvo.history"; the in-memory list keeps the change.
// Main thread only.
class TranscriptHistory : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 defaultMaxRecords = 200;

    explicit TranscriptHistory(qint64 maxRecords = defaultMaxRecords, QObject* parent = nullptr);
    TranscriptHistory(QString filePath, qint64 maxRecords, QObject* parent = nullptr);

    static QString standardFilePath();

    const std::vector<TranscriptRecord>& records() const { return m_records; }
    QString filePath() const { return m_filePath; }
    qint64 maxRecords() const { return m_maxRecords; }

    // Inserts at the front, drops the oldest beyond the cap and writes the file.
    void add(const TranscriptRecord& record);
    // Sets the cleaned text of the first record with this id and writes; unknown ids change nothing.
    void update(const QUuid& id, const QString& cleaned);
    // Empties the list and writes an empty JSON array.
    void clear();

    // The reason of the last failed write, empty after a successful one.
    QString lastError() const { return m_lastError; }

signals:
    void recordsChanged();

private:
    void load();
    void persist();

    QString m_filePath;
    qint64 m_maxRecords;
    std::vector<TranscriptRecord> m_records;
    bool m_writable = true;
    QString m_lastError;
};

} // namespace kelvo
