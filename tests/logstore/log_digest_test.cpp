// The digest of a log file, in the form made now (pieces digested side by side) and in
// the form earlier versions stored: each is the construction it names whatever
// pieces its bytes come in; two digests tell the same data only in the same form, but
// for the header's write counters; and a stored digest of either form, in a session's
// .base file or trusted in the settings, is compared in its own form, so that it leaves
// the log alone, writes it or checks it exactly when the bytes say so.
#include "log_store_fixture.h"

#include "common/texts.h"
#include "logstore/check_ahead.h"
#include "logstore/file_digest.h"
#include "logstore/log_store.h"
#include "platform/registry.h"

#include <QFileInfo>
#include <QtEndian>
#include <QRandomGenerator>
#include <QSettings>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace logfiles;
using logstore::DigestForm;
using logstore::LogStore;

namespace {

QByteArray RandomBytes(qsizetype n, quint32 seed) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (char& c : bytes) c = char(g.bounded(256));
    return bytes;
}

QByteArray DigestInPieces(const QByteArray& bytes, DigestForm form, qsizetype step) {
    logstore::LogDigester digester(form);
    for (qsizetype at = 0; at < bytes.size(); at += step)
        digester.Add(bytes.constData() + at, std::min(step, bytes.size() - at));
    return digester.Result();
}

TEST(LogDigest, EachFormIsItsOwnConstructionWhateverPiecesTheBytesComeIn) {
    const qsizetype mib = qsizetype(1) << 20;
    // Smaller than the header, the header alone, one byte more, smaller than a piece,
    // a piece exactly, pieces and a part, and many pieces exactly.
    const qsizetype sizes[] = {0, 60, 100, 101, 300 * 1024, 100 + mib, 100 + 3 * mib + 12345, 100 + 9 * mib};
    QTemporaryDir dir;
    for (const qsizetype size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray bytes = RandomBytes(size, quint32(size));
        const QString path = dir.path() + "/bytes";
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(bytes), size);
        }
        const QByteArray pieces = PiecesDigestOf(bytes), sequential = SequentialDigestOf(bytes);
        if (size < 100) {
            // Too short for a header: still a digest, of what there is.
            EXPECT_EQ(logstore::FileDigestOf(path), "blake2bp:" + bytes.toHex() + ":" +
                                                        QCryptographicHash::hash({}, QCryptographicHash::Blake2b_512).toHex());
        } else {
            EXPECT_EQ(logstore::FileDigestOf(path), pieces);
        }
        EXPECT_EQ(logstore::FileDigestOf(path, DigestForm::Sequential), sequential);
        // Given in one call, in odd steps that straddle the header and the pieces, and
        // in the copy's own pieces of 1 MiB.
        for (const qsizetype step : {std::max<qsizetype>(size, 1), qsizetype(7777), mib}) {
            SCOPED_TRACE(step);
            EXPECT_EQ(DigestInPieces(bytes, DigestForm::Pieces, step), logstore::FileDigestOf(path));
            EXPECT_EQ(DigestInPieces(bytes, DigestForm::Sequential, step), sequential);
        }
    }
    EXPECT_TRUE(logstore::FileDigestOf(dir.path() + "/missing").isEmpty());
}

