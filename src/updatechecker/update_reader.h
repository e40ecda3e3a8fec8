#pragma once
// The checker's one way of reading from the update server: one read at a time, on the
// window thread, with progress, a stall time-out and a shared budget of five repeats.
// Only https addresses are read (plain http to this computer, or where the settings
// allow it); certificates are checked as the system's TLS does by default, and a
// redirect must lead to an address that would be allowed itself.
#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;

namespace NimbrelModule {

class UpdateReader : public QObject {
    Q_OBJECT
public:
    explicit UpdateReader(QObject* parent = nullptr);
    ~UpdateReader() override;

    // Starts a read of url; a body longer than maxBytes fails it. The repeats of a
    // sequence count from the last ResetRetries.
    void Start(const QUrl& url, qint64 maxBytes);
    void ResetRetries() { RetryCount = 0; }
    void Abort();
    bool Busy() const { return reply_ != nullptr; }

    QUrl CurrentURL;
    int RetryCount = 0;
    // The last read failed because the body passed its limit (no repeat is made then:
    // the same server would send the same body).
    bool TooLarge = false;
    // The HTTP status of the last answer the server gave (0: it gave none, the server
    // was not reached or did not answer).
    int LastStatus = 0;
    // Where the last attempt was sent on by the server and that failed: refused (an
    // address that is not allowed), unreached (the address gave no answer) or a loop.
    enum class RedirectFault { None, Refused, Unreached, Loop };
    RedirectFault LastRedirectFault = RedirectFault::None;
    QUrl LastRedirect;   // the address it was sent on to
    qint64 Limit() const { return maxBytes_; }
    static constexpr int kRepeats = 5;

signals:
    void Progress(qint64 received, const QString& status);
    // The read and its repeats failed for good.
    void Failed(const QString& reason);
    void Complete(const QByteArray& body);

private:
    void Attempt();
    void OnFinished();
    void Retry(const QString& reason);

    QNetworkAccessManager* manager_;
    QPointer<QNetworkReply> reply_;
    qint64 maxBytes_ = 0;
    bool tooLong_ = false;
    bool redirectRefused_ = false;
    bool redirectLoop_ = false;
    QList<QUrl> visited_;   // the addresses of this attempt, the first one included
};

}  // namespace NimbrelModule
