#pragma once
// Versions and firmware revisions compared by their dot-separated parts: parts of
// digits only by their numeric value (so 2.0.10 is newer than 2.0.4), other parts by
// their characters ("1A" before "1B"). A missing part counts as "0", so 2.0 equals 2.0.0.
#include <QString>

namespace NimbrelModule {

// Below zero when a is older than b, zero when equal, above zero when newer.
int CompareVersions(const QString& a, const QString& b);

// True when released is newer than ours.
inline bool IsNewer(const QString& ours, const QString& released) { return CompareVersions(ours, released) < 0; }

}  // namespace NimbrelModule
