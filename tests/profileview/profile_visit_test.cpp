// Looking at a profile changes nothing: every dive of the shipped sample log is opened in
// the profile view with the real graph, the cursor walked along its samples by key and
// by table row, and the log must then hold exactly what it held before.
#include "diveeditor/log_contents.h"
#include "profile_fixture.h"
#include "profileview/profile_marks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTreeWidget>

using namespace profileview;

namespace {

class ProfileVisit : public profiletest::ProfileFixture {
protected:
    void SetUp() override {
        ProfileFixture::SetUp();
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
        ProfileFixture::TearDown();
        sample.reset();
    }
    std::unique_ptr<db::Database> sample;
    testsupport::DialogsScope scope;
};

}  // namespace

TEST_F(ProfileVisit, EveryDiveOfTheSampleLogIsLeftAsItWas) {
    QList<int> dives;
    {
        auto rs = sample->OpenRecordset("SELECT DIVEID FROM DIVEDATA ORDER BY LIFETIMEDIVENO", db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) dives << rs->Field(0).toInt();
    }
    ASSERT_GE(dives.size(), 3);
    for (std::uint8_t unit : {std::uint8_t(1), std::uint8_t(0)}) {
        DetailsFrm view;
        view.resize(1200, 700);
        int withProfile = 0;
        for (int id : dives) {
            SCOPED_TRACE("DIVEID " + std::to_string(id) + (unit == 1 ? ", imperial" : ", metric"));
            const std::string before = logcontents::Dump(*sample);
            MakeCurrent(id, unit);
            view.InitInfo();
            if (view.Dive().SampleCount() > 0) ++withProfile;
            for (int k = 0; k < 5; ++k) {
                QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
                QApplication::sendEvent(&view, &right);
            }
            if (view.Grid->model()->rowCount() > 1) {
                const QRect row = view.Grid->visualRect(view.Grid->model()->index(1, 0));
                Q_EMIT view.Grid->pressed(view.Grid->indexAt(row.center()));
            }
            view.Marks().LoadBookmarksandPics(3);
            const std::string after = logcontents::Dump(*sample);
            EXPECT_TRUE(before == after) << "the visit changed the log: " << logcontents::Difference(before, after);
        }
        EXPECT_GE(withProfile, 3);
    }
    EXPECT_TRUE(scope.dialogs.asked().empty());
}
