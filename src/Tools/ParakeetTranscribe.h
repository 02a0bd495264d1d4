#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// The Parakeet side of voxtrel-transcribe: loads the model (the given file, else the models cache,
// downloading it there first when missing), transcribes each file, prints its text on standard
// output and the timings on standard error. Returns the process exit status.
int transcribeWithParakeet(const QStringList& files, const QString& modelFile,
                           const std::optional<QString>& language);

} // namespace kelvo
