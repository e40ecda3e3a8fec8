// The diver's ways out of the Dive view, run through the real main window with the
// real views on the sample log: each edit is stored exactly once, or refused with a
// message while the diver stays on it, and nothing else in the log changes.
#include "journeys_fixture.h"

#include "mainwindow/add_dive_option.h"
#include "mainwindow/dives_listing_frm.h"

#include <QRadioButton>
#include <QTreeView>

using namespace journeys;
using Global_Functions::GetText;

namespace {

// The dive every journey edits: the fifth of six, typed by hand, so that every way out
// (forward and back) has a dive to go to and none of its boxes is locked.
constexpr int kEditedDive = 5;

struct Edit {
    const char* box;
    const char* typed;
    const char* column;
    QVariant stored;
};

// One edit in each box of the Dive view that the diver types into, as shown in
// imperial units and on the 24-hour clock, and what the log must then hold. The date
// and time stay between the neighbouring dives, so the lifetime order holds.
const Edit kEdits[] = {
    {"Masked1_0", "02082013", "DIVEDATE", QStringLiteral("2013/02/08")},
    {"Masked1_1", "1025", "DIVETIME", QStringLiteral("10:25")},
    {"Masked1_2", "0120", "STIME", QStringLiteral("01:20")},
    {"NewText3_1", "2", "DIVENO", 2},
    {"NewText3_3", "65", "MDEPTH", 65},
    {"NewText3_22", "60", "TEMP", 60},
    {"NewText3_11", "52", "BTIME", 52},
    {"MemoTxt", "Edited on the way out", "MEMO", QStringLiteral("Edited on the way out")},
};

// Columns that follow an edit: the temperature is stored twice, the depth in whole
// feet and sixteenths, and the single tank follows the bottom time.
void ApplyEdit(Row& row, const Edit& e) {
    row[QString::fromLatin1(e.column)] = e.stored;
    const QString column = QString::fromLatin1(e.column);
    if (column == QLatin1String("TEMP")) row[QStringLiteral("MINIMUM")] = e.stored;
    if (column == QLatin1String("MDEPTH")) row[QStringLiteral("TDEPTH")] = 0;
}
const std::set<QString> kFollowing = {"DIVEDATA.BTIME1", "DIVEDATA.AIRCONSUMP"};

enum class Way {
    NextDive,
    PrevDive,
    FirstDive,
    LastDive,
    DiveList,
    ViewSwitch,
    Units,
    AddDive,
    Download,
    Delete,
    DeleteAll,
    OpenLog,
    NewLog,
    Restore,
    Exit
};

struct WayOut {
    const char* name;
    Way way;
};

const WayOut kWays[] = {{"NextDive", Way::NextDive}, {"PrevDive", Way::PrevDive},   {"FirstDive", Way::FirstDive},
                        {"LastDive", Way::LastDive}, {"DiveList", Way::DiveList},   {"ViewSwitch", Way::ViewSwitch},
                        {"Units", Way::Units},       {"AddDive", Way::AddDive},     {"Download", Way::Download},
                        {"Delete", Way::Delete},
                        {"DeleteAll", Way::DeleteAll}, {"OpenLog", Way::OpenLog},   {"NewLog", Way::NewLog},
                        {"Restore", Way::Restore},   {"Exit", Way::Exit}};

// The ways that throw the dive's edits away with the dive itself.
bool DropsTheDive(Way w) { return w == Way::Delete || w == Way::DeleteAll; }

struct Journey {
    WayOut out;
    bool valid;   // false: the bottom time is pasted as "-5", which the check refuses
};

std::string NameOf(const ::testing::TestParamInfo<Journey>& info) {
    return std::string(info.param.out.name) + (info.param.valid ? "_Valid" : "_InvalidEntry");
}

class WayOutOfTheDiveView : public JourneyTest, public ::testing::WithParamInterface<Journey> {
protected:
    void SetUp() override {
        JourneyTest::SetUp();
        if (HasFatalFailure()) return;
        // A second log the diver can switch to.
        QFile::copy(SampleLog(), QDir(LogsDir()).filePath("Other.dlg"));
    }

    void TypeEveryEdit(bool valid) {
        for (const Edit& e : kEdits) Type(QString::fromLatin1(e.box), QString::fromLatin1(e.typed));
        if (!valid) Type(QStringLiteral("NewText3_11"), QStringLiteral("paste:-5"));
    }

