/*
 * Lets the user choose what to print and leaves the answer in shared variables that outlive the
 * dialog. Run builds the form, shows it and returns PrintChoice, which only OKCmd_Click sets to a
 * document. For the log book, that handler also passes the typed text through
 * ParseLogBookSelection and stores the resulting bounds and list. Any other way out leaves
 * PrintChoice at 0, so callers must check it before they use the log book values.
 */
#include "printing/print_option.h"

#include "common/globals.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "navigation/guard_event.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "printing/log_book.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace printing {

using Global_Functions::GetText;

namespace {

// The leading number of a piece of text, before rounding.
double ValueOf(const QString& piece) { return Runtime::Val(piece); }

// Rounded half to even into 32 bits; a value beyond that range counts as no number.
std::int32_t Rounded(double v) {
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The negated test below also
    // catches a NaN, which fails both comparisons and so gives 0.
    const double r = Runtime::RoundHalfEven(v);
    if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max())) return 0;
    return static_cast<std::int32_t>(r);
}

// A range asks for every number from a to b; one longer than this would select more
// dives than any log holds, and is cut there.
constexpr std::int64_t kMaxRangeLength = 1000000;

}  // namespace

// Blanks go first, so "12 - 15" reads as "12-15", but "1 2" becomes 12. Without a comma the result
// is a pair of bounds; any comma makes it a list, even if no number in it counts.
LogBookSelection ParseLogBookSelection(const QString& typed) {
    QString s = typed;
    s.remove(QLatin1Char(' '));
    LogBookSelection sel;
    const bool dash = s.contains(u'-'), comma = s.contains(u',');
    if (!dash && !comma) {
        const std::int32_t n = Rounded(ValueOf(s));
        // "7" gives 7 / 7, while empty text or "0" gives -2 / -2.
        sel.from = sel.to = n < 1 ? -2 : n;
        return sel;
    }
    // A missing end reads as 0: "5-" becomes 0 and 5 after the swap, and the callers turn it down
    // because one end is below 1. "20-10" becomes 10 to 20, and in "1-2-3" the third part is
    // ignored.
    auto range = [](const QString& piece, std::int32_t& a, std::int32_t& b) {
        const QStringList ends = piece.split(u'-');
        a = Rounded(ValueOf(ends.value(0)));
        b = Rounded(ValueOf(ends.value(1)));
        if (a > b) std::swap(a, b);
    };
    if (dash && !comma) {
        std::int32_t a, b;
        range(s, a, b);
        if (a < 1 || b < 1) a = b = -2;
        sel.from = a;
        sel.to = b;
        return sel;
    }
    sel.from = sel.to = -1;
    // Used only when the text holds a dash. It keeps ranges from adding a number already listed,
    // while numbers typed singly are added as they come: "5,5,3-6" gives 5, 5, 3, 4, 6.
    std::unordered_set<std::int32_t> listed;
    for (const QString& piece : s.split(u',')) {
        if (!dash) {
            // The test is made before rounding, so an empty piece is skipped but 0.4 still enters
            // the list as 0.
            const double v = ValueOf(piece);
            if (v > 0) sel.list.push_back(Rounded(v));
        } else if (!piece.contains(u'-')) {
            sel.list.push_back(Rounded(ValueOf(piece)));
            listed.insert(sel.list.back());
        } else {
            std::int32_t a, b;
            range(piece, a, b);
            // An invalid range is left out and the rest of the list still counts, unlike a lone
            // range, which makes the whole selection -2.
            if (a < 1 || b < 1) continue;
            // Worked out in 64 bits, since a near the top of the 32-bit range would overflow here,
            // and k could never pass a last of 2147483647. For "1-5000000" in a list, last is
            // 1000000; a range typed alone is not cut.
            const std::int64_t last = std::min<std::int64_t>(b, std::int64_t(a) + kMaxRangeLength - 1);
            for (std::int64_t k = a; k <= last; ++k) {
                if (listed.insert(std::int32_t(k)).second) sel.list.push_back(std::int32_t(k));
            }
        }
    }
    return sel;
}

