/*
 * Drives the dive-related tools and status bar of the current frame host. Every function looks the
 * host up anew and does nothing when there is none, so they can be called before a frame exists.
 * Visibility and enabling are set separately, and only ShowDiveTools depends on whether a dive is
 * current.
 */
#include "navigation/dive_tools.h"

#include "common/texts.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"


namespace MDI_Module {
namespace {

using navigation::FrameHost;
using Global_Functions::GetText;

// A null value converts to an empty string, leaving just the caption, colon and blank.
QString Panel(int captionText, const QVariant& value) {
    return GetText(captionText) + QStringLiteral(": ") + value.toString();
}

}  // namespace

void HideDiveTools() {
    FrameHost* host = FrameHost::Current();
    if (!host) return;
    // These are the same twelve keys as in the table of ShowDiveTools; a tool added to one list
    // belongs in the other too, or it would stay visible after hiding.
    for (const char* key : {"LTD", "Sort", "AddDive", "DeleteDive", "DeleteAllDives", "FirstDive", "LastDive",
                            "PrevDive", "NextDive", "Blank1", "Blank2", "PDCSettings"})
        host->SetToolVisible(QString::fromLatin1(key), false);
}

void ShowDiveTools() {
    FrameHost* host = FrameHost::Current();
    // With no current dive the tools keep the state they had; this call does not hide them.
    if (!host || Nav().CurrentDiveID == -1) return;
    // Sort and PDCSettings are listed with false so that they are actively hidden, even if
    // something else had shown them.
    const struct {
        const char* key;
        bool visible;
    } tools[] = {{"LTD", true},      {"Sort", false},     {"AddDive", true},  {"DeleteDive", true},
                 {"DeleteAllDives", true}, {"FirstDive", true}, {"LastDive", true}, {"PrevDive", true},
                 {"NextDive", true}, {"Blank1", true},    {"Blank2", true},   {"PDCSettings", false}};
    for (const auto& t : tools) host->SetToolVisible(QString::fromLatin1(t.key), t.visible);
}

void EnableDiveNavigation() {
    FrameHost* host = FrameHost::Current();
    if (!host) return;
    for (const char* key : {"FirstDive", "PrevDive", "NextDive", "LastDive", "LTD", "Sort"})
        host->SetToolEnabled(QString::fromLatin1(key), true);
}

void UpdateDiveStatusBar(const QVariant& lifetimeNo, const QVariant& dateText, const QVariant& timeText,
                         const QVariant& /*diveNo*/, const QVariant& modelName, const QVariant& /*serialNo*/,
                         const QVariant& locationName, const QVariant& siteName) {
    FrameHost* host = FrameHost::Current();
    if (!host) return;
    host->SetStatusPanel(QStringLiteral("LTDN"), QStringLiteral("LTDN#: ") + lifetimeNo.toString(), true);
    host->SetStatusPanel(QStringLiteral("Date"), Panel(172, dateText), true);
    host->SetStatusPanel(QStringLiteral("Time"), Panel(664, timeText), true);
    host->SetStatusPanel(QStringLiteral("Model"), Panel(411, modelName), true);
    // Location and site pass true only when they have text, so a dive without them shows no bare
    // caption. The four panels above pass true even for an empty value.
    host->SetStatusPanel(QStringLiteral("Location"), Panel(382, locationName), !locationName.toString().isEmpty());
    host->SetStatusPanel(QStringLiteral("Site"), Panel(217, siteName), !siteName.toString().isEmpty());
}

void HideStatusBar() {
    if (FrameHost* host = FrameHost::Current()) host->SetStatusBarVisible(false);
}

void ShowStatusBar() {
    if (FrameHost* host = FrameHost::Current()) host->SetStatusBarVisible(true);
}

}  // namespace MDI_Module
