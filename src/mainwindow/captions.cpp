// The wording of the main window: captions and tips of its bars and popup menus in the
// current language, and the language drop-down.
#include "mainwindow/mdi_main_frm.h"

#include "common/globals.h"
#include "common/texts.h"
#include "navigation/nav_state.h"
#include "platform/command_bar.h"
#include "platform/db.h"

#include <QMdiSubWindow>
#include <QMenu>

using Global_Functions::GetText;

namespace {

struct Wording {
    const char* key;
    int text;
};

// View bar: every text goes to the caption.
constexpr Wording kViewBar[] = {{"Config_Header", 145}, {"Personal", 457}, {"DiveComputer", 198},
                                {"DiveLog_Header", 210}, {"Dive", 196},    {"Details", 205},
                                {"Location", 382},       {"Gear", 333},    {"Buddies", 555},
                                {"DiveData_Header", 200}, {"History", 342}, {"Queries", 482}};

// Tools standing on the top bar: the text goes to the tip.
constexpr Wording kTopBarTips[] = {
    {"Exit", 305},      {"NewLog", 416},    {"OpenLog", 442},   {"RestoreLog", 496}, {"Print", 475},
    {"DataMenu", 349},  {"LanguageOption", 100}, {"Units", 589}, {"Help", 339},      {"LTD", 228},
    {"Save", 509},      {"FirstDive", 318}, {"PrevDive", 473},  {"NextDive", 420},   {"LastDive", 371},
    {"AddDive", 106},   {"DeleteDive", 185}, {"DeleteAllDives", 184}, {"Sort", 6941}};

// Sub-tools, "PDCSettings" and "CheckFirmware": the text goes to the caption.
constexpr Wording kTopBarCaptions[] = {
    {"Import", 348},        {"Export", 679},       {"Imperial", 347},      {"Metric", 405},
    {"HelpContents", 147},  {"TechSupport", 564},  {"UpdateSchedule", 763}, {"Nimbrel", 754},
    {"About", 622},         {"CheckFirmware", 762}, {"PDCSettings", 529},  {"Manufacturing", 392},
    {"LastSettings", 373},  {"ReadSettings", 486}, {"WriteSettings", 514}};

}  // namespace

void MDI_MainFrm::Load_MDI_MainFrm_Contents() {
    for (const Wording& w : kViewBar) SmartBar->SetCaption(QString::fromLatin1(w.key), GetText(w.text));

    auto caption = [this](const char* name, int text) {
        if (auto* a = findChild<QAction*>(QString::fromLatin1(name))) a->setText(GetText(text));
        if (auto* m = findChild<QMenu*>(QString::fromLatin1(name))) m->setTitle(GetText(text));
    };
    caption("PopupMenu_Location_Add", 639);
    caption("PopupMenu_Location_Delete", 182);
    caption("PopupMenu_Details_Add", 639);
    caption("PopupMenu_Details_AddMemo", 817);
    caption("PopupMenu_Details_AddPhoto", 820);

    for (const Wording& w : kTopBarTips) SmartUI1->SetToolTip(QString::fromLatin1(w.key), GetText(w.text));
    for (const Wording& w : kTopBarCaptions) SmartUI1->SetCaption(QString::fromLatin1(w.key), GetText(w.text));

    // The how-to pages exist in English only.
    const bool english = Globals::UILanguageID == 1;
    SmartUI1->SetVisible(QStringLiteral("Howto"), english);
    if (english) SmartUI1->SetCaption(QStringLiteral("Howto"), GetText(828));
}

void MDI_MainFrm::Load_Language_Menu() {
    db::Recordset* languages = Global_Functions::LanguagesRecordset();
    if (!languages) return;
    try {
        for (languages->MoveFirst(); !languages->IsEOF(); languages->MoveNext()) {
            const int id = languages->Field(QStringLiteral("languageid")).toInt();
            const QString key = QString::number(id);
            // Rows without an item of the drop-down ("1" to "8") have nowhere to go.
            if (!SmartUI1->Has(key)) continue;
            SmartUI1->SetCaption(key, languages->Field(QStringLiteral("original")).toString());
            if (id == Globals::UILanguageID) {
                // One language is in use: its item alone carries the mark.
                for (int other = 1; other <= 8; ++other) SmartUI1->SetChecked(QString::number(other), other == id);
            }
        }
    } catch (const db::DbError&) {
        // The items keep what they had.
    }
}

void MDI_MainFrm::ReloadContents() {
    Load_MDI_MainFrm_Contents();
    // The view shown takes the new wording where it is: unloading it would drop what
    // it holds unsaved.
    const int view = MDI_Module::Nav().CurrentView;
    if (view < 1 || view > 9) return;
    if (navigation::ViewForm* form = CurrentViewForm()) {
        form->ReloadCaptions();
        if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget())) sub->setWindowTitle(form->Caption());
    }
}
