// Looking at the owner's record, the certifications and the people of each dive changes
// nothing: on the shipped sample log each view is opened, its lists and drop-down opened
// and closed, and left through its own check and save.
#include "diveeditor/log_contents.h"
#include "people_fixture.h"

#include "registers/buddies_frm.h"
#include "registers/personal_frm.h"

namespace {

class PeopleVisit : public peopletest::PeopleFixture {
protected:
    void SetUp() override {
        PeopleFixture::SetUp();
        sample = logcontents::OpenSampleLog(dir.filePath("sample.db"));
        ASSERT_NE(sample, nullptr) << "the sample log is not staged";
        Globals::LogDB = sample.get();
        // Making a dive current adds the default settings row the sample log lacks: that
        // is the dive cursor's doing, before any view, so it happens before the baseline.
        ASSERT_TRUE(MDI_Module::ReopenDiveList());
        auto rs = sample->OpenRecordset("SELECT DIVEID FROM DIVEDATA", db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            ASSERT_TRUE(MDI_Module::MoveToDiveID(rs->Field(0).toInt()));
            MDI_Module::LoadCurrentDive();
        }
    }
    void TearDown() override {
        PeopleFixture::TearDown();
        sample.reset();
    }
    template <class View>
    void Leave(View& view) {
        if (view.IsAnyChange()) EXPECT_TRUE(view.SaveEdits());
    }
    std::unique_ptr<db::Database> sample;
};

}  // namespace

TEST_F(PeopleVisit, TheOwnersRecordAndThePeopleOfEveryDiveAreLeftAsTheyWere) {
    const std::string before = logcontents::Dump(*sample);
    {
        PersonalFrm owner;
        owner.InitInfo();
        owner.PInfo->OpenDropDown("LICENSES");
        owner.PInfo->CloseDropDown();
        Leave(owner);
    }
    EXPECT_TRUE(before == logcontents::Dump(*sample))
        << "the owner's record changed the log: " << logcontents::Difference(before, logcontents::Dump(*sample));

    ASSERT_TRUE(MDI_Module::ReopenDiveList());
    QList<int> dives;
    {
        auto rs = sample->OpenRecordset("SELECT DIVEID FROM DIVEDATA ORDER BY LIFETIMEDIVENO", db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) dives << rs->Field(0).toInt();
    }
    BuddiesFrm people;
    for (int id : dives) {
        SCOPED_TRACE("DIVEID " + std::to_string(id));
        ASSERT_TRUE(MDI_Module::MoveToDiveID(id));
        MDI_Module::LoadCurrentDive();
        people.InitInfo();
        Leave(people);
    }
    const std::string after = logcontents::Dump(*sample);
    EXPECT_TRUE(before == after) << "the people views changed the log: " << logcontents::Difference(before, after);
    EXPECT_TRUE(Asked().isEmpty()) << Asked().join(" | ").toStdString();
}
