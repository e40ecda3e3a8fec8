#pragma once
// Fixtures for the code-to-text routines: a language database in which every text n
// reads "tn" (so a test tells one text number from another whatever the real wording),
// a temporary log made from a small schema, and a scripted current dive.
#include "common/current_dive_facts.h"
#include "common/globals.h"
#include "common/language_db.h"
#include "common/texts.h"
#include "platform/db.h"
#include "support/scripted_dialogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace codedtexts {

// Opens, once per test binary, a language database whose text n is "tn" for every n
// from 1 to 1999 in English.
inline void OpenNumberedTexts() {
    static bool opened = false;
    if (opened && Global_Functions::GetText(749) == "t749") return;
    static QTemporaryDir shipped;
    LanguageDb::Sources src;
    LanguageDb::Language en;
    en.id = 1;
    en.code = "en";
    en.original = "English";
    en.isDefault = true;
    for (int n = 1; n < 2000; ++n) en.texts.insert(n, QString("t%1").arg(n));
    src.languages.push_back(en);
    src.stamp = 0x4e554d42;  // differs from any stamp derived from the real sources
    const QString path = shipped.path() + "/" + LanguageDb::kFileName;
    if (!QFile::exists(path)) LanguageDb::Write(path, ";PWD=" + Globals::DBPassword, src);
    const QByteArray before = qgetenv("TYDRA_DATA_DIR");
    qputenv("TYDRA_DATA_DIR", shipped.path().toUtf8());
    {
        testsupport::DialogsScope quiet;  // a failure is reported by the assertion below
        Global_Functions::OpenLanguageDatabase();
    }
    qputenv("TYDRA_DATA_DIR", before);
    opened = true;
    ASSERT_EQ(Global_Functions::GetText(749), "t749");
}

// A log in a temporary folder, made by a schema script, open as Globals::LogDB while
// the object lives.
class TempLog {
public:
    explicit TempLog(const QString& script) {
        db_ = db::Database::Create(dir_.path() + "/log.db", ";PWD=test");
        db_->ExecuteScript(script);
        Globals::LogDB = db_.get();
    }
    ~TempLog() { Globals::LogDB = nullptr; }
    db::Database& db() { return *db_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<db::Database> db_;
};

// Makes the given facts the current dive's while the object lives.
class CurrentDiveScope {
public:
    explicit CurrentDiveScope(QVariant modelId, bool isFree = false, bool isGauge = false) {
        Set(std::move(modelId), isFree, isGauge);
    }
    ~CurrentDiveScope() { Global_Functions::SetCurrentDiveFactsSource({}); }
    void Set(QVariant modelId, bool isFree = false, bool isGauge = false) {
        facts_ = {std::move(modelId), isFree, isGauge};
        Global_Functions::SetCurrentDiveFactsSource([this] { return facts_; });
    }

private:
    Global_Functions::CurrentDiveFacts facts_;
};

// Keeps the shared unit flag, bar-graph record and depth-sampling flag of one test
// from leaking into the next.
class SharedStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        OpenNumberedTexts();
        unitFlag_ = Globals::UnitFlag;
        zones_ = Globals::BarGraphZones;
    }
    void TearDown() override {
        Globals::UnitFlag = unitFlag_;
        Globals::BarGraphZones = zones_;
        Globals::DepthSampling = false;
    }
    static QString T(int n) { return Global_Functions::GetText(n); }
    static QString Caps(int n) { return Global_Functions::GetText(n).toUpper(); }

private:
    std::uint8_t unitFlag_ = 1;
    Globals::BarGraphZoneRecord zones_;
};

}  // namespace codedtexts
