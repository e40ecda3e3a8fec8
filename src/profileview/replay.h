#pragma once
// The replay of a dive: the graph is cleared to its grid and the depth curve is drawn
// again one sample a tick, while the table and the simulated display follow the
// replayed sample; at the last sample the full graph comes back.
//
// The timer only calls Tick(); tests call it themselves, one step at a time.
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace profileview {

struct ProfileDive;
class ProfileFormHooks;
class ProfileGraph;

// Colour of the replayed segment from sample i to i + 1: red at a stop depth, orange
// for an ascent whose ascent-rate code is above the too-fast threshold, else blue.
std::uint32_t ReplaySegmentColour(const ProfileDive& dive, int i);

class Replay : public QObject {
    Q_OBJECT
public:
    Replay(ProfileGraph& graph, ProfileFormHooks& form, QObject* parent = nullptr);

    // Called when the last sample has been reached (the timer is already off).
    std::function<void()> onEnded;
    // Called after every step to show the cursor sample.
    std::function<void()> onDisplay;

    // Starts again at the first sample; intervalMs 0 keeps the interval in force
    // (500 ms until a speed was chosen).
    void Start(int intervalMs);
    // Stops the timer; nothing else changes.
    void Stop();
    bool IsRunning() const { return timer_.isActive(); }
    // One replay step.
    void Tick();
    QTimer& PlayTimer() { return timer_; }

private:
    ProfileGraph& graph_;
    ProfileFormHooks& form_;
    QTimer timer_;
};

}  // namespace profileview
