// A DL7 file stores whole dives or nothing: a file cut anywhere, a value in a form
// that cannot be read for sure, or one outside what a dive can have, is refused with
// its line and stores nothing.
#include "exchange/dl7_reader.h"

#include "common/globals.h"
#include "common/texts.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "support/scripted_dialogs.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

using exchange::Dl7Outcome;

QByteArray Lines(const QStringList& lines) {
    QByteArray out;
    for (const QString& l : lines) out += l.toUtf8() + "\r\n";
    return out;
}

// Two dives with every kind of line a DL7 file holds: file and device headers (the
// second dive in other units), free text, skipped segments, a start line, samples with
// gas switches, flags, stops, temperatures and pressures, and trailers with the
// pressure used.
QStringList TwoDives() {
    return {"FSH|^~<>{}|Other^^|ZXU|20240601120000|",
            "ZRH|^~<>{}|REEF 2|777|FSWG|ThFt|F|PSIA|CF|",
            "ZAR{free text}",
            "ZPD|x|",
            "ZDH|1|1|I|Q30S|202001021030|78|",
            "ZDP{",
            "|0|0|2.32|",
            "|0.50|33.5||1.32|||||3000|",
            "|1.00|66|||T||10.5|76||2900|",
            "|1.50|40|2.50|||T||75||2800|",
            "|2.00|0||||||74||2700|",
            "ZDP}",
            "ZDT|1|1|66|202001021032|74|300|",
            "ZRH|^~<>{}|REEF 2|777|MSWG|ThM|C|bar|L|",
            "ZDH|2|2|I|Q30S|202001031100|20.5|",
            "ZDP{",
            "|0|0|1|",
            "|0.50|10.2||||||21||200|",
            "|1.00|20.4||||||19||190|",
            "|1.50|0||||||18||180|",
            "ZDP}",
            "ZDT|2|2|20.4|202001031102|18|20|"};
}

class Dl7WholeDives : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        {
            testsupport::DialogsScope quiet;
            Global_Functions::OpenLanguageDatabase();
        }
        Globals::UILanguageID = 1;
        auto log = db::Database::Create(dir.filePath("template.db"), ";PWD=test");
        DBUpdate::CreateCurrentSchema(*log);
        // The device is known, so that no import asks for it.
        log->Execute("INSERT INTO DL7_TABLE8 (MODELID, MODELNAME, MANUFACTURING, DCRID) VALUES (2000, 'R', 'X', 'REEF 2')");
        log->Close();
    }
    std::unique_ptr<db::Database> Fresh() {
        const QString path = dir.filePath(QString("log%1.db").arg(++logs));
        EXPECT_TRUE(QFile::copy(dir.filePath("template.db"), path));
        return db::Database::Open(path, ";PWD=test");
    }
    // Every stored dive as text, by its date: its row's columns that an import writes and
    // its samples in order.
    static std::map<QString, QString> Dives(db::Database& log) {
        std::map<QString, QString> out;
        auto dives = log.OpenRecordset("SELECT * FROM DIVEDATA", db::RecordsetType::Snapshot);
        for (; !dives->IsEOF(); dives->MoveNext()) {
            QString text;
            for (int i = 0; i < dives->FieldCount(); ++i) {
                const QString name = dives->FieldName(i);
                if (name == "DIVEID" || name == "LIFETIMEDIVENO") continue;
                text += name + "=" + dives->Field(i).toString() + ";";
            }
            auto rows = log.OpenRecordset(
                "SELECT ORDNO, SWITCHED, TANKNO, BTIME, DEPTH, VARI, VSTATUS, SDEPTH, TEMP, NEWSPSI FROM DIVEDETAILS "
                "WHERE DIVEID = ? ORDER BY ORDNO",
                db::RecordsetType::Snapshot, {dives->Field("DIVEID")});
            for (; !rows->IsEOF(); rows->MoveNext()) {
                text += "\n";
                for (int i = 0; i < rows->FieldCount(); ++i) text += rows->Field(i).toString() + "|";
            }
            out[dives->Field("DIVEDATE").toString() + " " + dives->Field("DIVETIME").toString()] = text;
        }
        return out;
    }
    int Count(db::Database& log, const QString& sql) { return log.Scalar(sql).toInt(); }
    QTemporaryDir dir;
    testsupport::DialogsScope dialogs;
    int logs = 0;
};

