#include "updatechecker/update_reader.h"

#include "updatechecker/checker_settings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace NimbrelModule {

UpdateReader::UpdateReader(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

UpdateReader::~UpdateReader() { Abort(); }

void UpdateReader::Start(const QUrl& url, qint64 maxBytes) {
    Abort();
    CurrentURL = url;
    maxBytes_ = maxBytes;
    TooLarge = false;
    LastStatus = 0;
    if (!CheckerSettings::IsAllowedAddress(url)) {
        // No repeat could make a refused address acceptable.
        QTimer::singleShot(0, this, [this] { emit Failed(QStringLiteral("address refused")); });
        return;
    }
    Attempt();
}

void UpdateReader::Abort() {
    if (reply_) {
        QNetworkReply* r = reply_;
        reply_ = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
}

void UpdateReader::Attempt() {
    QNetworkRequest request(CurrentURL);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(CheckerSettings::ReadTimeoutMs());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    tooLong_ = false;
    redirectRefused_ = false;
    redirectLoop_ = false;
    visited_ = {CurrentURL};
    LastRedirectFault = RedirectFault::None;
    LastRedirect = QUrl();
    QNetworkReply* reply = manager_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& to) {
        LastRedirect = to;
        // Sent back to where it has been, or on and on: a loop, followed no further.
        if (visited_.contains(to) || visited_.size() > 5) {
            redirectLoop_ = true;
            reply->abort();
            return;
        }
        visited_ << to;
        if (CheckerSettings::IsAllowedAddress(to)) {
            emit reply->redirectAllowed();
        } else {
            redirectRefused_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > maxBytes_) {
            tooLong_ = true;
            reply->abort();
            return;
        }
        emit Progress(received, reply->url().toDisplayString());
    });
    connect(reply, &QNetworkReply::finished, this, &UpdateReader::OnFinished);
}

void UpdateReader::OnFinished() {
    QNetworkReply* reply = reply_;
    if (!reply) return;
    reply_ = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    LastStatus = status;
    if (tooLong_) {
        TooLarge = true;
        emit Failed(QStringLiteral("body too long"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // A failure after the server sent the read on is the fault of where it was sent.
        if (redirectLoop_ || reply->error() == QNetworkReply::TooManyRedirectsError)
            LastRedirectFault = RedirectFault::Loop;
        else if (redirectRefused_ || reply->error() == QNetworkReply::InsecureRedirectError)
            LastRedirectFault = RedirectFault::Refused;
        else if (!LastRedirect.isEmpty())
            LastRedirectFault = RedirectFault::Unreached;
        if (LastRedirectFault != RedirectFault::None) LastStatus = 0;
        Retry(reply->errorString());
        return;
    }
    if (status != 200) {
        Retry(QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    const QByteArray body = reply->readAll();
    // A body shorter than the length the server announced was cut off on the way.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != body.size()) {
        Retry(QStringLiteral("body cut off"));
        return;
    }
    if (body.size() > maxBytes_) {
        TooLarge = true;
        emit Failed(QStringLiteral("body too long"));
        return;
    }
    emit Complete(body);
}

void UpdateReader::Retry(const QString& reason) {
    if (RetryCount < kRepeats) {
        ++RetryCount;
        Attempt();
        return;
    }
    emit Failed(reason);
}

}  // namespace NimbrelModule
