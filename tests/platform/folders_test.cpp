/*
 * Checks the folders the platform layer hands out: their ending, privacy and existence.
 */
#include "platform/folders.h"

#include <QFileInfo>
#include <gtest/gtest.h>

TEST(Folders, FollowTheEnvironmentAndArePrivate) {
    const QString sys = platform::SystemDir();
    EXPECT_TRUE(sys.endsWith("/SYSTEM"));
    EXPECT_EQ(QFileInfo(sys).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // isDir is false for a missing path, so the folder must exist by now.
    EXPECT_TRUE(QFileInfo(platform::ProgramSubDir("Logs")).isDir());
}
