// File services of the system: the executable's directory, the current directory,
// existence tests, directory creation, moving, and whole-file reading and writing.
// FileError is the one exception type for file I/O failures; it ends the request in the
// web framework's error handling unless a caller catches it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vek::platform {

class FileError : public std::runtime_error {
  public:
    // What failed: opening or creating the file, reading it, writing or closing it, or a
    // directory operation (changing the current directory, finding the executable).
    enum class Kind { Open, Read, Write, Directory };

    FileError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The directory of the running executable, without a trailing slash ("/" for the root).
// Throws FileError when it cannot be found.
std::string executableDirectory();

// The current directory. Throws FileError when it cannot be read.
std::string currentDirectory();
// Makes path the current directory; throws FileError (Kind::Directory) on failure.
void setCurrentDirectory(const std::string& path);

// True for an existing file that is not a directory.
bool fileExists(const std::string& path);
bool directoryExists(const std::string& path);

// What tells one version of a file from another without reading it: the file it is
// (device and inode), its size and the times of its last change.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0, changedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of an existing file that is not a directory; nullopt otherwise.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Creates one directory level; false when it fails (it exists, or its parent does not).
bool createDirectory(const std::string& path);

// Moves or renames a file or directory; false when it fails. An existing target is not
// replaced: the move fails instead.
bool moveFile(const std::string& from, const std::string& to);

// The whole file as bytes, read in blocks of 2048 bytes. Throws FileError (Kind::Open)
// when it cannot be opened, (Kind::Read) when reading fails, for example on a directory.
std::string readWholeFile(const std::string& path);

// Creates or truncates path and writes bytes into it unchanged. Throws FileError
// (Kind::Open) when the file cannot be created, (Kind::Write) when writing, flushing or
// closing fails; the file is closed in every case.
void writeWholeFile(const std::string& path, std::string_view bytes);

// dir + "/" + name; no separator is doubled when dir ends with one; an empty dir gives name.
std::string joinPath(std::string_view dir, std::string_view name);

}  // namespace vek::platform
