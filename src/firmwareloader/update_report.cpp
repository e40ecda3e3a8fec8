/*
 * Reports a firmware update to the server in two requests that run on the event loop.
 * UpdateDatabase builds the code and asks for the device's log; the answer holds the registered
 * mail address, and SubmitFrm asks the user when that differs from the one held or is absent.
 * SendData then sends code and address. One timer limits each stage, and success, failure and
 * timeout all end in Done, which calls Finished.
 */
#include "firmwareloader/update_report.h"

#include "common/vb_runtime.h"
#include "firmwareloader/updater_texts.h"
#include "platform/dialogs.h"
#include "platform/registry.h"

#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace firmwareloader {

// Packs eleven values and their sum into 13 bytes written as hex. Model 6780 gives 67 and 80,
// serial 1234 is padded to "001234" and gives 0, 12 and 34.
QString ReportCode(int modelId, int serial, const QString& oldRev, const QString& newRev, int build) {
    const QString digits = QStringLiteral("%1").arg(serial, 6, 10, QChar(u'0'));
    auto val = [](const QString& s) { return int(Runtime::Val(s)); };
    auto code = [](const QString& s, int i) { return i >= 0 && i < s.size() ? int(s[i].unicode()) : 0; };
    int b[13] = {};
    b[0] = modelId / 100;
    b[1] = modelId % 100;
    b[2] = digits.mid(0, 2).toInt();
    b[3] = digits.mid(2, 2).toInt();
    b[4] = digits.mid(4, 2).toInt();
    b[5] = val(oldRev.left(1));
    b[6] = code(oldRev, 1);
    b[7] = val(oldRev.right(2));
    b[8] = val(newRev.left(1));
    b[9] = code(newRev, int(newRev.size()) - 1);
    // An empty newRev makes the index -1, which code() turns into 0.
    b[10] = build;
    int sum = 0;
    for (int i = 0; i <= 10; ++i) sum += b[i];
    sum &= 0xFFFF;
    // The sum goes in as high and low byte: 700 gives 2 and 188.
    b[11] = sum / 256;
    b[12] = sum % 256;
    // The order matters: the sum covers the plain values, and b[0] and b[1] must still be plain
    // while they mask the others. They are masked last, with the sum bytes, which stay plain: 67
    // and 80 with sum 700 become 65 and 236.
    for (int i = 2; i <= 10; ++i) b[i] ^= (i % 2 ? b[1] : b[0]);
    b[0] ^= b[11];
    b[1] ^= b[12];
    QString out;
    for (int v : b) out += OSVersion::ByteToHex(v & 0xFF);
    return out;
}

QString ReplyText(const QByteArray& reply) {
    QString s;
    for (char c : reply) {
        // Each of the two characters gives a full line break, so a CR LF pair in the reply becomes
        // two.
        if (c == 13 || c == 10) s += QStringLiteral("\r\n");
        else s += QChar(char16_t(quint8(c)));
    }
    return s;
}

QString RegisteredAddress(const QByteArray& reply) {
    const QStringList pieces = ReplyText(reply).split(u'=');
    // The address is the text between the first and second "="; a reply with fewer than two of
    // them counts as no address.
    return pieces.size() >= 3 ? pieces[1].trimmed() : QString();
}

namespace ReportSettings {
QString ServerBase() {
    const QSettings user(platform::Registry::FilePath(), QSettings::IniFormat);
    // The URL builders add their own leading slash, so those at the end of the base are dropped.
    QString base = user.value(QStringLiteral("Kestrova/ServerAddress"), QString::fromLatin1(kDefaultServer)).toString().trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    return base;
}

// Accepts https to any host, but plain http only to this machine, because the report can carry a
// mail address.
bool IsAllowedAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    // QHostAddress parses literal addresses and looks up no names, so other host names are null
    // here and refused.
    const QHostAddress a(url.host());
    return !a.isNull() && a.isLoopback();
}
}  // namespace ReportSettings

