#include "mainwindow/quit_listener.h"

#include "mainwindow/mdi_main_frm.h"
#include "updatechecker/quit_request.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// True when the peer of a connected local socket runs as this user.
bool PeerIsThisUser(const QLocalSocket& socket) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const int fd = int(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

QuitListener::QuitListener(MDI_MainFrm& frame, QObject* parent)
    : QObject(parent), frame_(frame), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &QuitListener::OnConnection);
}

QuitListener::~QuitListener() { server_->close(); }

bool QuitListener::Listen() {
    const QString name = QuitRequest::QuitSocketName();
    {
        // A socket someone still answers on belongs to another run: it stays.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return false;
        }
    }
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

bool QuitListener::IsListening() const { return server_->isListening(); }

void QuitListener::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnRequest(socket); });
        if (socket->bytesAvailable() > 0) OnRequest(socket);
    }
}

void QuitListener::OnRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 64) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(64).trimmed();
    // While a window of the dive log waits for the diver (a download of dives, a
    // question), its work is not cut short: the checker is told the program stays.
    if (line + '\n' != QuitRequest::kRequest || handling_ || QApplication::activeModalWidget()) {
        socket->write(QByteArray(QuitRequest::kStaying) + '\n');
        socket->flush();
        return;
    }
    handling_ = true;
    // The exit's questions run event loops of their own, in which the checker may go
    // away and its socket with it.
    const QPointer<QLocalSocket> peer(socket);
    // The window's own close runs the exit sequence, as the diver's close does.
    if (!frame_.IsEnded()) frame_.close();
    handling_ = false;
    const QByteArray answer = frame_.IsEnded() ? QuitRequest::kEnded : QuitRequest::kStaying;
    if (peer && socket->state() == QLocalSocket::ConnectedState) {
        socket->write(answer + '\n');
        socket->flush();
        socket->waitForBytesWritten(1000);
    }
}