TEST_F(Dl7WholeDives, EveryPrefixIsRefusedOrImportsOnlyWholeDivesOfTheWholeFile) {
    const QByteArray whole = Lines(TwoDives());
    std::map<QString, QString> all;
    {
        auto log = Fresh();
        ASSERT_EQ(exchange::ImportDl7Bytes(*log, whole, {}).kind, Dl7Outcome::Imported);
        all = Dives(*log);
        ASSERT_EQ(all.size(), 2u);
    }
    int refused = 0, one = 0;
    for (qsizetype n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        auto log = Fresh();
        const Dl7Outcome out = exchange::ImportDl7Bytes(*log, whole.left(n), {});
        const auto got = Dives(*log);
        if (out.kind != Dl7Outcome::Imported) {
            ++refused;
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DIVEDETAILS"), 0);
            EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DC_SETTINGS"), 0);
            continue;
        }
        ASSERT_FALSE(got.empty());
        if (got.size() == 1) ++one;
        for (const auto& [when, dive] : got) {
            ASSERT_TRUE(all.count(when)) << when.toStdString();
            EXPECT_EQ(dive.toStdString(), all[when].toStdString()) << when.toStdString();
        }
    }
    // The first dive alone comes in from every cut after its trailer's line end up to a
    // cut inside the second dive.
    EXPECT_GT(one, 0);
    EXPECT_GT(refused, whole.size() / 2);
}

// Values in forms that other programs write: each is read as written or refused with its
// line and the reason, and a refused file stores nothing.
TEST_F(Dl7WholeDives, ValuesInOtherFormsAreReadRightOrRefusedWithTheirLine) {
    struct Case {
        const char* name;
        int line;       // the line changed (1-based in TwoDives)
        QString from, to;
        int reason;     // 0: read, and then depth (feet) of line 8's sample, else ignored
        double depth = -1;
    };
    const QString tomorrow2 = QDate::currentDate().addDays(2).toString("yyyyMMdd");
    const Case cases[] = {
        {"decimal comma", 8, "33.5", "33,5", 0, 33.5},
        {"blanks and a sign", 8, "33.5", " +33.5 ", 0, 33.5},
        {"an exponent", 8, "33.5", "3.35e1", 0, 33.5},
        {"a point before the digits", 8, "33.5", ".5", 0, 0.5},
        {"a comma before three digits", 8, "33.5", "33,500", 6761},
        {"two commas", 8, "33.5", "3,3,5", 6760},
        {"a point and a comma", 8, "33.5", "3.3,5", 6760},
        {"nan", 8, "33.5", "nan", 6760},
        {"inf", 8, "33.5", "inf", 6760},
        {"a unit after the depth", 8, "33.5", "33.5ft", 6760},
        {"hexadecimal", 8, "33.5", "0x21", 6760},
        {"an empty depth", 8, "33.5", "", 6762},
        {"an empty time", 8, "0.50", "", 6762},
        {"a negative depth", 8, "33.5", "-5", 6763},
        {"a depth beyond 1000 m", 18, "10.2", "1010", 6763},
        {"a negative stop depth", 9, "10.5", "-1", 6763},
        {"a negative pressure", 9, "2900", "-5", 6765},
        {"a pressure beyond any tank", 18, "|200|", "|600|", 6765},
        {"a water temperature of 61 C", 18, "|21|", "|61|", 6764},
        {"a temperature below -40 C", 22, "|18|", "|-41|", 6764},
        {"a sample before the one ahead", 10, "1.50", "0.40", 6766},
        {"year 1899", 5, "2020", "1899", 6767},
        {"year 1979", 5, "2020", "1979", 6767},
        {"year 9999", 5, "2020", "9999", 6767},
        {"the day after tomorrow", 5, "20200102", tomorrow2, 6767},
        {"an empty maximum depth", 13, "|66|", "||", 6762},
        {"a decimal comma in the trailer", 22, "20.4", "20,4", 0},
        {"a control character in the name", 2, "REEF 2", "REEF\x01" "2", 6772},
        {"a NUL in the name", 2, "REEF 2", QString("REEF") + QChar(0) + "2", 6772},
        {"a right-to-left mark in the name", 2, "REEF 2", QString("REEF") + QChar(0x200F) + "2", 6772},
        {"a direction override in the name", 2, "REEF 2", QString("REEF") + QChar(0x202E) + "2", 6772},
        {"a control character in the sampling code", 5, "Q30S", "D\x7f" "2f", 6772},
        {"no trailer before the next dive", 13, "ZDT|1|1|66|202001021032|74|300|", "ZPA|", 6769},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines = TwoDives();
        ASSERT_TRUE(lines[c.line - 1].contains(c.from));
        lines[c.line - 1].replace(c.from, c.to);
        auto log = Fresh();
        dialogs.dialogs.clear();
        const Dl7Outcome out = exchange::ImportDl7Bytes(*log, Lines(lines), {});
        if (c.reason == 0) {
            ASSERT_EQ(out.kind, Dl7Outcome::Imported);
            if (c.depth >= 0) {
                EXPECT_NEAR(log->Scalar("SELECT DEPTH FROM DIVEDETAILS WHERE ORDNO = 1 ORDER BY DIVEID LIMIT 1").toDouble(),
                            c.depth, 1e-4);
            }
            continue;
        }
        EXPECT_EQ(out.kind, Dl7Outcome::Refused);
        EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DIVEDATA"), 0);
        ASSERT_FALSE(dialogs.dialogs.asked().empty());
        const QString shown = dialogs.dialogs.asked().back().request.text;
        const int line = c.reason == 6769 ? 14 : c.line;   // a missing trailer shows at the next header
        EXPECT_TRUE(shown.startsWith(Global_Functions::GetText(5750).arg(line).section(' ', 0, 1)))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(Global_Functions::GetText(c.reason).section("%1", 0, 0))) << shown.toStdString();
    }
}

