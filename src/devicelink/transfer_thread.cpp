/*
 * Runs jobs in order on a thread of their own by posting them to a worker object that lives there,
 * and posts each job's handler back to its context. The line and links exist only while the event
 * loop runs.
 */
#include "devicelink/transfer_thread.h"

#include <QMetaObject>

namespace devicelink {

TransferThread::TransferThread(LinkFlags& flags, LinkReporter* reporter)
    : flags_(flags), reporter_(reporter), worker_(std::make_unique<QObject>()) {
    setObjectName(QString::fromLatin1(kTransferThreadName));
    worker_->moveToThread(this);
    start();
}

TransferThread::~TransferThread() {
    // Set before quit(), which takes effect only once the running job has returned to the event
    // loop.
    flags_.Cancelled = true;
    quit();
    wait();
}

void TransferThread::run() {
    TransferThreadPriority priority;
    TransferLink link(flags_, reporter_);
    link_ = &link;
    // Posted jobs are delivered only from here, so link_ is already set when one uses it.
    exec();
    link_ = nullptr;
    link.Line.Close();
}

void TransferThread::Run(std::function<void(TransferLink&)> job, QObject* context, std::function<void()> done) {
    ++pending_;
    QMetaObject::invokeMethod(
        worker_.get(),
        [this, job = std::move(job), context, done = std::move(done)]() mutable {
            job(*link_);
            QMetaObject::invokeMethod(
                context,
                [this, done = std::move(done)] {
                    // Still running while its result is handled, so that the close step
                    // waits for the handler too.
                    if (done) done();
                    --pending_;
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace devicelink
