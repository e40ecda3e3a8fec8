#pragma once
// A small HTTP server on 127.0.0.1 for the update report: it answers every GET with the
// body set for its path and records the requests.
#include <QByteArray>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace kestrovatest {

class LocalHttpServer : public QTcpServer {
public:
    LocalHttpServer() {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    buffer_[s] += s->readAll();
                    if (!buffer_[s].contains("\r\n\r\n")) return;
                    if (endless) {
                        // Answers with a body that does not end, as fast as the peer reads it.
                        requests << QUrl(QString::fromLatin1(buffer_[s].split(' ').value(1)));
                        buffer_.remove(s);
                        s->write("HTTP/1.1 200 X\r\nContent-Length: 100000000000\r\n\r\n");
                        const auto more = [this, s] {
                            while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < (1 << 16)) {
                                s->write(QByteArray(1 << 14, 'x'));
                                sent += 1 << 14;
                            }
                        };
                        connect(s, &QTcpSocket::bytesWritten, s, more);
                        more();
                        return;
                    }
                    if (silent) {
                        // Takes the request in and never answers.
                        requests << QUrl(QString::fromLatin1(buffer_[s].split(' ').value(1)));
                        buffer_.remove(s);
                        return;
                    }
                    const QByteArray line = buffer_[s].left(buffer_[s].indexOf("\r\n"));
                    const QByteArray target = line.split(' ').value(1);
                    requests << QUrl(QString::fromLatin1(target));
                    const QByteArray path = QUrl(QString::fromLatin1(target)).path().toLatin1();
                    const int code = failures > 0 ? 500 : 200;
                    if (failures > 0) --failures;
                    const QByteArray body = bodies.value(path);
                    s->write("HTTP/1.1 " + QByteArray::number(code) + " X\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                    buffer_.remove(s);
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

    QMap<QByteArray, QByteArray> bodies;   // by path
    QList<QUrl> requests;
    int failures = 0;                      // the first n requests get status 500
    bool silent = false;                   // requests are taken in and never answered
    bool endless = false;                  // every answer is a body without end
    qint64 sent = 0;                       // bytes of the bodies without end

private:
    QMap<QTcpSocket*, QByteArray> buffer_;
};

}  // namespace kestrovatest