    // Leaves by the way out, answering what the program asks on that way.
    void TakeWayOut(Way way) {
        switch (way) {
        case Way::NextDive:
        case Way::PrevDive:
        case Way::FirstDive:
        case Way::LastDive: {
            static const char* const keys[] = {"NextDive", "PrevDive", "FirstDive", "LastDive"};
            Yes();   // 231: keep the edits
            Click(QString::fromLatin1(keys[int(way)]));
            break;
        }
        case Way::DiveList: {
            Yes();
            Q_EMIT frame->SmartUI1->DropDownRequested(QStringLiteral("LTD"));
            QWidget* drop = frame->SmartUI1->OpenDropDown();
            if (!drop) break;   // the list did not open: the diver stays
            auto* list = qobject_cast<DivesListingFrm*>(drop);
            ASSERT_NE(list, nullptr);
            const QModelIndex item = list->NewGrid->model()->index(kEditedDive - 2, 0);
            ASSERT_TRUE(item.isValid());
            Q_EMIT list->NewGrid->clicked(item);
            break;
        }
        case Way::ViewSwitch:
            Yes();
            View(QStringLiteral("Location"));
            break;
        case Way::Units:
            Click(QStringLiteral("Metric"));
            break;
        case Way::AddDive:
            Cancel();   // the new-dive dialog is closed
            Click(QStringLiteral("AddDive"));
            break;
        case Way::Download:
            // A download is chosen; the transfer window is closed without one.
            dialogs.dialogs.Then({0, true, {}, [](QDialog& d) {
                                      static_cast<AddDiveOption&>(d).Option1[1]->setChecked(true);
                                  }});
            Click(QStringLiteral("AddDive"));
            break;
        case Way::Delete:
            Yes();   // 630: delete it
            Click(QStringLiteral("DeleteDive"));
            break;
        case Way::DeleteAll:
            Yes();   // 119: delete them all
            Click(QStringLiteral("DeleteAllDives"));
            break;
        case Way::OpenLog:
            Text(QStringLiteral("Other.dlg"));
            if (refused_) dialogs.dialogs.ThenClick(1);
            Yes();
            Click(QStringLiteral("OpenLog"));
            break;
        case Way::NewLog:
            Text(QStringLiteral("Fresh"));
            if (refused_) dialogs.dialogs.ThenClick(1);
            Yes();
            Text(QStringLiteral("New Owner"));
            Click(QStringLiteral("NewLog"));
            break;
        case Way::Restore:
            Cancel();   // no backup file chosen
            Click(QStringLiteral("RestoreLog"));
            break;
        case Way::Exit:
            Yes();
            No();   // 229: no backup
            Click(QStringLiteral("Exit"));
            break;
        }
        Settle();
    }
    bool refused_ = false;   // the typed entries will be refused
};

TEST_P(WayOutOfTheDiveView, StoresEachEditOnceOrKeepsTheDiverOnTheRefusedEntry) {
    const Journey& j = GetParam();
    ShowDive(kEditedDive);
    const int diveId = MDI_Module::Nav().CurrentDiveID;
    const Content before = ReadContent(*Globals::LogDB);
    TypeEveryEdit(j.valid);
    dialogs.dialogs.clear();
    // A refused entry is said in a box with OK alone (after the log is chosen, where the
    // way out chooses one); the way's later answers are then never asked for.
    refused_ = !j.valid && !DropsTheDive(j.out.way);
    if (refused_ && j.out.way != Way::OpenLog && j.out.way != Way::NewLog) dialogs.dialogs.ThenClick(1);
    TakeWayOut(j.out.way);

    if (!j.valid && !DropsTheDive(j.out.way)) {
        // Refused: the check said why, the diver is still on the dive with the entries
        // typed, and the log holds what it held.
        EXPECT_TRUE(AskedSince(0).contains(GetText(667))) << AskedSince(0).join(" | ").toStdString();
        EXPECT_FALSE(AskedSince(0).contains(GetText(231)));
        EXPECT_FALSE(frame->IsEnded());
        ASSERT_EQ(ShownView(), navigation::kDive);
        EXPECT_EQ(MDI_Module::Nav().CurrentDiveID, diveId);
        EXPECT_EQ(Find<QLineEdit>("NewText3_22")->text(), "60");
        EXPECT_EQ(Differences(before, ReadContent(*Globals::LogDB), kFollowing).join("\n").toStdString(), "");
        return;
    }

    if (!frame->IsEnded()) ExitProgram();
    const Content after = ReadContent(*StoredSample());

    Content expected = before;
    if (j.out.way == Way::Delete) {
        RemoveDive(expected, diveId);
        // The dives after it move down by one.
        for (auto& [rowid, row] : expected["DIVEDATA"])
            if (row["LIFETIMEDIVENO"].toInt() > kEditedDive) row["LIFETIMEDIVENO"] = row["LIFETIMEDIVENO"].toInt() - 1;
    } else if (j.out.way == Way::DeleteAll) {
        for (const QString& t : MDI_Module::PerDiveTables())
            if (expected.count(t)) expected[t].clear();
    } else {
        Row& row = expected["DIVEDATA"][DiveRow(before, diveId)];
        for (const Edit& e : kEdits) ApplyEdit(row, e);
    }
    std::set<QString> ignored = kFollowing;
    // The unit choice is kept in the default settings row.
    if (j.out.way == Way::Units) ignored.insert({"DIVE_DC_SETTINGS.UNITS", "DIVE_DC_SETTINGS.HOUR"});
    EXPECT_EQ(Differences(expected, after, ignored).join("\n").toStdString(), "") << AskedSince(0).join(" | ").toStdString();
}

std::vector<Journey> AllJourneys() {
    std::vector<Journey> out;
    for (const WayOut& w : kWays)
        for (bool valid : {true, false}) out.push_back({w, valid});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Journeys, WayOutOfTheDiveView, ::testing::ValuesIn(AllJourneys()), NameOf);

// --- each box alone: stored once, in its own column ---

class EachBox : public JourneyTest, public ::testing::WithParamInterface<Edit> {};

TEST_P(EachBox, TypedAndLeftByTheNextDiveIsStoredInItsColumnAlone) {
    const Edit& e = GetParam();
    ShowDive(kEditedDive);
    const int diveId = MDI_Module::Nav().CurrentDiveID;
    const Content before = ReadContent(*Globals::LogDB);
    Type(QString::fromLatin1(e.box), QString::fromLatin1(e.typed));
    dialogs.dialogs.clear();
    Yes();
    Click(QStringLiteral("NextDive"));
    EXPECT_EQ(AskedSince(0).join(" | ").toStdString(), GetText(231).toStdString());
    EXPECT_NE(MDI_Module::Nav().CurrentDiveID, diveId);
    ExitProgram();

    Content expected = before;
    ApplyEdit(expected["DIVEDATA"][DiveRow(before, diveId)], e);
    EXPECT_EQ(Differences(expected, ReadContent(*StoredSample()), kFollowing).join("\n").toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Boxes, EachBox, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.box); });