TEST(LogDigest, SameContentTellsOnlyTheWriteCountersApartAndOnlyWithinOneForm) {
    const QByteArray log = RandomBytes((qsizetype(5) << 20) / 2, 7);
    const auto with = [&log](int at) {
        QByteArray b = log;
        b[at] = char(b[at] ^ 0x5a);
        return b;
    };
    struct Case {
        const char* what;
        QByteArray other;
        bool same;
    } const cases[] = {
        {"the same bytes", log, true},
        {"the file change counter", with(25), true},
        {"the version-valid-for number", with(94), true},
        {"another header byte", with(50), false},
        {"a byte of the first piece", with(4000), false},
        {"a byte of the last piece", with(int(log.size()) - 1), false},
        {"one byte more", log + 'x', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(logstore::SameContent(PiecesDigestOf(log), PiecesDigestOf(c.other)), c.same);
        EXPECT_EQ(logstore::SameContent(SequentialDigestOf(log), SequentialDigestOf(c.other)), c.same);
        // A digest of the other form tells nothing, even of the same bytes.
        EXPECT_FALSE(logstore::SameContent(PiecesDigestOf(log), SequentialDigestOf(c.other)));
        EXPECT_FALSE(logstore::SameContent(SequentialDigestOf(log), PiecesDigestOf(c.other)));
    }
    EXPECT_FALSE(logstore::SameContent({}, {}));
    EXPECT_FALSE(logstore::SameContent("md5:" + log.left(100).toHex() + ":00", "md5:" + log.left(100).toHex() + ":00"));
    EXPECT_EQ(logstore::FormOf(SequentialDigestOf(log)), DigestForm::Sequential);
    EXPECT_EQ(logstore::FormOf(PiecesDigestOf(log)), DigestForm::Pieces);
}

class StoredDigests : public LogStoreTest<> {
protected:
    void SetUp() override {
        LogStoreTest::SetUp();
        logstore::CheckAhead::SetObserverForTests([this](const char* what) {
            if (std::strcmp(what, "opening-check") != 0) return;
            std::lock_guard<std::mutex> l(lock_);
            ++openingChecks_;
        });
    }
    void TearDown() override {
        logstore::CheckAhead::SetObserverForTests({});
        LogStoreTest::TearDown();
    }
    // A log of more than one piece of the digest, and one dive.
    QString MakeBigLog(const QString& name) {
        return MakeLog(dirA.path() + "/" + name, [](db::Database& d) {
            AddDive(d, 1);
            d.Execute("UPDATE DIVEDATA SET MEMO = ?1", {QString::fromLatin1(RandomBytes(qsizetype(3) << 19, 3).toBase64())});
        });
    }
    // Opens the log and tells whether the opening ran its integrity check.
    bool OpenAndSeeChecked(const QString& log) {
        const int before = OpeningChecks();
        Open(log);
        return OpeningChecks() > before;
    }
    int OpeningChecks() {
        std::lock_guard<std::mutex> l(lock_);
        return openingChecks_;
    }
    // The settings key under which the log's trusted digest is kept: the one of its
    // value right after an opening that checked it.
    QString TrustKeyOf(const QString& log) {
        QSettings settings(platform::Registry::FilePath(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("LogChecks"));
        for (const QString& key : settings.childKeys())
            if (settings.value(key).toByteArray() == PiecesDigestOf(ReadAll(log))) return "LogChecks/" + key;
        return {};
    }
    QByteArray Trusted(const QString& key) {
        return QSettings(platform::Registry::FilePath(), QSettings::IniFormat).value(key).toByteArray();
    }
    void SetTrusted(const QString& key, const QByteArray& digest) {
        QSettings settings(platform::Registry::FilePath(), QSettings::IniFormat);
        if (digest.isEmpty()) {
            settings.remove(key);
        } else {
            settings.setValue(key, digest);
        }
    }
    // The log written as another program would: deciphered, changed, enciphered again.
    void Rewrite(const QString& log, const std::function<void(const QString&)>& change) {
        const QString plain = dirB.path() + "/rewritten.db";
        QFile::remove(plain);
        Global_Functions::CipherFile(log, plain, kKey);
        change(plain);
        Encipher(plain, log);
    }

private:
    std::mutex lock_;
    int openingChecks_ = 0;
};

enum class Content { Same, Counters, Changed };
const char* Named(Content c) { return c == Content::Same ? "same" : c == Content::Counters ? "counters" : "changed"; }

// A plain database whose header counts one write transaction more, as a statement
// that wrote what was there already leaves it: the file change counter and the
// version-valid-for number, both one more, and nothing else changed.
void BumpCounters(const QString& plain) {
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray header = f.read(100);
    ASSERT_EQ(header.size(), 100);
    const quint32 counter = qFromBigEndian<quint32>(header.constData() + 24) + 1;
    qToBigEndian(counter, header.data() + 24);
    qToBigEndian(counter, header.data() + 92);
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(header), 100);
}

void AddSecondDive(const QString& plain) {
    auto d = db::Database::Open(plain, Connect(Globals::DBPassword));
    AddDive(*d, 2);
    d->Close();
}

// Only the header's write counters differ between the two plain databases.
void ExpectOnlyCountersDiffer(QByteArray a, QByteArray b) {
    ASSERT_EQ(a.size(), b.size());
    ASSERT_NE(a, b);
    for (int i = 24; i < 28; ++i) a[i] = b[i];
    for (int i = 92; i < 96; ++i) a[i] = b[i];
    EXPECT_EQ(a, b);
}

// A session an earlier run left, with its .base of either form, over a log left alone
// or only touched since (its identity changed, its bytes not): the digests are
// compared in the .base's own form, so no question is asked; a session that holds what
// the log holds (or differs in the write counters only) leaves the log and its backups
// alone; one that changed it replaces it after one backup; and the log is trusted in
// the current form afterwards.
TEST_F(StoredDigests, ASessionBaseOfEitherFormIsComparedInItsOwnForm) {
    int n = 0;
    for (const DigestForm form : {DigestForm::Sequential, DigestForm::Pieces}) {
        for (const bool touched : {false, true}) {
            for (const Content content : {Content::Same, Content::Counters, Content::Changed}) {
                SCOPED_TRACE(std::string(form == DigestForm::Sequential ? "sha256h" : "blake2bp") +
                             (touched ? " touched " : " ") + Named(content));
                const QString log = MakeBigLog(QStringLiteral("base%1.dlg").arg(++n));
                const QByteArray before = ReadAll(log);
                const QString leftover = LogStore::WorkingCopyFor(log);
                Global_Functions::CipherFile(log, leftover, kKey);
                const QByteArray plainBefore = ReadAll(leftover);
                if (form == DigestForm::Pieces) {
                    LogStore::RecordSessionBaseOf(log);
                } else {
                    QFile base(leftover + ".base");
                    ASSERT_TRUE(base.open(QIODevice::WriteOnly | QIODevice::Truncate));
                    base.write(logstore::FileIdentity(log).toHex() + '\n' + SequentialDigestOf(before) + '\n');
                }
                if (content == Content::Counters) BumpCounters(leftover);
                if (content == Content::Changed) AddSecondDive(leftover);
                if (content == Content::Counters) ExpectOnlyCountersDiffer(plainBefore, ReadAll(leftover));
                if (touched) {
                    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
                    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(log).constData(), past, 0), 0);
                }
                dialogs.dialogs.clear();

                Open(log);

                ASSERT_TRUE(store.LogLoaded);
                EXPECT_TRUE(dialogs.dialogs.askedTexts().isEmpty()) << dialogs.dialogs.askedTexts().join("|").toStdString();
                const QStringList backups = LogStore::AutomaticBackupsOf(log);
                if (content == Content::Changed) {
                    EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), 2);
                    ASSERT_EQ(backups.size(), 1);
                    EXPECT_EQ(ReadAll(backups[0]), before);
                } else {
                    EXPECT_EQ(ReadAll(log), before);
                    EXPECT_TRUE(backups.isEmpty());
                }
                const QString key = TrustKeyOf(log);
                EXPECT_FALSE(key.isEmpty());
                ASSERT_TRUE(store.CloseLog());
                for (const QString& b : backups) QFile::remove(b);
            }
        }
    }
}

