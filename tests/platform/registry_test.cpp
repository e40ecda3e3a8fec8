/*
 * Checks registry-style keys and typed values that are kept in a private INI file. Every test
 * starts by removing that file, then usually writes through Create and SetValue and reads back
 * through Read, which opens the key anew each time. Two tests go around the interface, one listing
 * the file with QSettings and one writing it as plain text, so the layout on disk is fixed as well
 * as the calls.
 */
#include "platform/registry.h"

#include "platform/folders.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Ends in a separator on purpose: other tests name the same key with slashes, doubled slashes or
// no trailing separator and must reach the same values.
const QString kKey = QStringLiteral("SOFTWARE\\QUARVEL\\Quarvel Computer Interface 2.x\\");

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(Registry::FilePath()); }

    // ASSERT macros need a void function, so a failure here is recorded and the test goes on with
    // whatever key it got.
    static RegistryKey Create(RegistryRoot root, const QString& path) {
        RegistryKey k;
        EXPECT_EQ(Registry::CreateKey(root, path, k), ERROR_SUCCESS);
        return k;
    }
    // The code compared is that of the first call to fail: when the key does not open, the value
    // is not queried, so expectRc may stem from either step.
    static RegistryValue Read(RegistryRoot root, const QString& path, const QString& name, qint32 expectRc = 0) {
        RegistryKey k;
        RegistryValue v;
        qint32 rc = Registry::OpenKey(root, path, k);
        if (rc == ERROR_SUCCESS) rc = Registry::QueryValue(k, name, v);
        EXPECT_EQ(rc, expectRc) << name.toStdString();
        return v;
    }
};

}  // namespace

TEST_F(RegistryTest, ValuesKeepTheirTypeInThePrivateSettingsFile) {
    const RegistryKey k = Create(HKEY_LOCAL_MACHINE, kKey);
    // The length is given because the last byte is zero; without it the array would end at that
    // byte and hold two bytes instead of three.
    const QByteArray bytes("\x0a\xff\x00", 3);
    ASSERT_EQ(Registry::SetValue(k, "Text", RegistryValue::Text("C:/Logs/My Log.dlg")), ERROR_SUCCESS);
    ASSERT_EQ(Registry::SetValue(k, "Bin", RegistryValue::Binary(bytes)), ERROR_SUCCESS);
    // Above the signed 32-bit range: read back as signed it would be -2.
    ASSERT_EQ(Registry::SetValue(k, "Num", RegistryValue::Number(0xFFFFFFFEu)), ERROR_SUCCESS);
    // Texts that look like the file's own markers stay texts.
    ASSERT_EQ(Registry::SetValue(k, "LikeNum", RegistryValue::Text("dword, 42")), ERROR_SUCCESS);
    ASSERT_EQ(Registry::SetValue(k, "LikeBin", RegistryValue::Text("@ByteArray(x)")), ERROR_SUCCESS);

    const QFileInfo file(Registry::FilePath());
    EXPECT_EQ(file.absoluteFilePath(), QFileInfo(ConfigDir() + "/Tydra2.ini").absoluteFilePath());
    EXPECT_TRUE(file.permissions() & QFileDevice::ReadOwner);
    // Only the owner may read the file; group and others must have no read permission.
    EXPECT_FALSE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));

    RegistryValue v = Read(HKEY_LOCAL_MACHINE, kKey, "Text");
    EXPECT_EQ(v.type, REG_SZ);
    EXPECT_EQ(v.text, "C:/Logs/My Log.dlg");
    // The text has 18 characters, and the size counts a terminating null as well.
    EXPECT_EQ(v.Size(), 19);
    v = Read(HKEY_LOCAL_MACHINE, kKey, "Bin");
    EXPECT_EQ(v.type, REG_BINARY);
    EXPECT_EQ(v.binary, bytes);
    v = Read(HKEY_LOCAL_MACHINE, kKey, "Num");
    EXPECT_EQ(v.type, REG_DWORD);
    EXPECT_EQ(v.number, 0xFFFFFFFEu);
    EXPECT_EQ(v.Size(), 4);
    v = Read(HKEY_LOCAL_MACHINE, kKey, "LikeNum");
    EXPECT_EQ(v.type, REG_SZ);
    EXPECT_EQ(v.text, "dword, 42");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "LikeBin").text, "@ByteArray(x)");
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToCaseAndKeepTheirSpelling) {
    Registry::SetValue(Create(HKEY_LOCAL_MACHINE, kKey), "LastDID", RegistryValue::Text("1"));
    // Names the existing key and value in another case, so "2" replaces "1" instead of adding a
    // second entry.
    Registry::SetValue(Create(HKEY_LOCAL_MACHINE, "software\\quarvel\\QUARVEL COMPUTER INTERFACE 2.X"), "lastdid",
                       RegistryValue::Text("2"));
    Registry::SetValue(Create(HKEY_LOCAL_MACHINE, "Software/Quarvel/Other"), "X", RegistryValue::Text("3"));

    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "/SOFTWARE//QUARVEL/Quarvel Computer Interface 2.x", "LASTDID").text, "2");
    const QSettings file(Registry::FilePath(), QSettings::IniFormat);
    // Each part of a path keeps the spelling it was first created with: "Software/Quarvel" joins
    // the existing SOFTWARE/QUARVEL, and only "Other" is new.
    EXPECT_EQ(file.allKeys(), QStringList({"HKEY_LOCAL_MACHINE/SOFTWARE/QUARVEL/Other/X",
                                           "HKEY_LOCAL_MACHINE/SOFTWARE/QUARVEL/Quarvel Computer Interface 2.x/LastDID"}));
}

