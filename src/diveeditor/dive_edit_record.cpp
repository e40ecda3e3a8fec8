/*
 * Keeps a copy of a dive and of what the widgets under one root showed, so that a later check can
 * tell what was changed. Snapshot replaces the whole copy and has to run once the widgets are
 * filled; the lookups and comparisons then find each widget's entry by its pointer.
 */
#include "diveeditor/dive_edit_record.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace {

// A masked box shows its mask's blanks in displayText(); the typed text is what counts.
QString TextOf(const QLineEdit* box) { return box->inputMask().isEmpty() ? box->text() : box->displayText(); }

}  // namespace

void DiveEditRecord::Clear() {
    dive_ = {};
    // A negative ID means no dive is held, and the Dive view's text comparison then reports no
    // difference.
    diveId_ = -1;
    texts_.clear();
    lists_.clear();
    checks_.clear();
}

void DiveEditRecord::Snapshot(QWidget* root, const MDI_Module::CurrentDiveRecord& dive, std::int32_t diveId) {
    dive_ = dive;
    diveId_ = diveId;
    texts_.clear();
    lists_.clear();
    checks_.clear();
    if (!root) return;
    for (const QLineEdit* box : root->findChildren<QLineEdit*>()) texts_.insert(box, TextOf(box));
    for (const QComboBox* list : root->findChildren<QComboBox*>())
        lists_.insert(list, {list->currentText(), list->currentIndex()});
    for (const QCheckBox* box : root->findChildren<QCheckBox*>()) checks_.insert(box, box->isChecked());
}

QString DiveEditRecord::ShownText(const QLineEdit* box) const { return texts_.value(box); }

QString DiveEditRecord::ShownText(const QComboBox* list) const { return lists_.value(list).text; }

int DiveEditRecord::ShownIndex(const QComboBox* list) const {
    const auto it = lists_.constFind(list);
    return it == lists_.cend() ? -1 : it->index;
}

bool DiveEditRecord::ShownChecked(const QCheckBox* box) const { return checks_.value(box); }

// A box without an entry, such as one created after the snapshot, counts as edited, though
// ShownText gives an empty text for it.
bool DiveEditRecord::Edited(const QLineEdit* box) const {
    const auto it = texts_.constFind(box);
    return it == texts_.cend() || *it != TextOf(box);
}

bool DiveEditRecord::Edited(const QComboBox* list) const {
    const auto it = lists_.constFind(list);
    // Typing in an editable list can change the text alone, and entries with equal texts differ
    // only by index.
    return it == lists_.cend() || it->index != list->currentIndex() || it->text != list->currentText();
}

bool DiveEditRecord::Edited(const QCheckBox* box) const {
    const auto it = checks_.constFind(box);
    return it == checks_.cend() || *it != box->isChecked();
}
