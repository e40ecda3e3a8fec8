#pragma once
// A private system folder and shipped-data folder per test, with small language
// databases written by the same code as the shipped one.
#include "common/globals.h"
#include "common/language_db.h"
#include "common/texts.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>

class LanguageFixture : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "lang-test-password";

    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        savedSystem_ = qgetenv("TYDRA_SYSTEM_DIR");
        savedData_ = qgetenv("TYDRA_DATA_DIR");
        savedLanguage_ = Globals::UILanguageID;
        qputenv("TYDRA_SYSTEM_DIR", SystemDir().toUtf8());
        qputenv("TYDRA_DATA_DIR", ShippedDir().toUtf8());
        // The language database's password is a shipped setting.
        QDir().mkpath(ShippedDir());
        QSettings secrets(ShippedDir() + "/secrets.ini", QSettings::IniFormat);
        secrets.setValue("Secrets/DBPassword", kPassword);
    }

    void TearDown() override {
        qputenv("TYDRA_SYSTEM_DIR", savedSystem_);
        qputenv("TYDRA_DATA_DIR", savedData_);
        {
            // Leaves the texts as the rest of the binary would find them.
            testsupport::DialogsScope quiet;
            Global_Functions::OpenLanguageDatabase();
        }
        Globals::UILanguageID = savedLanguage_;
    }

    QString SystemDir() const { return tmp_.path() + "/system"; }
    QString ShippedDir() const { return tmp_.path() + "/shipped"; }
    QString InstalledPath() const { return SystemDir() + "/" + LanguageDb::kFileName; }
    QString ShippedPath() const { return ShippedDir() + "/" + LanguageDb::kFileName; }
    static QString Connect(const QString& password = kPassword) { return ";PWD=" + password; }

    // Three languages (English, German, Italian) with the given default flags and a
    // few texts: 151 in all three, 280 and 800/801 in English and German, 500 in
    // English only.
    static LanguageDb::Sources Sample(std::initializer_list<bool> defaults = {true, false, false}, int stamp = 7) {
        LanguageDb::Sources s;
        s.stamp = stamp;
        const char* codes[] = {"en", "de", "it"};
        const char* names[] = {"English", "Deutsch", "Italiano"};
        int i = 0;
        for (bool d : defaults) {
            LanguageDb::Language l;
            l.id = i + 1;
            l.code = codes[i];
            l.original = names[i];
            l.isDefault = d;
            s.languages.push_back(l);
            ++i;
        }
        auto& en = s.languages[0].texts;
        en = {{151, "Help missing"}, {280, "Error"}, {500, "Only English"}, {800, "Yes"}, {801, "No"}};
        if (s.languages.size() > 1) {
            s.languages[1].texts = {{151, "Hilfe fehlt"}, {280, "Fehler"}, {800, "Ja"}, {801, "Nein"}};
        }
        if (s.languages.size() > 2) s.languages[2].texts = {{151, "Guida mancante"}};
        return s;
    }

    void Ship(const LanguageDb::Sources& s, const QString& password = kPassword) {
        QFile::remove(ShippedPath());
        LanguageDb::Write(ShippedPath(), Connect(password), s);
    }

    // Ships the sources and opens them as the program does; no message expected.
    void Open(const LanguageDb::Sources& s) {
        Ship(s);
        testsupport::DialogsScope scope;
        Global_Functions::OpenLanguageDatabase();
        ASSERT_TRUE(scope.dialogs.asked().empty()) << scope.dialogs.asked().front().request.text.toStdString();
    }

private:
    QTemporaryDir tmp_;
    QByteArray savedSystem_;
    QByteArray savedData_;
    std::int16_t savedLanguage_ = 0;
};
