#pragma once
// The graph command bar ("GraphControl") under the profile graph: the bookmark and
// photo switches, the graph kind, the cursor steps to the first, previous, next and last
// sample, the replay with its four speeds, and the status text of the cursor sample.
#include "profileview/graph_scale.h"

#include <QString>
#include <cstdint>

namespace platform {
class CommandBar;
}

namespace profileview {

// Graph kind of an item key ("DepthTime" 1 ... "DepthTempTime" 8, "Options" 1);
// 0 for any other key.
std::uint8_t KindOfItem(const QString& key);
// The item key of a graph kind; empty for any other value.
QString ItemOfKind(std::uint8_t kind);
// Replay interval of a speed item ("x1" 1000 ms ... "x8" 125 ms); 0 for any other key.
int ReplayIntervalOfItem(const QString& key);

// Adds the bar's items (texts and tips come with SetBarContents).
void BuildGraphBar(platform::CommandBar& bar);
// The bar's part of opening the view: the graph kind checked, the mark switches
// checked by Globals::ShowBookmarks and ShowPhotos, texts and tips by number.
void SetBarContents(platform::CommandBar& bar);
// Ticks the item of a graph kind and unticks the other three.
void CheckKindItem(platform::CommandBar& bar, std::uint8_t kind);
// Ticks one of a pair of switch items (ShowBookMark/HideBookMark, ShowPic/HidePic).
void CheckSwitchItems(platform::CommandBar& bar, const QString& showKey, const QString& hideKey, bool show);
// What a scale run changes on the kind items.
void ApplyKindItems(platform::CommandBar& bar, const KindItemStates& items);
// Replay stopped: "Play" enabled, "Pause" disabled; running: the reverse.
void SetReplayItems(platform::CommandBar& bar, bool running);

}  // namespace profileview
