#include "updatechecker/quit_request.h"

#include "platform/folders.h"

#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace QuitRequest {

QString QuitSocketName() {
    const QString file = QStringLiteral("/Tydra2.quit.") + QString::number(::getuid());
    const QString name = platform::SystemDir() + file;
    // A local socket's path is limited to about a hundred bytes; a deep private folder
    // gives way to the user's run-time folder, which is private too.
    if (QFile::encodeName(name).size() <= 100) return name;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + file;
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
