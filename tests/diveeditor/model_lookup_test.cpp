// A dive computer model named by the diver becomes a model ID of the log.
#include "dive_frm_fixture.h"

#include "diveeditor/model_lookup.h"

using namespace divetest;
using DiveEditor::ModelLookup;
using DiveEditor::UpdateDCTable;

namespace {

// The helpers read and write DC_PROPERTIES with their own SQL, so each test can compare what
// UpdateDCTable reports and leaves in CurrentDive with the rows really stored.
class ModelLookupTest : public DiveFrmTest {
protected:
    void Model(int id, const QString& name) {
        log->Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES (?, ?)", {id, name});
    }
    int IdOf(const QString& name) {
        // A name without a row gives 0, which is how the refused name is recognised at the end of
        // the second test.
        return log->Scalar("SELECT MODELID FROM DC_PROPERTIES WHERE MODELNAME = ?", {name}).toInt();
    }
    int Rows() { return log->Scalar("SELECT COUNT(*) FROM DC_PROPERTIES").toInt(); }
    static std::int32_t Current() { return MDI_Module::CurrentDive().ModelID; }
};

}  // namespace

TEST_F(ModelLookupTest, AKnownNameGivesItsModelAndANewNameTheNextIdBelow6001) {
    // The fixture's log knows 6782 and 6877 only: the first new name gets 1.
    EXPECT_EQ(UpdateDCTable("GARO4 PRO"), ModelLookup::Added);
    EXPECT_EQ(Current(), 1);
    Model(2, "A");
    Model(5, "B");
    // The highest ID below 6001 is now 5, so the new name gets 6; the gap at 3 and 4 is not
    // filled, and 6782 and 6877 do not count.
    EXPECT_EQ(UpdateDCTable("O'NEIL SPECIAL"), ModelLookup::Added);
    EXPECT_EQ(Current(), 6);
    EXPECT_EQ(IdOf("O'NEIL SPECIAL"), 6);

    const int rows = Rows();
    EXPECT_EQ(UpdateDCTable("TQ03"), ModelLookup::Found);
    EXPECT_EQ(Current(), 6877);
    EXPECT_EQ(UpdateDCTable("garo4 pro"), ModelLookup::Found);   // the same name on another dive
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(Rows(), rows);

    // A name of blanks only adds no row and leaves the model chosen before in place.
    EXPECT_EQ(UpdateDCTable("  "), ModelLookup::Empty);
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(Rows(), rows);
}

TEST_F(ModelLookupTest, ATakenNextIdFallsBackToAFreeOneAndNoneLeftIsRefused) {
    Model(6000, "TOP");
    Model(1, "ONE");
    // One above 6000 would be 6001, outside the range, so the lowest free ID is taken: 1 is in
    // use, which gives 2.
    EXPECT_EQ(UpdateDCTable("NEXT"), ModelLookup::Added);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DC_PROPERTIES WHERE MODELID = 6001").toInt(), 0);

    // With 1, 2 and 6000 in use, filling 3 to 5999 leaves no free ID.
    log->Execute("WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) "
                 "INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) SELECT i, 'M' || i FROM n");
    MDI_Module::CurrentDive().ModelID = 6877;
    testsupport::DialogsScope scope;
    EXPECT_EQ(UpdateDCTable("ONE MORE"), ModelLookup::Failed);
    EXPECT_EQ(Current(), 6877);
    ASSERT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, Global_Functions::GetText(299));
    EXPECT_EQ(IdOf("ONE MORE"), 0);
}
