/*
 * Builds the main window, shows the views inside it and decides where it opens on screen. Clicks
 * and menu picks pass through Guarded, which keeps exceptions out of the event loop, turns an end
 * of the program into EndRequested and refits the current view when the outermost command is done.
 * ShowViewForm and UnloadViewForm keep loaded_ and active_ in step, and CurrentViewForm reads both
 * to find the form on show. The constructor builds the bars first, Start then loads the log, and
 * ShowOnScreen comes last, once Start has returned true.
 */
#include "mainwindow/mdi_main_frm.h"

#include "common/message_box.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "navigation/dive_cursor.h"
#include "navigation/fit_text.h"
#include "navigation/guard_event.h"
#include "navigation/nav_state.h"
#include "navigation/view_switching.h"
#include "platform/command_bar.h"
#include "platform/dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <utility>

using Global_Functions::GetText;
using platform::CommandBar;
using Kind = platform::CommandBar::Kind;

namespace {

// The window of a view. A sub-window keeps Tab among its own controls; a view's
// window hands it on along the main window's chain, so that Tab and Shift+Tab reach
// the bars and come back.
class ViewSubWindow : public QMdiSubWindow {
public:
    using QMdiSubWindow::QMdiSubWindow;

protected:
    // Walks the focus chain from the focused widget to the first other one that can take Tab, and
    // returns false when there is none.
    bool focusNextPrevChild(bool next) override {
        QWidget* from = QApplication::focusWidget();
        // With the focus nowhere or in another window there is no starting point on this window's
        // chain, so Qt's own handling applies.
        if (!from || from->window() != window()) return QMdiSubWindow::focusNextPrevChild(next);
        for (QWidget* w = from;;) {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            // The chain is a ring: being back at the start means that nothing else takes the
            // focus. Without this test the loop would not end.
            if (!w || w == from) return false;
            // A widget with a focus proxy is passed over, because focusing it would only send the
            // focus on to the proxy. The sub-window itself is no stop either.
            if (w->window() == window() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
                w->isEnabled() && w->isVisibleTo(window()) && w != this) {
                // The reason tells the control which way the focus came; a line edit, for one,
                // selects its text when reached by Tab.
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
    }
};

// The desktop theme's picture comes first; a theme without that name gets the style's own, so a
// button has a picture on either kind of desktop.
QIcon StandardIcon(const char* themeName, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(themeName), QApplication::style()->standardIcon(fallback));
}

// The program's own picture: a deep-blue disc with a white "T2".
QIcon ProgramIcon() {
    // Drawn at run time, so no image file is needed, but a QApplication must exist already. The
    // 60-pixel disc leaves a 2-pixel rim in the 64-pixel square for its smoothed edge.
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 51, 102));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 60, 60);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(26);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("T2"));
    return QIcon(pm);
}

}  // namespace

// The order matters: the bars must exist before their signals are connected, and the window is
// handed out as frame host only after that.
MDI_MainFrm::MDI_MainFrm(navigation::ViewTable views, QWidget* parent)
    : QMainWindow(parent), views_(std::move(views)) {
    setObjectName(QStringLiteral("MDI_MainFrm"));
    setWindowTitle(QStringLiteral("Quarvel Computer Interface 2.x"));
    // Set before BuildViewBar runs, which takes windowIcon() as the picture of its logo.
    setWindowIcon(ProgramIcon());

    MdiArea = new QMdiArea(this);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    MdiArea->setBackground(QColor(0, 0, 64));
    setCentralWidget(MdiArea);

    BuildTopBar();
    BuildViewBar();
    BuildStatusBar();
    BuildMenus();

    // Each handler runs inside Guarded, since an exception must not travel back through Qt's
    // signal delivery.
    connect(SmartUI1, &CommandBar::ItemClick, this, [this](const QString& key) {
        Guarded([&] { SmartUI1_ItemClick(key); });
    });
    // LTD alone fills its list on demand; a request from another drop-down is ignored here.
    connect(SmartUI1, &CommandBar::DropDownRequested, this, [this](const QString& key) {
        if (key == QLatin1String("LTD")) Guarded([&] { LtdDropDown(); });
    });
    connect(SmartBar, &CommandBar::ItemClick, this, [this](const QString& key) {
        Guarded([&] { SmartBar_ItemClick(key); });
    });

    // Installed once the bars and panels are built, because calls through the host, such as
    // SetToolVisible, use those pointers unchecked.
    navigation::FrameHost::Install(this);
    // Boxes shown while no window is active (the window hidden during an export, say)
    // go over this window.
    platform::SetMainWindow(this);
}

