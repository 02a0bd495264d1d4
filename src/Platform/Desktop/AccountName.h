#pragma once

#include <QByteArray>
#include <QString>

namespace kelvo {

// The full name of the account the app runs under, as the password database records it.
class AccountName {
public:
    // The full name of the current user: the first comma-separated part of the GECOS field of
    // the password entry; empty when there is no entry or no name in it.
    static QString fullName();
    // The full name within a GECOS field ("Ada Lovelace,Room 12,555-0100,,"), trimmed; empty when
    // the field has none.
    static QString fromGecos(const QByteArray& gecos);
};

} // namespace kelvo
