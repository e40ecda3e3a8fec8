/*
 * Redraws the depth curve one segment per tick, using the form's cursor index as the replay
 * position. Start clears the graph, draws the lead-in line and sets the cursor to 0; each Tick
 * draws from the cursor sample to the next and advances the cursor. Since this object keeps no
 * position of its own, moving the form's cursor moves the replay.
 */
#include "profileview/replay.h"

#include "navigation/view_guard.h"
#include "profileview/graph_widget.h"
#include "profileview/profile_form.h"

namespace profileview {

namespace {
constexpr std::uint32_t kReplayStopColour = 0x0000FF;   // red
}

// Reads sample i + 1, so i must be below SampleCount() - 1, which Tick checks first.
std::uint32_t ReplaySegmentColour(const ProfileDive& dive, int i) {
    const ProfileSample& s = dive.Samples[i];
    if (s.SDepth > 0) return kReplayStopColour;
    const bool ascent = s.Depth > dive.Samples[i + 1].Depth;
    return ascent && s.Vari > TooFastThreshold() ? kCurveTooFastColour : kCurveColour;
}

Replay::Replay(ProfileGraph& graph, ProfileFormHooks& form, QObject* parent)
    : QObject(parent), graph_(graph), form_(form) {
    timer_.setObjectName(QStringLiteral("PlayTimer"));
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, GuardedSlot(this, &Replay::Tick));
}

void Replay::Start(int intervalMs) {
    const ProfileDive& dive = form_.Dive();
    if (dive.Samples.empty()) return;
    graph_.BeginReplay();
    const ProfileSample& first = dive.Samples.front();
    // Joins the surface at time 0 to the first sample; no tick draws this part.
    graph_.ReplayLine(0, 0, first.Time, first.Depth, kCurveColour, 2);
    form_.SetCursorIndex(0);
    if (intervalMs > 0) timer_.setInterval(intervalMs);
    timer_.start();
}

void Replay::Stop() { timer_.stop(); }

void Replay::Tick() {
    const ProfileDive& dive = form_.Dive();
    const int n = dive.SampleCount();
    const int i = form_.CursorIndex();
    form_.SelectTableRow(i);
    if (i >= 0 && i < n - 1) {
        const ProfileSample& a = dive.Samples[i];
        const ProfileSample& b = dive.Samples[i + 1];
        graph_.ReplayLine(a.Time, a.Depth, b.Time, b.Depth, ReplaySegmentColour(dive, i), 2);
        form_.SetCursorIndex(i + 1);
    } else {
        // An index outside the samples draws nothing but still ends the replay.
        if (i >= 0 && i < n) {
            const ProfileSample& last = dive.Samples[i];
            graph_.ReplayLine(last.Time, last.Depth, last.Time, 0, kCurveColour, 1);
        }
        timer_.stop();
        if (onEnded) onEnded();
    }
    if (onDisplay) onDisplay();
}

}  // namespace profileview
