// File services in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"

namespace vek::platform {
namespace {

// Checks the file services against a real file system. Each FilesTest case gets its own temporary
// directory, which SetUp creates and TearDown removes with its contents; path turns a short name
// into one inside it. Failure shows in two ways: reading, writing and changing the current
// directory throw FileError, whereas createDirectory and moveFile return false. The joinPath and
// executableDirectory tests need no directory and run without the fixture.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
        // pattern holds the real path afterwards. If it fails, ASSERT_NE leaves SetUp before root
        // is set.
        std::string pattern = (std::filesystem::temp_directory_path() / "vek-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // The error_code overload reports a failed removal here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string path(const std::string& name) const { return joinPath(root, name); }

    // The i / 256 term shifts the pattern in each run of 256 bytes: index 0 gives 0, index 256
    // gives (1792 + 1) % 256 = 1. Without it all blocks would be alike, and a lost or swapped
    // block could go unnoticed.
    static std::string patternBytes(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
        return bytes;
    }

    std::string root;
};

TEST(JoinPath, JoinsWithOneSlash) {
    EXPECT_EQ(joinPath("/a/b", "c.VekRun"), "/a/b/c.VekRun");
    EXPECT_EQ(joinPath("/a/b/", "c"), "/a/b/c");
    EXPECT_EQ(joinPath("/", "c"), "/c");
    // An empty directory adds no slash; otherwise the relative "c" would turn into "/c" at the
    // root.
    EXPECT_EQ(joinPath("", "c"), "c");
    EXPECT_EQ(joinPath("/a", "Cap/Query2Prolog.Cap"), "/a/Cap/Query2Prolog.Cap");
}

TEST_F(FilesTest, RoundTripsAtAndAroundTheBlockSize) {
    // The sizes cover an empty file, one byte, one less and one more than a 2048-byte block, one
    // and two exact blocks, and 10000, which is four blocks and 1808 bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2047}, std::size_t{2048},
                             std::size_t{2049}, std::size_t{4096}, std::size_t{10000}}) {
        const std::string file = path("data" + std::to_string(size) + ".bin");
        const std::string bytes = patternBytes(size);
        writeWholeFile(file, bytes);
        EXPECT_TRUE(fileExists(file));
        EXPECT_EQ(std::filesystem::file_size(file), size);
        EXPECT_EQ(readWholeFile(file), bytes) << size;
    }
}

TEST_F(FilesTest, WriteTruncatesAnExistingFile) {
    const std::string file = path("f.txt");
    writeWholeFile(file, "a much longer first content");
    writeWholeFile(file, "short");
    EXPECT_EQ(readWholeFile(file), "short");
}

TEST_F(FilesTest, ReadFailuresThrowFileError) {
    try {
        readWholeFile(path("missing.VekRun"));
        FAIL() << "no exception";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::Open);
        EXPECT_NE(std::string(error.what()).find("missing.VekRun"), std::string::npos);
    }
    // Only the exception type is checked for a directory: POSIX lets one be opened for reading, so
    // the failure may come at the read.
    ASSERT_TRUE(createDirectory(path("dir")));
    EXPECT_THROW(readWholeFile(path("dir")), FileError);
}

TEST_F(FilesTest, WriteFailuresThrowFileError) {
    try {
        writeWholeFile(path("no/such/dir/f.txt"), "x");
        FAIL() << "no exception";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::Open);
    }
    // Linux's /dev/full can be opened but refuses written data as if the disk were full, which
    // reaches the Write kind. Systems without it skip this part.
    if (std::filesystem::exists("/dev/full")) {
        try {
            writeWholeFile("/dev/full", std::string(10000, 'x'));
            FAIL() << "no exception";
        } catch (const FileError& error) {
            EXPECT_EQ(error.kind(), FileError::Kind::Write);
        }
    }
}

TEST_F(FilesTest, ExistenceTests) {
    const std::string file = path("f.txt");
    const std::string dir = path("d");
    writeWholeFile(file, "x");
    ASSERT_TRUE(createDirectory(dir));
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(fileExists(dir));  // a directory is not a file
    EXPECT_FALSE(fileExists(path("none")));
    EXPECT_FALSE(fileExists(""));
    EXPECT_TRUE(directoryExists(dir));
    EXPECT_FALSE(directoryExists(file));
    EXPECT_FALSE(directoryExists(path("none")));
    EXPECT_FALSE(directoryExists(""));
}

TEST_F(FilesTest, CreateDirectoryMakesOneLevel) {
    EXPECT_TRUE(createDirectory(path("a")));
    EXPECT_FALSE(createDirectory(path("a")));    // exists already
    EXPECT_FALSE(createDirectory(path("x/y")));  // parent missing
    // The failed call must not leave the missing parent behind.
    EXPECT_FALSE(directoryExists(path("x")));
    EXPECT_TRUE(createDirectory(path("a/b")));
    EXPECT_TRUE(directoryExists(path("a/b")));
    EXPECT_FALSE(createDirectory(""));
}

TEST_F(FilesTest, MoveFile) {
    const std::string from = path("old.txt");
    const std::string to = path("new.txt");
    writeWholeFile(from, "content");
    EXPECT_TRUE(moveFile(from, to));
    EXPECT_FALSE(fileExists(from));
    EXPECT_EQ(readWholeFile(to), "content");

    EXPECT_FALSE(moveFile(path("missing"), path("other")));

    // An existing target is kept: the move fails.
    writeWholeFile(from, "second");
    // A plain POSIX rename would replace the target, so this rule needs its own check; both files
    // must keep their content.
    EXPECT_FALSE(moveFile(from, to));
    EXPECT_EQ(readWholeFile(to), "content");
    EXPECT_EQ(readWholeFile(from), "second");

    ASSERT_TRUE(createDirectory(path("sub")));
    EXPECT_TRUE(moveFile(from, path("sub/moved.txt")));
    EXPECT_EQ(readWholeFile(path("sub/moved.txt")), "second");
    EXPECT_TRUE(moveFile(path("sub"), path("sub2")));
    EXPECT_TRUE(directoryExists(path("sub2")));
}

TEST_F(FilesTest, CurrentDirectory) {
    // The current directory belongs to the whole process. It is saved here and restored at the
    // end, or later tests would start in a directory that TearDown has removed.
    const std::string before = currentDirectory();
    setCurrentDirectory(root);
    // Both sides are made canonical because the temporary path may contain symbolic links, giving
    // two spellings of one directory.
    EXPECT_EQ(std::filesystem::canonical(currentDirectory()), std::filesystem::canonical(root));
    writeWholeFile("relative.txt", "r");
    EXPECT_TRUE(fileExists(path("relative.txt")));
    try {
        setCurrentDirectory(path("missing"));
        FAIL() << "no exception";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::Directory);
    }
    // A failed change must leave the process where it was.
    EXPECT_EQ(std::filesystem::canonical(currentDirectory()), std::filesystem::canonical(root));
    setCurrentDirectory(before);
    EXPECT_EQ(currentDirectory(), before);
}

TEST(ExecutableDirectory, IsTheDirectoryOfThisTestProgram) {
    const std::string dir = executableDirectory();
    ASSERT_FALSE(dir.empty());
    // Only the root directory may end in a slash.
    EXPECT_TRUE(dir == "/" || dir.back() != '/');
    EXPECT_TRUE(directoryExists(dir));
    EXPECT_EQ(std::filesystem::canonical(dir), std::filesystem::canonical(VEK_BIN_DIR));
}

}  // namespace
}  // namespace vek::platform
