#pragma once
// The cylinder definitions dialog: the log's register of cylinder types (name, size and
// working pressure, each definition in its own unit system) that the Dive view's tank
// lists pick from. Opened modally from the Dive view's cylinder button; the Dive view is
// shown afresh, with fresh cylinder lists, when it closes.
//
// A definition being added lives only in the boxes until Save stores it, so closing the
// dialog never has anything to clean up. A deleted definition leaves every tank that
// used it without a cylinder, together with the row, or not at all.
#include <QDialog>

#include <array>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

class CylinderFrm : public QDialog {
    Q_OBJECT
public:
    explicit CylinderFrm(QWidget* parent = nullptr);

    // Shows the dialog modally through the program's dialog seam.
    static void ShowModal(QWidget* parent = nullptr);

    void ClearInfo();
    void LoadCylinders();
    // Shows the list's selected row in the boxes.
    void LoadCylInfo();
    void AddNewCyl();
    // Checks the boxes and stores them: into the definition shown, or as a new one
    // after Add. False when a box was empty (said so, nothing stored).
    bool SaveCylInfo();
    void DeleteCyl();
    // Converts the boxes when the diver picks the other unit system.
    void UnitOpt_MouseUp(int index);
    void Cmd_ItemClick(const QString& key);
    void mnuClose();

    QTreeWidget* NewGrid;
    std::array<QLineEdit*, 3> Text1{};       // name, size, working pressure
    std::array<QLabel*, 2> Label3{};         // size unit, pressure unit
    std::array<QLabel*, 4> Label2{};
    std::array<QRadioButton*, 2> UnitOpt{};  // imperial, metric
    std::array<QPushButton*, 4> Cmd{};       // Close, Add, Delete, Save

    std::int32_t SelectedCylID = 0;
    int UnitIndex = 0;
    bool Adding = false;

private:
    QPushButton* Item(const QString& key) const;
    void Load_Resource();
};