// The host is cleared only while it is still this window, so another frame installed meanwhile
// keeps its place. A sub-window that Qt has already destroyed reads as null from its QPointer, and
// deleting null does nothing.
MDI_MainFrm::~MDI_MainFrm() {
    if (navigation::FrameHost::Current() == this) navigation::FrameHost::Install(nullptr);
    // The views go before the window's other parts, which their destructors may use.
    for (auto& [view, sub] : loaded_) delete sub.data();
    loaded_.clear();
}

// The keys given here are the tools' identity: clicks report them, and visibility, captions,
// shortcuts and ticks are set through them. Renaming one means renaming it wherever it is used.
// Separators with an empty key cannot be addressed later; those that must be hidden have a name.
void MDI_MainFrm::BuildTopBar() {
    SmartUI1 = new CommandBar(Qt::Horizontal, this);
    SmartUI1->setObjectName(QStringLiteral("SmartUI1"));
    SmartUI1->setIconSize(QSize(24, 24));
    CommandBar& b = *SmartUI1;
    b.AddTool(QStringLiteral("Exit"), Kind::Button, StandardIcon("application-exit", QStyle::SP_DialogCloseButton));
    b.AddTool(QStringLiteral("NewLog"), Kind::Button, StandardIcon("document-new", QStyle::SP_FileIcon));
    b.AddTool(QStringLiteral("OpenLog"), Kind::Button, StandardIcon("document-open", QStyle::SP_DialogOpenButton));
    b.AddTool(QString(), Kind::Separator);
    b.AddTool(QStringLiteral("RestoreLog"), Kind::Button, StandardIcon("document-revert", QStyle::SP_BrowserReload));
    b.AddTool(QString(), Kind::Separator);
    b.AddTool(QStringLiteral("Print"), Kind::Button, StandardIcon("document-print", QStyle::SP_FileDialogDetailedView));
    b.AddTool(QStringLiteral("DataMenu"), Kind::DropDown, StandardIcon("document-export", QStyle::SP_DriveHDIcon));
    b.AddSubTool(QStringLiteral("DataMenu"), QStringLiteral("Import"), Kind::SubButton);
    b.AddSubTool(QStringLiteral("DataMenu"), QStringLiteral("Export"), Kind::SubButton);
    b.AddTool(QStringLiteral("LanguageOption"), Kind::DropDown, StandardIcon("preferences-desktop-locale", QStyle::SP_FileDialogListView));
    // The languages' keys are the plain numbers "1" to "8", so a click on one arrives as its
    // number.
    for (int id = 1; id <= 8; ++id) b.AddSubTool(QStringLiteral("LanguageOption"), QString::number(id), Kind::SubCheck);
    b.AddTool(QStringLiteral("Units"), Kind::DropDown, StandardIcon("measure", QStyle::SP_FileDialogListView));
    b.AddSubTool(QStringLiteral("Units"), QStringLiteral("Imperial"), Kind::SubCheck);
    b.AddSubTool(QStringLiteral("Units"), QStringLiteral("Metric"), Kind::SubCheck);
    b.AddSubTool(QStringLiteral("Units"), QStringLiteral("UnitsSeparator"), Kind::SubSeparator);
    b.AddTool(QStringLiteral("Help"), Kind::DropDown, StandardIcon("help-contents", QStyle::SP_DialogHelpButton));
    for (const char* key : {"HelpContents", "Howto", "TechSupport", "UpdateSchedule", "Nimbrel", "About"})
        b.AddSubTool(QStringLiteral("Help"), QString::fromLatin1(key), Kind::SubButton);
    b.AddTool(QStringLiteral("bar1"), Kind::Separator);
    b.AddTool(QStringLiteral("CheckFirmware"), Kind::Button);
    b.AddTool(QStringLiteral("bar2"), Kind::Separator);
    b.AddTool(QStringLiteral("PDCSettings"), Kind::DropDown);
    for (const char* key : {"Manufacturing", "LastSettings", "ReadSettings", "WriteSettings"})
        b.AddSubTool(QStringLiteral("PDCSettings"), QString::fromLatin1(key), Kind::SubButton);
    b.AddTool(QStringLiteral("LTD"), Kind::Text);
    b.AddTool(QStringLiteral("Sort"), Kind::Button, StandardIcon("view-sort-ascending", QStyle::SP_ArrowDown));
    b.AddTool(QStringLiteral("Save"), Kind::Button, StandardIcon("document-save", QStyle::SP_DialogSaveButton));
    b.AddTool(QStringLiteral("Blank1"), Kind::Separator);
    b.AddTool(QStringLiteral("FirstDive"), Kind::Button, StandardIcon("go-first", QStyle::SP_MediaSkipBackward));
    b.AddTool(QStringLiteral("PrevDive"), Kind::Button, StandardIcon("go-previous", QStyle::SP_MediaSeekBackward));
    b.AddTool(QStringLiteral("NextDive"), Kind::Button, StandardIcon("go-next", QStyle::SP_MediaSeekForward));
    b.AddTool(QStringLiteral("LastDive"), Kind::Button, StandardIcon("go-last", QStyle::SP_MediaSkipForward));
    b.AddTool(QStringLiteral("Blank2"), Kind::Separator);
    b.AddTool(QStringLiteral("AddDive"), Kind::Button, StandardIcon("list-add", QStyle::SP_FileDialogNewFolder));
    b.AddTool(QStringLiteral("DeleteDive"), Kind::Button, StandardIcon("list-remove", QStyle::SP_TrashIcon));
    b.AddTool(QStringLiteral("DeleteAllDives"), Kind::Button, StandardIcon("edit-clear-all", QStyle::SP_DialogDiscardButton));
    b.AddTool(QString(), Kind::Separator);
    b.AddTool(QStringLiteral("GoogleMaps"), Kind::Button, StandardIcon("applications-internet", QStyle::SP_DirHomeIcon));

    // The window's own wording, where no text by number replaces it.
    b.SetToolTip(QStringLiteral("Exit"), QStringLiteral("Exit"));
    b.SetToolTip(QStringLiteral("NewLog"), QStringLiteral("New Log"));
    b.SetToolTip(QStringLiteral("OpenLog"), QStringLiteral("Open Log"));
    b.SetToolTip(QStringLiteral("RestoreLog"), QStringLiteral("Restore Log from a backup file"));
    b.SetToolTip(QStringLiteral("Print"), QStringLiteral("Print"));
    b.SetToolTip(QStringLiteral("DataMenu"), QStringLiteral("Import/Export Dive Data"));
    b.SetToolTip(QStringLiteral("GoogleMaps"), QStringLiteral("Google Maps"));
    b.SetCaption(QStringLiteral("CheckFirmware"), QStringLiteral("Check for new firmware"));

    // Hidden from the start. The separators bar1 and bar2 go with the tools they enclose, or two
    // lines would stand side by side with nothing between them.
    for (const char* key : {"LanguageOption", "bar1", "CheckFirmware", "bar2", "PDCSettings", "Sort", "Save",
                            "GoogleMaps", "UnitsSeparator"})
        b.SetVisible(QString::fromLatin1(key), false);
    b.SetChecked(QStringLiteral("1"), true);
    // The desktop's own keys for the standard commands, so that they can be reached
    // without the mouse.
    const std::pair<const char*, QKeySequence::StandardKey> standardKeys[] = {
        {"Exit", QKeySequence::Quit},   {"NewLog", QKeySequence::New},   {"OpenLog", QKeySequence::Open},
        {"Print", QKeySequence::Print}, {"Save", QKeySequence::Save},    {"HelpContents", QKeySequence::HelpContents}};
    // A standard key can differ from desktop to desktop, so the sequence is looked up here instead
    // of being written out. Apart from Quit, a command without a binding is passed on with an
    // empty sequence.
    for (const auto& [key, standard] : standardKeys) {
        QKeySequence sequence(standard);
        // A desktop whose key scheme has no Quit (the Windows-like one) gets the usual Ctrl+Q.
        if (sequence.isEmpty() && standard == QKeySequence::Quit) sequence = QKeySequence(Qt::CTRL | Qt::Key_Q);
        b.SetShortcut(QString::fromLatin1(key), sequence);
    }
    addToolBar(Qt::TopToolBarArea, SmartUI1);
}

