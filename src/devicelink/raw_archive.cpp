/*
 * Writes one enciphered archive of a memory image and its dive index. SaveData first takes a free
 * file name by creating it empty, then builds a plain database in a temporary folder, fills it,
 * closes it and enciphers it over the empty file. Only after that is the file kept; on an earlier
 * way out its destructor removes it, and the plain copy goes in either case.
 */
#include "devicelink/raw_archive.h"

#include "common/file_cipher.h"
#include "common/globals.h"
#include "common/vb_runtime.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>
#include <algorithm>

namespace devicelink {

namespace {

constexpr int kMaxNameTries = 1000;

// A model name as a part of a file name: nothing that could lead out of the folder.
QString FileNamePart(const QString& name) {
    // A name such as "A/B.1" becomes "A_B_1"; letters outside A to Z and a to z are replaced too,
    // and the length stays the same.
    QString part = name;
    for (QChar& c : part) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                           c == '_' || c == '-';
        if (!plain) c = '_';
    }
    return part;
}

// The archive's name, taken by creating it empty (mode 0600), so that no other
// archive can have it; removed again unless the archive is written over it.
class ReservedFile {
public:
    bool Reserve(const QDir& folder, const QString& base) {
        for (int i = 1; i <= kMaxNameTries; ++i) {
            const QString name = base + (i == 1 ? QString() : QStringLiteral("_%1").arg(i)) + QStringLiteral(".dat");
            QFile f(folder.filePath(name));
            // NewOnly makes the test for the name and its creation one step, so two archives saved
            // in the same minute cannot both get it; the second goes on to "_2".
            if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                // Set only for a file created here, so the destructor never removes an archive
                // that was there before.
                path_ = f.fileName();
                return true;
            }
            // The open failed although the name is free, so further names would fail in the same
            // way.
            if (!f.exists()) return false;   // the folder refuses new files
        }
        return false;
    }
    ~ReservedFile() {
        if (!kept_ && !path_.isEmpty()) QFile::remove(path_);
    }
    void Keep() { kept_ = true; }
    const QString& path() const { return path_; }

private:
    QString path_;
    bool kept_ = false;
};