// A trusted digest of either form over a log since left alone, changed in its write
// counters only, or changed: only a digest of the current form of the very bytes on
// disk spares the opening its check. An earlier version's digest costs one more check,
// never a skip; after any check the log is trusted in the current form, and its next
// opening is spared.
TEST_F(StoredDigests, ATrustedDigestSparesTheCheckOnlyInTheCurrentFormOfTheVeryBytes) {
    const QString log = MakeBigLog("trusted.dlg");
    ASSERT_TRUE(OpenAndSeeChecked(log));
    ASSERT_TRUE(store.CloseLog());
    const QString key = TrustKeyOf(log);
    ASSERT_FALSE(key.isEmpty());

    struct Case {
        std::optional<DigestForm> stored;  // none: nothing trusted
        Content since;
        bool checked;
    } const cases[] = {
        {std::nullopt, Content::Same, true},
        {DigestForm::Sequential, Content::Same, true},
        {DigestForm::Sequential, Content::Counters, true},
        {DigestForm::Sequential, Content::Changed, true},
        {DigestForm::Pieces, Content::Same, false},
        {DigestForm::Pieces, Content::Counters, true},
        {DigestForm::Pieces, Content::Changed, true},
    };
    int dive = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(!c.stored ? "none"
                                 : *c.stored == DigestForm::Sequential ? "sha256h"
                                                                       : "blake2bp") +
                     " " + Named(c.since));
        const QByteArray was = ReadAll(log);
        SetTrusted(key, !c.stored ? QByteArray()
                        : *c.stored == DigestForm::Sequential ? SequentialDigestOf(was)
                                                              : PiecesDigestOf(was));
        if (c.since == Content::Counters) {
            Rewrite(log, BumpCounters);
        } else if (c.since == Content::Changed) {
            Rewrite(log, [&dive](const QString& plain) {
                auto d = db::Database::Open(plain, Connect(Globals::DBPassword));
                AddDive(*d, ++dive);
                d->Close();
            });
        }
        const QByteArray now = ReadAll(log);

        EXPECT_EQ(OpenAndSeeChecked(log), c.checked);

        ASSERT_TRUE(store.LogLoaded);
        EXPECT_EQ(Count(*store.database(), "SELECT COUNT(*) FROM DIVEDATA"), dive);
        EXPECT_EQ(Trusted(key), PiecesDigestOf(now));
        ASSERT_TRUE(store.CloseLog());
        EXPECT_EQ(ReadAll(log), now);
        EXPECT_FALSE(OpenAndSeeChecked(log));
        ASSERT_TRUE(store.CloseLog());
    }
}

}  // namespace
