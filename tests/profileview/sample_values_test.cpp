// Every value the loader gives the graph, the table, the read-out and the export, for
// dives of every kind and model family in both units, over sample rows that are awkward
// on purpose (nulls, reals, texts, values out of range, times that go back or repeat, a
// leading switch row, an imported dive's surface sample), compared line by line with
// the values recorded in data/sample_values.txt.
#include "profile_fixture.h"
#include "profileview/graph_cursor.h"

#include <QDir>
#include <QFile>

using namespace profileview;
using profiletest::Columns;

namespace {

// Ten significant digits keep values such as 1234.5 and 10.75 whole and leave out differences in
// the last bits of a double.
QString Num(double v) { return QString::number(v, 'g', 10); }

QStringList RowTexts(const ProfileDive& d, int i) {
    const SampleCells cells = d.Cells(i);
    return QStringList(cells.begin(), cells.end());
}

// Turns a loaded dive into text: a line of totals, one of captions, then three per sample for its
// fields, table cells and read-out, so n samples give 2 + 3n entries. Labels, order and number
// format are all part of the recorded file, so a change to them here changes what is compared.
QString Dump(const ProfileDive& d) {
    QStringList out;
    QStringList shown;
    for (bool s : d.Shown) shown << (s ? "1" : "0");
    out << QStringLiteral("rows %1 samples %2 noProfile %3 max %4 deepest %5 pressure %6 temp %7 tankPressure %8 "
                          "tankNumber %9 groupE %10 maxTlbg %11 maxO2bg %12 repaired %13 shown %14")
               .arg(d.RowCount)
               .arg(d.SampleCount())
               .arg(d.NoProfile)
               .arg(Num(d.MaxDiveDepth))
               .arg(d.DeepestTime)
               .arg(d.HasPressureData)
               .arg(d.HasTempData)
               .arg(d.ShowTankPressure)
               .arg(d.ShowTankNumber)
               .arg(d.IsGroupEModel)
               .arg(d.MaxTLBG)
               .arg(d.MaxO2BG)
               .arg(d.TimesRepaired)
               .arg(shown.join(QString()));
    out << QStringLiteral("captions ") + QStringList(d.Captions.begin(), d.Captions.end()).join(u'|');
    for (int i = 0; i < d.SampleCount(); ++i) {
        const ProfileSample& s = d.Samples[size_t(i)];
        out << QStringLiteral("%1 ord %2 row %3 stored %4 time %5 depth %6 vari %7 tlbg %8 o2bg %9 atr %10 temp %11 "
                              "ntime %12 psi %13 lost %14 sdepth %15 tank %16 status %17")
                   .arg(i)
                   .arg(s.OrdNo)
                   .arg(s.RowId)
                   .arg(s.StoredTime)
                   .arg(s.Time)
                   .arg(Num(s.Depth))
                   .arg(s.Vari)
                   .arg(s.TLBG)
                   .arg(s.O2BG)
                   .arg(s.ATR)
                   .arg(s.Temp)
                   .arg(Num(s.NTime))
                   .arg(Num(s.PSI))
                   .arg(s.LostLink)
                   .arg(s.SDepth)
                   .arg(s.Tank)
                   .arg(s.StatusCode);
        // Added with + and not as an argument, so that a percent sign in a cell can't be taken for
        // a marker.
        out << QStringLiteral("  cells ") + RowTexts(d, i).join(u'|');
        const ReadOut r = BuildReadOut(d, i);
        // The four texts go in with one call, which fills %1 to %4 in a single pass, so that none
        // of them is searched for the other three's markers.
        out << QStringLiteral("  readout %1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11")
                   .arg(r.elapsedText, r.airTimeText, r.timeText, r.statusText)
                   .arg(Num(r.pressure))
                   .arg(r.tank)
                   .arg(Num(r.stopDepth))
                   .arg(r.deco)
                   .arg(r.depthDashed)
                   .arg(r.linkState)
                   .arg(Num(r.gas));
    }
    return out.join(u'\n');
}

class SampleValuesTest : public profiletest::ProfileFixture {
protected:
    // The awkward rows, in ORDNO order.
    void AddAwkwardSamples(int id, bool imported) {
        const QVariant null;
        // Either way one row at time 0 comes first, and with the ten below each dive has eleven
        // stored rows.
        if (imported)
            AddSample(id, {{"BTIME", 0}, {"DEPTH", 0}, {"NEWSPSI", 0}, {"TEMP", 0}});
        else
            AddSample(id, {{"BTIME", 0}, {"DEPTH", 4}, {"SWITCHED", -1}, {"TANKNO", 1}});
        AddSample(id, {{"BTIME", 60}, {"DEPTH", 30}, {"FO2", 8}, {"TLBG", null}, {"O2BG", 2.5}, {"VARI", 0x25},
                       {"ATRM", 10}, {"TEMP", 80}, {"NTIME", 15}, {"NEWSPSI", 3000}, {"TANKNO", 1}});
        // A text where a number belongs, a negative VARI, and a change to tank 2 at the deepest
        // stored depth.
        AddSample(id, {{"BTIME", 120}, {"DEPTH", 400}, {"FO2", 3}, {"TLBG", "abc"}, {"O2BG", 12}, {"VARI", -3},
                       {"ATRM", 0}, {"NTIME", 90}, {"NEWSPSI", 2877}, {"SDEPTH", 20}, {"VSTATUS", 4},
                       {"LOSTLINK", -1}, {"TANKNO", 2}, {"SWITCHED", -1}});
        AddSample(id, {{"BTIME", 90}, {"DEPTH", 50}});     // back in time
        AddSample(id, {{"BTIME", -5}, {"DEPTH", 50}});     // corrupt
        AddSample(id, {{"BTIME", 400000}, {"DEPTH", 50}}); // beyond 100 hours
        // Later than 120, the last time before the three bad ones. Tank 7 lies beyond the four
        // that the dive's columns describe.
        AddSample(id, {{"BTIME", 180}, {"DEPTH", null}, {"TEMP", null}, {"NEWSPSI", null}, {"TANKNO", 7},
                       {"VSTATUS", 1}, {"SDEPTH", null}, {"NTIME", null}, {"LOSTLINK", null}});
        // Repeats time 180 with other values. 9999999999 is beyond a 32-bit integer, and the
        // switch goes to tank 3, whose TANK3ON is 0 in the test's dives.
        AddSample(id, {{"BTIME", 180}, {"DEPTH", 55}, {"FO2", 15}, {"TANKNO", 3}, {"SWITCHED", -1},
                       {"TLBG", qlonglong(9999999999)}, {"O2BG", -2}, {"VARI", 250}, {"ATRM", 300},
                       {"TEMP", 300}, {"NTIME", 2.7}, {"NEWSPSI", 1234.5}, {"SDEPTH", 999}, {"VSTATUS", 2}});
        AddSample(id, {{"BTIME", 240}, {"DEPTH", 10.75}, {"TANKNO", null}, {"NTIME", -4}, {"VSTATUS", 8},
                       {"SDEPTH", 10}, {"TLBG", 12}, {"TEMP", "warm"}, {"NEWSPSI", 100}});
        AddSample(id, {{"BTIME", 240}, {"DEPTH", 5}, {"TANKNO", 4}, {"SWITCHED", "x"}, {"LOSTLINK", 1}});
        AddSample(id, {{"BTIME", 300}, {"DEPTH", 0}, {"TANKNO", 1}, {"SWITCHED", -1}, {"NTIME", 125}});
    }
};

TEST_F(SampleValuesTest, EveryValueOfEveryKindOfDiveAsRecorded) {
    // The link and oxygen kinds below use these model ids, so their rows go in before those dives
    // are loaded.
    for (auto [id, name] : {std::pair{6789, "O1"}, {6790, "O2"}, {6870, "O3"}, {6771, "L1"}})
        log->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES (?, ?)", {id, name});
    // The columns every dive here starts from. Tank 3 is off between tanks that are on, which
    // leaves a gap in the numbering.
    const Columns gases = {{"FO2", 32}, {"FO2GAS2", 50}, {"FO2GAS3", 21}, {"FO2GAS4", 80}, {"TANK1ON", -1},
                           {"TANK2ON", -1}, {"TANK3ON", 0}, {"TANK4ON", -1}, {"RECVON", -1}, {"MDEPTH", 120},
                           {"TDEPTH", 9}};
    struct Kind {
        const char* name;
        Columns more;
        bool imported = false;
    };
    // Each kind names only what differs from the common columns, and the recorded text follows the
    // order of this list. Its 15 kinds in two units give 30 blocks.
    const std::vector<Kind> kinds = {
        {"transmitter", {}},
        {"transmitter free", {{"DATATYPE", 33}}},
        {"transmitter gauge", {{"DATATYPE", 17}}},
        {"transmitter no receiver", {{"RECVON", 0}, {"TANK2ON", 0}}},
        {"spread times", {{"SNAPSHOT", 4}}},
        {"no transmitter", {{"MODELID", 6782}}},
        {"no transmitter gauge", {{"MODELID", 6782}, {"DATATYPE", 17}}},
        {"minute times", {{"MODELID", 6766}, {"SNAPSHOT", 16}}},
        {"link model", {{"MODELID", 6771}}},
        {"pressure model", {{"MODELID", 6868}}},
        {"oxygen", {{"MODELID", 6789}}},
        {"oxygen 2", {{"MODELID", 6790}}},
        {"oxygen free", {{"MODELID", 6870}, {"DATATYPE", 33}}},
        {"imported", {{"DATATYPE", 8}}, true},
        {"imported flat", {{"DATATYPE", 8}, {"MODELID", 6782}}, true},
    };
    QStringList all;
    for (const Kind& k : kinds) {
        Columns more = gases;
        // Replaces a common value or adds a column: the kind without a receiver turns RECVON and
        // TANK2ON from -1 to 0 and keeps the rest.
        for (const auto& [c, v] : k.more) more[c] = v;
        const int id = AddDive(more);
        AddAwkwardSamples(id, k.imported);
        // One stored dive is loaded twice, so the two neighbouring blocks differ by the unit
        // alone.
        for (int unit : {1, 0}) {
            all << QStringLiteral("== %1, unit %2").arg(QString::fromLatin1(k.name)).arg(unit);
            all << Dump(Load(id, unit));
        }
    }
    // A dive with no samples, one with two, and one of three whose times all go back.
    const int none = AddDive(gases);
    const int two = AddDive(gases);
    AddTimes(two, {10, 20});
    const int back = AddDive(gases);
    AddTimes(back, {10, 5, 2});
    // Depths stored as reals and nulls (the deepest a real), and a depth stored as a text.
    const int mixed = AddDive(gases);
    // 55.5 and 55 differ only after the point, so a comparison in whole numbers would take them
    // for equal.
    for (auto [t, depth] : {std::pair{60, QVariant(40)}, {120, QVariant(55.5)}, {180, QVariant()}, {240, QVariant(55)},
                            {300, QVariant(20)}})
        AddSample(mixed, {{"BTIME", t}, {"DEPTH", depth}});
    const int text = AddDive(gases);
    for (auto [t, depth] : {std::pair{60, QVariant(40)}, {120, QVariant("deep")}, {180, QVariant(20)}})
        AddSample(text, {{"BTIME", t}, {"DEPTH", depth}});
    for (int id : {none, two, back, mixed, text}) {
        for (int unit : {1, 0}) {
            all << QStringLiteral("== dive %1, unit %2").arg(id).arg(unit);
            // A refusal to load is a recorded result too, message included. The exception comes
            // before anything is appended, so the heading is followed by the refusal alone.
            try {
                all << Dump(Load(id, unit));
            } catch (const std::exception& e) {
                all << QStringLiteral("refused: ") + QString::fromUtf8(e.what());
            }
        }
    }

    const QString actual = all.join(u'\n') + u'\n';
    QFile recorded(QStringLiteral(TYDRA_SOURCE_DIR "/tests/profileview/data/sample_values.txt"));
    // The Text flag turns CR LF into LF, so the line ends of the recorded file don't matter.
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString expected = QString::fromUtf8(recorded.readAll());
    if (actual != expected) {
        // Written only on a difference, to a fixed name in the temp folder that is overwritten
        // each time, so that the whole text can be compared with the recorded one.
        QFile out(QDir::temp().filePath(QStringLiteral("sample_values.actual.txt")));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(actual.toUtf8());
        const QStringList a = actual.split(u'\n'), e = expected.split(u'\n');
        // value gives an empty string past the end, so the loop can run to the end of the longer
        // list.
        for (int i = 0; i < std::max(a.size(), e.size()); ++i)
            if (a.value(i) != e.value(i)) {
                ADD_FAILURE() << "line " << i + 1 << "\n  loaded:   " << a.value(i).toStdString()
                              << "\n  recorded: " << e.value(i).toStdString() << "\n(all in " << out.fileName().toStdString()
                              << ")";
                // One missing or extra line shifts all those after it, so only the first
                // difference is reported.
                break;
            }
    }
}

}  // namespace
