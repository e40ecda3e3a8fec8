/*
 * Shows the modal about box, with the program version, a brand button that opens the web site and
 * an OK button. ShowModal builds the box and hands it to the platform's dialog runner; the
 * constructor lays out the widgets, fills in their texts and raises AboutShown. That flag is
 * shared between calls and keeps a second box from opening while one is up.
 */
#include "mainwindow/about_frm.h"

#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "logstore/schema.h"
#include "navigation/guard_event.h"
#include "platform/dialogs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr const char* kBuildDate = "06.05.13";

QFrame* Line(QWidget* parent, const QString& colour) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colour));
    return line;
}

}  // namespace

// The window is frameless, so the XPFrm label laid edge to edge at the top takes the place of a
// title bar.
frmAbout::frmAbout(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmAbout"));
    setModal(true);
    setFixedSize(375, 273);
    setAutoFillBackground(true);
    // palette() gives a copy, so the white takes effect only once it is set back; the fill itself
    // comes from autoFillBackground.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    XPFrm = new QLabel(this);
    XPFrm->setObjectName(QStringLiteral("XPFrm"));
    XPFrm->setStyleSheet(QStringLiteral("background: #2b5797; color: white; font-weight: bold; padding: 4px;"));

    Image1 = new QToolButton(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAutoRaise(true);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setText(QStringLiteral("QUARVEL"));
    Image1->setStyleSheet(QStringLiteral("font-size: 22pt; font-weight: bold; color: #2b5797; border: none;"));
    Image1->setToolTip(kBrandWebSite);

    // Label1 keeps this literal text, while those given to Label2 and OKCmd below are replaced
    // from the text table at the end of the constructor.
    Label1 = new QLabel(QStringLiteral("Quarvel\u00AE Computer Interface 2.x"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("font-weight: bold;"));
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    OKCmd = new QPushButton(QStringLiteral("&OK"), this);
    OKCmd->setObjectName(QStringLiteral("OKCmd"));
    OKCmd->setDefault(true);
    Label2 = new QLabel(QStringLiteral("Dive log software for Quarvel dive computers."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setWordWrap(true);
    Label3->setStyleSheet(QStringLiteral("font-size: 7pt;"));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 8);
    body->addWidget(Image1, 0, Qt::AlignLeft);
    body->addWidget(Label1);
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(lblVersion, 1);
    versionRow->addWidget(OKCmd);
    body->addLayout(versionRow);
    body->addWidget(Label2);
    body->addStretch(1);
    body->addWidget(Line(this, QStringLiteral("#808080")));
    body->addWidget(Line(this, QStringLiteral("#ffffff")));
    body->addWidget(Label3);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(XPFrm);
    outer->addLayout(body, 1);

    // Passing this as the context ends the connection with the box, so the lambda can't run on a
    // destroyed one.
    connect(Image1, &QToolButton::clicked, this, [this] { navigation::GuardEvent([this] { Image1_Click(); }); });
    connect(OKCmd, &QPushButton::clicked, this, [this] { navigation::GuardEvent([this] { OKCmd_Click(); }); });

    // Loading the box.
    XPFrm->setText(Global_Functions::GetText(622));
    // Without a frame the title isn't drawn by the window manager, but ShowModal reads it back for
    // its request.
    setWindowTitle(XPFrm->text());
    Label3->setText(Global_Functions::GetText(574));
    Label2->setText(Global_Functions::GetText(6948));
    OKCmd->setText(Global_Functions::GetText(440));
    AboutShown = true;
    lblVersion->setText(VersionLine());
}

// The box has no close box and OK is its way out; a box closed otherwise (Escape, the
// window manager) must not leave the flag set, or the icon would never open it again.
frmAbout::~frmAbout() { AboutShown = false; }

QString frmAbout::VersionLine() {
    // The two-argument arg fills both markers in one pass, so text 6949 needs %1 for the version
    // (2.0.4) and %2 for the build date (06.05.13).
    return Global_Functions::GetText(6949).arg(QString::fromLatin1(DBUpdate::kProgramVersion), QString::fromLatin1(kBuildDate));
}

void frmAbout::ShowModal(QWidget* parent) {
    if (AboutShown) return;
    // The box lives on the stack: its constructor raises AboutShown and its destructor lowers it
    // when this function ends.
    frmAbout box(parent);
    platform::DialogRequest request;
    request.title = box.windowTitle();
    // These are the object names set in the constructor, so a renaming there has to be repeated
    // here.
    request.buttons = {QStringLiteral("OKCmd"), QStringLiteral("Image1")};
    platform::Dialogs::Current().RunForm(box, request);
}

void frmAbout::Image1_Click() {
    // A desktop without a browser is not reported.
    ShellExFunctions::ShellOpen(kBrandWebSite, QString(), QString(), QStringLiteral("open"));
}

void frmAbout::OKCmd_Click() {
    AboutShown = false;
    accept();
}
