#pragma once
// What the Dive view loaded and what its boxes showed then: the one place that knows
// whether the diver changed something. The loader (and every save) takes a new
// snapshot; the change check, the tank pages and the site and location pickers ask it
// whether a box now holds something other than what it was loaded with. A box whose
// text the diver did not change keeps the stored value, whatever the box can show of it.
#include "navigation/current_dive.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

class DiveEditRecord {
public:
    // Takes the state of every text box, list and tick box below root, and the dive as
    // the current-dive record holds it now.
    void Snapshot(QWidget* root, const MDI_Module::CurrentDiveRecord& dive, std::int32_t diveId);
    void Clear();

    // The dive as loaded (or as last saved) and its DIVEID (-1 before any load).
    const MDI_Module::CurrentDiveRecord& Dive() const { return dive_; }
    std::int32_t DiveID() const { return diveId_; }

    // The text (display text for masked boxes) a box showed at the snapshot; an empty
    // text for a box that did not exist then.
    QString ShownText(const QLineEdit* box) const;
    QString ShownText(const QComboBox* list) const;
    int ShownIndex(const QComboBox* list) const;    // -1: no selection, or not known
    bool ShownChecked(const QCheckBox* box) const;

    // The diver changed the box since the snapshot (its text, selection or tick differs).
    bool Edited(const QLineEdit* box) const;
    bool Edited(const QComboBox* list) const;
    bool Edited(const QCheckBox* box) const;

    // Editor values outside the record, as loaded.
    std::uint8_t DataType = 0;            // DATATYPE as stored
    float MaxPO2 = 0.0f;
    std::int16_t O2End = 0;
    std::array<std::int32_t, 4> TankSeconds{};
    std::array<double, 4> TankAvgDepth{};
    QString Memo;
    // AIRCONSUMP to AIRCONSUMP4 exactly as stored (the record holds them as singles).
    std::array<QVariant, 4> StoredSac;

private:
    struct ListState {
        QString text;
        int index = -1;
    };
    MDI_Module::CurrentDiveRecord dive_;
    std::int32_t diveId_ = -1;
    QHash<const QLineEdit*, QString> texts_;
    QHash<const QComboBox*, ListState> lists_;
    QHash<const QCheckBox*, bool> checks_;
};