// Builds the bar that switches between views. Its keys are a set of their own, apart from the top
// bar's and the status panels': "Location" here is a button, in the status bar a label.
void MDI_MainFrm::BuildViewBar() {
    SmartBar = new CommandBar(Qt::Vertical, this);
    SmartBar->setObjectName(QStringLiteral("SmartBar"));
    // Items of this bar can stay marked, which SetViewBarItemSelected relies on to show the view
    // in use.
    SmartBar->SetSelectableItems(true);
    SmartBar->setIconSize(QSize(24, 24));
    SmartBar->setMinimumWidth(150);
    CommandBar& b = *SmartBar;
    b.AddTool(QStringLiteral("Logo"), Kind::Logo, windowIcon());
    b.AddTool(QStringLiteral("Config_Header"), Kind::Heading);
    b.AddTool(QStringLiteral("Personal"), Kind::Button, StandardIcon("user-identity", QStyle::SP_DirHomeIcon));
    b.AddTool(QStringLiteral("DiveComputer"), Kind::Button, StandardIcon("computer", QStyle::SP_ComputerIcon));
    b.AddTool(QString(), Kind::Separator);
    b.AddTool(QStringLiteral("DiveLog_Header"), Kind::Heading);
    b.AddTool(QStringLiteral("Dive"), Kind::Button, StandardIcon("x-office-document", QStyle::SP_FileIcon));
    b.AddTool(QStringLiteral("Details"), Kind::Button, StandardIcon("office-chart-line", QStyle::SP_FileDialogContentsView));
    b.AddTool(QStringLiteral("Location"), Kind::Button, StandardIcon("find-location", QStyle::SP_DriveNetIcon));
    b.AddTool(QStringLiteral("Gear"), Kind::Button, StandardIcon("applications-utilities", QStyle::SP_DirIcon));
    b.AddTool(QStringLiteral("Buddies"), Kind::Button, StandardIcon("system-users", QStyle::SP_DirLinkIcon));
    b.AddTool(QString(), Kind::Separator);
    b.AddTool(QStringLiteral("DiveData_Header"), Kind::Heading);
    b.AddTool(QStringLiteral("History"), Kind::Button, StandardIcon("view-history", QStyle::SP_FileDialogInfoView));
    b.AddTool(QStringLiteral("Queries"), Kind::Button, StandardIcon("system-search", QStyle::SP_FileDialogDetailedView));
    addToolBar(Qt::LeftToolBarArea, SmartBar);
}

