#include "exchange/export_files.h"

#include "common/texts.h"
#include "common/vb_runtime.h"
#include "exchange/dl7_writer.h"
#include "exchange/text_report.h"
#include "platform/db.h"
#include "platform/durable_file.h"
#include "platform/folders.h"

#include <QDir>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace exchange {

namespace {

// The export folder's path, without making the folder: it is asked for every file of
// an export, and the export makes its folder once, before the first.
QString ExportFolderName(ExportFormat format) {
    return platform::ProgramDir() + QStringLiteral("/Export") +
           (format == ExportFormat::Text ? QStringLiteral("/TXT") : QStringLiteral("/ZXU"));
}

}  // namespace

QString ExportFolderPath(ExportFormat format) {
    platform::ProgramSubDir(QStringLiteral("Export"));
    return ExportFolderName(format);
}

bool MakeExportFolder(ExportFormat format) {
    const QString path = ExportFolderPath(format);
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

QString SafeNamePart(const QString& name) {
    static const QString kRefused = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
        if (control || kRefused.contains(c)) {
            out += u'_';
        } else if (c == u'.' && ((i + 1 < name.size() && name[i + 1] == u'.') || (i > 0 && name[i - 1] == u'.'))) {
            out += u'_';
        } else {
            out += c;
        }
    }
    return out;
}

QString ExportFileName(ExportFormat format, const QString& owner, qint64 ltd, int k, const QString& model,
                       const QString& serial) {
    QString name = SafeNamePart(owner) + u'_' + QString::number(ltd);
    if (k > 0) name += u'_' + QString::number(k);
    name += u'.' + SafeNamePart(model) + u'.' + SafeNamePart(serial) +
            (format == ExportFormat::Text ? QStringLiteral(".TXT") : QStringLiteral(".ZXU"));
    return ExportFolderName(format) + u'/' + name;
}

namespace {

// The file must land in the export folder itself, whatever the names held.
bool InExportFolder(const QString& path, ExportFormat format) {
    return QFileInfo(path).absolutePath() == QFileInfo(ExportFolderName(format)).absoluteFilePath();
}

// A dive that could not be read or made into its file.
template <class Error>
ExportOutcome ValueFailure(const Error& e) {
    ExportOutcome outcome;
    outcome.reasonText = 5701;
    outcome.detail = QString::fromUtf8(e.what());
    return outcome;
}

platform::FileResult WriteExportFile(const QString& path, const QByteArray& bytes, platform::DurableBatch* batch) {
    return platform::ReplaceFileWith(path, bytes,
                                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ReadOther,
                                     platform::WhenTargetExists::Replace, batch);
}

// The outcome of a file written, or not: why, in the diver's words.
ExportOutcome WrittenOrNot(const platform::FileResult& r) {
    ExportOutcome outcome;
    if (!r.ok()) {
        outcome.reasonText = 5702;
        outcome.detail = Global_Functions::FileFailureText(r);
        return outcome;
    }
    outcome.written = true;
    return outcome;
}

std::function<void(const QString&)>& Dl7FileHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

}  // namespace

ExportOutcome ExportOneDive(db::Database& log, ExportFormat format, qint64 diveId, const QString& path,
                            const QString& delimiter, const QDateTime& now, ExportDiveValues& dive,
                            platform::DurableBatch* batch) {
    ExportLines lines;
    try {
        if (format == ExportFormat::Text) {
            ExportDiveDetails(log, diveId, delimiter, dive, lines);
        } else {
            ExportDL7Level1(log, diveId, now, dive, lines);
        }
    } catch (const Runtime::ValueError& e) {
        return ValueFailure(e);
    } catch (const db::DbError& e) {
        return ValueFailure(e);
    }
    if (!InExportFolder(path, format)) {
        ExportOutcome outcome;
        outcome.reasonText = 5702;
        return outcome;
    }
    return WrittenOrNot(WriteExportFile(path, format == ExportFormat::Text ? lines.Bytes() : lines.AsciiBytes(), batch));
}

void SetDl7FileHookForTests(std::function<void(const QString& path)> hook) { Dl7FileHook() = std::move(hook); }

