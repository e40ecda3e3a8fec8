#pragma once
// What the code-to-text routines read of the current dive. The current dive itself
// belongs to the dive navigation, above this library; it installs a source once at
// start-up so that these routines see the dive that is current at the moment of the call.
#include <QVariant>
#include <functional>

namespace Global_Functions {

struct CurrentDiveFacts {
    QVariant ModelID;          // null while no dive is current
    bool IsFreeDive = false;
    bool IsGaugeDive = false;
};

using CurrentDiveFactsSource = std::function<CurrentDiveFacts()>;

// Installs the source (an empty one removes it).
void SetCurrentDiveFactsSource(CurrentDiveFactsSource source);
// The facts of the current dive; those of no dive while no source is installed.
CurrentDiveFacts CurrentDiveNow();

}  // namespace Global_Functions