db::FieldDef Field(const QString& name, db::FieldType type, int size = 0) {
    db::FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

void CreateTables(db::Database& d) {
    using db::FieldType;
    db::TableDef info;
    info.name = QStringLiteral("DCInfo");
    info.fields = {Field(QStringLiteral("DCName"), FieldType::Text, 50), Field(QStringLiteral("DCCode"), FieldType::Long),
                   Field(QStringLiteral("DCSerialNo"), FieldType::Long),
                   Field(QStringLiteral("DCFirmwareVersion"), FieldType::Text, 2)};
    d.CreateTable(info);

    // DATA is read by position: the page number, its 16 data bytes, its sum.
    db::TableDef data;
    data.name = QStringLiteral("DATA");
    data.fields.push_back(Field(QStringLiteral("PageNo"), FieldType::Long));
    for (int k = 1; k <= 16; ++k) data.fields.push_back(Field(QStringLiteral("Byte%1").arg(k), FieldType::Byte));
    data.fields.push_back(Field(QStringLiteral("CheckSum"), FieldType::Byte));
    d.CreateTable(data);

    db::TableDef dives;
    dives.name = QStringLiteral("DivesIndex");
    dives.fields = {Field(QStringLiteral("DiveNo"), FieldType::Integer),
                    Field(QStringLiteral("DiveDate"), FieldType::Text, 10),
                    Field(QStringLiteral("DiveTime"), FieldType::Text, 5), Field(QStringLiteral("SA"), FieldType::Integer),
                    Field(QStringLiteral("EA"), FieldType::Integer), Field(QStringLiteral("DiveMode"), FieldType::Byte),
                    Field(QStringLiteral("IsSaved"), FieldType::Boolean)};
    d.CreateTable(dives);
}

void FillTables(db::Database& d, const ArchiveSource& s) {
    db::Transaction t(d);
    d.Execute(QStringLiteral("INSERT INTO DCInfo (DCName, DCCode, DCSerialNo, DCFirmwareVersion) VALUES (?, ?, ?, ?)"),
              {s.ModelName, s.ModelId, s.DeviceSerialNo, s.FirmwareRev});

    QString columns = QStringLiteral("PageNo");
    QString marks = QStringLiteral("?");
    // Gives 18 columns and 18 marks together with the page number and the sum; the comma keeps
    // both appends in the loop body.
    for (int k = 1; k <= 16; ++k) columns += QStringLiteral(", Byte%1").arg(k), marks += QStringLiteral(", ?");
    const QString insertPage =
        QStringLiteral("INSERT INTO DATA (%1, CheckSum) VALUES (%2, ?)").arg(columns, marks);
    const MemoryImage& image = *s.Image;
    for (int page = 0; page <= image.LastPage(); ++page) {
        QVariantList row{page};
        // Byte k goes into the column at the same place, and k = 16 is the sum: for page 2 that is
        // image byte 2 * 17 + 16 = 50.
        for (int k = 0; k < kPageSize; ++k) row.append(int(image.At(qsizetype(page) * kPageSize + k)));
        d.Execute(insertPage, row);
    }

    const int lastEntry = std::min(image.MaxDiveEntry(), kDiveEntryCount - 1);
    for (int i = 0; i <= lastEntry; ++i) {
        const DiveIndexEntry& e = (*s.Entries)[i];
        // An entry without a positive dive number gets no row, so there may be fewer rows than
        // entries.
        if (e.DiveNo <= 0) continue;
        // The saved flag goes in as -1 for true and 0 for false.
        d.Execute(QStringLiteral("INSERT INTO DivesIndex (DiveNo, DiveDate, DiveTime, SA, EA, DiveMode, IsSaved) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  {int(e.DiveNo), e.DiveDate, e.DiveTime, int(e.FirstPage), int(e.LastPage), int(e.Mode),
                   e.IsSaved ? -1 : 0});
    }
    t.Commit();
}

}  // namespace

ArchiveResult SaveData(const ArchiveSource& source) {
    ArchiveResult result;
    // The message for most failures is set in advance; the two other cases replace it, and success
    // clears it to 0.
    result.MessageText = 163;
    if (!source.Image || !source.Entries) return result;

    const QDateTime now = platform::Clock::Current().Now();
    const QString base = FileNamePart(source.ModelName) + Runtime::Format(source.DeviceSerialNo, u"000000") +
                         now.toString(QStringLiteral("yyMMdd")) + now.toString(QStringLiteral("HHmm"));
    ReservedFile target;
    if (!target.Reserve(QDir(platform::ProgramSubDir(QStringLiteral("Data"))), base)) return result;

    // The plain database lives only in a private temporary folder, removed on every way out.
    QTemporaryDir work(platform::SystemDir() + QStringLiteral("/archive-XXXXXX"));
    if (!work.isValid()) {
        result.MessageText = 297;
        return result;
    }
    const QString plain = work.filePath(QStringLiteral("archive.db"));
    // Declared after work, so it is destroyed first: the database is let go before its folder is
    // removed.
    std::unique_ptr<db::Database> d;
    try {
        d = db::Database::Create(plain, QStringLiteral(";PWD=") + Globals::OldDBPassword);
    } catch (const db::DbError&) {
        result.MessageText = 156;
        return result;
    }
    try {
        CreateTables(*d);
        FillTables(*d, source);
        // The cipher is given the file by its path, so the database is closed first to have
        // everything written out.
        d->Close();
        Global_Functions::CipherFile(plain, target.path(), Globals::FileKeyText);
    } catch (const db::DbError&) {
        return result;
    } catch (const Global_Functions::CipherError&) {
        return result;
    }
    // Placed after the cipher has succeeded: kept any sooner, a failed write could leave an empty
    // or partial archive behind.
    target.Keep();
    result.Written = true;
    result.Path = target.path();
    result.MessageText = 0;
    return result;
}

}  // namespace devicelink
