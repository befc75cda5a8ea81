// The files of a folder written by worker threads: committed in the order they were handed out, the
// first failure the one reported with nothing after it kept, a write stopped by error() failing its
// file alone, the workers let go with files in flight, and the number of workers from the processors
// the process may run on.

#include "cli/command.h"
#include "cli/output_file.h"
#include "cli/output_workers.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "tests/support/files.h"
#include "tests/support/named_temp_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

std::set<std::string> entries(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string fileName(int i) {
    return "f" + std::to_string(i);
}

// Writes the file's name, after `delay`; returns `result`.
cli::OutputWorkers::Write named(int i, std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                                int result = 0) {
    return [i, delay, result](FILE *file) {
        std::this_thread::sleep_for(delay);
        fputs(fileName(i).c_str(), file);
        return result;
    };
}

class OutputWorkersTest : public testing::Test {
protected:
    void SetUp() override {
        _parent = makeTempFolder("mohawk-workers-");
        _folder = _parent + "/out";
    }
    void TearDown() override { std::filesystem::remove_all(_parent); }
    std::string path(int i) const { return _folder + "/" + fileName(i); }

    std::string _parent;
    std::string _folder;
};

// Many more files than are in flight at once, finished out of order: every one is there with its
// bytes, and the tree keeps them.
TEST_F(OutputWorkersTest, EveryFileIsWritten) {
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        std::filesystem::remove_all(_folder);
        std::set<std::string> expected;
        {
            cli::OutputTree tree;
            ASSERT_EQ(tree.makeDirectory(_folder), 0);
            cli::OutputWorkers workers(tree, threads);
            for (int i = 0; i < 160; i++) {
                ASSERT_EQ(workers.write(path(i), named(i, std::chrono::milliseconds((160 - i) % 4))), 0);
                expected.insert(fileName(i));
            }
            ASSERT_EQ(workers.finish(), 0);
            tree.keep();
        }
        EXPECT_EQ(entries(_folder), expected);
        for (int i = 0; i < 160; i++)
            EXPECT_EQ(readFile(path(i)), fileName(i));
    }
}

// Two writes fail: the earlier one, which takes longer, is the one reported, and whichever way the
// workers finish, the files before it are committed, it and every file after it are gone.
TEST_F(OutputWorkersTest, TheFirstFailureIsReportedAndNothingAfterItKept) {
    cli::OutputTree tree;
    ASSERT_EQ(tree.makeDirectory(_folder), 0);
    int status = 0;
    testing::internal::CaptureStderr();
    {
        cli::OutputWorkers workers(tree, 3);
        for (int i = 0; i < 12 && status == 0; i++) {
            if (i == 3)
                status = workers.write(path(i), named(i, std::chrono::milliseconds(60), EIO));
            else if (i == 5)
                status = workers.write(path(i), named(i, std::chrono::milliseconds(0), ENOSPC));
            else
                status = workers.write(path(i), named(i));
        }
        if (status == 0)
            status = workers.finish();
        EXPECT_EQ(workers.finish(), status) << "a failure stays";
        EXPECT_EQ(workers.write(path(20), named(20)), status) << "nothing is handed out after it";
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mohawk: " + path(3) + ": cannot write: " + strerror(EIO) + "\n");
    EXPECT_EQ(status, cli::kExitFailure);
    // The workers are gone, the tree is not: what was committed is there until the tree goes.
    EXPECT_EQ(entries(_folder), (std::set<std::string>{"f0", "f1", "f2"}));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(readFile(path(i)), fileName(i));
}

// A write that error() stops fails its file with the message; the process goes on, and the
// messages of its warnings go nowhere.
TEST_F(OutputWorkersTest, ErrorOnAWorkerFailsItsFile) {
    cli::OutputTree tree;
    ASSERT_EQ(tree.makeDirectory(_folder), 0);
    testing::internal::CaptureStderr();
    int status;
    {
        cli::OutputWorkers workers(tree, 2);
        ASSERT_EQ(workers.write(path(0), named(0)), 0);
        // The write that hands the file out reports its failure when the worker is done by then,
        // else finish() does.
        status = workers.write(path(1), [](FILE *file) {
            fputs("half", file);
            warning("a warning");
            error("Script nesting too deep");
            return 0;
        });
        if (status == 0)
            status = workers.finish();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mohawk: " + path(1) + ": Script nesting too deep\n");
    EXPECT_EQ(status, cli::kExitFailure);
    EXPECT_EQ(entries(_folder), std::set<std::string>{"f0"});
}

// A file that cannot be created is reported at once: nothing handed out is committed after it.
TEST_F(OutputWorkersTest, AFileThatCannotBeCreated) {
    cli::OutputTree tree;
    ASSERT_EQ(tree.makeDirectory(_folder), 0);
    std::filesystem::create_directory(path(2));
    testing::internal::CaptureStderr();
    int status;
    {
        cli::OutputWorkers workers(tree, 2);
        ASSERT_EQ(workers.write(path(0), named(0, std::chrono::milliseconds(30))), 0);
        ASSERT_EQ(workers.write(path(1), named(1)), 0);
        status = workers.write(path(2), named(2));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mohawk: " + path(2) + ": cannot create: Is a directory\n");
    EXPECT_EQ(status, cli::kExitFailure);
    EXPECT_EQ(entries(_folder), std::set<std::string>{"f2"}) << "the folder that was there";
}

// The workers go while files are being written and more wait: the writes under way end, those
// waiting never start, and no file is left, nor committed.
TEST_F(OutputWorkersTest, LetGoWithFilesInFlight) {
    cli::OutputTree tree;
    ASSERT_EQ(tree.makeDirectory(_folder), 0);
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> started(0), ended(0);
    std::thread releaser;
    {
        cli::OutputWorkers workers(tree, 2);
        for (int i = 0; i < 4; i++)
            ASSERT_EQ(workers.write(path(i),
                                    [&, i](FILE *file) {
                                        started++;
                                        std::unique_lock<std::mutex> lock(mutex);
                                        released.wait(lock, [&] { return open; });
                                        fputs(fileName(i).c_str(), file);
                                        ended++;
                                        return 0;
                                    }),
                      0);
        // The writes are let through once the workers are being destroyed, which waits for them.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
            released.notify_all();
        });
    }
    releaser.join();
    EXPECT_LE(started.load(), 2) << "one file a worker";
    EXPECT_EQ(ended.load(), started.load());
    EXPECT_EQ(entries(_folder), std::set<std::string>());
}

// The default number of workers follows the processors the process may run on, which taskset and a
// container narrow, not those of the machine.
TEST(OutputWorkersThreadsTest, FollowTheProcessorsAllowed) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &all))
            processors.push_back(cpu);
    for (size_t count : {1, 2, 4, 5}) {
        if (count > processors.size())
            continue;
        SCOPED_TRACE(count);
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < count; i++)
            CPU_SET(processors[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        const unsigned expected[] = {0, 2, 2, 2, 3, 4};
        EXPECT_EQ(cli::OutputWorkers::defaultThreads(), expected[count]);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

} // namespace
