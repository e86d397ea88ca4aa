// Storage: POSIX file operations behind the data-folder helpers.
#include "platform/io/Storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/io/Log.h"

namespace eng {

namespace {

// Reads, replaces, renames and deletes whole files through POSIX calls, turning errno into
// one-line reasons. A replace goes through a temporary file, a sync, a rename and a folder sync,
// and each failed one is counted and its reason kept for a report at the program's end. Moving a
// file aside tries numbered names until one is free. The variable below is a byte threshold that
// WriteAllBytes consults; its maximum value means that writes run normally.
size_t g_exitAfterBytes = std::numeric_limits<size_t>::max();

// Reads errno when called, so it must run before any close or unlink that could overwrite the
// value.
std::string Reason(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// "a/b.dat" gives "a", "/b.dat" gives "/" and a bare "b.dat" gives ".", so the result can always
// be opened as a folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Loops because write may accept fewer bytes than asked; on false, errno still holds the reason of
// the failed write.
bool WriteAllBytes(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        size_t chunk = bytes.size() - done;
        if (g_exitAfterBytes != std::numeric_limits<size_t>::max()) {
            // With a threshold of 10 and 30 bytes to write, the first chunk is at most 10; once 10
            // are done the chunk is 0 and the process ends. _exit runs no destructors, so the
            // temporary file stays behind half written.
            chunk = std::min(chunk, g_exitAfterBytes > done ? g_exitAfterBytes - done : size_t{0});
            if (chunk == 0) _exit(3);
        }
        const ssize_t n = ::write(fd, bytes.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Covers a threshold equal to the file's size, where the loop ends before a chunk of 0 is
    // seen.
    if (g_exitAfterBytes != std::numeric_limits<size_t>::max() && done >= g_exitAfterBytes) _exit(3);
    return true;
}

bool FlushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
    ::close(fd);
    return ok;
}

// Renames without replacing; false with errno EEXIST when the target is taken.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    // The kernel checks and renames in one step, so no file can appear at the target in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two codes mean that the flag is not supported here; any other, EEXIST included, is
    // left in errno for the caller.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system has no such rename: check first; the game is the folder's only writer.
    struct stat st;
    // lstat does not follow links, so even a dangling link counts as taken. A successful call sets
    // no errno, hence EEXIST by hand, which MoveAside needs to try the next name.
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Closes the descriptor on each return path of Read; a copy would close it twice.
struct ClosesOnExit {
    int fd;
    ~ClosesOnExit() { ::close(fd); }
};

FileRead Failure(FileRead::Status status, std::string error) {
    FileRead r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

FileRead TooLarge(const std::string& path, size_t maxBytes) {
    return Failure(FileRead::Status::TooLarge,
                   path + " is larger than " + std::to_string(maxBytes) + " bytes");
}

}  // namespace

// Follows links and is true for folders too; a path that cannot be examined counts as absent.
bool Storage::Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

FileRead Storage::Read(const std::string& path, size_t maxBytes) {
    FileRead r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return r;  // Missing
        return Failure(FileRead::Status::Failed, Reason("cannot open", path));
    }
    const ClosesOnExit closer{fd};
    struct stat st;
    // Checks the opened descriptor, not the path, so the answer concerns the very file that is
    // read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Failure(FileRead::Status::Failed, "not a regular file: " + path);
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return TooLarge(path, maxBytes);
    // Read up to one byte past the limit, in case the file grew since fstat.
    r.bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    for (;;) {
        // A full buffer means the file may have grown. With a limit of 1000 and a size of 600 the
        // buffer goes from 601 to 1001 bytes; if that fills too, the file is over the limit.
        if (done == r.bytes.size()) {
            if (r.bytes.size() > maxBytes) return TooLarge(path, maxBytes);
            r.bytes.resize(std::min(r.bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, r.bytes.data() + done, r.bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure(FileRead::Status::Failed, Reason("cannot read", path));
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    // Drops the spare room; the extra byte had let the last read report the end without another
    // resize.
    r.bytes.resize(done);
    r.status = FileRead::Status::Ok;
    return r;
}

namespace {
int g_failedWrites = 0;
std::string g_lastWriteError;
}  // namespace

int Storage::FailedWrites() {
    return g_failedWrites;
}

std::string Storage::LastWriteError() {
    return g_lastWriteError;
}

bool Storage::WriteAtomic(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
    // The one way out for failures: logs, counts and records the reason, then returns false for
    // the caller to pass on.
    auto fail = [&](const std::string& why) {
        Log::Warning(why);
        ++g_failedWrites;
        g_lastWriteError = why;
        if (error) *error = why;
        return false;
    };
    // Beside the target, since rename works only within one file system. The name is fixed, so
    // O_TRUNC clears what an interrupted write left.
    const std::string temp = path + ".tmp";
    // Owner-only: profile.dat holds the key that is the player's identity on the server.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(Reason("cannot create", temp));
    // The sync must come before the rename, or after a crash the new name could stand for content
    // that never reached the disk.
    const bool written = WriteAllBytes(fd, bytes) && ::fsync(fd) == 0;
    // Taken before close, which may change errno.
    const std::string writeError = written ? "" : Reason("cannot write", temp);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const std::string why = written ? Reason("cannot close", temp) : writeError;
        ::unlink(temp.c_str());
        return fail(why);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = Reason("cannot replace", path);
        ::unlink(temp.c_str());
        return fail(why);
    }
    if (!FlushFolder(FolderOf(path))) return fail(Reason("saved but could not flush the folder of", path));
    return true;
}

bool Storage::Delete(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    Log::Warning(Reason("cannot delete", path));
    return false;
}

std::optional<std::string> Storage::MoveAside(const std::string& path, const std::string& tag) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = path + "." + tag + "-" + stamp;
    // The stamp has a resolution of one second, so two moves within one second collide; the second
    // gets "-2".
    for (int n = 1; n <= 1000; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        if (RenameNoReplace(path, target)) {
            // The result is ignored because the move itself has already succeeded.
            FlushFolder(FolderOf(path));
            return target;
        }
        // Only a taken name is worth another try; a missing source, say, would fail the same way
        // for each name.
        if (errno != EEXIST) break;
    }
    Log::Warning(Reason("cannot move aside", path));
    return std::nullopt;
}

void Storage::ExitDuringNextWriteForTests(size_t afterBytes) {
    g_exitAfterBytes = afterBytes;
}

}  // namespace eng