// Each label is entered in panels_ under its key, the only way SetStatusPanel finds it. A label
// added without that entry could not be filled.
void MDI_MainFrm::BuildStatusBar() {
    SmartStatusBar = new QStatusBar(this);
    SmartStatusBar->setObjectName(QStringLiteral("SmartStatusBar"));
    SmartStatusBar->setSizeGripEnabled(false);
    for (const char* key : {"LTDN", "Date", "Time", "Model", "Location", "Site"}) {
        auto* panel = new QLabel(SmartStatusBar);
        panel->setObjectName(QString::fromLatin1(key));
        panel->setContentsMargins(6, 0, 6, 0);
        SmartStatusBar->addWidget(panel);
        panels_[QString::fromLatin1(key)] = panel;
    }
    // What the last download's renumbering did to the dives already in the log.
    auto* renumbered = new QLabel(SmartStatusBar);
    renumbered->setObjectName(QStringLiteral("Renumbered"));
    renumbered->setContentsMargins(6, 0, 6, 0);
    renumbered->hide();
    // A permanent widget sits at the right-hand end, where the status bar's temporary messages do
    // not cover it.
    SmartStatusBar->addPermanentWidget(renumbered);
    panels_[QStringLiteral("Renumbered")] = renumbered;
    setStatusBar(SmartStatusBar);
    // Stays out of sight until SetStatusBarVisible(true).
    SmartStatusBar->hide();
}

