// Tests of the kept images: a file is read once while it stays the same version, read
// again when any part of its identity changes, and what a machine does with an installed
// program never reaches the kept sections.
#include "component/image_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "component/pcom.h"
#include "platform/files.h"
#include "platform/memory_budget.h"
#include "support/image_builder.h"

namespace vek::component {
namespace {

using ::testing::StartsWith;

constexpr int32_t kCells = machine::Limits{}.codeCells;

class ImageCacheTest : public ::testing::Test {
  public:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vek_image_cache_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes the image of source at name, its modification time set to seconds.
    void writeImage(const std::string& name, const std::string& source, long seconds) const {
        platform::writeWholeFile(path(name), testing::compileImage(source));
        setModified(name, seconds);
    }
    void setModified(const std::string& name, long seconds) const {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
    }

    // What the program of the image at name prints for the query text, run on a fresh
    // component loaded from the cache.
    std::string run(const std::string& name, const std::string& query) {
        TPcom pcom;
        pcom.imageCache = &cache_;
        std::string printed;
        pcom.OnAnswersReady = [&](TPcom&, machine::AnswerKind, int32_t, const std::string&,
                                  const std::string& printout) { printed += printout; };
        if (pcom.LoadCap(path(name)) != 1) return "not loaded: " + pcom.LoadProblem;
        pcom.RunText(query + "\r\n");
        return printed;
    }

