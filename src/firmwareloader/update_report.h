#pragma once
// The update report: the 26-digit code of a verified update, the update log of the
// device on the update server (which names the address registered for notices), the
// e-mail opt-in and the report request. Addresses are built with QUrlQuery, so the
// e-mail address is always one percent-encoded value; only https reaches the server
// (plain http only to this computer, for tests).
#include <QDialog>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QLineEdit;
class QRadioButton;
class QLabel;

namespace firmwareloader {

// The report code: 13 bytes (model, serial, old and new revision, build, sum), masked,
// as 26 upper-case hexadecimal digits.
QString ReportCode(int modelId, int serial, const QString& oldRevisionText, const QString& newRevision, int build);
// MyStrConv: every byte of the reply in order, 13 and 10 each as CR LF.
QString ReplyText(const QByteArray& reply);
// The address registered in an update log: the second piece between "=" signs when
// there are at least three, trimmed; "" otherwise.
QString RegisteredAddress(const QByteArray& reply);

namespace ReportSettings {
inline constexpr const char* kDefaultServer = "https://update.quarvel.com";
// [Kestrova] ServerAddress of the settings file, without a slash at the end.
QString ServerBase();
// https, or http to this computer.
bool IsAllowedAddress(const QUrl& url);
}  // namespace ReportSettings

QUrl UpdateLogUrl(const QString& base, int modelId, int serial);
QUrl ReportUrl(const QString& base, const QString& code, const QString& email);

// SubmitFrm: asks whether the diver wants notices of future updates, and where.
class SubmitFrm : public QDialog {
public:
    SubmitFrm(QString& email, QWidget* parent = nullptr);
    void Opt_Click(int index);
    void OkCmd_Click();
    // Escape is No: no address is sent.
    void reject() override;

private:
    void Fit();

    QString& email_;
    QRadioButton* opt_[2];
    QLabel* lbl_[3];
    QLineEdit* txt_;
};

// The two requests of one report, on the window's thread. The update log with its
// resends has kTimeLimitMs all told, and so has the report itself; a server that does
// not answer in that time is given up (the diver's time in the e-mail dialog does not
// count).
class UpdateReporter : public QObject {
public:
    static constexpr int kTimeLimitMs = 30000;
    // A reply of the report server larger than this is no answer of it (the update log
    // is one address, the report's answer a line): it is given up at this size, and no
    // more of it is read.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

    explicit UpdateReporter(QObject* parent = nullptr);
    // UpdateDatabase: builds the report and asks for the device's update log.
    void UpdateDatabase(int modelId, int serial, const QString& oldRevisionText, const QString& newRevision,
                        int build, QString* email);
    bool LogRequestPending() const { return pending_; }
    int LogRequestRetries() const { return retries_; }
    // The last report address sent (empty until one was).
    QUrl SentReport() const { return sent_; }
    // Called once when the report has gone, was given up or was stopped.
    std::function<void()> Finished;
    // A request of the report is on its way.
    bool Busy() const { return busy_; }
    // The report was given up because a reply of the server went beyond kMaxReplyBytes.
    bool ReplyTooLarge() const { return tooLarge_; }
    // Stops the report now (Close): nothing more is sent, Finished is called.
    void Abort();
    int TimeLimitMs = kTimeLimitMs;

private:
    void ReadLog();
    void OnLogReply(QNetworkReply* reply);
    void SendData();
    QNetworkReply* Get(const QUrl& url);
    void Done();

    QNetworkAccessManager* net_;
    bool pending_ = false;
    int retries_ = 0;
    QUrl logUrl_, reportBase_;
    QString code_;
    QString* email_ = nullptr;
    QUrl sent_;
    bool busy_ = false;
    bool tooLarge_ = false;
    class QTimer* deadline_;
    QNetworkReply* reply_ = nullptr;
};

}  // namespace firmwareloader