// All radio buttons share the dialog as parent, so without the two groups Qt would treat them as
// one exclusive set, and picking a dive selection would clear the chosen document. The dialog also
// owns the widgets and frees them.
PrintOption::PrintOption(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PrintOption"));
    setModal(true);
    auto* group1 = new QButtonGroup(this);
    auto* group2 = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        Option1[i] = new QRadioButton(this);
        Option1[i]->setObjectName(QStringLiteral("Option1_%1").arg(i));
        group1->addButton(Option1[i], i);
    }
    for (int i = 0; i < 2; ++i) {
        Option2[i] = new QRadioButton(this);
        Option2[i]->setObjectName(QStringLiteral("Option2_%1").arg(i));
        group2->addButton(Option2[i], i);
    }
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    OKCmd = new QPushButton(this);
    OKCmd->setObjectName(QStringLiteral("OKCmd"));
    OKCmd->setDefault(true);
    SmartUI1 = new QPushButton(this);
    SmartUI1->setObjectName(QStringLiteral("SmartUI1"));

    // The five documents one under the other, the log book's dive selection indented
    // under its choice, the note below, and the buttons at the bottom.
    auto* layout = new QVBoxLayout(this);
    auto* choices = new QVBoxLayout;
    choices->setSpacing(6);
    // Shown in this order: dives list, dive sheet, sample table, personal page, log book.
    for (int i : {2, 0, 1, 3, 4}) choices->addWidget(Option1[i]);
    auto* selection = new QGridLayout;
    selection->setContentsMargins(24, 0, 0, 0);
    selection->addWidget(Option2[0], 0, 0, 1, 2);
    selection->addWidget(Option2[1], 1, 0);
    selection->addWidget(Text1, 1, 1);
    selection->addWidget(Label1, 2, 0, 1, 2);
    selection->setColumnStretch(1, 1);
    choices->addLayout(selection);
    layout->addLayout(choices);
    layout->addWidget(Label2);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKCmd);
    buttons->addWidget(SmartUI1);
    layout->addLayout(buttons);
    Text1->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("101,105,224,300-330")) + 16);

    // Connected to clicked, which setChecked does not emit, so the starting states below have to
    // be set by hand to match the checked buttons.
    for (int i = 0; i < 5; ++i)
        connect(Option1[i], &QRadioButton::clicked, this,
                [this, i] { navigation::GuardEvent([this, i] { Option1_Click(i); }); });
    for (int i = 0; i < 2; ++i)
        connect(Option2[i], &QRadioButton::clicked, this, [this] { navigation::GuardEvent([this] { Option2_Click(); }); });
    connect(OKCmd, &QPushButton::clicked, this, [this] { navigation::GuardEvent([this] { OKCmd_Click(); }); });
    connect(SmartUI1, &QPushButton::clicked, this, [this] { navigation::GuardEvent([this] { SmartUI1_Click(); }); });

    // Loading.
    Option1[2]->setChecked(true);
    Option2[0]->setChecked(true);
    Option2[0]->setEnabled(false);
    Option2[1]->setEnabled(false);
    Text1->setEnabled(false);
    Label1->setEnabled(false);
    Label2->setVisible(false);
    // The log book is offered in every language whose captions the language database
    // holds; its dialog words come from there too.
    logBookOffered_ = LogBookCaptionsShown();
    Option1[4]->setText(GetText(6344));
    Option2[0]->setText(GetText(6345));
    Option2[1]->setText(GetText(6346));
    Label1->setText(GetText(6347));
    Label2->setText(GetText(6348));
    // The hidden choice cannot be clicked, and the click handlers test logBookOffered_ again
    // before they show Label2, which would otherwise reappear.
    if (!logBookOffered_) {
        for (QWidget* w : {static_cast<QWidget*>(Option1[4]), static_cast<QWidget*>(Option2[0]),
                           static_cast<QWidget*>(Option2[1]), static_cast<QWidget*>(Text1),
                           static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2)})
            w->setVisible(false);
    }
    LogBookList.clear();
    setWindowTitle(GetText(477));
    Option1[2]->setText(GetText(227));
    Option1[0]->setText(GetText(201));
    Option1[1]->setText(GetText(205));
    Option1[3]->setText(GetText(457));
    OKCmd->setText(GetText(440));
    SmartUI1->setText(GetText(135));
    // In these three views the dive sheet and the sample table cannot be chosen; the default,
    // Option1[2], stays available.
    const int view = MDI_Module::Nav().CurrentView;
    if (view == navigation::kPersonal || view == navigation::kDiveComputer || view == navigation::kHistory) {
        Option1[0]->setEnabled(false);
        Option1[1]->setEnabled(false);
    }
    PrintChoice = 0;
}

// The dive selection can be changed only while the log book is chosen. Its check mark survives a
// change of document, so the earlier selection is there again on return.
void PrintOption::Option1_Click(int index) {
    if (index == 4) {
        Option2[0]->setEnabled(true);
        Option2[1]->setEnabled(true);
    } else {
        Option2[0]->setEnabled(false);
        Option2[1]->setEnabled(false);
        Label1->setEnabled(false);
    }
    const bool s = Option2[1]->isChecked();
    Text1->setEnabled(s);
    Label2->setVisible(s && logBookOffered_);
    Label1->setEnabled(s);
}

// Needs no index: Qt has already moved the check mark when clicked arrives, so reading one button
// of the pair is enough.
void PrintOption::Option2_Click() {
    const bool all = Option2[0]->isChecked();
    Text1->setEnabled(!all);
    Label2->setVisible(!all && logBookOffered_);
    Label1->setEnabled(!all);
}

void PrintOption::OKCmd_Click() {
    PrintChoice = 0;
    for (int i = 0; i < 5; ++i) {
        if (Option1[i]->isChecked()) {
            // The stored value is the button's index plus one, which keeps 0 free for no choice:
            // Option1[4], the log book, gives 5.
            PrintChoice = std::uint8_t(i + 1);
            break;
        }
    }
    // For the other documents the bounds are not touched and may still hold an earlier answer, so
    // they mean something only when PrintChoice is 5.
    if (PrintChoice == 5) {
        if (Option2[0]->isChecked()) {
            LogBookFrom = LogBookTo = 0;
            LogBookList.clear();
        } else {
            // Text without a valid number does not keep the dialog open; it is accepted with
            // bounds of -2.
            const LogBookSelection sel = ParseLogBookSelection(Text1->text());
            LogBookFrom = sel.from;
            LogBookTo = sel.to;
            LogBookList = sel.list;
        }
    }
    // Set before accept() so that a close event during it does not wipe the choice just made.
    closing_ = true;
    accept();
}

void PrintOption::SmartUI1_Click() {
    PrintChoice = 0;
    closing_ = true;
    reject();
}

// Closing the window without either button counts as a cancel.
void PrintOption::closeEvent(QCloseEvent* e) {
    if (!closing_) PrintChoice = 0;
    QDialog::closeEvent(e);
}

// The button names must match the object names given in the constructor. The answer is read from
// PrintChoice, not from what RunForm returns.
std::uint8_t PrintOption::Run(QWidget* parent) {
    PrintOption form(parent);
    platform::DialogRequest request;
    request.title = form.windowTitle();
    request.buttons = {QStringLiteral("OKCmd"), QStringLiteral("SmartUI1")};
    PrintChoice = 0;
    platform::Dialogs::Current().RunForm(form, request);
    return PrintChoice;
}

}  // namespace printing
