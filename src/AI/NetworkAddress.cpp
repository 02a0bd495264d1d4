/*
 * Classifies a URL by the text of its host and scheme, with no state and no name lookup. The two
 * public tests first try to read the host as IPv4, including IPv4 mapped into IPv6, then as plain
 * IPv6; a host that fits neither is a name. The checks on plain http build on those tests, so
 * widening a range here also widens where unencrypted requests may go.
 */
#include "AI/NetworkAddress.h"

#include <QHostAddress>
#include <QStringList>

#include <array>
#include <optional>

namespace kelvo {

namespace {

// a.b.c.d with four decimal parts of 0…255 and no leading zeros, as the user wrote it.
std::optional<std::array<int, 4>> dottedQuad(const QString& host) {
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        // A lone "0" passes, but "010" is refused, since some parsers read it as octal 8. Three
        // digits at most also keep toInt() from overflowing.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
            return std::nullopt;
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        out[static_cast<size_t>(i)] = part.toInt();
        if (out[static_cast<size_t>(i)] > 255)
            return std::nullopt;
    }
    return out;
}

// The IPv4 address of the host: dotted-quad text, or an IPv6 literal that maps an IPv4 address.
std::optional<std::array<int, 4>> ipv4Of(const QString& host) {
    if (const auto quad = dottedQuad(host))
        return quad;
    if (!host.contains(QLatin1Char(':')))
        return std::nullopt;
    const QHostAddress address(host);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (!mapped)
        return std::nullopt;
    return std::array<int, 4>{static_cast<int>(v4 >> 24), static_cast<int>((v4 >> 16) & 0xff),
                              static_cast<int>((v4 >> 8) & 0xff), static_cast<int>(v4 & 0xff)};
}

std::optional<QHostAddress> ipv6Of(const QString& host) {
    if (!host.contains(QLatin1Char(':')))
        return std::nullopt;
    const QHostAddress address(host);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    return address;
}

} // namespace

bool NetworkAddress::isLoopback(const QUrl& url) {
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    if (const auto v4 = ipv4Of(host))
        return (*v4)[0] == 127;
    if (const auto v6 = ipv6Of(host))
        return v6->isLoopback();
    return false;
}

bool NetworkAddress::isPrivate(const QUrl& url) {
    const QString host = url.host().toLower();
    if (const auto v4 = ipv4Of(host)) {
        const int a = (*v4)[0];
        const int b = (*v4)[1];
        return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
               (a == 169 && b == 254);
    }
    if (const auto v6 = ipv6Of(host)) {
        // A 7-bit prefix covers first bytes fc and fd; a 10-bit prefix covers fe80 to febf.
        return v6->isInSubnet(QHostAddress(QStringLiteral("fc00::")), 7) ||
               v6->isInSubnet(QHostAddress(QStringLiteral("fe80::")), 10);
    }
    return false;
}

bool NetworkAddress::sendsInTheClear(const QUrl& url) {
    return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !isLoopback(url) &&
           !isPrivate(url);
}

QString NetworkAddress::origin(const QUrl& url) {
    const int port =
        url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    return url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

bool NetworkAddress::allowsPlainHttp(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    return isLoopback(url) || isPrivate(url);
}

} // namespace kelvo
