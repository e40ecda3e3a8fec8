#pragma once
// The print options dialog: the diver picks one of five documents and, for the log
// book, which dives to print. The answer is left in the shared state below.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace printing {

// The document chosen: 0 none, 1 dive sheet, 2 sample table, 3 dives list, 4 personal
// page, 5 log book pages.
inline std::uint8_t PrintChoice = 0;
// The log book's dives: 0 / 0 all; a / b a range of lifetime numbers; -1 / -1 the
// numbers of LogBookList; -2 / -2 none (the typed text held no valid number).
inline std::int32_t LogBookFrom = 0;
inline std::int32_t LogBookTo = 0;
// Lifetime numbers typed as a list (grows as needed; entries below 1 match no dive).
// Its size is the LogBookListCount: every entry is in use, and a load clears it.
inline std::vector<std::int32_t> LogBookList;

struct LogBookSelection {
    std::int32_t from = -1, to = -1;
    std::vector<std::int32_t> list;
};
// Reads the typed dive numbers: one number, one range "a-b", or a list of numbers and
// ranges separated by commas.
LogBookSelection ParseLogBookSelection(const QString& typed);

class PrintOption : public QDialog {
public:
    explicit PrintOption(QWidget* parent = nullptr);

    // Shows the dialog modally and returns PrintChoice.
    static std::uint8_t Run(QWidget* parent = nullptr);

    void Option1_Click(int index);
    void Option2_Click();
    void OKCmd_Click();
    void SmartUI1_Click();

    QRadioButton* Option1[5]{};
    QRadioButton* Option2[2]{};
    QLineEdit* Text1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* OKCmd = nullptr;
    QPushButton* SmartUI1 = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    bool closing_ = false;
    bool logBookOffered_ = false;
};

}  // namespace printing
