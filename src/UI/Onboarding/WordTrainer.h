#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kelvo {

class SpellChecker;

// What the "Teach a word" sheet needs from the rest of the app: the microphone for one utterance at
// a time, the on-device recogniser, the English spell checker and the dictionary. The app hands the
// sheet one backed by the application state; tests hand it one over fakes.
class WordTrainer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WordTrainer() override = default;

    // Starts recording one utterance. False when the microphone cannot be had: no permission, a
    // dictation running, a recording already under way, or the recorder failing to start.
    virtual bool startRecording() = 0;
    // Stops the recording and returns what the on-device recogniser heard; empty when nothing was
    // recorded, nothing was heard or the recogniser failed.
    virtual QCoro::Task<QString> stopAndCapture() = 0;
    // Stops any recording and throws its audio away.
    virtual void cancel() = 0;
    // True while a recording for the trainer is running.
    virtual bool isRecording() const = 0;
    // Saves the dictionary fix `from` -> `to` unless it is blank, a real word or already known.
    virtual void learnReplacement(const QString& from, const QString& to) = 0;
    // The app's clock (injected, so tests move it by hand): the sheet tells a key bounce from a
    // second press by how long the step has been recording.
    virtual QDateTime now() const = 0;
    // The English spell checker that tells real words from mis-hearings; null when none could be
    // opened (then nothing can be learned).
    virtual const SpellChecker* spellChecker() const = 0;

signals:
    void recordingChanged();
};

} // namespace kelvo
