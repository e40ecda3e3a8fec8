#include "common/builtin_texts.h"

#include "common/globals.h"
#include "platform/registry.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

class BuiltInTexts : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(platform::Registry::FilePath()); }
    void TearDown() override { QFile::remove(platform::Registry::FilePath()); }
};

}  // namespace

TEST_F(BuiltInTexts, FixedEntries) {
    const std::pair<int, const char*> cases[] = {{101, "1"},    {102, "8"},    {1001, "6778"}, {1004, "6870"},
                                                 {1008, "6877"}, {1009, ""},    {0, ""}};
    for (auto [n, text] : cases) EXPECT_EQ(BuiltIn::Text(n), text) << n;
}

TEST_F(BuiltInTexts, SecretsComeFromTheShippedSettings) {
    ASSERT_TRUE(Global_Functions::LoadBuiltInSecrets());
    EXPECT_EQ(Globals::FileKeyText.size(), 31);
    EXPECT_EQ(Globals::OldDBPassword, "wq7Zr%^&");
    EXPECT_EQ(Globals::DBPassword, "}K48?]~&-?]71?]*]=TR");
    EXPECT_EQ(BuiltIn::Text(9999), Globals::FileKeyText);
}

TEST_F(BuiltInTexts, TheUsersSettingsOverrideThem) {
    {
        QSettings user(platform::Registry::FilePath(), QSettings::IniFormat);
        user.setValue("Secrets/DBPassword", "my own; password=1");
    }
    ASSERT_TRUE(Global_Functions::LoadBuiltInSecrets());
    EXPECT_EQ(Globals::DBPassword, "my own; password=1");
    EXPECT_EQ(Globals::OldDBPassword, "wq7Zr%^&");

    {
        QSettings user(platform::Registry::FilePath(), QSettings::IniFormat);
        user.setValue("Secrets/FileKeyText", "");
    }
    EXPECT_FALSE(Global_Functions::LoadBuiltInSecrets());
}
