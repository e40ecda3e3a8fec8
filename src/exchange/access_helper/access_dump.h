#pragma once
// The reading of an older Access log through mdbtools' library, as the Access reading
// program runs it: the table list or one table, written out as frames
// (exchange/access_frames.h). It runs only inside that program (and the fuzz target),
// never inside Tydra2: the library is fragile on damaged files.
#include <cstddef>
#include <functional>
#include <string>

namespace access_dump {

// Receives the frames in order, a few at a time; false stops the reading.
using Sink = std::function<bool(const std::string& bytes)>;

// The file at path, or the bytes of one in memory (kept alive by the caller).
// Each writes one whole reply (frames closed by End, or a Failure frame) and returns
// true when the reply ended with End.
bool ListTables(const char* path, const Sink& sink);
bool DumpTable(const char* path, const std::string& table, const Sink& sink);
bool ListTablesOfBytes(void* bytes, std::size_t size, const Sink& sink);
bool DumpTableOfBytes(void* bytes, std::size_t size, const std::string& table, const Sink& sink);

}  // namespace access_dump
