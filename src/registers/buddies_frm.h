#pragma once
// The people view (view 4): the log's captains, crew members and buddies in three
// lists whose ticks say who took part in the current dive in that role (link tables
// CAPTAIN, CREWS, BUDDIES by DIVEID), the Add and Delete commands of the main window's
// shared popup, and beside the lists the record of the person last chosen in one.
#include "navigation/view_form.h"

#include <cstdint>

class PeopleList;
class QLabel;

namespace platform {
class PropertyGrid;
}

class BuddiesFrm : public navigation::ViewForm {
    Q_OBJECT
public:
    explicit BuddiesFrm(QWidget* parent = nullptr);
    ~BuddiesFrm() override;

    int ViewNumber() const override { return navigation::kBuddies; }
    QString Caption() const override;
    // The first call opens the view (Form_Load); each later one follows a change of the
    // current dive (Buddy_Init_AllInfo).
    void InitInfo() override;
    // True while the record shown holds an unsaved edit (BuddyInfoChanged).
    bool IsAnyChange() override;
    // Writes the record shown; false when the write failed (reported).
    bool SaveEdits() override;
    void ReloadCaptions() override;

    void Form_Load();

    // The lists and the dive links.
    void Refresh_BuddiesList();
    void Update_AddDel_Buddies();
    void Buddy_Init_AllInfo();
    void BUDDY_Init_All();
    void Buddy_Clear_AllInfo();
    void Buddy_Init_Captain();
    void Buddy_Init_Crew();
    void Buddy_Init_Buddy();
    void Buddy_Load_Captain();
    void Buddy_Load_Crew();
    void Buddy_load_Buddy();
    // Rewrite the current dive's links of one kind from the ticks. Nothing is written
    // while no dive is current. False when the log refused (reported; the ticks then
    // show the stored links again).
    bool BUDDY_Update_Captain();
    bool BUDDY_Update_Crew();
    bool BUDDY_Update_Buddy();

    // The person record.
    void PInfo_Initial();
    void LoadCountries();
    void Buddy_Init_Personal();
    void Buddy_Show_Personal();
    // Write the grid into the row of People::SelectedPersonID; false when the log
    // refused (reported; BuddyInfoChanged stays set). SaveInfo then clears the flag.
    bool BUDDY_Update_Personal();
    bool SaveInfo();

    // Mouse buttons over the lists.
    void BuddyList_MouseDown(Qt::MouseButton button, const QPoint& globalPos);
    void CrewList_MouseDown(Qt::MouseButton button, const QPoint& globalPos);
    void CaptainList_MouseDown(Qt::MouseButton button, const QPoint& globalPos);
    void BuddyList_MouseUp();
    void CrewList_MouseUp();
    void CaptainList_MouseUp();

    QLabel* Label1;
    QLabel* OsenXPLabel1[3];
    PeopleList* BuddyList;
    PeopleList* CrewList;
    PeopleList* CaptainList;
    platform::PropertyGrid* PInfo;

public Q_SLOTS:
    // The main window's shared popup commands.
    void mnuAdd();
    void mnuDelete();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Kind;
    static const Kind* KindOf(std::uint8_t userType);
    PeopleList* ListOf(const Kind& kind) const;
    void InitList(const Kind& kind);
    void LoadTicks(const Kind& kind);
    bool UpdateLinks(const Kind& kind);
    void ListMouseDown(const Kind& kind, Qt::MouseButton button, const QPoint& globalPos);
    void ClearPerson();
    void MarkChanged();

    bool loaded_ = false;
};
