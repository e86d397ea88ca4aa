// Storage: whole-file helpers for the data folder: read, crash-safe replace, delete, move aside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace eng {

struct FileRead {
    enum class Status { Ok, Missing, TooLarge, Failed };
    Status status = Status::Missing;
    std::vector<uint8_t> bytes;
    std::string error;  // set unless Ok or Missing
};

class Storage {
public:
    static bool Exists(const std::string& path);

    // Reads the whole file; a file longer than maxBytes is not read (TooLarge).
    static FileRead Read(const std::string& path, size_t maxBytes);

    // Replaces the file so that a crash at any moment leaves either the old or the new content: the bytes
    // go to a temporary file in the same folder, which is flushed to disk, renamed over the target, and
    // the folder is flushed so the rename itself survives. Returns false (and logs) on any failure, which
    // leaves the old file as it was; error, when given, gets the system's reason.
    static bool WriteAtomic(const std::string& path, std::span<const uint8_t> bytes,
                            std::string* error = nullptr);
    // Writes that failed since the program started, and the reason of the last one: programs that run
    // without a log on screen report them at their end.
    static int FailedWrites();
    static std::string LastWriteError();

    // True when the file is gone afterwards, including when it never existed.
    static bool Delete(const std::string& path);

    // Renames the file beside itself as "<path>.<tag>-<UTC time>" (plus "-2", "-3"... if taken), never
    // replacing an existing file. Returns the new path, or nothing (logged) if it could not be moved.
    static std::optional<std::string> MoveAside(const std::string& path, const std::string& tag);

    // Tests only: the next WriteAtomic ends the process (exit code 3) once it has written this many bytes
    // of the temporary file, as a crash would.
    static void ExitDuringNextWriteForTests(size_t afterBytes);
};

}  // namespace eng