namespace {

// A DL7 dive on its way through the export: read on the log's thread, then made into
// its file and written on the writer's. Its buffers serve dive after dive.
struct Dl7Job {
    Dl7DiveReadPtr dive = NewDl7DiveRead();
    QString path;
    bool inFolder = true;
    ExportOutcome outcome;            // a file not begun: why
    platform::FileResult file;        // the write's, made into words on the log's thread
    bool wroteFile = false;
    std::exception_ptr error;         // anything else the writer met, for the caller
    QByteArray bytes;
};

// The thread that makes and writes the files, one job at a time in the order given.
// One job may wait for it while it writes another.
class Dl7FileWriter {
public:
    explicit Dl7FileWriter(platform::DurableBatch* batch) : batch_(batch), thread_([this] { Run(); }) {}
    // Stops after the file in hand (a job still waiting is not written) and ends the
    // thread.
    ~Dl7FileWriter() {
        {
            std::lock_guard<std::mutex> l(lock_);
            ending_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }
    Dl7FileWriter(const Dl7FileWriter&) = delete;
    Dl7FileWriter& operator=(const Dl7FileWriter&) = delete;

    // Gives the next job; waits while one is still waiting for the writer (so that the
    // caller does not wait for the writer's thread to wake, only for a writer behind).
    void Put(std::unique_ptr<Dl7Job> job) {
        std::unique_lock<std::mutex> l(lock_);
        changed_.wait(l, [&] { return !waiting_; });
        waiting_ = std::move(job);
        changed_.notify_all();
    }
    // The oldest job done, or null where none is.
    std::unique_ptr<Dl7Job> TakeDone() {
        std::lock_guard<std::mutex> l(lock_);
        if (done_.empty()) return nullptr;
        auto job = std::move(done_.front());
        done_.pop_front();
        return job;
    }
    // Waits until every job given is done.
    void WaitForAll() {
        std::unique_lock<std::mutex> l(lock_);
        changed_.wait(l, [&] { return !waiting_ && !busy_; });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> l(lock_);
        for (;;) {
            changed_.wait(l, [&] { return ending_ || waiting_; });
            if (ending_) return;
            std::unique_ptr<Dl7Job> job = std::move(waiting_);
            busy_ = true;
            changed_.notify_all();
            l.unlock();
            try {
                Write(*job);
            } catch (...) {
                job->error = std::current_exception();
            }
            l.lock();
            done_.push_back(std::move(job));
            busy_ = false;
            changed_.notify_all();
        }
    }
    // As ExportOneDive goes on after the dive was read: a value that cannot be
    // written, then a path outside the folder, then the file itself.
    void Write(Dl7Job& job) {
        try {
            MakeDL7File(*job.dive, job.bytes);
        } catch (const Runtime::ValueError& e) {
            job.outcome = ValueFailure(e);
            return;
        }
        if (!job.inFolder) {
            job.outcome.reasonText = 5702;
            return;
        }
        if (const auto& hook = Dl7FileHook()) hook(job.path);
        job.file = WriteExportFile(job.path, job.bytes, batch_);
        job.wroteFile = true;
    }

    platform::DurableBatch* const batch_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::unique_ptr<Dl7Job> waiting_;
    std::deque<std::unique_ptr<Dl7Job>> done_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;   // last: it starts once the rest is made
};

}  // namespace

void ExportDives(db::Database& log, ExportFormat format, const QString& delimiter, const QDateTime& now,
                 ExportDiveValues& dive, platform::DurableBatch* batch,
                 const std::function<std::optional<ExportItem>()>& next,
                 const std::function<void(const ExportOutcome&)>& done) {
    if (format == ExportFormat::Text) {
        while (const auto item = next()) done(ExportOneDive(log, format, item->diveId, item->path, delimiter, now, dive, batch));
        return;
    }
    std::vector<std::unique_ptr<Dl7Job>> spare;
    // The outcomes to tell, in the dives' order: a dive that could not be read has its
    // own at once, a dive given to the writer (none yet) once the writer is done with it.
    std::deque<std::optional<ExportOutcome>> outcomes;
    Dl7FileWriter writer(batch);
    const auto report = [&] {
        while (!outcomes.empty()) {
            if (!outcomes.front()) {
                std::unique_ptr<Dl7Job> job = writer.TakeDone();
                if (!job) return;
                if (job->error) std::rethrow_exception(job->error);
                outcomes.front() = job->wroteFile ? WrittenOrNot(job->file) : job->outcome;
                spare.push_back(std::move(job));
            }
            const ExportOutcome outcome = std::move(*outcomes.front());
            outcomes.pop_front();
            done(outcome);
        }
    };
    while (const auto item = next()) {
        std::unique_ptr<Dl7Job> job;
        if (spare.empty()) {
            job = std::make_unique<Dl7Job>();
        } else {
            job = std::move(spare.back());
            spare.pop_back();
        }
        bool read = false;
        try {
            ReadDL7Dive(log, item->diveId, now, dive, *job->dive);
            read = true;
        } catch (const Runtime::ValueError& e) {
            outcomes.push_back(ValueFailure(e));
        } catch (const db::DbError& e) {
            outcomes.push_back(ValueFailure(e));
        }
        if (read) {
            job->path = item->path;
            job->inFolder = InExportFolder(item->path, format);
            job->outcome = {};
            job->file = {};
            job->wroteFile = false;
            outcomes.emplace_back();
            writer.Put(std::move(job));
        } else {
            spare.push_back(std::move(job));
        }
        report();
    }
    writer.WaitForAll();
    report();
}

}  // namespace exchange
