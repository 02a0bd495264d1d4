#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace kelvo::test {

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
// POSIX permission bits of a file (e.g. 0600).
int fileMode(const QString& path);
// Every message logged while `body` runs, as "category: text".
QStringList captureLog(const std::function<void()>& body);

} // namespace kelvo::test
