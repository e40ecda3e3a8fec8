/*
 * Checks a file cipher that combines a file with a byte stream derived from a key, so that a
 * second pass with the same key restores the original. Each test writes its sources into a
 * temporary folder, runs CipherFile from one path to another and compares the bytes read back.
 * Beyond the round trip, the tests fix the exact output, how the target is replaced, its
 * permissions, and what remains after a failure. The last one compares CipherFile with
 * CipherFileBytes at lengths around the piece size.
 */
#include "common/file_cipher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Global_Functions::CipherError;
using Global_Functions::CipherFile;

namespace {

class CipherTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Returns the full path, so a call can stand directly as CipherFile's source argument. The
    // file is closed on return, which puts its bytes on disk before the cipher opens it.
    QString Write(const QString& name, const QByteArray& bytes) const {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }
    static QByteArray RandomBytes(qsizetype n) {
        QByteArray b(n, Qt::Uninitialized);
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator gen(42);
        for (char& c : b) c = char(gen.bounded(256));
        return b;
    }

    QTemporaryDir dir;
    const QString key = QStringLiteral("0123456789abcdefghijklmnopqrstu");
};

}  // namespace

// The output has exactly the source's length, with no header or padding. A different key raises no
// error: the call succeeds and only the content comes out different.
TEST_F(CipherTest, SecondPassGivesTheFirstFileBack) {
    const QByteArray plain = RandomBytes(100000);
    const QString src = Write("plain.db", plain);
    EXPECT_EQ(CipherFile(src, Path("enc.dlg"), key), 1);
    const QByteArray enc = Read(Path("enc.dlg"));
    ASSERT_EQ(enc.size(), plain.size());
    EXPECT_NE(enc, plain);
    EXPECT_EQ(CipherFile(Path("enc.dlg"), Path("back.db"), key), 1);
    EXPECT_EQ(Read(Path("back.db")), plain);
    // Another key gives another stream.
    CipherFile(Path("enc.dlg"), Path("wrong.db"), key + "x");
    EXPECT_NE(Read(Path("wrong.db")), plain);
}

// Stored files depend on this exact output: it must never change.
TEST_F(CipherTest, OutputForAKnownKeyIsFixedForever) {
    CipherFile(Write("a", "Dive log 0123456789"), Path("a.enc"), "Key-Text");
    EXPECT_EQ(Read(Path("a.enc")).toHex(), "f0f7ab20e12d07e2811f20b6ac84773f2d7062");
    // Combining with zero bytes changes nothing, so this output is the stream itself.
    CipherFile(Write("b", QByteArray(16, '\0')), Path("b.enc"), "");
    EXPECT_EQ(Read(Path("b.enc")).toHex(), "6d442c351a9ddebdcc32b423a0577c5d");
}

// Combining two outputs cancels the stream if both files used the same one. The result must then
// equal the two sources combined: 0x21 at byte 10 and 0 elsewhere. Since b is also shorter, this
// shows that the stream depends on neither the content nor the length of the file.
TEST_F(CipherTest, OneKeyCombinesEveryFileWithTheSameStream) {
    QByteArray a = RandomBytes(5000), b = a;
    b[10] = char(b[10] ^ 0x21);
    b.truncate(3000);
    CipherFile(Write("a", a), Path("a.enc"), key);
    CipherFile(Write("b", b), Path("b.enc"), key);
    const QByteArray ea = Read(Path("a.enc")), eb = Read(Path("b.enc"));
    ASSERT_EQ(eb.size(), 3000);
    for (qsizetype i = 0; i < eb.size(); ++i) ASSERT_EQ(char(ea[i] ^ eb[i]), char(a[i] ^ b[i])) << i;
}