void MDI_MainFrm::BuildMenus() {
    // The inner lambda copies the handler's pointer, so the connection stays good after addItem
    // has returned. Menu picks go through Guarded like the bars' clicks.
    auto addItem = [this](QMenu* menu, const char* name, const QString& caption, void (MDI_MainFrm::*handler)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
        return a;
    };
    PopupMenu_Location_AddDelete = new QMenu(this);
    PopupMenu_Location_AddDelete->setObjectName(QStringLiteral("PopupMenu_Location_AddDelete"));
    addItem(PopupMenu_Location_AddDelete, "PopupMenu_Location_Add", QStringLiteral("Add"),
            &MDI_MainFrm::PopupMenu_Location_Add_Click);
    addItem(PopupMenu_Location_AddDelete, "PopupMenu_Location_Delete", QStringLiteral("Delete"),
            &MDI_MainFrm::PopupMenu_Location_Delete_Click);

    PopupMenu_Details = new QMenu(this);
    PopupMenu_Details->setObjectName(QStringLiteral("PopupMenu_Details"));
    // This one is a submenu, so its two entries are added to it and not to PopupMenu_Details
    // itself.
    QMenu* add = PopupMenu_Details->addMenu(QStringLiteral("Add"));
    add->setObjectName(QStringLiteral("PopupMenu_Details_Add"));
    addItem(add, "PopupMenu_Details_AddMemo", QStringLiteral("Bookmark"), &MDI_MainFrm::PopupMenu_Details_AddMemo_Click);
    addItem(add, "PopupMenu_Details_AddPhoto", QStringLiteral("Photo"), &MDI_MainFrm::PopupMenu_Details_AddPhoto_Click);

    PopupMenu_Details_Delete = new QMenu(this);
    PopupMenu_Details_Delete->setObjectName(QStringLiteral("PopupMenu_Details_Delete"));
    addItem(PopupMenu_Details_Delete, "mnuDetails_Delete", QStringLiteral("Delete"), &MDI_MainFrm::mnuDetails_Delete_Click);
}

// Runs one command and deals with whatever it throws. Calls can nest: a box shown by a command
// runs its own event loop, and a click handled there enters again with depth_ at 2. Leaving that
// call brings it to 1 and fits nothing; the outer one reaches 0 and fits the view once. After the
// end has been asked for, further commands are dropped.
void MDI_MainFrm::Guarded(const std::function<void()>& command) {
    if (ended_) return;
    ++depth_;
    try {
        // A ProgramEnd thrown from here needs no more work: EndProgram has already hidden the
        // window and emitted the signal, and the exception only unwinds the command.
        command();
    } catch (const ProgramEnd&) {
    } catch (const logstore::ProgramEndRequested&) {
        // The log store has said why; the working copy stays for the next opening.
        ended_ = true;
        // The tray icon and the window go before the signal, because main connects it queued and
        // the program may still run for a moment.
        if (SysTray) SysTray->hide();
        hide();
        Q_EMIT EndRequested();
    } catch (const std::exception& e) {
        // An ordinary failure is reported and the program goes on; only the two end exceptions
        // stop it.
        navigation::ReportEventFailure(e);
    } catch (...) {
        // Something thrown that is no std::exception has no text of its own, so a general message
        // is shown.
        CustomMsg_Function::ShowMessage(GetText(299), 16, GetText(280));
    }
    // The catches swallow what they caught, so the count also comes down after a failed command.
    --depth_;
    // A command may have set captions anew (units, language, another dive).
    if (depth_ == 0 && !ended_) FitView(CurrentViewForm());
}

