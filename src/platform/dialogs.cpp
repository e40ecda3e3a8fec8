/*
 * Shows modal dialogs with Qt and turns what the user did into a plain answer, unless another
 * Dialogs object has been installed to take the requests. Ask switches on the request's kind,
 * builds the matching dialog over DialogParent(), places it, runs it and copies the result out
 * before the dialog is destroyed. RunForm runs a form that the caller owns and reads afterwards.
 * The message box works from a style number: helper functions decode it into an ordered list of
 * answers, from which the buttons, the default, Return and Escape are derived.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTranslator>

#include <memory>

namespace platform {
namespace {

Dialogs* g_installed = nullptr;
// A QPointer turns null by itself when the window is destroyed, so DialogParent() then falls
// through to its next choice.
QPointer<QWidget> g_mainWindow;

// Indexed by answer code; slot 0 is a filler because the codes start at 1.
QString g_captions[8] = {{}, QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("&Abort"),
                         QStringLiteral("&Retry"), QStringLiteral("&Ignore"), QStringLiteral("&Yes"),
                         QStringLiteral("&No")};

// Object names, in the same order as the captions. They stay the same when the captions are
// translated, so a button can be found by name in any language.
const char* const kButtonNames[8] = {"", "Ok", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};

// Guards every index into the arrays of eight; None (-1) and 0 both fail it.
bool IsAnswer(int a) { return a >= MsgAnswer::Ok && a <= MsgAnswer::No; }

// A dialog over a hidden or minimised window stands in the middle of the screen, as one
// without a window behind it would, not where that window would be. One that placed
// itself keeps its place.
void PlaceOverHidden(QDialog& d) {
    QWidget* over = d.parentWidget() ? d.parentWidget()->window() : nullptr;
    // WA_Moved is set once a position was given explicitly. Without a parent, Qt centres the
    // dialog on the screen itself, so nothing is done here.
    if (!over || d.testAttribute(Qt::WA_Moved) || (over->isVisible() && !over->isMinimized())) return;
    const QScreen* screen = over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The size must be settled before centring, or the centre would be worked out from a
    // provisional size. The move also sets WA_Moved, which stops QDialog from placing itself over
    // the parent when it is shown; hence this runs before exec().
    d.adjustSize();
    QRect place = d.frameGeometry();
    place.moveCenter(screen->availableGeometry().center());
    d.move(place.topLeft());
}

// A file or folder dialog as the standard ones make it (the desktop's own where it has
// one); the path chosen, "" when cancelled. start: a folder, or a file in it to offer.
QString RunFileDialog(QWidget* parent, const DialogRequest& r, const QString& start, QFileDialog::AcceptMode accept,
                      QFileDialog::FileMode mode) {
    QFileDialog dialog(parent, r.title, start, r.filter);
    dialog.setAttribute(Qt::WA_QuitOnClose, false);
    dialog.setAcceptMode(accept);
    dialog.setFileMode(mode);
    if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
    PlaceOverHidden(dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    // value(0) gives an empty string for an empty list, so callers can treat "no path" and
    // "cancelled" alike.
    return dialog.selectedFiles().value(0);
}

}  // namespace

Dialogs& Dialogs::Current() {
    static QtDialogs qt;
    return g_installed ? *g_installed : qt;
}

// Returning the previous pointer lets a caller put it back afterwards, so installations can be
// nested.
Dialogs* Dialogs::Install(Dialogs* d) {
    Dialogs* previous = g_installed;
    g_installed = d;
    return previous;
}

QWidget* DialogParent() {
    // The modal window comes first because the windows behind it take no input while it is open.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    if (g_mainWindow) return g_mainWindow->window();
    // Checking the type skips tooltips, popups and dialogs, which would vanish from under a dialog
    // they owned.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() == Qt::Window) return w;
    return nullptr;
}

void SetMainWindow(QWidget* window) { g_mainWindow = window; }

int QtDialogs::RunForm(QDialog& form, const DialogRequest& r) {
    // Closing a dialog never ends the program, whatever else is shown or hidden then.
    form.setAttribute(Qt::WA_QuitOnClose, false);
    // A form made without a parent is owned by the window behind it while it is shown,
    // and handed back without one.
    QPointer<QWidget> over;
    if (!form.parentWidget() && !r.ownWindow) {
        QWidget* parent = DialogParent();
        // The active window can be the form itself if it is already showing, and a widget cannot
        // be its own parent.
        if (parent && parent != &form) {
            over = parent;
            // The flags are passed again because setParent() without them clears the window flags,
            // and the form would become a plain child drawn inside its parent.
            form.setParent(parent, form.windowFlags());
        }
    }
    PlaceOverHidden(form);
    const int result = form.exec();
    // Handing the form back matters because a Qt parent deletes its children: a form left attached
    // would be destroyed along with the window. The comparison leaves the form alone if something
    // else gave it a new parent meanwhile.
    if (over && form.parentWidget() == over) form.setParent(nullptr, form.windowFlags());
    return result;
}

DialogAnswer QtDialogs::Ask(const DialogRequest& r) {
    DialogAnswer a;
    QWidget* parent = DialogParent();
    switch (r.kind) {
        case DialogKind::SystemMessage: {
            MessageBoxForm box(parent);
            box.setAttribute(Qt::WA_QuitOnClose, false);
            // Build comes before placing, since it fits the box to its text and the centring needs
            // that size.
            box.Build(r);
            PlaceOverHidden(box);
            box.exec();
            a.button = box.Answer();
            // Any button counts as accepted, even Cancel or No, so callers have to look at the
            // button. Only a box closed without one gives None.
            a.accepted = a.button != MsgAnswer::None;
            break;
        }
        case DialogKind::Input: {
            QInputDialog input(parent);
            input.setAttribute(Qt::WA_QuitOnClose, false);
            input.setWindowTitle(r.title);
            input.setLabelText(r.text);
            input.setTextValue(r.defaultText);
            PlaceOverHidden(input);
            a.accepted = input.exec() == QDialog::Accepted;
            // An empty text with accepted set means the user confirmed an empty line; after a
            // cancel accepted is false.
            if (a.accepted) a.text = input.textValue();
            break;
        }
        case DialogKind::OpenFile:
            a.text = RunFileDialog(parent, r, r.directory, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
            a.accepted = !a.text.isEmpty();
            break;
        case DialogKind::SaveFile: {
            // The proposed name is joined to the folder so that the dialog opens there with the
            // name filled in: "/logs" and "march.dlg" start it on "/logs/march.dlg". Without a
            // name it just opens the folder.
            const QString start = r.defaultText.isEmpty() ? r.directory : r.directory + "/" + r.defaultText;
            a.text = RunFileDialog(parent, r, start, QFileDialog::AcceptSave, QFileDialog::AnyFile);
            a.accepted = !a.text.isEmpty();
            break;
        }
        case DialogKind::Folder:
            a.text = RunFileDialog(parent, r, r.directory, QFileDialog::AcceptOpen, QFileDialog::Directory);
            a.accepted = !a.text.isEmpty();
            break;
        case DialogKind::Printer: {
            // With no printer installed the job goes to a PDF file (an empty name), on
            // the paper the page set-up asks for.
            a.button = 1;
            // The text is left empty on this path, which callers read as "print to PDF", and the
            // button stays at one copy. Paper and orientation are filled in even after a cancel,
            // so accepted has to be checked first.
            if (QPrinterInfo::availablePrinterNames().isEmpty()) {
                PageSetupForm setup(r, parent);
                setup.setAttribute(Qt::WA_QuitOnClose, false);
                PlaceOverHidden(setup);
                a.accepted = setup.exec() == QDialog::Accepted;
                a.paper = setup.Paper();
                a.landscape = setup.Landscape();
                break;
            }
            // The print dialog writes the user's choices into this printer, so it is declared
            // first to outlive the dialog and is read after exec(). Paper and orientation set here
            // are what the dialog starts with.
            QPrinter printer;
            printer.setPageSize(r.paper);
            printer.setPageOrientation(r.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
            QPrintDialog dialog(&printer, parent);
            dialog.setAttribute(Qt::WA_QuitOnClose, false);
            dialog.setWindowTitle(r.title);
            PlaceOverHidden(dialog);
            a.accepted = dialog.exec() == QDialog::Accepted;
            if (a.accepted) {
                // A user can choose a file instead of a printer in the dialog; the output format
                // is then no longer native and the name is given as empty, as on the path without
                // printers.
                a.text = printer.outputFormat() == QPrinter::NativeFormat ? printer.printerName() : QString();
                a.button = printer.copyCount();
                a.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
                a.paper = printer.pageLayout().pageSize();
            }
            break;
        }
        case DialogKind::Form:
            // Forms go through RunForm.
            break;
    }
    return a;
}

QList<QPageSize::PageSizeId> OfferedPapers() {
    return {QPageSize::A4, QPageSize::A5, QPageSize::Letter, QPageSize::Legal};
}

PageSetupForm::PageSetupForm(const DialogRequest& request, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PageSetup"));
    // Falls back to English word by word: value(i) is empty beyond the end of the list, so a short
    // or empty list of words works too.
    const auto word = [&](int i, const char* english) {
        const QString w = request.words.value(i);
        return w.isEmpty() ? QString::fromLatin1(english) : w;
    };
    setWindowTitle(word(0, "Page Setup"));
    auto* grid = new QGridLayout(this);
    paper_ = new QComboBox(this);
    paper_->setObjectName(QStringLiteral("Paper"));
    for (QPageSize::PageSizeId id : OfferedPapers()) {
        const QString name = id == QPageSize::Letter ? word(5, "Letter")
                             : id == QPageSize::Legal ? word(6, "Legal")
                                                      : QPageSize::name(id);
        // The paper id travels as the item's data, so Paper() does not depend on the translated
        // label.
        paper_->addItem(name, int(id));
    }
    // A paper that is not on offer, such as A3, is not found (-1) and the list starts on Letter.
    const int start = paper_->findData(int(request.paper.id()));
    paper_->setCurrentIndex(start < 0 ? paper_->findData(int(QPageSize::Letter)) : start);
    auto* paperLabel = new QLabel(word(1, "Paper size:"), this);
    paperLabel->setBuddy(paper_);
    grid->addWidget(paperLabel, 0, 0);
    grid->addWidget(paper_, 0, 1);
    auto* portrait = new QRadioButton(word(3, "Portrait"), this);
    portrait->setObjectName(QStringLiteral("Portrait"));
    // Both radio buttons share this form as parent, which makes them exclude each other, so
    // Landscape() needs to look at just this one.
    landscape_ = new QRadioButton(word(4, "Landscape"), this);
    landscape_->setObjectName(QStringLiteral("Landscape"));
    (request.landscape ? landscape_ : portrait)->setChecked(true);
    grid->addWidget(new QLabel(word(2, "Orientation:"), this), 1, 0);
    grid->addWidget(portrait, 1, 1);
    grid->addWidget(landscape_, 2, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(word(7, "OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(word(8, "Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 3, 0, 1, 2);
}

QPageSize PageSetupForm::Paper() const { return QPageSize(QPageSize::PageSizeId(paper_->currentData().toInt())); }
bool PageSetupForm::Landscape() const { return landscape_->isChecked(); }

// The order of each list is a rule, not a detail: the default bits count along it and Build lays
// the buttons out in it. For style 52 (Warning 48 + YesNo 4) the mask leaves 4, giving Yes, No.
QList<int> AnswersOfStyle(int style) {
    using namespace MsgAnswer;
    switch (style & 0x0F) {
        case MsgStyle::OkCancel: return {Ok, Cancel};
        case MsgStyle::AbortRetryIgnore: return {Abort, Retry, Ignore};
        case MsgStyle::YesNoCancel: return {Yes, No, Cancel};
        case MsgStyle::YesNo: return {Yes, No};
        case MsgStyle::RetryCancel: return {Retry, Cancel};
        default: return {Ok};
    }
}

int DefaultAnswerOfStyle(int style) {
    const QList<int> answers = AnswersOfStyle(style);
    // Bits 8 and 9 hold a position, not an answer code. Style 260 (YesNo + DefaultButton2) gives
    // index 1, so No; style 772 gives index 3, past the two buttons, so Yes.
    const int index = (style >> 8) & 0x03;
    return answers.value(index < answers.size() ? index : 0);
}

int StyleStartingOn(int style, int answer) {
    const int index = int(AnswersOfStyle(style).indexOf(answer));
    if (index < 0) return style;
    // The old default bits are cleared first, or they would mix with the new index. Style 3
    // (YesNoCancel) starting on Cancel has index 2 and becomes 3 + 512 = 515.
    return (style & ~0x300) | (index << 8);
}

int EscapeAnswerOfStyle(int style) {
    const QList<int> answers = AnswersOfStyle(style);
    // Cancel is tested before No because a Yes/No/Cancel box has both, and there Escape should
    // leave the question open instead of answering No.
    if (answers.contains(MsgAnswer::Cancel)) return MsgAnswer::Cancel;
    if (answers.contains(MsgAnswer::No)) return MsgAnswer::No;
    if (answers == QList<int>{MsgAnswer::Ok}) return MsgAnswer::Ok;
    return 0;
}

bool UseToolkitLanguage(int languageId) {
    static const char* const kLocales[9] = {"", "en", "de", "it", "fr", "es", "tr", "ja", "zh_CN"};
    static QTranslator* installed = nullptr;
    // The old translator goes first, whatever follows, so a language whose file is missing ends in
    // English and not in the language before it. It is removed from the application before it is
    // deleted.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // Numbers and case changes that Qt makes (spin boxes, QLocale()) follow the program's
    // language too, not the desktop's.
    QLocale::setDefault(QLocale(QString::fromLatin1(languageId >= 1 && languageId <= 8 ? kLocales[languageId] : "en")));
    if (languageId <= 1 || languageId > 8) return true;
    auto translator = std::make_unique<QTranslator>();
    // Until release() below, the unique_ptr frees the translator if loading fails. After that the
    // static pointer keeps it alive, as the application uses an installed translator without
    // owning it.
    if (!translator->load(QStringLiteral("qtbase_") + QLatin1String(kLocales[languageId]),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
    return true;
}

void SetMessageButtonCaption(int answer, const QString& caption) {
    // An empty caption is ignored and the earlier word stays. Boxes copy the captions when they
    // are constructed, so a change reaches only boxes made afterwards.
    if (IsAnswer(answer) && !caption.isEmpty()) g_captions[answer] = caption;
}

QString MessageButtonCaption(int answer) { return IsAnswer(answer) ? g_captions[answer] : QString(); }

MessageBoxForm::MessageBoxForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MessageBox"));
    // CustomizeWindowHint with just the title hint leaves out the close button, so the user is led
    // to answer with a button or a key.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    Lbl = new QLabel;
    Lbl->setObjectName(QStringLiteral("Lbl"));
    Lbl->setWordWrap(true);
    Lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextArea = new QScrollArea(this);
    TextArea->setObjectName(QStringLiteral("TextArea"));
    TextArea->setFrameShape(QFrame::NoFrame);
    TextArea->setWidgetResizable(false);
    // The scroll area takes ownership of the label, which is why it was made without a parent. As
    // the area does not resize it, FitToText has to give the label its size.
    TextArea->setWidget(Lbl);
    TextArea->setAutoFillBackground(false);
    // Tab goes from button to button; the text takes the focus only where it scrolls
    // (FitToText), and then shows it.
    Lbl->setFocusPolicy(Qt::NoFocus);
    TextArea->setFocusPolicy(Qt::NoFocus);
    // The border is one pixel wide in both states and merely changes colour, so the text does not
    // shift when the focus comes or goes.
    TextArea->setStyleSheet(QStringLiteral("QScrollArea#TextArea { border: 1px solid transparent; }"
                                           "QScrollArea#TextArea:focus { border: 1px solid palette(highlight); }"));
    TextArea->viewport()->setAutoFillBackground(false);
    Lbl->setAutoFillBackground(false);

    auto* pictures = new QVBoxLayout;
    // This order has to match the numbers PictureOf returns.
    const QStyle::StandardPixmap art[4] = {QStyle::SP_MessageBoxQuestion, QStyle::SP_MessageBoxInformation,
                                           QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical};
    for (int i = 0; i < 4; ++i) {
        Pic[i] = new QLabel(this);
        Pic[i]->setObjectName(QStringLiteral("Pic_%1").arg(i));
        Pic[i]->setFixedSize(40, 33);
        Pic[i]->setAlignment(Qt::AlignCenter);
        Pic[i]->setPixmap(style()->standardIcon(art[i], nullptr, this).pixmap(32, 32));
        Pic[i]->hide();
        pictures->addWidget(Pic[i]);
    }
    pictures->addStretch();

    buttonRow_ = new QHBoxLayout;
    // All seven buttons are made hidden and outside the layout; Build adds and shows those of the
    // style. This lets a derived class rename them before the style is known.
    for (int a = MsgAnswer::Ok; a <= MsgAnswer::No; ++a) {
        auto* b = new QPushButton(g_captions[a], this);
        b->setObjectName(QLatin1String(kButtonNames[a]));
        b->setAutoDefault(true);
        b->setMinimumWidth(89);   // 1335 twips, as the program's box was drawn
        b->hide();
        // The code is captured by value, since the loop variable is gone by the time a button is
        // clicked.
        connect(b, &QPushButton::clicked, this, [this, a] { Choose(a); });
        buttons_[a] = b;
    }

    auto* grid = new QGridLayout(this);
    // The window follows the layout's size and cannot be resized by hand, so the fixed size
    // FitToText gives the text area decides the size of the box.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setContentsMargins(16, 8, 8, 10);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    grid->addLayout(pictures, 0, 0);
    grid->addWidget(TextArea, 0, 1);
    grid->addLayout(buttonRow_, 1, 0, 1, 2);
}

void MessageBoxForm::SetButtonName(int answer, const QString& name) {
    if (IsAnswer(answer)) buttons_[answer]->setObjectName(name);
}

void MessageBoxForm::SetButtonCaption(int answer, const QString& caption) {
    if (IsAnswer(answer)) buttons_[answer]->setText(caption);
}

int MessageBoxForm::PictureOf(int style) const {
    // The whole field is compared, not single bits: Warning (48) is Error (16) and Question (32)
    // together and would match both.
    switch (style & 0x70) {
        case MsgStyle::Error: return 3;
        case MsgStyle::Question: return 0;
        case MsgStyle::Warning: return 2;
        case MsgStyle::Information: return 1;
        default: return -1;
    }
}

QPushButton* MessageBoxForm::Button(int answer) const { return IsAnswer(answer) ? buttons_[answer] : nullptr; }

QStringList MessageBoxForm::ShownButtonNames() const {
    QStringList names;
    // Names are read from the buttons themselves, so those changed through SetButtonName show up
    // here.
    for (int a : AnswersOfStyle(style_)) names << buttons_[a]->objectName();
    return names;
}

void MessageBoxForm::Build(const DialogRequest& request) {
    style_ = request.style;
    // An Escape answer without a button in this box is dropped to 0, which makes PressEscape use
    // the style's own.
    escape_ = AnswersOfStyle(style_).contains(request.escapeAnswer) ? request.escapeAnswer : 0;
    setWindowTitle(request.title);
    Lbl->setText(request.text);
    const int picture = PictureOf(style_);
    // With -1 no index matches and all four pictures stay hidden.
    for (int i = 0; i < 4; ++i) Pic[i]->setVisible(i == picture);

    // One stretch before and one after the buttons centre them. They are added on each call, which
    // is one reason Build may run only once.
    buttonRow_->addStretch();
    const int def = DefaultAnswerOfStyle(style_);
    for (int a : AnswersOfStyle(style_)) {
        QPushButton* b = buttons_[a];
        buttonRow_->addWidget(b);
        b->show();
        b->setDefault(a == def);
    }
    buttonRow_->addStretch();
    FitToText();
}

void MessageBoxForm::FitToText() {
    // The text starts in the width the box was drawn with and widens before it grows
    // tall; the box never leaves the screen: beyond it the text scrolls.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int chromeW = 16 + 40 + 16 + 8 + 8;
    const int chromeH = 8 + 12 + 10 + 40 + 30;   // margins, the button row and a title bar
    // On a 1024 by 768 area this gives 921 - 88 = 833 for the width and 691 - 100 = 591 for the
    // height. The lower bounds keep the text readable on a very small screen.
    const int maxW = std::max(200, avail.width() * 9 / 10 - chromeW);
    const int maxH = std::max(100, avail.height() * 9 / 10 - chromeH);

    const QFontMetrics fm(Lbl->font());
    // The widest piece the label cannot break: between the places where a line may
    // break (blanks, and between the characters of Japanese and Chinese, which have none).
    int widest = 0;
    const QString text = Lbl->text();
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    while (breaks.toNextBoundary() >= 0) {
        const qsizetype to = breaks.position();
        // Blanks at the end of a piece are trimmed because they may hang over at a line break and
        // need no width.
        widest = std::max(widest, fm.horizontalAdvance(text.mid(from, to - from).trimmed()));
        from = to;
    }
    int w = std::min(maxW, std::max(321, widest + 4));
    int h = Lbl->heightForWidth(w);
    // Widens in steps of 40 until the text is at most half as high as wide, or the next step would
    // pass maxW. From 321 with maxW 833 it stops at 801 at the latest.
    while (h > w / 2 && w + 40 <= maxW) {
        w += 40;
        h = Lbl->heightForWidth(w);
    }
    // A piece that cannot be broken may be wider than maxW. The label then takes its full width
    // and the area scrolls sideways: with widest 900 the label is 904 wide in a view of 833.
    const int labelW = std::max(w, widest + 4);
    h = std::max(Lbl->heightForWidth(labelW), fm.height());
    Lbl->resize(labelW, h);

    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const bool tall = h > maxH;
    const bool wide = labelW > maxW;
    // A scroll bar takes its space from the view, so its thickness is added across the direction
    // it scrolls; otherwise it would cover text that had just been made to fit.
    const int viewW = std::min(labelW, maxW) + (tall ? bar : 0);
    const int viewH = std::min(h, maxH) + (wide ? bar : 0);
    TextArea->setFocusPolicy(tall || wide ? Qt::StrongFocus : Qt::NoFocus);
    TextArea->setVerticalScrollBarPolicy(tall ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    TextArea->setHorizontalScrollBarPolicy(wide ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // At least the height it was drawn with, and the focus border around.
    TextArea->setFixedSize(viewW + 2, std::max(viewH, 81) + 2);
}

void MessageBoxForm::Choose(int answer) {
    // Hidden buttons are ruled out here, so a script cannot give an answer the user was not
    // offered.
    if (!AnswersOfStyle(style_).contains(answer)) return;
    answer_ = answer;
    // Every answer closes the box through accept(), Cancel included, so exec() does not tell them
    // apart; read Answer() instead. Closing it any other way leaves None.
    accept();
}

void MessageBoxForm::PressReturn() {
    // The focused button, as the diver moved it; the style's default at the start.
    for (int a : AnswersOfStyle(style_))
        if (buttons_[a]->hasFocus()) {
            Choose(a);
            return;
        }
    // Reached when no button has the focus, for example while the scrolling text has it.
    Choose(DefaultAnswerOfStyle(style_));
}

void MessageBoxForm::PressEscape() {
    // The request's Escape answer wins over the style's. If both are 0, as with
    // abort/retry/ignore, nothing happens and the box stays open.
    if (const int a = escape_ ? escape_ : EscapeAnswerOfStyle(style_)) Choose(a);
}

void MessageBoxForm::keyPressEvent(QKeyEvent* e) {
    // The Enter key of the number pad arrives with KeypadModifier, so that is let through as well.
    // Escape has to be caught here because QDialog would reject the box without recording an
    // answer.
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        switch (e->key()) {
            case Qt::Key_Escape: PressEscape(); return;
            case Qt::Key_Return:
            case Qt::Key_Enter: PressReturn(); return;
            default: break;
        }
    }
    QDialog::keyPressEvent(e);
}

void MessageBoxForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Focus is set on showing, so the box starts on its default button even where the scrolling
    // text could take the focus.
    if (QPushButton* b = Button(DefaultAnswerOfStyle(style_))) b->setFocus(Qt::OtherFocusReason);
}

int SystemMessage(const QString& text, int style, const QString& title) {
    DialogRequest request;
    request.kind = DialogKind::SystemMessage;
    request.text = text;
    request.style = style;
    request.title = title;
    // Going through Current() lets an installed replacement answer this too. The Escape answer is
    // left at 0, so the style decides it.
    return Dialogs::Current().Ask(request).button;
}

}  // namespace platform
