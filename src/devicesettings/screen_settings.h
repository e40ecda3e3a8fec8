#pragma once
// The screens of the four-tank model 6871 as the settings view shows them: per dive
// mode the shortcut and the default display, the preview screens of normal and gauge
// mode, and four lines of owner text. The view shows them read-only: the settings
// write does not carry them, so an edit there would be lost.
#include "devicesettings/settings_choice.h"

#include <QString>
#include <array>
#include <cstdint>

namespace devicesettings {

struct ScreenSettings {
    std::uint8_t NormalSets = 1, GaugeSets = 2, FreeSets = 1;
    std::uint8_t NormalSetD = 0, GaugeSetD = 0, FreeSetD = 0;
    std::int32_t NormalSetP = 0, GaugeSetP = 0;

    // The button of each group (-1: none, for a value outside the group's range).
    int normalShortcut() const { return Button(NormalSets, 1, 5); }
    int gaugeShortcut() const { return Button(GaugeSets, 2, 5); }
    int freeShortcut() const { return Button(FreeSets, 1, 4); }
    int normalDefault() const { return Button(NormalSetD, 0, 4) ; }
    int gaugeDefault() const { return Button(GaugeSetD, 0, 1); }
    int freeDefault() const { return Button(FreeSetD, 0, 1); }
    // Normal preview box i stands for screen i (0..16); gauge boxes 0..3 for screens
    // 5..8, boxes 4..9 for screens 11..16.
    std::array<bool, 17> normalPreview() const;
    std::array<bool, 10> gaugePreview() const;

private:
    static int Button(int value, int lo, int hi) { return value >= lo && value <= hi ? value - lo : -1; }
};

// The row's screen columns; a Null or unusable column keeps its default.
ScreenSettings ScreenSettingsOf(const SettingsRow& row);
// MYINFO split at "#": the first four parts, the rest "".
std::array<QString, 4> OwnerTextLines(const QVariant& myInfo);
// At most four normal-mode preview screens may be ticked: true when `ticked` holds more.
bool TooManyPreviews(const std::array<bool, 17>& ticked);

}  // namespace devicesettings