    std::filesystem::path dir_;
    ImageCache cache_;
};

TEST_F(ImageCacheTest, AnUnchangedFileIsReadOnce) {
    writeImage("a.VekRun", "p(1).\n", 1000);
    const auto first = cache_.sections(path("a.VekRun"), kCells);
    const auto second = cache_.sections(path("a.VekRun"), kCells);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache_.reads(), 1u);
    // A machine of another code store size has checks of its own.
    EXPECT_NE(cache_.sections(path("a.VekRun"), kCells / 2), nullptr);
    EXPECT_EQ(cache_.reads(), 2u);
}

// Each way a deployment replaces an image: in place with another size, in place with the
// same size and a new time, and by renaming a new file over it with the old size and
// time (only the inode tells it).
TEST_F(ImageCacheTest, AChangedFileIsReadAgain) {
    struct Change {
        const char* name;
        void (*apply)(const ImageCacheTest& test);
    };
    const Change changes[] = {
        {"rewritten, other size", [](const ImageCacheTest& t) { t.writeImage("a.VekRun", "p(22222).\n", 1000); }},
        {"rewritten, same size, new time", [](const ImageCacheTest& t) { t.writeImage("a.VekRun", "p(2).\n", 2000); }},
        {"renamed over, same size and time",
         [](const ImageCacheTest& t) {
             t.writeImage("new.VekRun", "p(2).\n", 1000);
             std::filesystem::rename(t.path("new.VekRun"), t.path("a.VekRun"));
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        writeImage("a.VekRun", "p(1).\n", 1000);
        EXPECT_EQ(run("a.VekRun", "?-p(X), print(X)."), "1");
        change.apply(*this);
        EXPECT_NE(run("a.VekRun", "?-p(X), print(X)."), "1");
    }
}

TEST_F(ImageCacheTest, RemovedAndDamagedFiles) {
    writeImage("a.VekRun", "p(1).\n", 1000);
    ASSERT_NE(cache_.sections(path("a.VekRun"), kCells), nullptr);
    std::filesystem::remove(path("a.VekRun"));
    EXPECT_THROW(cache_.sections(path("a.VekRun"), kCells), platform::FileError);
    EXPECT_EQ(cache_.size(), 0u);
    // Through the component a file that has gone is "missing", as without a cache.
    EXPECT_EQ(run("a.VekRun", "?-true."), "not loaded: missing");

    platform::writeWholeFile(path("bad.VekRun"), "not an image");
    std::string refusal;
    EXPECT_EQ(cache_.sections(path("bad.VekRun"), kCells, &refusal), nullptr);
    EXPECT_EQ(refusal, "the file is shorter than its header");
    EXPECT_EQ(cache_.size(), 0u);
    EXPECT_EQ(run("bad.VekRun", "?-true."), "not loaded: damaged: the file is shorter than its header");
}

// The image used longest ago makes room; the others stay.
TEST_F(ImageCacheTest, KeepsAtMostItsLimit) {
    const std::size_t files = ImageCache::kMaxImages + 1;
    for (std::size_t i = 0; i < files; ++i)
        writeImage("i" + std::to_string(i) + ".VekRun", "p(" + std::to_string(i) + ").\n", 1000);
    for (std::size_t i = 0; i + 1 < files; ++i)
        cache_.sections(path("i" + std::to_string(i) + ".VekRun"), kCells);
    cache_.sections(path("i0.VekRun"), kCells);  // i1 is now the oldest
    cache_.sections(path("i" + std::to_string(files - 1) + ".VekRun"), kCells);
    EXPECT_EQ(cache_.size(), ImageCache::kMaxImages);
    const std::uint64_t reads = cache_.reads();
    cache_.sections(path("i0.VekRun"), kCells);
    EXPECT_EQ(cache_.reads(), reads);
    cache_.sections(path("i1.VekRun"), kCells);
    EXPECT_EQ(cache_.reads(), reads + 1);
}

// The kept sections are the process's: keeping a large image leaves the memory budget's
// count where it was, and dropping kept images (replaced, or the cache gone) leaves it
// balanced.
TEST_F(ImageCacheTest, KeptImagesAreNotCountedAsARequestsMemory) {
    CapSections large;
    large.code.assign(std::size_t{1} << 20, machine::CodeCell{});  // 8 MB of cells
    platform::writeWholeFile(path("large.VekRun"), WriteImage(large));
    setModified("large.VekRun", 1000);
    // What a first machine of the process allocates for good is not the cache's.
    { TPcom first; }
    const std::size_t base = platform::memoryInUse();
    {
        ImageCache cache;
        auto sections = cache.sections(path("large.VekRun"), kCells);
        ASSERT_NE(sections, nullptr);
        EXPECT_LT(platform::memoryInUse(), base + (std::size_t{64} << 10));
        // The program a machine installed from it, kept too.
        {
            TPcom machine;
            ASSERT_TRUE(InstallProgram(machine.engine(), *sections));
            cache.keepInstalled(sections, machine.engine());
        }
        ASSERT_NE(cache.installed(sections), nullptr);
        sections.reset();
        EXPECT_LT(platform::memoryInUse(), base + (std::size_t{64} << 10));
        // Replaced by another version: the kept one goes, the new one is kept.
        large.code.resize(std::size_t{1} << 19);
        platform::writeWholeFile(path("large.VekRun"), WriteImage(large));
        setModified("large.VekRun", 2000);
        ASSERT_NE(cache.sections(path("large.VekRun"), kCells), nullptr);
        EXPECT_EQ(cache.reads(), 2u);
        EXPECT_LT(platform::memoryInUse(), base + (std::size_t{64} << 10));
    }
    EXPECT_EQ(platform::memoryInUse(), base);
}

// A request's changes to its program (clauses asserted and retracted, operators) are its
// machine's: the next machine loaded from the same kept image starts from the file.
TEST_F(ImageCacheTest, WhatARunChangesIsNotKept) {
    writeImage("a.VekRun", "p(1).\np(2).\n", 1000);
    const std::string showClauses = "?-factstolist(p/1, L), print(L).";
    const std::string showOperator = "?-X = f(a likes b), arg(1, X, Y), functor(Y, N, _), print(N).";
    EXPECT_THAT(run("a.VekRun", "?-assertz(p(3)), retract(p(1)), op(700, xfx, likes).\r\n" + showClauses + "\r\n" +
                                  showOperator),
              StartsWith("[p(2), p(3)]likes"));
    // Without the operator the text reads as a term of another name.
    EXPECT_THAT(run("a.VekRun", showClauses + "\r\n" + showOperator), StartsWith("[p(1), p(2)].."));
    EXPECT_EQ(cache_.reads(), 1u);
}

// The program a machine copies from a kept image is the one that installing the image
// leaves, store by store, lookups included; a run on a copy changes only its machine's.
TEST_F(ImageCacheTest, AKeptProgramIsCopiedAsInstallingLeavesIt) {
    writeImage("a.VekRun",
               "p(1).\np(2.5, 'Two words', \"a string\").\nq(X) :- p(X), X > 0.\nr :- q(Y), print(Y).\n", 1000);
    const auto sections = cache_.sections(path("a.VekRun"), kCells);
    ASSERT_NE(sections, nullptr);
    TPcom installed;
    ASSERT_TRUE(InstallProgram(installed.engine(), *sections));
    EXPECT_EQ(cache_.installed(sections), nullptr);
    cache_.keepInstalled(sections, installed.engine());
    const auto program = cache_.installed(sections);
    ASSERT_NE(program, nullptr);
    auto expectSameProgram = [&](machine::TEngine& engine) {
        const CapSections got = SnapshotProgram(engine), want = SnapshotProgram(installed.engine());
        EXPECT_EQ(got.code, want.code);
        EXPECT_EQ(got.registry, want.registry);
        EXPECT_EQ(got.atoms, want.atoms);
        EXPECT_EQ(got.numbers, want.numbers);
        EXPECT_EQ(got.quoted, want.quoted);
        EXPECT_EQ(engine.registry.count(), installed.engine().registry.count());
        for (const auto& [name, arity] : {std::pair{"p", 1}, {"P", 3}, {"q", 1}, {"r", 0}, {"s", 0}})
            EXPECT_EQ(engine.registry.FindHead(name, arity), installed.engine().registry.FindHead(name, arity))
                << name << "/" << arity;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("copy " + std::to_string(round + 1));
        TPcom copied;
        std::string printed;
        copied.OnAnswersReady = [&](TPcom&, machine::AnswerKind, int32_t, const std::string&,
                                    const std::string& printout) { printed += printout; };
        // A machine that held a program before takes the copy whole.
        ASSERT_TRUE(InstallProgram(copied.engine(), SnapshotProgram(installed.engine())));
        copied.RunText("?-assertz(p(3)), assertz(s).\r\n");
        ASSERT_TRUE(program->copyInto(copied.engine()));
        expectSameProgram(copied.engine());
        copied.Loaded = 1;
        copied.RunText("?-r, fail.\r\n?-assertz(p(9)), retract(p(1)).\r\n?-factstolist(p/1, L), print(L).\r\n");
        EXPECT_THAT(printed, StartsWith("1[p(9)]")) << printed;
    }
    // What the runs asserted and retracted is theirs: the kept program is unchanged.
    TPcom last;
    ASSERT_TRUE(program->copyInto(last.engine()));
    expectSameProgram(last.engine());
}

}  // namespace
}  // namespace vek::component