// --- answering No ---

class DeclinedEdits : public JourneyTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeclinedEdits, NoKeepsTheStoredDiveAndAsksOnce) {
    const QString way = QString::fromLatin1(GetParam());
    ShowDive(kEditedDive);
    const Content before = ReadContent(*Globals::LogDB);
    Type("MemoTxt", "Not wanted");
    Type("NewText3_22", "61");
    dialogs.dialogs.clear();
    No();   // 231
    if (way == QLatin1String("Exit")) {
        No();   // 229
        Click("Exit");
    } else if (way == QLatin1String("ViewSwitch")) {
        View("Location");
        EXPECT_EQ(ShownView(), navigation::kLocation);
    } else {
        Click(way);
    }
    Settle();
    EXPECT_EQ(AskedSince(0).count(GetText(231)), 1);
    if (!frame->IsEnded()) ExitProgram();
    EXPECT_EQ(Differences(before, ReadContent(*StoredSample())).join("\n").toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, DeclinedEdits, ::testing::Values("NextDive", "PrevDive", "ViewSwitch", "Exit"));

// --- the new dive typed by hand ---

class NewDiveJourney : public JourneyTest {
protected:
    void AddByHand() {
        dialogs.dialogs.Then({0, true, {}, [](QDialog& d) {
                                  static_cast<AddDiveOption&>(d).Option1[0]->setChecked(true);
                              }});
        Click("AddDive");
        Settle();
    }
    static int Dives() { return Count("SELECT COUNT(*) FROM DIVEDATA"); }
};

TEST_F(NewDiveJourney, AfterDeleteAllTheNewDiveGetsAFreshViewAndItsSaveWritesIt) {
    ShowDive(kEditedDive);
    Type("MemoTxt", "about the deleted dive");
    Yes();   // 119
    Click("DeleteAllDives");
    Settle();
    EXPECT_EQ(Dives(), 0);
    // The Dive view of the deleted dive is gone with it.
    EXPECT_EQ(ShownView(), navigation::kPersonal);

    AddByHand();
    ASSERT_EQ(ShownView(), navigation::kDive);
    ASSERT_EQ(Dives(), 1);
    const int id = MDI_Module::Nav().NewDiveID;
    EXPECT_EQ(Find<QPlainTextEdit>("MemoTxt")->toPlainText(), "");
    Type("MemoTxt", "The first dive of the new log");
    Click("Save");
    EXPECT_FALSE(MDI_Module::Nav().NewDiveUnsaved);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ? AND MEMO = ?", {id, "The first dive of the new log"}),
              1);
    EXPECT_EQ(Dives(), 1);
    ExitProgram();
    EXPECT_EQ(StoredSample()->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt(), 1);
}