QUrl UpdateLogUrl(const QString& base, int modelId, int serial) {
    QUrl url(base + QStringLiteral("/getkvlog.php"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("f"), QString::number(modelId) + "_" +
                                            QStringLiteral("%1").arg(serial, 6, 10, QChar(u'0')) + ".log");
    url.setQuery(q);
    return url;
}

QUrl ReportUrl(const QString& base, const QString& code, const QString& email) {
    QUrl url(base + QStringLiteral("/kv_update.php"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("code"), code);
    // One value, whatever it holds: "&", "#" or "=" in it change nothing else. No
    // address still sends "email=" with nothing after it.
    QString value = QString::fromLatin1(QUrl::toPercentEncoding(email));
    // QUrlQuery writes a null value as the bare key, without "=".
    if (value.isNull()) value = QLatin1String("");
    q.addQueryItem(QStringLiteral("email"), value);
    url.setQuery(q);
    return url;
}

SubmitFrm::SubmitFrm(QString& email, QWidget* parent) : QDialog(parent), email_(email) {
    setObjectName(QStringLiteral("SubmitFrm"));
    setWindowTitle(Functions::GetUpdaterText(820));
    // The title bar gets no close button, but Escape still leads to reject().
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < 3; ++i) {
        lbl_[i] = new QLabel(this);
        lbl_[i]->setObjectName(QStringLiteral("Lbl_%1").arg(i));
    }
    lbl_[0]->setText(Functions::GetUpdaterText(823));
    lbl_[0]->setWordWrap(true);
    lbl_[1]->setText(Functions::GetUpdaterText(246) + ":");
    lbl_[2]->setText(Functions::GetUpdaterText(824));
    lbl_[2]->setWordWrap(true);
    layout->addWidget(lbl_[0]);
    for (int i = 0; i < 2; ++i) {
        opt_[i] = new QRadioButton(Functions::GetUpdaterText(i == 0 ? 826 : 825), this);
        opt_[i]->setObjectName(QStringLiteral("Opt_%1").arg(i));
        layout->addWidget(opt_[i]);
        connect(opt_[i], &QRadioButton::clicked, this, [this, i] { Opt_Click(i); });
    }
    opt_[0]->setChecked(true);
    txt_ = new QLineEdit(this);
    txt_->setObjectName(QStringLiteral("Txt"));
    auto* row = new QHBoxLayout;
    row->addWidget(lbl_[1]);
    row->addWidget(txt_);
    layout->addLayout(row);
    layout->addWidget(lbl_[2]);
    auto* ok = new QPushButton(Functions::GetUpdaterText(827), this);
    ok->setObjectName(QStringLiteral("OkCmd"));
    layout->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, [this] { OkCmd_Click(); });
    // These belong to the second choice. setChecked() above does not emit clicked, so Opt_Click
    // has not run and they are hidden here.
    for (QWidget* w : {static_cast<QWidget*>(lbl_[1]), static_cast<QWidget*>(lbl_[2]), static_cast<QWidget*>(txt_)})
        w->hide();
    if (!email_.isEmpty()) txt_->setText(email_);
    // The dialog is as tall as its wrapped texts need, whatever the language.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(440);
    Fit();
}

// The height of a wrapped label depends on its width, so the width is fixed first: 440 less
// margins of 11 on both sides leaves 418. It must run again whenever labels are shown or hidden.
void SubmitFrm::Fit() {
    const QMargins m = layout()->contentsMargins();
    const int width = std::max(minimumWidth(), 440) - m.left() - m.right();
    for (QLabel* l : {lbl_[0], lbl_[2]}) {
        l->setFixedWidth(width);
        l->setMinimumHeight(l->heightForWidth(width));
    }
    layout()->activate();
    adjustSize();
}

void SubmitFrm::Opt_Click(int index) {
    opt_[index]->setChecked(true);
    const bool show = index == 1;
    lbl_[1]->setVisible(show);
    lbl_[2]->setVisible(show);
    txt_->setVisible(show);
    Fit();
}

void SubmitFrm::OkCmd_Click() {
    // The only check on a typed address is that something remains after trimming; an empty one
    // brings a message and leaves the dialog open.
    email_ = txt_->text().trimmed();
    if (opt_[0]->isChecked()) {
        email_.clear();
        accept();
        return;
    }
    if (email_.isEmpty()) {
        platform::DialogRequest r;
        r.kind = platform::DialogKind::SystemMessage;
        r.text = Functions::GetUpdaterText(6471);
        r.style = 64;
        r.title = Functions::GetUpdaterText(820);
        platform::Dialogs::Current().Ask(r);
        return;
    }
    accept();
}

void SubmitFrm::reject() {
    // The reporter reads only the string, not the dialog's result, so leaving by Escape must clear
    // it or the earlier address would be sent.
    email_.clear();
    QDialog::reject();
}