TEST_F(Dl7WholeDives, TextOfTwoBytesACharacterIsRefusedForItsEncoding) {
    const QByteArray text = Lines(TwoDives());
    const QString s = QString::fromUtf8(text);
    QByteArray le(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    QByteArray be;
    for (qsizetype i = 0; i < le.size(); i += 2) be += le.mid(i + 1, 1) + le.mid(i, 1);
    for (const QByteArray& bytes : {le, be, "\xFF\xFE" + le, "\xFE\xFF" + be}) {
        auto log = Fresh();
        dialogs.dialogs.clear();
        EXPECT_EQ(exchange::ImportDl7Bytes(*log, bytes, {}).kind, Dl7Outcome::Refused);
        EXPECT_TRUE(dialogs.dialogs.asked().back().request.text.contains(Global_Functions::GetText(6771)));
        EXPECT_EQ(Count(*log, "SELECT COUNT(*) FROM DIVEDATA"), 0);
    }
}

// A line with no end is refused at the cap, not read on into memory.
TEST_F(Dl7WholeDives, ALineLongerThanAnyDl7LineIsRefused) {
    QByteArray bytes = Lines({TwoDives()[0], TwoDives()[1]});
    bytes += "ZAR{" + QByteArray(exchange::kMaxDl7LineBytes + 10, 'x');
    auto log = Fresh();
    EXPECT_EQ(exchange::ImportDl7Bytes(*log, bytes, {}).kind, Dl7Outcome::Refused);
    EXPECT_TRUE(dialogs.dialogs.asked().back().request.text.contains(Global_Functions::GetText(6773)));
    // A free text line of some kilobytes is read.
    QStringList lines = TwoDives();
    lines[2] = "ZAR{" + QString(200000, 'x') + "}";
    auto other = Fresh();
    EXPECT_EQ(exchange::ImportDl7Bytes(*other, Lines(lines), {}).kind, Dl7Outcome::Imported);
}

// Two dive computers that name themselves in no file, with different serial numbers:
// each is asked for once, and found again by its serial on a later import.
TEST_F(Dl7WholeDives, NamelessDevicesAreOnePerSerialAndFoundAgain) {
    auto log = Fresh();
    auto file = [](const QString& serial, const QString& when) {
        return Lines({"ZRH|^~<>{}||" + serial + "|MSWG|ThM|C|bar|L|", "ZDH|1|1|I|Q2S|" + when + "|20|", "ZDP{",
                      "|1.00|10|", "ZDP}", "ZDT|1|1|10|x|"});
    };
    dialogs.dialogs.ThenText("eleven").ThenText("maker a");
    ASSERT_EQ(exchange::ImportDl7Bytes(*log, file("11", "202001011000"), {}).kind, Dl7Outcome::Imported);
    dialogs.dialogs.ThenText("twenty-two").ThenText("maker b");
    ASSERT_EQ(exchange::ImportDl7Bytes(*log, file("22", "202001021000"), {}).kind, Dl7Outcome::Imported);
    auto inputs = [&] {
        int n = 0;
        for (const auto& a : dialogs.dialogs.asked()) n += a.request.kind == platform::DialogKind::Input;
        return n;
    };
    EXPECT_EQ(inputs(), 4);
    EXPECT_TRUE(dialogs.dialogs.asked()[0].request.text.contains("11"));
    const int eleven = log->Scalar("SELECT MODELID FROM DIVEDATA WHERE MODELSERNO = 11").toInt();
    const int twentyTwo = log->Scalar("SELECT MODELID FROM DIVEDATA WHERE MODELSERNO = 22").toInt();
    EXPECT_NE(eleven, twentyTwo);
    EXPECT_EQ(log->Scalar("SELECT MODELNAME FROM DC_PROPERTIES WHERE MODELID = ?", {eleven}).toString(), "ELEVEN");
    EXPECT_EQ(log->Scalar("SELECT MODELNAME FROM DC_PROPERTIES WHERE MODELID = ?", {twentyTwo}).toString(), "TWENTY-TWO");
    // Each again: nobody is asked, and each dive goes to its own device.
    dialogs.dialogs.clear();
    ASSERT_EQ(exchange::ImportDl7Bytes(*log, file("22", "202001031000"), {}).kind, Dl7Outcome::Imported);
    ASSERT_EQ(exchange::ImportDl7Bytes(*log, file("11", "202001041000"), {}).kind, Dl7Outcome::Imported);
    EXPECT_EQ(inputs(), 0);
    EXPECT_EQ(log->Scalar("SELECT MODELID FROM DIVEDATA WHERE DIVEDATE = '2020/01/03'").toInt(), twentyTwo);
    EXPECT_EQ(log->Scalar("SELECT MODELID FROM DIVEDATA WHERE DIVEDATE = '2020/01/04'").toInt(), eleven);
}

}  // namespace
