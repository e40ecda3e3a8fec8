#include "support/placeholder_views.h"

#include "common/globals.h"
#include "common/texts.h"
#include "navigation/dive_tools.h"
#include "platform/db.h"

#include <QLabel>
#include <QVBoxLayout>

using Global_Functions::GetText;
using navigation::FrameHost;

namespace placeholders {
namespace {

// The caption text of each view, as its view-bar item names it.
int CaptionText(int view) {
    static const int kTexts[] = {0, 457, 198, 196, 555, 382, 205, 333, 342, 482};
    // Slot 0 is only padding so that the view number is the index: view 3 gives text 196, while 0
    // or 10 gives 0 instead of reading outside the table.
    return view >= 1 && view <= 9 ? kTexts[view] : 0;
}

}  // namespace

PlaceholderView::PlaceholderView(int view, QWidget* parent) : navigation::ViewForm(parent), view_(view) {
    setObjectName(QStringLiteral("View%1Placeholder").arg(view));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("Label1"));
    QFont f = heading_->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.6);
    heading_->setFont(f);
    body_ = new QLabel(this);
    body_->setObjectName(QStringLiteral("Placeholder"));
    body_->setText(QStringLiteral("This view is not available in this version of the program."));
    layout->addWidget(heading_);
    layout->addWidget(body_);
    layout->addStretch(1);
    // Needs heading_ to exist. During construction this call reaches PlaceholderView's own
    // version, even for a PersonalPlaceholder, whose members are not set up yet.
    ReloadCaptions();
}

QString PlaceholderView::Caption() const { return GetText(CaptionText(view_)); }

void PlaceholderView::ReloadCaptions() {
    heading_->setText(Caption().toUpper());
    setWindowTitle(Caption());
}

// What each view does to the frame when it opens: the status bar shows for the views
// of one dive's place, profile and gear; the dive views show the dive tools.
void PlaceholderView::InitInfo() {
    using namespace navigation;
    FrameHost* host = FrameHost::Current();
    if (host && view_ != kPersonal) host->SetToolVisible(QStringLiteral("Units"), true);
    switch (view_) {
    case kLocation:
    case kGear:
        MDI_Module::ShowStatusBar();
        break;
    case kDetails:
        MDI_Module::ShowStatusBar();
        MDI_Module::ShowDiveTools();
        break;
    case kDive:
        MDI_Module::HideStatusBar();
        MDI_Module::ShowDiveTools();
        break;
    // Leaves the status bar as the view before it had it, unlike the default case, which hides it.
    case kBuddies:
        break;
    default:
        MDI_Module::HideStatusBar();
        break;
    }
}

PersonalPlaceholder::PersonalPlaceholder(QWidget* parent) : PlaceholderView(navigation::kPersonal, parent) {
    owner_ = new QLabel(this);
    owner_->setObjectName(QStringLiteral("OwnerName"));
    QFont f = owner_->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    owner_->setFont(f);
    // Index 1 puts the name between the heading at 0 and the body text. The cast relies on the
    // base constructor having set a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, owner_);
}

QString PersonalPlaceholder::OwnerText() const { return owner_->text(); }

void PersonalPlaceholder::InitInfo() {
    if (FrameHost* host = FrameHost::Current()) host->SetToolVisible(QStringLiteral("Units"), false);
    MDI_Module::HideStatusBar();
    QString name;
    // With no log open the name stays empty, and the main caption then starts with " - ".
    if (Globals::LogDB) {
        const QVariant v = Globals::LogDB->Scalar(QStringLiteral("SELECT NAME FROM USERINFO WHERE USERTYPE = 1"));
        name = v.toString();
    }
    // The global keeps the name as stored, spaces included; only the label shows it trimmed.
    Globals::OwnerName = name;
    owner_->setText(name.trimmed());
    loaded_ = true;
    if (FrameHost* host = FrameHost::Current())
        host->SetMainCaption(Globals::OwnerName + QStringLiteral(" - ") + GetText(210));
}

void PersonalPlaceholder::ReloadCaptions() {
    PlaceholderView::ReloadCaptions();
    // Before InitInfo has run, OwnerName does not come from this view, so the main caption is left
    // alone.
    if (!loaded_) return;
    if (FrameHost* host = FrameHost::Current())
        host->SetMainCaption(Globals::OwnerName + QStringLiteral(" - ") + GetText(210));
}

navigation::ViewTable PlaceholderViews() {
    navigation::ViewTable table;
    table[navigation::kPersonal] = [](QWidget* parent) -> navigation::ViewForm* {
        return new PersonalPlaceholder(parent);
    };
    // The personal view has its own class and is set above. Each lambda copies its view number,
    // since it runs after the loop has ended.
    for (int view = navigation::kDiveComputer; view <= navigation::kQueries; ++view)
        table[view] = [view](QWidget* parent) -> navigation::ViewForm* { return new PlaceholderView(view, parent); };
    return table;
}

}  // namespace placeholders