TEST_F(NewDiveJourney, ASecondAddDiveOverARefusedEntryStaysOnTheFirstNewDive) {
    ShowDive(kEditedDive);
    AddByHand();
    ASSERT_TRUE(MDI_Module::Nav().NewDiveUnsaved);
    const int first = MDI_Module::Nav().NewDiveID;
    Type("NewText3_11", "paste:-5");
    dialogs.dialogs.clear();
    Click("AddDive");   // no dialog may open: the entry is refused first
    Settle();
    EXPECT_EQ(AskedSince(0).join(" | ").toStdString(), GetText(667).toStdString());
    EXPECT_EQ(Dives(), 7);
    EXPECT_EQ(MDI_Module::Nav().NewDiveID, first);
    EXPECT_EQ(ShownView(), navigation::kDive);

    // The check put the stored bottom time back; the same entry pasted again keeps the
    // program running on it at exit.
    EXPECT_EQ(Find<QLineEdit>("NewText3_11")->text(), "0");
    Type("NewText3_11", "paste:-5");
    dialogs.dialogs.clear();
    Click("Exit");
    Settle();
    EXPECT_FALSE(frame->IsEnded());
    EXPECT_EQ(AskedSince(0).join(" | ").toStdString(), GetText(667).toStdString());

    // Once the entry is mended, the new dive is saved once and exit ends.
    Type("NewText3_11", "33");
    Yes();   // 231: keep the new dive
    ExitProgram();
    auto stored = StoredSample();
    EXPECT_EQ(stored->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt(), 7);
    EXPECT_EQ(stored->Scalar("SELECT BTIME FROM DIVEDATA WHERE DIVEID = ?", {first}).toInt(), 33);
}

TEST_F(NewDiveJourney, ANewDiveDeclinedInTheViewBarIsAskedOnceAndDropped) {
    ShowDive(kEditedDive);
    AddByHand();
    const int id = MDI_Module::Nav().NewDiveID;
    dialogs.dialogs.clear();
    No();
    View("Location");
    Settle();
    EXPECT_EQ(AskedSince(0).join(" | ").toStdString(), GetText(231).toStdString());
    EXPECT_EQ(ShownView(), navigation::kLocation);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ?", {id}), 0);
    EXPECT_EQ(Dives(), 6);
}

// --- units over an entry ---

TEST_F(JourneyTest, UnitsOverARefusedEntryStopsAndTheMendedDepthIsReadInItsOwnUnits) {
    ShowDive(kEditedDive);
    ASSERT_EQ(Globals::UnitFlag, 1);
    const int id = MDI_Module::Nav().CurrentDiveID;
    Type("NewText3_3", "30");
    Type("NewText3_11", "paste:-5");
    dialogs.dialogs.clear();
    Click("Metric");
    EXPECT_EQ(AskedSince(0).join(" | ").toStdString(), GetText(667).toStdString());
    EXPECT_EQ(Globals::UnitFlag, 1);   // the switch did not take place

    Type("NewText3_11", "40");
    Click("Metric");
    EXPECT_EQ(Globals::UnitFlag, 0);
    // 30 ft typed in feet is stored as 30 ft, never read as 30 m.
    EXPECT_EQ(Count("SELECT MDEPTH FROM DIVEDATA WHERE DIVEID = ?", {id}), 30);
    EXPECT_EQ(Count("SELECT BTIME FROM DIVEDATA WHERE DIVEID = ?", {id}), 40);
}

// --- a caption typed on the same visit as a new date ---