// Gives the form room for its captions. Null is accepted, since CurrentViewForm returns it when no
// view is loaded.
void MDI_MainFrm::FitView(QWidget* form) {
    if (!form) return;
    // Captions are fitted before the extent is measured, as fitting them can change what the form
    // needs.
    navigation::FitCaptions(*form);
    form->setMinimumSize(FormExtent(*form));
}

// Does not return: the exception carries control out to the nearest Guarded, so callers need no
// return after it, and a call from outside Guarded would let the exception escape. A repeated call
// throws again but does not signal twice.
void MDI_MainFrm::EndProgram() {
    if (!ended_) {
        ended_ = true;
        if (SysTray) SysTray->hide();
        hide();
        Q_EMIT EndRequested();
    }
    throw ProgramEnd{};
}

// Returns false when the program is to end, and main then leaves without entering the event loop.
bool MDI_MainFrm::Start() {
    Guarded([this] {
        MDIForm_Initialize();
        MDIForm_Load();
    });
    // Guarded has swallowed any exception from loading, so a failure can be seen here only by the
    // log not being loaded. If ended_ is already set, the end has been signalled and is not
    // signalled again.
    if (!ended_ && !logstore::LogStore::Instance().LogLoaded) {
        // Start-up failed on its way: the program does not run on without a log.
        ended_ = true;
        if (SysTray) SysTray->hide();
        Q_EMIT EndRequested();
    }
    return !ended_;
}

// --- navigation::FrameHost ---

void MDI_MainFrm::SetMainCaption(const QString& caption) { setWindowTitle(caption); }

// A plain flag and not a count: the latest call decides, however many came before it.
void MDI_MainFrm::SetBusy(bool busy) { MDI_Module::Nav().IsBusy = busy; }

// A request to hide can thus end as a request to show. With a log open and the cursor on no row,
// hiding AddDive leaves it visible; once a dive exists, the next such call does hide it.
void MDI_MainFrm::SetToolVisible(const QString& key, bool visible) {
    // A log without dives keeps offering Add Dive: it is the way to its first dive.
    if (!visible && key == QLatin1String("AddDive") && logstore::LogStore::Instance().LogIsOpen &&
        !MDI_Module::CursorOnRow())
        visible = true;
    SmartUI1->SetVisible(key, visible);
}

void MDI_MainFrm::SetToolEnabled(const QString& key, bool enabled) { SmartUI1->SetEnabled(key, enabled); }

void MDI_MainFrm::SetToolChecked(const QString& key, bool checked) { SmartUI1->SetChecked(key, checked); }

void MDI_MainFrm::SetLtdText(const QString& text) { SmartUI1->SetText(QStringLiteral("LTD"), text); }

void MDI_MainFrm::SetViewBarItemSelected(const QString& key, bool selected) { SmartBar->SetSelected(key, selected); }

// Undoes the nesting made by ShowViewForm: sub-window, scroll area, form. The cast is unchecked
// and relies on only view forms being put there.
navigation::ViewForm* MDI_MainFrm::FormOf(QMdiSubWindow* sub) {
    if (!sub) return nullptr;
    auto* scroll = qobject_cast<QScrollArea*>(sub->widget());
    return static_cast<navigation::ViewForm*>(scroll ? scroll->widget() : sub->widget());
}

// Null when active_ names no loaded view, as after the last one was unloaded, or when its
// sub-window has been destroyed; callers must test for it.
navigation::ViewForm* MDI_MainFrm::CurrentViewForm() {
    const auto it = loaded_.find(active_);
    if (it == loaded_.end() || !it->second) return nullptr;
    return FormOf(it->second);
}