TEST_F(RegistryTest, MissingKeysValuesAndBadArgumentsGiveTheirCodes) {
    Registry::SetValue(Create(HKEY_LOCAL_MACHINE, kKey), "A", RegistryValue::Text("x"));
    RegistryKey k;
    EXPECT_EQ(Registry::OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Elsewhere", k), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(k.open);
    EXPECT_EQ(Registry::OpenKey(HKEY_CURRENT_USER, kKey, k), ERROR_FILE_NOT_FOUND);  // roots are separate
    // An unknown root is an invalid handle, not a missing key.
    EXPECT_EQ(Registry::OpenKey(0x80000009u, kKey, k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Registry::OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE", k), ERROR_SUCCESS);  // a key with a sub-key
    RegistryValue v;
    EXPECT_EQ(Registry::QueryValue(RegistryKey{}, "A", v), ERROR_INVALID_HANDLE);
    Read(HKEY_LOCAL_MACHINE, kKey, "B", ERROR_FILE_NOT_FOUND);
    Read(HKEY_LOCAL_MACHINE, "SOFTWARE", "A", ERROR_FILE_NOT_FOUND);  // values belong to their own key
    // k is still open on SOFTWARE from the successful call above, so the refusals come from the
    // name. An empty name or one holding a separator is refused both when writing and when
    // reading.
    for (const char* bad : {"", "a/b", "a\\b"}) {
        EXPECT_EQ(Registry::SetValue(k, bad, RegistryValue::Text("x")), ERROR_INVALID_PARAMETER) << bad;
        Read(HKEY_LOCAL_MACHINE, kKey, bad, ERROR_INVALID_PARAMETER);
    }
}

TEST_F(RegistryTest, ReadsValuesTypedIntoTheFileByHand) {
    QFile f(Registry::FilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // QSettings writes sub-keys with backslashes and spaces as %20. It splits an unquoted value at
    // commas, yet the path must come back as one text with its comma, while an unquoted "dword, 7"
    // is read as a number.
    f.write("[HKEY_LOCAL_MACHINE]\n"
            "SOFTWARE\\QUARVEL\\Quarvel%20Computer%20Interface%202.x\\LastPhotoPath=/home/me/Photos, 2019\n"
            "SOFTWARE\\QUARVEL\\Quarvel%20Computer%20Interface%202.x\\Count=dword, 7\n");
    // Closing flushes the text to disk before the registry reads it.
    f.close();
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "LastPhotoPath").text, "/home/me/Photos, 2019");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "Count").number, 7u);
}
