/*
 * Looks up the password entry of the real user id and cuts the name out of its GECOS field. The
 * strings of the entry live in the local buffer, so the field is copied before the function
 * returns.
 */
#include "Platform/Desktop/AccountName.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kelvo {

QString AccountName::fullName() {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // The entry did not fit: try again with more room, within reason.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            // With the 16384-byte start, six doublings reach 1 MiB; if that is still too small,
            // the lookup gives up with an empty name.
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found || !found->pw_gecos)
            return {};
        return fromGecos(QByteArray(found->pw_gecos));
    }
}

QString AccountName::fromGecos(const QByteArray& gecos) {
    const qsizetype comma = gecos.indexOf(',');
    return QString::fromUtf8(comma < 0 ? gecos : gecos.left(comma)).trimmed();
}

} // namespace kelvo
