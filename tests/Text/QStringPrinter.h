#pragma once

#include <QString>

#include <optional>
#include <ostream>

// Lets GoogleTest print QString values (and optional ones) readably in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const std::optional<QString>& text, std::ostream* os) {
    if (text) {
        PrintTo(*text, os);
    } else {
        *os << "(absent)";
    }
}
