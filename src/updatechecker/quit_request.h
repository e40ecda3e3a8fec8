#pragma once
// How the update checker asks the running dive log to quit before a hand-over. The
// dive log listens on a local socket of its user (QuitSocketName); the checker sends
// "QUIT" and a line end, the dive log runs its own exit (pending edits, write-back of
// the log) and answers "ENDED" once the log is written back, or "STAYING" when the
// diver kept it open. Only a peer of the same user is served.
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalSocket;

namespace QuitRequest {

inline constexpr const char* kRequest = "QUIT\n";
inline constexpr const char* kEnded = "ENDED";
inline constexpr const char* kStaying = "STAYING";

// The socket's full path: the user's private folder, a name that carries the user's id.
QString QuitSocketName();

enum class Outcome {
    Ended,       // the dive log has written its log back and is ending
    NotRunning,  // nothing listens: no dive log of this user runs
    Staying      // it answered that it stays open, or broke off without an answer
};

// One request. Finished comes once, on the thread's event loop; nothing blocks.
class QuitClient : public QObject {
    Q_OBJECT
public:
    explicit QuitClient(QObject* parent = nullptr);
    void Ask();

signals:
    void Finished(QuitRequest::Outcome outcome);

private:
    void Done(Outcome outcome);
    QPointer<QLocalSocket> socket_;
    QByteArray answer_;
    bool done_ = false;
};

}  // namespace QuitRequest
