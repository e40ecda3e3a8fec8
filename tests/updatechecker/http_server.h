#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for the checker's tests. Each path (with its
// query) answers as a test set it: a body, a status, a body cut off half-way after a
// longer announced length, or no answer at all (a stalled server). Every request is
// recorded with its full target.
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace checkertest {

class HttpServer : public QObject {
public:
    enum class Mode { Body, CutHalfWay, Stall };
    struct Route {
        Mode mode = Mode::Body;
        int status = 200;
        QByteArray body;
        int cutTimes = 1 << 30;  // CutHalfWay: the first cutTimes answers are cut
        QByteArray location;     // sent as the Location of a 3xx answer
    };

    HttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
    }
    quint16 port() const { return server_.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    void Serve(const QString& target, const QByteArray& body) { routes_[target] = {Mode::Body, 200, body}; }
    void Set(const QString& target, Route r) { routes_[target] = r; }
    int Hits(const QString& target) const { return int(requests.count(target)); }

    QStringList requests;

private:
    void Accept() {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
        }
    }
    void Read(QTcpSocket* s) {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        if (!buffer.contains("\r\n\r\n")) return;
        const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffers_.remove(s);
        const QString target = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
        requests << target;
        if (!routes_.contains(target)) {
            Answer(s, 404, "not here", -1);
            return;
        }
        Route& r = routes_[target];
        switch (r.mode) {
            case Mode::Body: Answer(s, r.status, r.body, -1, r.location); break;
            case Mode::Stall: break;  // keeps the connection open and says nothing
            case Mode::CutHalfWay:
                if (r.cutTimes-- > 0)
                    Answer(s, 200, r.body.left(r.body.size() / 2), r.body.size());
                else
                    Answer(s, 200, r.body, -1);
                break;
        }
    }
    static void Answer(QTcpSocket* s, int status, const QByteArray& body, qint64 announced,
                       const QByteArray& location = {}) {
        QByteArray head = "HTTP/1.0 " + QByteArray::number(status) + " X\r\nContent-Type: application/octet-stream\r\n";
        if (!location.isEmpty()) head += "Location: " + location + "\r\n";
        head += "Content-Length: " + QByteArray::number(announced >= 0 ? announced : body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        s->write(head + body);
        s->flush();
        s->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QString, Route> routes_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace checkertest
