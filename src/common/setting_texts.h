#pragma once
// Dive computers store their settings and the sampling interval of a dive as small
// codes whose meaning depends on the model; these routines turn them into the texts
// the user sees. They return a text for every input and never raise a message: a
// model, setting name or letter they do not list gives the empty text. Arguments may
// be null database values.
#include <QString>
#include <QVariant>

namespace Global_Functions {

// Sampling interval of the current dive's model (and its free-dive flag) for a code.
// Sets Globals::DepthSampling: true when the text is a depth step.
QString SampleRateText(const QVariant& code);
// Sampling interval of the given model for a code; sets Globals::DepthSampling.
QString SettingValueText(const QVariant& code, const QVariant& modelId);
// Sampling interval of a dive imported from a DL7 file: kind letter "q"/"Q" samples by
// time (unit "S", "M", "H"), any other by depth (unit "m", "f"); letters exact.
QString DurationText(const QVariant& kind, const QVariant& unit, const QVariant& value);
// Zone name of a nitrogen bar-graph alarm level, by the zones in
// Globals::BarGraphZones.TLBGZones.
QString BarGraphZoneText(const QVariant& level, const QVariant& modelId);
// Display text of one recorded dive computer setting (name compared exactly);
// units is the UNITS value of the same settings row.
QString FormatSettingValue(const QString& name, const QVariant& value, const QVariant& units,
                           const QVariant& modelId);
// A setting text as a page the diver reads writes it: each decimal point between two
// digits ("0.5 M", "1.40") in the program language's sign. The texts themselves keep
// the point for the text export and the device's lists.
QString SettingTextInLanguage(const QString& text);

}  // namespace Global_Functions