TEST_F(JourneyTest, ACaptionTypedWithANewDateIsStoredWithIt) {
    const int id = DiveIdOf(kEditedDive);
    Globals::LogDB->Execute("INSERT INTO PHOTOS (DIVEID, PATH, CAPTION) VALUES (?, ?, ?)",
                            {id, root.path() + "/reef.jpg", "old caption"});
    ShowDive(kEditedDive);
    ASSERT_EQ(Find<QLineEdit>("NewText3_13")->text(), "old caption");
    Type("Masked1_0", "02082013");
    Type("NewText3_13", "Turtle at the mooring");
    Yes();
    Click("NextDive");
    ExitProgram();
    auto stored = StoredSample();
    EXPECT_EQ(stored->Scalar("SELECT DIVEDATE FROM DIVEDATA WHERE DIVEID = ?", {id}).toString(), "2013/02/08");
    EXPECT_EQ(stored->Scalar("SELECT CAPTION FROM PHOTOS WHERE DIVEID = ?", {id}).toString(), "Turtle at the mooring");
}

// --- a new date that moves the dive in the lifetime order ---

TEST_F(JourneyTest, ANewDateThatMovesTheDiveNamesTheNumbersThatChanged) {
    const int id = DiveIdOf(kEditedDive);
    ShowDive(kEditedDive);
    Type("Masked1_0", "01011990");   // before every dive of the log
    Yes();                            // save the edits
    Click("NextDive");
    EXPECT_EQ(Count("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEID = ?", {id}), 1);
    const QString told =
        GetText(6701).arg(QString("#1 \u2192 #2, #2 \u2192 #3, #3 \u2192 #4, \u2026 ") + GetText(6625).arg(5));   // dives 1 to 5 moved
    EXPECT_TRUE(Asked().contains(told)) << Asked().join(" | ").toStdString();
}

// --- a failing log under a command ---

TEST_F(JourneyTest, AFailingWriteIsReportedAndTheEditsStayForTheNextTry) {
    ShowDive(kEditedDive);
    const int id = MDI_Module::Nav().CurrentDiveID;
    // The log takes no more writes (as a full or failing disk refuses them).
    Globals::LogDB->Execute("PRAGMA query_only = 1");
    Type("MemoTxt", "Kept for the next try");
    dialogs.dialogs.clear();
    Click("Save");
    ASSERT_EQ(Asked().size(), 1);
    EXPECT_TRUE(Asked()[0].startsWith(GetText(299))) << Asked()[0].toStdString();
    EXPECT_EQ(ShownView(), navigation::kDive);

    Globals::LogDB->Execute("PRAGMA query_only = 0");
    Click("Save");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEID = ? AND MEMO = ?", {id, "Kept for the next try"}), 1);
}

// --- exit keeps what the Dive view remembers ---

TEST_F(JourneyTest, ExitFromTheDiveViewStoresItsTabAndLastUsedValues) {
    ShowDive(kEditedDive);
    // What the diver's visit left to remember: the tab chosen last, the photo folder.
    MDI_Module::Nav().RegDiveTabs[0] = 2;
    MDI_Module::Nav().RegLastPhotoPath = QStringLiteral("/dives/photos");
    ExitProgram();
    EXPECT_EQ(ReadValue("DiveT1"), "2");
    EXPECT_EQ(ReadValue("LastPhotoPath"), "/dives/photos");
}

// --- a visit without edits ---

class VisitWithoutEdits : public JourneyTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(VisitWithoutEdits, LeavesTheLogFileByteForByte) {
    // Through the dives and back, as a diver reading the log does.
    auto walk = [this] {
        for (const char* key : {"LastDive", "PrevDive", "FirstDive", "NextDive"}) {
            Click(key);
            Settle();
        }
    };
    // The shipped log holds every settings row a dive is shown with: even the first
    // visit changes nothing.
    const Content before = ReadContent(*Decipher(SampleLog()));
    const QByteArray bytes = ReadAll(SampleLog());

    View(QString::fromLatin1(GetParam()));
    Settle();
    walk();
    EXPECT_TRUE(Asked().isEmpty()) << Asked().join(" | ").toStdString();
    ExitProgram();
    EXPECT_EQ(Differences(before, ReadContent(*Decipher(SampleLog()))).join("\n").toStdString(), "");
    // The content first, for a readable failure; then the file itself.
    EXPECT_TRUE(ReadAll(SampleLog()) == bytes) << "the log file's bytes changed";
}

INSTANTIATE_TEST_SUITE_P(Views, VisitWithoutEdits,
                         ::testing::Values("Personal", "DiveComputer", "Dive", "Buddies", "Location", "Details", "Gear",
                                           "History", "Queries"));

}  // namespace
