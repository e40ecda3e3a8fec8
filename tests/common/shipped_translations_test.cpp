// The shipped language database as the build makes it from data/lang/: every
// language holds every text in its own wording, with the spaces and line breaks
// that the code relies on when it joins a text to others.
#include "common/builtin_texts.h"
#include "common/language_db.h"
#include "platform/db.h"
#include "platform/folders.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

class ShippedTranslationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = platform::ShippedDataDir() + "/" + LanguageDb::kFileName;
        std::unique_ptr<db::Database> database;
        ASSERT_NO_THROW(database = db::Database::Open(path, ";PWD=" + BuiltIn::Text(20001), true)) << path.toStdString();
        for (const db::FieldDef& f : database->Fields("CONTENTS")) {
            if (f.name != "ID") codes_ << f.name;
        }
        auto rs = database->OpenRecordset("SELECT * FROM CONTENTS ORDER BY ID", db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            QStringList row;   // a null QString where the column is NULL
            for (const QString& code : codes_) {
                const QVariant v = rs->Field(code);
                row << (v.isNull() ? QString() : v.toString());
            }
            texts_[rs->Field("ID").toInt()] = row;
        }
    }

    int Column(const char* code) const { return int(codes_.indexOf(QString::fromLatin1(code))); }

    QStringList codes_;                 // column order: English first
    std::map<int, QStringList> texts_;  // by text number
};

int LeadingSpaces(const QString& s) {
    int n = 0;
    while (n < s.size() && s[n] == u' ') ++n;
    return n;
}

int TrailingSpaces(const QString& s) {
    int n = 0;
    while (n < s.size() && s[s.size() - 1 - n] == u' ') ++n;
    return n;
}

TEST_F(ShippedTranslationsTest, EveryLanguageHasEveryTextWithTheSpacesAndLineBreaksOfTheEnglish) {
    ASSERT_EQ(codes_, (QStringList{"en", "de", "it", "fr", "es", "tr", "ja", "zh"}));
    ASSERT_GT(texts_.size(), 400u);
    for (const auto& [number, row] : texts_) {
        const QString& english = row[0];
        ASSERT_FALSE(english.isEmpty()) << "text " << number;
        for (int c = 1; c < row.size(); ++c) {
            const std::string where = codes_[c].toStdString() + " text " + std::to_string(number);
            const QString& t = row[c];
            ASSERT_FALSE(t.isNull()) << where << " is missing";
            EXPECT_FALSE(t.trimmed().isEmpty()) << where;
            // Fragments such as "Progress: " or "..., step " are joined to a value.
            EXPECT_EQ(LeadingSpaces(t), LeadingSpaces(english)) << where;
            EXPECT_EQ(TrailingSpaces(t), TrailingSpaces(english)) << where;
            EXPECT_EQ(t.count(u'\n'), english.count(u'\n')) << where;
        }
    }
}

TEST_F(ShippedTranslationsTest, EachColumnHoldsItsOwnLanguage) {
    // A few words no two languages share: a swapped or shifted column shows at once.
    const struct {
        int number;
        const char* texts[8];
    } kSamples[] = {
        {196, {"Dive", "Tauchgang", "Immersione", "Plongée", "Inmersión", "Dalış", "ダイブ", "潜水"}},
        {560, {"Tank", "Flasche", "Bombola", "Bloc", "Botella", "Tüp", "タンク", "气瓶"}},
        {555, {"Buddies", "Tauchpartner", "Compagni", "Binômes", "Compañeros", "Dalış arkadaşları", "バディ", "潜伴"}},
    };
    for (const auto& s : kSamples) {
        ASSERT_TRUE(texts_.count(s.number)) << s.number;
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(texts_[s.number][c], QString::fromUtf8(s.texts[c])) << codes_[c].toStdString() << " " << s.number;
        }
    }

    // English left standing in place of a translation: only names, units and the
    // words languages share ("OK", "Normal", "Gauge") may equal the English.
    for (int c = 1; c < codes_.size(); ++c) {
        int same = 0;
        for (const auto& [number, row] : texts_) same += row[c] == row[0] ? 1 : 0;
        EXPECT_LT(same * 10, int(texts_.size())) << codes_[c].toStdString() << ": " << same << " texts equal the English";
    }

    // Japanese and Chinese are told apart by the kana that only Japanese writes (short
    // Japanese captions such as 水深 or 減圧 are kanji alone).
    const QRegularExpression kana(QStringLiteral("[\\x{3040}-\\x{30FF}]"));
    const QRegularExpression han(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
    int japaneseWithKana = 0, chineseWithHan = 0;
    for (const auto& [number, row] : texts_) {
        japaneseWithKana += kana.match(row[Column("ja")]).hasMatch() ? 1 : 0;
        chineseWithHan += han.match(row[Column("zh")]).hasMatch() ? 1 : 0;
        EXPECT_FALSE(kana.match(row[Column("zh")]).hasMatch()) << "zh text " << number << " holds kana";
    }
    EXPECT_GT(japaneseWithKana * 10, int(texts_.size()) * 6);
    EXPECT_GT(chineseWithHan * 10, int(texts_.size()) * 9);
}

TEST_F(ShippedTranslationsTest, EachLanguageNamesTheThingsADiverHandlesWithOneWord) {
    // Where the English speaks of one of these, every language uses its one word for it.
    const struct {
        const char* english;
        const char* words[7];   // de, it, fr, es, tr, ja, zh
    } kTerms[] = {
        {"dive computer", {"tauchcomputer", "computer", "ordinateur", "ordenador", "dalış bilgisayar", "ダイブコンピュータ", "潜水电脑"}},
        {"tank|cylinder", {"flasche", "bombol", "bloc|bouteille", "botella", "tüp", "タンク", "气瓶"}},
        {"budd", {"tauchpartner", "compagn", "binôme", "compañero", "dalış arkadaş", "バディ", "潜伴"}},
        {"dive log", {"logbuch", "registro|logbook", "carnet", "diario", "dalış defter", "ダイブログ", "潜水日志"}},
        {"dive site", {"tauchplatz", "sito", "site", "punto", "dalış nokta", "ポイント", "潜点"}},
    };
    for (const auto& term : kTerms) {
        const QRegularExpression english(QString::fromUtf8(term.english), QRegularExpression::CaseInsensitiveOption);
        int used = 0;
        for (const auto& [number, row] : texts_) {
            if (!english.match(row[0]).hasMatch()) continue;
            ++used;
            for (int c = 1; c < 8; ++c) {
                const QRegularExpression word(QString::fromUtf8(term.words[c - 1]),
                                              QRegularExpression::CaseInsensitiveOption);
                EXPECT_TRUE(word.match(row[c]).hasMatch())
                    << codes_[c].toStdString() << " text " << number << " does not say " << term.words[c - 1] << " for "
                    << term.english << ": " << row[c].toStdString();
            }
        }
        EXPECT_GT(used, 3) << term.english;
    }
}

}  // namespace
