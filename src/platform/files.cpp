// File services over POSIX.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vek::platform {

namespace {

// Wraps POSIX and stdio calls behind functions that take whole strings as paths. A path from the
// caller goes through usablePath before the system sees it. Failures are reported in two ways: the
// existence tests, fileIdentity, createDirectory and moveFile answer with false or nullopt, while
// the others throw FileError with a text that describe builds from an errno value. The one state
// they share is the process's current directory, against which relative paths are resolved.
std::string describe(const std::string& what, const std::string& path, int error) {
    return what + " \"" + path + "\": " + std::strerror(error);
}

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
// The result of fclose is dropped here, which is why writeWholeFile closes its file itself.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kReadBlock = 2048;

// A path that the operating system can be given as it is. A byte 0 inside a path would
// end it early there, so that a name checked whole (an image name that ends in
// ".VekRun", say) would reach the system as a shorter, different name: such a path names
// nothing.
bool usablePath(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

}  // namespace

std::string executableDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            throw FileError(FileError::Kind::Directory,
                            describe("Cannot find the executable", "/proc/self/exe", errno));
        }
        // readlink cuts a long target silently and adds no terminator, so a length equal to the
        // buffer size may be incomplete: 4096 bytes in the first buffer lead to another try with
        // 8192.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(length));
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) {
                throw FileError(FileError::Kind::Directory, "Executable path has no directory: " + path);
            }
            // For "/app" the slash is at 0 and substr would give an empty string, hence the
            // special case; "/opt/bin/app" gives "/opt/bin".
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        // ERANGE only means that the buffer is too small; any other error would come back at every
        // size.
        if (errno != ERANGE) {
            throw FileError(FileError::Kind::Directory,
                            describe("Cannot read the current directory", ".", errno));
        }
        buffer.resize(buffer.size() * 2);
    }
}

void setCurrentDirectory(const std::string& path) {
    if (!usablePath(path)) {
        // No system call has run yet, so errno holds nothing useful and ENOENT is passed instead.
        throw FileError(FileError::Kind::Directory, describe("Cannot change the current directory to", path, ENOENT));
    }
    if (::chdir(path.c_str()) != 0) {
        throw FileError(FileError::Kind::Directory,
                        describe("Cannot change the current directory to", path, errno));
    }
}

bool fileExists(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links: a link to a file counts, a dangling one does not.
    return usablePath(path) && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat info {};
    if (!usablePath(path) || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
    auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    // The change time also moves when a file is rewritten and its modification time is then set
    // back, so such a file still compares as different.
    return FileIdentity{.device = static_cast<std::uint64_t>(info.st_dev),
                        .inode = static_cast<std::uint64_t>(info.st_ino),
                        .size = static_cast<std::int64_t>(info.st_size),
                        .modifiedNanoseconds = nanoseconds(info.st_mtim),
                        .changedNanoseconds = nanoseconds(info.st_ctim)};
}

bool directoryExists(const std::string& path) {
    struct stat info {};
    return usablePath(path) && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createDirectory(const std::string& path) {
    // The process's umask takes bits away from 0777.
    return usablePath(path) && ::mkdir(path.c_str(), 0777) == 0;
}

bool moveFile(const std::string& from, const std::string& to) {
    if (!usablePath(from) || !usablePath(to)) return false;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL and ENOSYS mean that the flag or the call is not supported here, so the fallback
    // below is tried. Other errors, such as EEXIST for an existing target, are final.
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // Without an atomic no-replace rename, test the target first.
    struct stat info {};
    // lstat does not follow links, so even a dangling link at the target blocks the move.
    if (::lstat(to.c_str(), &info) == 0) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string readWholeFile(const std::string& path) {
    if (!usablePath(path)) throw FileError(FileError::Kind::Open, describe("Cannot open file", path, ENOENT));
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) throw FileError(FileError::Kind::Open, describe("Cannot open file", path, errno));
    std::string bytes;
    std::array<char, kReadBlock> block{};
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        bytes.append(block.data(), got);
        // A short count means end of file or an error, which ferror tells apart after the loop. A
        // file of 4096 bytes takes three reads: 2048, 2048 and 0.
        if (got < block.size()) break;
    }
    if (std::ferror(file.get()))
        throw FileError(FileError::Kind::Read, describe("Cannot read file", path, errno));
    return bytes;
}

void writeWholeFile(const std::string& path, std::string_view bytes) {
    if (!usablePath(path)) throw FileError(FileError::Kind::Open, describe("Cannot create file", path, ENOENT));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw FileError(FileError::Kind::Open, describe("Cannot create file", path, errno));
    const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Flushing brings out errors of buffered bytes, such as a full disk, while errno can still be
    // saved; fclose may overwrite it.
    const bool writeFailed = written != bytes.size() || std::fflush(file) != 0;
    const int writeErrno = errno;
    const bool closeFailed = std::fclose(file) != 0;
    if (writeFailed || closeFailed) {
        throw FileError(FileError::Kind::Write,
                        describe("Cannot write file", path, writeFailed ? writeErrno : errno));
    }
}

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string path(dir);
    // A slash added to an empty dir would turn the relative "name" into "/name".
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace vek::platform
