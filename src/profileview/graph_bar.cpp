/*
 * Builds the command bar of the profile graph and keeps its checks, captions and enabled states in
 * step with the graph. Tools are addressed by string keys, and the first functions translate
 * between those keys and the graph kinds or replay intervals. BuildGraphBar comes first, since the
 * other bar functions address tools it adds; SetBarContents then fills in the texts and the saved
 * choices and can be run again when the language changes.
 */
#include "profileview/graph_bar.h"

#include "common/globals.h"
#include "common/texts.h"
#include "platform/command_bar.h"

#include <QStyle>

namespace profileview {

using Global_Functions::GetText;
using Kind = platform::CommandBar::Kind;

// "Options", the button that holds the kinds, counts as depth only, so this is not an exact
// inverse of ItemOfKind, which gives "DepthTime" for that kind. 0 means that the key names no
// graph kind.
std::uint8_t KindOfItem(const QString& key) {
    if (key == u"DepthTime" || key == u"Options") return kDepthOnly;
    if (key == u"DepthPSITime") return kDepthPressure;
    if (key == u"DepthATRTime") return kDepthAirTime;
    if (key == u"DepthTempTime") return kDepthTemperature;
    return 0;
}

QString ItemOfKind(std::uint8_t kind) {
    switch (kind) {
        case kDepthOnly: return QStringLiteral("DepthTime");
        case kDepthPressure: return QStringLiteral("DepthPSITime");
        case kDepthAirTime: return QStringLiteral("DepthATRTime");
        case kDepthTemperature: return QStringLiteral("DepthTempTime");
        default: return {};
    }
}

// The interval is 1000 divided by the factor in the key, so "x8" gives 125. 0 marks a key that is
// no speed and is not an interval to run with.
int ReplayIntervalOfItem(const QString& key) {
    if (key == u"x1") return 1000;
    if (key == u"x2") return 500;
    if (key == u"x4") return 250;
    if (key == u"x8") return 125;
    return 0;
}

void BuildGraphBar(platform::CommandBar& bar) {
    bar.setObjectName(QStringLiteral("GraphControl"));
    bar.setIconSize(QSize(16, 16));
    QStyle* style = bar.style();
    bar.AddTool(QStringLiteral("Bookmark"), Kind::DropDown, style->standardIcon(QStyle::SP_FileDialogInfoView));
    bar.AddSubTool(QStringLiteral("Bookmark"), QStringLiteral("ShowBookMark"), Kind::SubCheck);
    bar.AddSubTool(QStringLiteral("Bookmark"), QStringLiteral("HideBookMark"), Kind::SubCheck);
    bar.AddTool(QStringLiteral("Photo"), Kind::DropDown, style->standardIcon(QStyle::SP_DesktopIcon));
    bar.AddSubTool(QStringLiteral("Photo"), QStringLiteral("ShowPic"), Kind::SubCheck);
    bar.AddSubTool(QStringLiteral("Photo"), QStringLiteral("HidePic"), Kind::SubCheck);
    bar.AddTool(QStringLiteral("Options"), Kind::DropDown, style->standardIcon(QStyle::SP_FileDialogDetailedView));
    // The keys come from ItemOfKind, so the menu and the checks set by CheckKindItem cannot drift
    // apart. A new kind has to be added to both lists and both translations.
    for (std::uint8_t kind : {kDepthOnly, kDepthPressure, kDepthAirTime, kDepthTemperature})
        bar.AddSubTool(QStringLiteral("Options"), ItemOfKind(kind), Kind::SubCheck);
    bar.AddTool(QString(), Kind::Separator);
    bar.AddTool(QStringLiteral("FirstData"), Kind::Button, style->standardIcon(QStyle::SP_MediaSkipBackward));
    bar.AddTool(QStringLiteral("PreviousData"), Kind::Button, style->standardIcon(QStyle::SP_MediaSeekBackward));
    bar.AddTool(QStringLiteral("NextData"), Kind::Button, style->standardIcon(QStyle::SP_MediaSeekForward));
    bar.AddTool(QStringLiteral("LastData"), Kind::Button, style->standardIcon(QStyle::SP_MediaSkipForward));
    bar.AddTool(QString(), Kind::Separator);
    bar.AddTool(QStringLiteral("Play"), Kind::Button, style->standardIcon(QStyle::SP_MediaPlay));
    for (const char* speed : {"x1", "x2", "x4", "x8"}) {
        bar.AddTool(QString::fromLatin1(speed), Kind::Button);
        // The speeds carry their key as caption and need no translation, so they are set once here
        // and not in SetBarContents.
        bar.SetCaption(QString::fromLatin1(speed), QString::fromLatin1(speed));
    }
    bar.AddTool(QStringLiteral("Pause"), Kind::Button, style->standardIcon(QStyle::SP_MediaPause));
    bar.AddTool(QString(), Kind::Separator);
    bar.AddTool(QStringLiteral("Status"), Kind::Heading);
    // Play and Pause must already be on the bar here; it starts with Play enabled and Pause
    // disabled.
    SetReplayItems(bar, false);
}

// Makes the four items behave like radio buttons: the matching one is checked and the others are
// cleared. A kind outside the four leaves none checked.
void CheckKindItem(platform::CommandBar& bar, std::uint8_t kind) {
    for (std::uint8_t k : {kDepthOnly, kDepthPressure, kDepthAirTime, kDepthTemperature})
        bar.SetChecked(ItemOfKind(k), k == kind);
}

// Both items are written together, so exactly one of the pair is checked after each call.
void CheckSwitchItems(platform::CommandBar& bar, const QString& showKey, const QString& hideKey, bool show) {
    bar.SetChecked(showKey, show);
    bar.SetChecked(hideKey, !show);
}

void SetBarContents(platform::CommandBar& bar) {
    CheckKindItem(bar, Globals::GraphMode);
    bar.SetToolTip(QStringLiteral("Bookmark"), GetText(817));
    bar.SetCaption(QStringLiteral("ShowBookMark"), GetText(818));
    bar.SetCaption(QStringLiteral("HideBookMark"), GetText(819));
    CheckSwitchItems(bar, QStringLiteral("ShowBookMark"), QStringLiteral("HideBookMark"), Globals::ShowBookmarks);
    bar.SetToolTip(QStringLiteral("Photo"), GetText(820));
    bar.SetCaption(QStringLiteral("ShowPic"), GetText(818));
    bar.SetCaption(QStringLiteral("HidePic"), GetText(819));
    CheckSwitchItems(bar, QStringLiteral("ShowPic"), QStringLiteral("HidePic"), Globals::ShowPhotos);

    // The captions list the plotted values with text 667 last: the pressure item reads 194, 470,
    // 667, and the depth item has no middle part.
    const QString sep = QStringLiteral(", ");
    bar.SetCaption(QStringLiteral("DepthTime"), GetText(194) + sep + GetText(667));
    bar.SetCaption(QStringLiteral("DepthPSITime"), GetText(194) + sep + GetText(470) + sep + GetText(667));
    bar.SetCaption(QStringLiteral("DepthATRTime"), GetText(194) + sep + GetText(245) + sep + GetText(667));
    bar.SetCaption(QStringLiteral("DepthTempTime"), GetText(194) + sep + GetText(566) + sep + GetText(667));

    bar.SetToolTip(QStringLiteral("FirstData"), GetText(317));
    bar.SetToolTip(QStringLiteral("PreviousData"), GetText(472));
    bar.SetToolTip(QStringLiteral("NextData"), GetText(419));
    bar.SetToolTip(QStringLiteral("LastData"), GetText(370));
    bar.SetToolTip(QStringLiteral("Play"), GetText(686));
    bar.SetToolTip(QStringLiteral("Pause"), GetText(685));
}

// A field that is not set leaves its item as it is; one set to false disables it. checkDepthOnly
// moves the check mark but does not change Globals::GraphMode, so a later SetBarContents checks
// the saved kind again.
void ApplyKindItems(platform::CommandBar& bar, const KindItemStates& items) {
    if (items.checkDepthOnly) CheckKindItem(bar, kDepthOnly);
    if (items.pressureEnabled) bar.SetEnabled(QStringLiteral("DepthPSITime"), *items.pressureEnabled);
    if (items.airTimeEnabled) bar.SetEnabled(QStringLiteral("DepthATRTime"), *items.airTimeEnabled);
    if (items.temperatureEnabled) bar.SetEnabled(QStringLiteral("DepthTempTime"), *items.temperatureEnabled);
}

// Play and Pause are opposites, so one of them is enabled at any time. The speed buttons are left
// alone and keep their state during a replay.
void SetReplayItems(platform::CommandBar& bar, bool running) {
    bar.SetEnabled(QStringLiteral("Play"), !running);
    bar.SetEnabled(QStringLiteral("Pause"), running);
}

}  // namespace profileview
