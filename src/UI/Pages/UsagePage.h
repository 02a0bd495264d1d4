#pragma once

#include "Models/TranscriptRecord.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QVBoxLayout;

namespace kelvo {

class CancellationToken;
class Card;
class SettingsStore;
class TranscriptHistory;
class WeeklyChart;

// The "Usage" page: dictations and words today, over the last seven days and of all time, a
// seven-day chart, a count per mode, and the managed service's monthly usage when it is offered.
// It counts the history and never shows a transcript's text.
class UsagePage : public QWidget {
    Q_OBJECT
public:
    // The managed service's monthly usage in words.
    struct CloudUsage {
        qint64 used = 0;
        qint64 cap = 0;
        qint64 remaining = 0;
        bool operator==(const CloudUsage&) const = default;
    };
    // Where the managed service lives and the account credential; by default the user's setting
    // and key store.
    struct CloudAccount {
        std::function<std::optional<QUrl>()> baseURL;
        std::function<std::optional<QString>()> credential;
        static CloudAccount managed();
    };
    using Clock = std::function<QDateTime()>;

    UsagePage(TranscriptHistory& history, SettingsStore& settings, QNetworkAccessManager* network,
              CloudAccount account = CloudAccount::managed(), Clock now = &QDateTime::currentDateTime,
              QWidget* parent = nullptr);
    ~UsagePage() override;

    // Words of the records: each cleaned (else raw) text split at spaces, line feeds and tabs.
    static qint64 words(const std::vector<TranscriptRecord>& records);
    // The speaking time of a word count: "<1 min", "12 min", "2h 5m".
    static QString minutes(qint64 words, double wordsPerMinute = 130);
    // Records of the local day of `now`, and records dated at or after `now` minus seven days.
    static std::vector<TranscriptRecord> todays(const std::vector<TranscriptRecord>& records,
                                                const QDateTime& now);
    static std::vector<TranscriptRecord> lastSevenDays(const std::vector<TranscriptRecord>& records,
                                                       const QDateTime& now);
    // The per-mode counts of the records, largest first.
    static std::vector<std::pair<QString, qint64>> countsByMode(const std::vector<TranscriptRecord>& records);
    // "1 dictation", "5 dictations".
    static QString dictationCount(qint64 count);

    // Asks the managed service for this month's usage; sets cloud() or cloudError().
    QCoro::Task<> loadCloudUsage();
    const std::optional<CloudUsage>& cloud() const { return m_cloud; }
    bool cloudError() const { return m_cloudError; }

    // What the page shows, for tests and screenshots.
    QString statWords(int card) const;
    QString statDictations(int card) const;
    QString statSpoken(int card) const;
    const WeeklyChart& chart() const { return *m_chart; }
    QWidget* byModeCard() const;
    QWidget* cloudCard() const;
    QString cloudStatusText() const;
    QProgressBar* cloudBar() const { return m_cloudBar; }
    QString cloudUsedText() const;
    QString cloudLeftText() const;

signals:
    void cloudUsageChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct StatCard {
        QLabel* words = nullptr;
        QLabel* dictations = nullptr;
        QLabel* spoken = nullptr;
    };
    StatCard makeStatCard(const QString& title, const QColor& tint, QWidget* parent, QLayout* into);
    void refresh();
    void showCloud();

    TranscriptHistory& m_history;
    SettingsStore& m_settings;
    QPointer<QNetworkAccessManager> m_network;
    CloudAccount m_account;
    Clock m_now;
    double m_wordsPerMinute = 130;
    std::optional<CloudUsage> m_cloud;
    bool m_cloudError = false;
    std::shared_ptr<CancellationToken> m_cancel;

    StatCard m_stats[3];
    WeeklyChart* m_chart = nullptr;
    QLabel* m_chartEmpty = nullptr;
    Card* m_byMode = nullptr;
    QVBoxLayout* m_byModeRows = nullptr;
    Card* m_cloudCard = nullptr;
    QLabel* m_cloudStatus = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_cloudUsage = nullptr;
    QProgressBar* m_cloudBar = nullptr;
    QLabel* m_cloudUsed = nullptr;
    QLabel* m_cloudLeft = nullptr;
};

} // namespace kelvo
