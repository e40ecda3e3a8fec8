#pragma once
// The dive log's ear for the update checker: a local socket of this user on which a
// quit request runs the window's normal exit (the shown view's edits, write-back of the
// working copy, the backup offer). The answer tells the checker whether the program
// ended, so a hand-over never goes on while the log is still open.
#include <QObject>
#include <QPointer>

class MDI_MainFrm;
class QLocalServer;
class QLocalSocket;

class QuitListener : public QObject {
    Q_OBJECT
public:
    explicit QuitListener(MDI_MainFrm& frame, QObject* parent = nullptr);
    ~QuitListener() override;

    // Starts listening; false when another run of this user already listens (that one
    // keeps the socket) or the socket could not be made.
    bool Listen();
    bool IsListening() const;

private:
    void OnConnection();
    void OnRequest(QLocalSocket* socket);

    MDI_MainFrm& frame_;
    QLocalServer* server_;
    bool handling_ = false;
};
