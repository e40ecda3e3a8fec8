#pragma once
// The about box: product title, program version and build date, the maker's notices,
// and the brand picture that opens the brand's web site.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);
    ~frmAbout() override;

    // True from the loading of a box until it closes; the notification-area click reads
    // it so that a second box is not opened.
    static inline bool AboutShown = false;

    // The brand's home page, opened by a click on the brand picture.
    static inline const QString kBrandWebSite = QStringLiteral("https://www.quarvel.com/");
    // "Version 2.0.4 - Built 06.05.13".
    static QString VersionLine();

    // Shows a box modally, unless one is open already (the About command and the
    // notification-area icon both come here).
    static void ShowModal(QWidget* parent = nullptr);

    void Image1_Click();
    void OKCmd_Click();

    QLabel* XPFrm;
    QToolButton* Image1;
    QLabel* Label1;
    QLabel* lblVersion;
    QPushButton* OKCmd;
    QLabel* Label2;
    QLabel* Label3;
};
