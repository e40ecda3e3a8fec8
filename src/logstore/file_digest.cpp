#include "logstore/file_digest.h"

#include "logstore/sha256.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

namespace logstore {

namespace {

constexpr qsizetype kHeader = 100;
constexpr char kSequentialPrefix[] = "sha256h";
constexpr char kPiecesPrefix[] = "blake2bp";

// How many threads digest pieces side by side: every processor this process may run
// on but the one that feeds them, and no more than keep up with a disk.
int DigestThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                    : int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 4);
}

}  // namespace

DigestForm FormOf(const QByteArray& digest) {
    return digest.startsWith(QByteArray(kSequentialPrefix) + ':') ? DigestForm::Sequential : DigestForm::Pieces;
}

class LogDigester::Impl {
public:
    virtual ~Impl() = default;
    void Add(const char* data, qsizetype n) {
        const qsizetype h = std::min<qsizetype>(n, kHeader - head_.size());
        if (h > 0) {
            head_.append(data, h);
            data += h;
            n -= h;
        }
        if (n > 0) AddData(data, n);
    }
    QByteArray Result(const char* prefix) {
        const QByteArray digest = TakeDigest();
        return digest.isEmpty() ? QByteArray() : QByteArray(prefix) + ':' + head_.toHex() + ':' + digest.toHex();
    }
    virtual QByteArray Result() = 0;

protected:
    virtual void AddData(const char* data, qsizetype n) = 0;
    virtual QByteArray TakeDigest() = 0;

private:
    QByteArray head_;
};

namespace {

// The earlier form: one SHA-256 of every byte after the header, in order.
class SequentialDigester final : public LogDigester::Impl {
public:
    QByteArray Result() override { return Impl::Result(kSequentialPrefix); }

private:
    void AddData(const char* data, qsizetype n) override { sha_.Add(data, n); }
    QByteArray TakeDigest() override { return sha_.Take(); }
    Sha256 sha_;
};

// The pieces' form. The caller fills one slot at a time; each full slot is queued and
// digested by whichever thread is free, and the digests are taken into the list's
// digest in the pieces' order as they come in. A slot goes back to the caller once
// its piece is digested, so memory stays the slots whatever the length.
class PiecesDigester final : public LogDigester::Impl {
public:
    PiecesDigester() {
        const int threads = DigestThreads();
        slots_.resize(std::size_t(threads + 2));
        try {
            for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            // Fewer threads, or none: with none, the caller digests each piece itself.
        }
        if (threads_.empty()) slots_.resize(1);
        for (std::size_t i = 0; i < slots_.size(); ++i) free_.push_back(int(i));
    }
    ~PiecesDigester() override { Stop(); }

    QByteArray Result() override { return Impl::Result(kPiecesPrefix); }

private:
    struct Slot {
        std::vector<char> bytes;
        qsizetype size = 0;
        qint64 index = 0;
    };

    void AddData(const char* data, qsizetype n) override {
        while (n > 0) {
            if (filling_ < 0) filling_ = TakeFreeSlot();
            Slot& slot = slots_[std::size_t(filling_)];
            if (slot.bytes.empty()) slot.bytes.resize(std::size_t(kDigestPieceBytes));
            const qsizetype part = std::min(n, kDigestPieceBytes - slot.size);
            std::copy(data, data + part, slot.bytes.data() + slot.size);
            slot.size += part;
            data += part;
            n -= part;
            if (slot.size == kDigestPieceBytes) Queue();
        }
    }

    QByteArray TakeDigest() override {
        if (filling_ >= 0 && slots_[std::size_t(filling_)].size > 0) Queue();
        Stop();
        if (failed_ || taken_ != next_) return {};
        return list_.Take();
    }

    int TakeFreeSlot() {
        std::unique_lock<std::mutex> l(lock_);
        changed_.wait(l, [this] { return !free_.empty(); });
        const int slot = free_.front();
        free_.pop_front();
        return slot;
    }

    // The slot being filled is full (or the last): it is digested, here when there is
    // no thread to do it.
    void Queue() {
        Slot& slot = slots_[std::size_t(filling_)];
        std::unique_lock<std::mutex> l(lock_);
        slot.index = next_++;
        if (threads_.empty()) {
            l.unlock();
            const QByteArray digest = Digest::Of(DigestKind::Blake2b512, slot.bytes.data(), slot.size);
            l.lock();
            Done(filling_, digest);
        } else {
            ready_.push_back(filling_);
            changed_.notify_all();
        }
        filling_ = -1;
    }

    void Run() {
        std::unique_lock<std::mutex> l(lock_);
        for (;;) {
            changed_.wait(l, [this] { return !ready_.empty() || ended_; });
            if (ready_.empty()) return;
            const int s = ready_.front();
            ready_.pop_front();
            l.unlock();
            // The slot is this thread's alone until it is given back in Done.
            const Slot& slot = slots_[std::size_t(s)];
            const QByteArray digest = Digest::Of(DigestKind::Blake2b512, slot.bytes.data(), slot.size);
            l.lock();
            Done(s, digest);
        }
    }

    // Under the lock: the piece's digest kept until the list takes it in order, and
    // its slot given back.
    void Done(int s, const QByteArray& digest) {
        Slot& slot = slots_[std::size_t(s)];
        if (digest.isEmpty()) failed_ = true;
        digested_[slot.index] = digest;
        slot.size = 0;
        free_.push_back(s);
        for (auto it = digested_.find(taken_); it != digested_.end(); it = digested_.find(taken_)) {
            list_.Add(it->second.constData(), it->second.size());
            digested_.erase(it);
            ++taken_;
        }
        changed_.notify_all();
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> l(lock_);
            ended_ = true;
            changed_.notify_all();
        }
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<int> free_, ready_;
    std::map<qint64, QByteArray> digested_;
    Digest list_{DigestKind::Blake2b512};
    int filling_ = -1;
    qint64 next_ = 0;   // pieces queued
    qint64 taken_ = 0;  // piece digests taken into the list
    bool failed_ = false;
    bool ended_ = false;
};

}  // namespace

LogDigester::LogDigester(DigestForm form)
    : impl_(form == DigestForm::Sequential ? std::unique_ptr<Impl>(new SequentialDigester)
                                           : std::unique_ptr<Impl>(new PiecesDigester)) {}

LogDigester::~LogDigester() = default;

void LogDigester::Add(const char* data, qsizetype n) { impl_->Add(data, n); }

QByteArray LogDigester::Result() { return impl_->Result(); }

QByteArray FileDigestOf(const QString& path, DigestForm form) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    LogDigester digester(form);
    QByteArray piece(int(kDigestPieceBytes), Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(piece.data(), piece.size());
        if (n < 0) return {};
        if (n == 0) break;
        digester.Add(piece.constData(), n);
    }
    return digester.Result();
}

bool SameContent(const QByteArray& a, const QByteArray& b) {
    const QList<QByteArray> x = a.split(':'), y = b.split(':');
    if (x.size() != 3 || y.size() != 3 || x[0] != y[0] || x[2].isEmpty() || x[2] != y[2]) return false;
    if (x[0] != kSequentialPrefix && x[0] != kPiecesPrefix) return false;
    const QByteArray ha = QByteArray::fromHex(x[1]), hb = QByteArray::fromHex(y[1]);
    if (ha.size() != kHeader || hb.size() != kHeader) return false;
    return ha.left(24) == hb.left(24) && ha.mid(28, 64) == hb.mid(28, 64) && ha.mid(96) == hb.mid(96);
}

}  // namespace logstore
