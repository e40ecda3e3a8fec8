/*
 * Reads the screen columns of a settings row into small numbers and bit masks, then unpacks the
 * masks into tick boxes. The owner text and the preview limit are separate helpers that share no
 * state with them.
 */
#include "devicesettings/screen_settings.h"

#include "devicesettings/working_values.h"

#include <QStringList>

namespace devicesettings {

std::array<bool, 17> ScreenSettings::normalPreview() const {
    std::array<bool, 17> out{};
    for (int i = 0; i <= 16; ++i) out[i] = (NormalSetP >> i) & 1;
    return out;
}

std::array<bool, 10> ScreenSettings::gaugePreview() const {
    std::array<bool, 10> out{};
    for (int i = 5; i <= 8; ++i) out[i - 5] = (GaugeSetP >> i) & 1;
    // Bits 9 and 10 have no box, so the offset changes from 5 to 7: bit 8 fills box 3 and bit 11
    // fills box 4.
    for (int i = 11; i <= 16; ++i) out[i - 7] = (GaugeSetP >> i) & 1;
    return out;
}

ScreenSettings ScreenSettingsOf(const SettingsRow& row) {
    ScreenSettings s;
    auto byte = [&](const char* column, std::uint8_t& into) {
        if (const auto n = RowNumber(row, column, 0, 255)) into = std::uint8_t(*n);
    };
    auto mask = [&](const char* column, std::int32_t& into) {
        if (const auto n = RowNumber(row, column, INT32_MIN, INT32_MAX)) into = std::int32_t(*n);
    };
    byte("NORMALSETS", s.NormalSets);
    byte("NORMALSETD", s.NormalSetD);
    mask("NORMALSETP", s.NormalSetP);
    byte("GAUGESETS", s.GaugeSets);
    byte("GAUGESETD", s.GaugeSetD);
    mask("GAUGESETP", s.GaugeSetP);
    byte("FREESETS", s.FreeSets);
    byte("FREESETD", s.FreeSetD);
    return s;
}

std::array<QString, 4> OwnerTextLines(const QVariant& myInfo) {
    std::array<QString, 4> lines;
    if (myInfo.isNull()) return lines;
    const QString text = myInfo.toString();
    if (text.isEmpty()) return lines;
    const QStringList parts = text.split(u'#');
    // Both bounds matter: "a#b" fills two lines and leaves two empty, while a fifth part is
    // dropped.
    for (int k = 0; k < 4 && k < parts.size(); ++k) lines[k] = parts[k];
    return lines;
}

bool TooManyPreviews(const std::array<bool, 17>& ticked) {
    int n = 0;
    // A ticked box adds 1, so five ticks are the first count refused.
    for (bool t : ticked) n += t;
    return n > 4;
}

}  // namespace devicesettings
