#include "updatechecker/quit_request.h"

#include "platform/folders.h"

#include <QLocalSocket>
#include <unistd.h>

namespace QuitRequest {

QString QuitSocketName() {
    return platform::SystemDir() + QStringLiteral("/Tydra2.quit.") + QString::number(::getuid());
}

QuitClient::QuitClient(QObject* parent) : QObject(parent) {}

void QuitClient::Ask() {
    done_ = false;
    answer_.clear();
    auto* socket = new QLocalSocket(this);
    socket_ = socket;
    connect(socket, &QLocalSocket::connected, this, [socket] { socket->write(kRequest); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        answer_ += socket->readAll();
        const qsizetype end = answer_.indexOf('\n');
        if (end < 0) {
            if (answer_.size() > 64) Done(Outcome::Staying);
            return;
        }
        Done(answer_.left(end).trimmed() == kEnded ? Outcome::Ended : Outcome::Staying);
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket](QLocalSocket::LocalSocketError e) {
        if (e == QLocalSocket::ServerNotFoundError || e == QLocalSocket::ConnectionRefusedError) {
            Done(Outcome::NotRunning);
        } else if (e == QLocalSocket::PeerClosedError) {
            // An answer that came with the close counts; none means the exit broke off.
            answer_ += socket->readAll();
            Done(answer_.startsWith(kEnded) ? Outcome::Ended : Outcome::Staying);
        } else {
            Done(Outcome::Staying);
        }
    });
    connect(socket, &QLocalSocket::disconnected, this, [this] {
        Done(answer_.startsWith(kEnded) ? Outcome::Ended : Outcome::Staying);
    });
    socket->connectToServer(QuitSocketName());
}

void QuitClient::Done(Outcome outcome) {
    if (done_) return;
    done_ = true;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    emit Finished(outcome);
}

}  // namespace QuitRequest