// The target shrinks from 9000 bytes to the 18 of the new content; leftover bytes at the end would
// be deciphered as part of the log.
TEST_F(CipherTest, ReplacesTheTargetWholeLeavingNoStaleBytes) {
    const QString target = Write("log.dlg", RandomBytes(9000));
    CipherFile(Write("short", "short working copy"), target, key);
    EXPECT_EQ(QFileInfo(target).size(), 18);
    CipherFile(target, Path("back"), key);
    EXPECT_EQ(Read(Path("back")), "short working copy");
    // In place: source and target the same file.
    CipherFile(target, target, key);
    // One pass over the enciphered target restores the text, so the source must have been read
    // before its own file is replaced.
    EXPECT_EQ(Read(target), "short working copy");
    // An empty source gives an empty target.
    CipherFile(Write("empty", {}), target, key);
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

// A new target is readable and writable by its owner only. Replacing a file must carry its mode
// over, or a log shared with a group would become unreadable to that group after a save.
TEST_F(CipherTest, NewTargetIsPrivateAndAReplacedOneKeepsItsMode) {
    const QString src = Write("src", "abc");
    CipherFile(src, Path("new.dlg"), key);
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther | QFileDevice::ExeOwner;
    EXPECT_FALSE(QFileInfo(Path("new.dlg")).permissions() & others);
    EXPECT_TRUE(QFileInfo(Path("new.dlg")).permissions() & QFileDevice::WriteOwner);

    const QString shared = Write("shared.dlg", "old");
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(shared, mode));
    CipherFile(src, shared, key);
    // The mask leaves out the separate user bits that Qt may report alongside the owner's.
    EXPECT_EQ(QFileInfo(shared).permissions() & (mode | others), mode);
}

// A source that is missing or is a folder must be noticed before the target is touched, so the old
// content survives. A target in a folder that does not exist, or one that is itself a folder,
// fails with the same exception type.
TEST_F(CipherTest, FailuresThrowAndLeaveTheTargetAlone) {
    const QString target = Write("keep.dlg", "keep me");
    EXPECT_THROW(CipherFile(Path("missing.db"), target, key), CipherError);
    ASSERT_TRUE(QDir(dir.path()).mkdir("subdir"));
    EXPECT_THROW(CipherFile(Path("subdir"), target, key), CipherError);  // a folder is no source
    EXPECT_EQ(Read(target), "keep me");
    EXPECT_THROW(CipherFile(target, Path("no/such/folder/x.dlg"), key), CipherError);
    EXPECT_THROW(CipherFile(target, dir.path(), key), CipherError);  // target is a folder
    // The same call was shown to throw above, so the handler is certain to run. The message must
    // name the file but must not contain the key, since messages can end up on screen or in logs.
    try {
        CipherFile(Path("missing.db"), target, key);
    } catch (const CipherError& e) {
        EXPECT_NE(QString(e.what()).indexOf("missing.db"), -1);
        EXPECT_EQ(QString(e.what()).indexOf(key), -1);
    }
}

// Whatever way the file is read (one piece, pieces in turn, pieces read ahead, pieces
// crossing the end of the stream's cycle), the file cipher gives exactly the bytes of
// the whole file combined in memory at once, and shows the source's bytes once and in
// order to whoever watches them.
TEST_F(CipherTest, PiecesGiveTheBytesOfTheWholeFileCombinedAtOnce) {
    constexpr qsizetype kPiece = 1 << 20;
    // The lengths sit one below, at and one above 8 bytes and one piece of 1 MiB, where an error
    // of one would show. The longest, 19 pieces and 77 bytes, makes the cipher pass through many
    // pieces and end on a partial one.
    const qsizetype lengths[] = {0, 1, 7, 8, 9, 4095, 4096, kPiece - 1, kPiece, kPiece + 1,
                                 5 * kPiece + 1234, 19 * kPiece + 77};
    QByteArray all(lengths[std::size(lengths) - 1], Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(all.data()), all.size() / 4);
    for (const qsizetype length : lengths) {
        const QByteArray plain = all.left(length);
        const QString src = Write("plain.db", plain);
        QByteArray seen;
        // The watcher gets the bytes as they were before the cipher. It appends a copy of each
        // piece, so a piece skipped, repeated or out of order makes the result differ from the
        // source.
        CipherFile(src, Path("enc.dlg"), key, [&seen](const char* data, qsizetype n) { seen.append(data, n); });
        const QByteArray enc = Read(Path("enc.dlg"));
        // Compared inside EXPECT_TRUE so that a failure reports the length and does not print
        // megabytes of data.
        EXPECT_TRUE(enc == Global_Functions::CipherFileBytes(src, key)) << length;
        EXPECT_TRUE(seen == plain) << length;
        CipherFile(Path("enc.dlg"), Path("back.db"), key);
        EXPECT_TRUE(Read(Path("back.db")) == plain) << length;
    }
}