// Brings a loaded view to the front as it is, or builds it and lets it fill itself. Null means
// that the table has no such view or its factory gave none.
navigation::ViewForm* MDI_MainFrm::ShowViewForm(int view) {
    // An entry whose sub-window is gone counts as not loaded and is built anew. A view found here
    // does not run InitInfo again.
    if (const auto it = loaded_.find(view); it != loaded_.end() && it->second) {
        active_ = view;
        MdiArea->setActiveSubWindow(it->second);
        it->second->showMaximized();
        MDI_Module::ViewOpened(view);
        FitView(FormOf(it->second));
        return CurrentViewForm();
    }
    const auto factory = views_.find(view);
    if (factory == views_.end()) return nullptr;
    // The MDI area is the parent only for the moment; setWidget below hands the form to the scroll
    // area.
    navigation::ViewForm* form = factory->second(MdiArea);
    if (!form) return nullptr;
    // Views fill the window's work area; they are left through the view bar only, so
    // their windows carry no title bar of their own. A work area smaller than a view's
    // form scrolls: the form never shrinks below what its controls take.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ViewScroll%1").arg(view));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(form);
    // Tab moves on out of a view's grids, as out of any other control: the arrows
    // move within them.
    for (auto* grid : form->findChildren<QAbstractItemView*>()) grid->setTabKeyNavigation(false);
    auto* sub = new ViewSubWindow;
    sub->setWidget(scroll);
    MdiArea->addSubWindow(sub, Qt::FramelessWindowHint);
    sub->setObjectName(QStringLiteral("View%1").arg(view));
    sub->setWindowTitle(form->Caption());
    // Entered before InitInfo runs, so that code called from there already gets this form from
    // CurrentViewForm.
    loaded_[view] = sub;
    active_ = view;
    MDI_Module::ViewOpened(view);
    // Marks the filling of the form as busy in the shared navigation state, which other code can
    // read meanwhile.
    SetBusy(true);
    try {
        form->InitInfo();
    } catch (...) {
        // The flag is taken back before the exception goes on, or the program would stay marked
        // busy after a failed view.
        SetBusy(false);
        throw;
    }
    SetBusy(false);
    // Shown after InitInfo, so the form appears with its contents in place.
    sub->showMaximized();
    FitView(form);
    return form;
}

// Does nothing for a view that is not loaded. The entry is gone on return, which ResetNavigation's
// loop needs: it unloads the first entry until none is left.
void MDI_MainFrm::UnloadViewForm(int view) {
    const auto it = loaded_.find(view);
    if (it == loaded_.end()) return;
    // A copy, because erasing the entry destroys the pointer held in the map. Erasing comes before
    // deleting, so code run by the form's destructor no longer finds the view as loaded.
    QPointer<QMdiSubWindow> sub = it->second;
    loaded_.erase(it);
    // The remaining view with the highest number becomes the current one: with 2, 5 and 7 loaded
    // and 7 unloaded, active_ becomes 5. With none left it is 0.
    if (active_ == view) active_ = loaded_.empty() ? 0 : loaded_.rbegin()->first;
    delete sub.data();
    MDI_Module::ViewUnloaded(view);
}

// A key without a panel is ignored. The text is set even when the panel is hidden.
void MDI_MainFrm::SetStatusPanel(const QString& key, const QString& text, bool visible) {
    const auto it = panels_.find(key);
    if (it == panels_.end()) return;
    it->second->setText(text);
    it->second->setVisible(visible);
}

void MDI_MainFrm::SetStatusBarVisible(bool visible) { SmartStatusBar->setVisible(visible); }

