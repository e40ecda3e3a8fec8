#pragma once
// The new-dive dialog of the "AddDive" tool: a dive typed by hand or downloaded, and
// the dive computer model it comes from. Its outcome lands in the navigation state
// (MDI_Module::Nav()): AddDiveMode 7 (by hand), 15 (download) or 99 (cancelled), the
// lifetime number a dive typed by hand gets (DiveLTDRange[1]), the chosen model
// (SelectedModelName, ExpectedModelName) and Globals::RegLastModelData, which is also
// kept in the settings value "LastModelData".
#include <QDialog>
#include <cstdint>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class AddDiveOption : public QDialog {
    Q_OBJECT
public:
    // Loading: captions, ExpectedModelName cleared, InitInfo. Until OK is clicked the
    // outcome is "cancelled". Needs the open log; a database failure reaches the caller.
    explicit AddDiveOption(QWidget* parent = nullptr);

    // Shows the dialog modally and returns AddDiveMode.
    static std::uint8_t Run(QWidget* parent = nullptr);

    // Reads the range of lifetime numbers (DiveLTDRange[0], LastLifetimeDiveNo) and
    // fills the model list with the brand's models from DC_PROPERTIES, sorted,
    // preselecting Globals::RegLastModelData when listed (exact spelling), else the
    // first model.
    void InitInfo();
    // Highest lifetime number above 0 in the log; 0 when no dive is numbered.
    std::int32_t LastLifetimeDiveNo() const { return lastLifetimeDiveNo_; }

    void DCList_Click();
    void OKCmd_Click();
    void SmartUI1_Click();
    void XPFrm_Close();

    QLabel* XPFrm;
    QGroupBox* Frame1;
    QRadioButton* Option1[2];   // 0 typed by hand (lower), 1 download (upper)
    QComboBox* DCList;
    QLabel* DCPic;
    QPushButton* OKCmd;
    QPushButton* SmartUI1;      // Cancel

    void reject() override;     // Escape and the title bar's close button cancel

private:
    std::int32_t lastLifetimeDiveNo_ = 0;
};
