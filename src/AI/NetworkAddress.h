#pragma once

#include <QUrl>

namespace kelvo {

// Where an address the user typed points, judged from the text alone: no name is looked up, so a
// host name that resolves to a private address still counts as the public internet.
class NetworkAddress {
public:
    // This computer: "localhost", an IPv4 address in 127.0.0.0/8 or ::1.
    static bool isLoopback(const QUrl& url);
    // The local network, typed as a number: 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, the
    // link-local 169.254.0.0/16, and IPv6 unique-local fc00::/7 and link-local fe80::/10 (IPv4
    // written inside IPv6 as ::ffff:a.b.c.d counts as that IPv4 address). Only the usual dotted
    // form a.b.c.d counts for IPv4; shortened, octal or hexadecimal forms are taken as names.
    static bool isPrivate(const QUrl& url);
    // True for https, and for http to a loopback or private address; false for anything else
    // (http to a public address or any name but "localhost", other schemes).
    static bool allowsPlainHttp(const QUrl& url);
    // Plain http to anything but this computer or a private address: what is sent there crosses
    // networks unencrypted.
    static bool sendsInTheClear(const QUrl& url);
    // "host:port" of the address (the scheme's default port when none is written), lower-case.
    static QString origin(const QUrl& url);
};

} // namespace kelvo