// Finds the smallest size that holds the whole form; FitView makes it the minimum, and the scroll
// area takes over below that.
QSize MDI_MainFrm::FormExtent(const QWidget& form) {
    // A form laid out by hand says its size through where its controls lie; a form
    // with a layout through the layout's minimum.
    QSize extent = form.minimumSizeHint().expandedTo(QSize(0, 0));
    // Direct children only: their geometry is in the form's own coordinates, while a grandchild's
    // is relative to its parent.
    for (const QWidget* child : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // isHidden asks whether a control was hidden on purpose, so controls of a form not yet
        // shown still count.
        if (child->isWindow() || child->isHidden()) continue;
        // A control the form stretches to its own edge counts with its least size only,
        // so that a form once shown large can still be made smaller.
        const QRect r = child->geometry();
        // A control without a hint reports -1 by -1; it is raised to one pixel so that it still
        // counts.
        const QSize least = child->minimumSizeHint().expandedTo(QSize(1, 1));
        // QRect's right() is the last pixel inside, hence the + 1. In a form 800 wide, a grid at
        // 20 with width 780 ends at 800 and touches the edge, so with a least width of 76 it
        // counts as 96. A label at 10 with width 100 counts as 110.
        const int right = r.right() + 1 >= form.width() ? r.left() + least.width() : r.right() + 1;
        const int bottom = r.bottom() + 1 >= form.height() ? r.top() + least.height() : r.bottom() + 1;
        extent = extent.expandedTo(QSize(right, bottom));
    }
    return extent;
}

QRect MDI_MainFrm::StartGeometry(const QRect& available, const QRect& stored, const QMargins& frame,
                                 bool* maximized) {
    // The window with its title bar and borders stays inside the screen's free area:
    // the last place when it still fits there, else the usual size when that fits,
    // else the whole free area.
    const QSize usual(1280, 800);
    // The rectangles compared here exclude the frame, so its margins come off the free area first.
    // A free area of 1366 by 768 with margins 4, 30, 4, 4 leaves 1358 by 734, too low for 800, and
    // the window is maximized.
    const QRect inner = available.marginsRemoved(frame);
    *maximized = false;
    // An empty rectangle, meaning no stored place, is not valid and falls through. So does a place
    // that lies even partly outside, for example on a second screen.
    if (stored.isValid() && inner.contains(stored)) return stored;
    if (inner.width() >= usual.width() && inner.height() >= usual.height()) {
        QRect r(QPoint(), usual);
        r.moveCenter(inner.center());
        return r;
    }
    *maximized = true;
    // Also the size the window has when the user leaves the maximized state.
    return inner;
}

void MDI_MainFrm::ShowOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    QRect stored;
    // Expects what StorePlace writes: x, y, width and height with single spaces between them. A
    // missing value splits into one empty part and so fails the count of four.
    const QStringList parts = Global_Functions::ReadRegistryString(platform::HKEY_LOCAL_MACHINE,
                                                                   Global_Functions::ProgramKey(),
                                                                   QStringLiteral("WindowPlace"))
                                  .split(QLatin1Char(' '));
    if (parts.size() == 4) {
        bool ok[4];
        const int v[4] = {parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2]),
                          parts[3].toInt(&ok[3])};
        // One part that is not a number discards the whole place, not just that part.
        if (ok[0] && ok[1] && ok[2] && ok[3]) stored = QRect(v[0], v[1], v[2], v[3]);
    }
    // A title bar and borders as most desktops draw them; the real ones are known only
    // once the window is shown.
    const QMargins frame(4, 30, 4, 4);
    bool maximized = false;
    // Set before showing, so the window opens at its place without jumping there.
    setGeometry(StartGeometry(available, stored, frame, &maximized));
    if (maximized)
        showMaximized();
    else
        show();
}

// Must be called while the window is still on screen; EndProgram hides it, and a hidden window
// stores nothing.
void MDI_MainFrm::StorePlace() {
    // A maximized or minimized window keeps the last normal place in the registry instead of
    // overwriting it.
    if (!isVisible() || isMaximized() || isMinimized()) return;
    // geometry() leaves out the frame, as setGeometry does, so storing and reading back does not
    // shift the window by its title bar.
    const QRect r = geometry();
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                         QStringLiteral("WindowPlace"), platform::REG_SZ,
                                         QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
}
