// Access files as a diver's twenty-year-old disk holds them: any bytes go through the
// Access reading program's reading, in a child process as Tydra2 runs it (the library
// under it may crash or hang on a damaged file, and that is what the child is for),
// and Tydra2's parsing of whatever comes back must never crash and must agree with
// how the child ended.
#include "exchange/access_helper/access_dump.h"
#include "exchange/access_reader.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What one read may hand back here: the parser is given the same bound.
constexpr size_t kReplyBytes = size_t(64) << 20;

struct Child {
    std::string reply;
    bool whole = false;  // ended by itself, having written a whole reply
};

// Runs read(sink) in a child process and collects what it writes.
template <class Read>
Child RunChild(const Read& read) {
    Child out;
    int fds[2];
    if (pipe(fds) != 0) return out;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return out;
    }
    if (pid == 0) {
        close(fds[0]);
        // The child dies of its own faults as the reading program would, without the
        // fuzzer's or the sanitizers' handlers taking them for the parent's.
        for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGALRM}) std::signal(sig, SIG_DFL);
        alarm(10);
        // The library's console messages (hex dumps of every bad page) go nowhere, as
        // Tydra2 discards them: the reply and how the child ended are what is checked.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            close(quiet);
        }
        const int fd = fds[1];
        const bool ok = read([fd](const std::string& bytes) {
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                done += size_t(n);
            }
            return true;
        });
        close(fd);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    // The fuzzer's own timer interrupts these calls now and then; an interrupted call
    // is neither the end of the reply nor the end of the child.
    char buffer[65536];
    bool cut = false;
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (out.reply.size() + size_t(n) <= kReplyBytes) out.reply.append(buffer, size_t(n));
        else cut = true;
    }
    close(fds[0]);
    int status = 0;
    pid_t waited;
    do waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    // A reply longer than the parser takes is refused however sound it is, as Tydra2
    // refuses one over its own bound.
    out.whole = !cut && waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

// Parses a reply as Tydra2 does; false when it refuses it.
bool Parse(exchange::AccessReplyParser& parser, const std::string& reply) {
    try {
        // In pieces of every size, as a pipe hands them over.
        size_t at = 0, piece = 1;
        while (at < reply.size()) {
            const size_t n = std::min(piece, reply.size() - at);
            parser.Feed(reply.data() + at, qsizetype(n));
            at += n;
            piece = piece * 3 + 1;
        }
        parser.Finish();
        return !parser.failed();
    } catch (const exchange::AccessError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    const Child list = RunChild([&](const access_dump::Sink& sink) {
        return access_dump::ListTablesOfBytes(bytes.data(), bytes.size(), sink);
    });
    exchange::AccessReplyParser names(exchange::AccessReplyParser::Kind::TableList, qint64(kReplyBytes));
    const bool listed = Parse(names, list.reply);
    // What a child that ended well wrote is always a sound reply.
    if (list.whole && !listed) std::abort();
    if (!listed) return 0;
    int tables = 0;
    for (const QString& name : names.names) {
        if (++tables > 6) break;
        const std::string wanted = name.toStdString();
        const Child table = RunChild([&](const access_dump::Sink& sink) {
            return access_dump::DumpTableOfBytes(bytes.data(), bytes.size(), wanted, sink);
        });
        exchange::AccessReplyParser rows(exchange::AccessReplyParser::Kind::Table, qint64(kReplyBytes));
        const bool read = Parse(rows, table.reply);
        if (table.whole && !read) std::abort();
        if (read)
            for (const QVariantList& row : rows.table.rows)
                if (row.size() != rows.table.columns.size()) std::abort();
    }
    return 0;
}
