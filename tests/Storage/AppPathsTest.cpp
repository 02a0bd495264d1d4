#include "Storage/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

using kelvo::AppPaths;

namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

void makeFolder(const QString& path, mode_t mode) {
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

// Folders left readable by others (by an older version, or made by hand) become private; private
// ones and missing ones are left as they are. Each test case runs with its own XDG folders.
TEST(AppPathsPermissions, ExistingFoldersBecomePrivateToTheirOwner) {
    makeFolder(AppPaths::configDirectory(), 0755);
    makeFolder(AppPaths::dataDirectory(), 0750);
    ASSERT_FALSE(QFileInfo::exists(AppPaths::cacheDirectory()));

    const QStringList changed = AppPaths::restrictPermissions();
    EXPECT_EQ(changed, (QStringList{AppPaths::configDirectory(), AppPaths::dataDirectory()}));
    EXPECT_EQ(modeOf(AppPaths::configDirectory()), 0700u);
    EXPECT_EQ(modeOf(AppPaths::dataDirectory()), 0700u);
    EXPECT_FALSE(QFileInfo::exists(AppPaths::cacheDirectory()));

    // Owner bits are kept as they were; only group and other lose theirs.
    makeFolder(AppPaths::cacheDirectory(), 0577);
    EXPECT_EQ(AppPaths::restrictPermissions(), QStringList{AppPaths::cacheDirectory()});
    EXPECT_EQ(modeOf(AppPaths::cacheDirectory()), 0500u);
    ::chmod(QFile::encodeName(AppPaths::cacheDirectory()).constData(), 0700);
    EXPECT_TRUE(AppPaths::restrictPermissions().isEmpty());
}
