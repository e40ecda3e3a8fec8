// tydra_access_reader: reads an older Access log for Tydra2 and writes its tables to
// Tydra2 as frames (exchange/access_frames.h) on the standard output.
//
//   tydra_access_reader --tables FILE          the user tables
//   tydra_access_reader --table NAME FILE      one table, its columns and rows
//
// Tydra2 starts it for every read, bounds its time and memory, and parses what comes
// back as outside data. Whatever the library prints goes to the standard error, which
// Tydra2 discards, so that nothing of it mixes with the frames.
#include "access_dump.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

FILE* frames = nullptr;

bool Write(const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), frames) == bytes.size() && std::fflush(frames) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The frames go to a private copy of the standard output; the standard output
    // itself then points at the standard error, where the library's own messages land.
    const int out = dup(STDOUT_FILENO);
    if (out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 3;
    frames = fdopen(out, "wb");
    if (!frames) return 3;
    bool ok = false;
    if (argc == 3 && std::strcmp(argv[1], "--tables") == 0) {
        ok = access_dump::ListTables(argv[2], Write);
    } else if (argc == 4 && std::strcmp(argv[1], "--table") == 0) {
        ok = access_dump::DumpTable(argv[3], argv[2], Write);
    } else {
        std::fprintf(stderr, "usage: %s --tables FILE | --table NAME FILE\n", argv[0]);
        return 2;
    }
    if (std::fclose(frames) != 0) return 3;
    return ok ? 0 : 1;
}