UpdateReporter::UpdateReporter(QObject* parent)
    : QObject(parent), net_(new QNetworkAccessManager(this)), deadline_(new QTimer(this)) {
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] { Abort(); });
}

QNetworkReply* UpdateReporter::Get(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(TimeLimitMs);
    QNetworkReply* reply = net_->get(request);
    // Marks the current request; handlers compare their reply with it and ignore one that has been
    // replaced or dropped.
    reply_ = reply;
    // Held to the cap: beyond it the reply is dropped and the report given up, whatever
    // the server goes on sending.
    reply->setReadBufferSize(kMaxReplyBytes + 1);
    // The buffer holds one byte more than the cap so that an oversized reply can be told from one
    // that just fits.
    const auto check = [this, reply] {
        if (reply != reply_ || reply->bytesAvailable() <= kMaxReplyBytes) return;
        tooLarge_ = true;
        Abort();
    };
    connect(reply, &QNetworkReply::readyRead, this, check);
    connect(reply, &QNetworkReply::downloadProgress, this, check);
    return reply;
}

void UpdateReporter::Done() {
    deadline_->stop();
    reply_ = nullptr;
    // Finished is called at most once per report, and busy_ is cleared first so that the callback
    // finds the reporter idle.
    if (!busy_) return;
    busy_ = false;
    pending_ = false;
    if (Finished) Finished();
}

void UpdateReporter::Abort() {
    if (QNetworkReply* r = reply_) {
        // abort() can emit finished at once. Clearing reply_ and disconnecting first keeps that
        // signal from starting a resend or a second Done.
        reply_ = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    Done();
}

// The email pointer is kept while the requests run, so the string must live until Finished is
// called. The base address is read once here, and both requests go to it.
void UpdateReporter::UpdateDatabase(int modelId, int serial, const QString& oldRev, const QString& newRev, int build,
                                    QString* email) {
    busy_ = true;
    deadline_->start(TimeLimitMs);
    email_ = email;
    tooLarge_ = false;
    code_ = ReportCode(modelId, serial, oldRev, newRev, build);
    const QString base = ReportSettings::ServerBase();
    reportBase_ = QUrl(base);
    logUrl_ = UpdateLogUrl(base, modelId, serial);
    pending_ = true;
    retries_ = 0;   // every request has its own five resends
    ReadLog();
}

void UpdateReporter::ReadLog() {
    if (!ReportSettings::IsAllowedAddress(logUrl_)) {
        Done();
        return;
    }
    QNetworkReply* reply = Get(logUrl_);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnLogReply(reply); });
}

void UpdateReporter::OnLogReply(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != reply_) return;
    reply_ = nullptr;
    if (!pending_) return;
    if (reply->error() != QNetworkReply::NoError) {
        // Five resends make at most six log requests, all under the one deadline started in
        // UpdateDatabase. When they are used up, the report ends without being sent.
        if (retries_ < 5 && deadline_->isActive()) {
            ++retries_;
            ReadLog();
        } else {
            Done();
        }
        return;
    }
    pending_ = false;
    const QString registered = RegisteredAddress(reply->readAll());
    // Only a registered address equal to the one held, apart from case, skips the dialog.
    if (registered.isEmpty() || registered.compare(*email_, Qt::CaseInsensitive) != 0) {
        // The diver's time in the dialog is not the server's.
        deadline_->stop();
        SubmitFrm form(*email_);
        platform::DialogRequest r;
        r.title = Functions::GetUpdaterText(820);
        r.buttons = {QStringLiteral("OkCmd")};
        platform::Dialogs::Current().RunForm(form, r);
        if (!busy_) return;   // stopped while the dialog was open
    }
    SendData();
}

void UpdateReporter::SendData() {
    pending_ = false;
    retries_ = 0;
    const QString base = reportBase_.toString();
    sent_ = ReportUrl(base, code_, *email_);
    if (!ReportSettings::IsAllowedAddress(sent_)) {
        Done();
        return;
    }
    // Starts a fresh limit, as the dialog may have stopped the timer or the log request used part
    // of it.
    deadline_->start(TimeLimitMs);
    QNetworkReply* reply = Get(sent_);
    // Any outcome of this request ends the report; after Abort the reply is no longer current and
    // Done has already run.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply == reply_) Done();
    });
}

}  // namespace firmwareloader
