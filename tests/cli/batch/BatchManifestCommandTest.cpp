// How a run reads its manifest. What a line means: BatchManifestTest.cpp.
#include "tests/cli/batch/BatchFixture.h"
#include "tests/support/process/BuiltFile.h"
#include "tests/support/server/SocketHandle.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace batchtest;

class BatchManifestCommand : public BatchFixture {
protected:
    // So long that it is not held.
    static constexpr std::size_t kLong = 5 << 20;

    // A plain line, of which many make a long list.
    std::string plainLine(std::size_t number) const {
        const std::string name = std::to_string(number) + ".dat";
        return Server.url("/archive/item-" + name) + " archive/" + std::to_string(number % 100) + "/item-" + name +
               "\n";
    }
    void writePlain(std::size_t count) const {
        std::ofstream list(file("list"));
        for (std::size_t i = 0; i < count; ++i) {
            list << plainLine(i);
        }
    }
    // The largest amount of memory that a run has held.
    long peakOf(const Words& arguments) const {
        const SocketHandle nowhere(open("/dev/null", O_WRONLY | O_CLOEXEC));
        const Outcome outcome = run(Words{file("peak"), programFile(), "batch"} + arguments,
                                    {.Folder = Folder.path(),
                                     .Executable = builtFile("bin/netrove_test_peak"),
                                     .OutDescriptor = nowhere.get()});
        EXPECT_EQ(outcome.Status, 0) << outcome.Err;
        return std::stol(readFile(file("peak")));
    }
};

TEST_F(BatchManifestCommand, StandardInputIsTakenAsItComes) {
    Program program({"batch", "-", "-j", "1"}, {.Folder = Folder.path()});
    for (const char* number : {"1", "2"}) { // each is done before there is another one
        program.type(Server.url("/n/" + std::string(number)) + " " + number + "\n");
        program.waitForOutput("\"line\":" + std::string(number));
    }
    program.type(Server.url("/n/3") + " 3"); // without a line end
    program.closeInput();
    EXPECT_THAT(program.wait(), ended(0, _, StartsWith("netrove: note: 3 done; ")));
    expectFiles(3);
}

TEST_F(BatchManifestCommand, ABadLineOfStandardInputFailsAlone) {
    const std::string list = Server.url("/n/1") + " 1\nftp://u:s3cr3t@host/b\n" + Server.url("/x") + " 1\n" +
                             json("/y", R"("target":"2","id":"a","id":"b")") + Server.url("/n/2") + " 2\n" +
                             Server.url("/z") + " missing/z\n";
    const Outcome outcome = run({"batch", "-", "-j", "1", "--progress"}, {.Input = list, .Folder = Folder.path()});
    EXPECT_THAT(outcome,
                ended(1, Not(HasSubstr("s3cr3t")),
                      AllOf(HasSubstr("6 of 6"), HasSubstr("4 of 6 transfers failed"), Not(HasSubstr("s3cr3t")))));
    const std::map<std::size_t, std::string> messages = {{2, "'ftp://***@host/b' is not an http or https URL"},
                                                         {3, "the target '1' is already used by line 1"},
                                                         {4, "the key 'id' is given twice"},
                                                         {6, "cannot write missing/z: No such file or directory"}};
    std::size_t failed = 0;
    for (const Json& one : results(outcome)) {
        const auto line = one["line"].get<std::size_t>();
        if (messages.contains(line)) {
            expectMembers(one, {{"result", "failed"}, {"message", messages.at(line)}, {"attempts", 0}});
            ++failed;
        }
    }
    EXPECT_EQ(failed, messages.size());
    expectFiles(2);
    EXPECT_EQ(run({"batch", "-"}, {.Input = "nonsense\n", .Folder = Folder.path()}).Status, 2);
    EXPECT_EQ(run({"batch", "-", "--dry-run"}, {.Input = "nonsense\n", .Folder = Folder.path()}).Status, 2);
}

TEST_F(BatchManifestCommand, AWaitForStandardInputEndsWithASignalOrWithTheOutput) {
    for (const int number : {SIGINT, SIGTERM}) {
        Program program({"batch", "-", "--force"}, {.Folder = Folder.path()});
        program.type(Server.url("/n/1") + " 1\n");
        program.waitForOutput("\"line\":1");
        program.signal(number);
        EXPECT_EQ(program.wait().Status, 128 + number);
    }
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    Program program({"batch", "-", "--force"}, {.Folder = Folder.path(), .OutDescriptor = ends[1]});
    program.type(Server.url("/n/1") + " 1\n");
    EXPECT_EQ(program.wait().Status, 23) << "nobody reads its output";
    close(ends[1]);
}

TEST_F(BatchManifestCommand, AJournalCountsForStandardInputToo) {
    const std::string list = Server.url("/n/1") + " 1\n" + Server.url("/n/2") + " 2\n";
    for (const int done : {2, 0}) {
        const Outcome outcome =
            run({"batch", "-", "--journal", "list.journal"}, {.Input = list, .Folder = Folder.path()});
        EXPECT_EQ(outcome.Status, 0) << outcome.Err;
        EXPECT_EQ(count(outcome, "done"), done);
    }
    EXPECT_EQ(Server.allRequests(), 2u);
}

TEST_F(BatchManifestCommand, APipeIsReadOnce) {
    ASSERT_EQ(mkfifo(file("pipe").c_str(), 0600), 0);
    Program program({"batch", "pipe", "--no-journal"}, {.Folder = Folder.path()});
    std::ofstream(file("pipe")) << Server.url("/n/1") + " 1\n";
    EXPECT_EQ(program.wait().Status, 0);
    EXPECT_EQ(readFile(file("1")), BatchServer::contentOf("/n/1"));
}

TEST_F(BatchManifestCommand, AMissingFolderIsFoundBeforeAnythingRuns) {
    write(Server.url("/n/1") + " 1\n" + Server.url("/n/2") + " a/b/2\n" + Server.url("/n/3") + " a/b/3\n");
    EXPECT_THAT(batch({"list"}),
                ended(2, "",
                      "netrove: note: list:2: there is no folder 'a/b' for the target; --create-dirs creates it\n"
                      "netrove: NETROVE:cli:BadManifest: list: one bad line; nothing was done\n"));
    EXPECT_EQ(Server.allRequests(), 0u);
    EXPECT_EQ(batch({"list", "--create-dirs"}).Status, 0);
    EXPECT_EQ(readFile(file("a/b/3")), BatchServer::contentOf("/n/3"));
}

TEST_F(BatchManifestCommand, ContentWithAnotherDigestIsNotKept) {
    const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015aD";
    Server.answer("/abc", {{200, {}, "abc"}});
    Server.answer("/abd", {{200, {}, "abd"}});
    write(json("/abc", R"("sha256":")" + digest + "\"") + json("/abd", R"("sha256":")" + digest + "\""));
    const Outcome outcome = batch({"list", "-j", "1"});
    EXPECT_EQ(count(outcome, "done"), 1);
    for (const Json& one : results(outcome)) {
        if (one["line"] == 2) {
            EXPECT_THAT(one.at("identifier").get<std::string>(), testing::EndsWith(":DigestMismatch"));
        }
    }
    EXPECT_NE(outcome.Status, 0);
    EXPECT_EQ(files(), Words{"abc"});
}

TEST_F(BatchManifestCommand, ALineThatChangesDuringTheRunIsNoticedAndMoreAtTheEndIsNot) {
    const std::string first = Server.url("/n/1") + " 1\n";
    for (const bool changes : {true, false}) {
        std::string text = first;
        for (std::size_t i = 0; text.size() < kLong; ++i) {
            text += json("/ping", R"("target":null,"body":")" + std::string(1 << 16, 'x') + "\"");
        }
        write(text);
        Server.hold("/n/1");
        Program program({"batch", "list", "-j", "1", "--no-journal", "--force"}, {.Folder = Folder.path()});
        Server.waitForRequest("/n/1", changes ? 1 : 2);
        if (changes) {
            text[text.size() - 10] =
                'y'; // in the same place: a list that is replaced by another file is read to its end
            std::ofstream(file("list"), std::ios::in | std::ios::out) << text;
        } else {
            std::ofstream(file("list"), std::ios::app) << Server.url("/more") + "\n";
        }
        Server.release("/n/1");
        const Outcome outcome = program.wait();
        EXPECT_EQ(outcome.Status, changes ? 26 : 0);
        EXPECT_EQ(outcome.Err.find("list has changed since it was checked") != std::string::npos, changes)
            << outcome.Err;
    }
    EXPECT_EQ(Server.requests("/more"), 0u);
    EXPECT_EQ(readFile(file("1")), BatchServer::contentOf("/n/1")) << "what was under way has ended";
}

TEST_F(BatchManifestCommand, AShortListMayChangeDuringTheRun) {
    writeList(3);
    Server.hold("/n/1");
    Program program({"batch", "list", "-j", "1"}, {.Folder = Folder.path()});
    Server.waitForRequest("/n/1");
    write("nonsense\n");
    Server.release("/n/1");
    EXPECT_EQ(program.wait().Status, 0);
    expectFiles(3);
}

TEST_F(BatchManifestCommand, AShardKnowsEqualRequestsOfTheOthers) {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += json("/ping", R"("target":null)");
    }
    write(text);
    for (const char* shard : {"1/3", "2/2", "1/1"}) {
        EXPECT_EQ(batch({"list", "--shard", shard}).Status, 0);
    }
    EXPECT_EQ(Server.requests("/ping"), 6u);
}

// Ten times the lines, and a hundred times: no more memory, but for the bits that are kept for each line.
TEST_F(BatchManifestCommand, MemoryDoesNotGrowWithTheList) {
    const std::size_t lines = isSanitized() ? 30'000 : 1'000'000; // sanitizers are slow
    constexpr long kMoreKiB = 8 * 1024;
    writePlain(10'000);
    const long few = peakOf({"list", "--dry-run", "--create-dirs"});
    writePlain(lines);
    const long many = peakOf({"list", "--dry-run", "--create-dirs"});
    const long shard = peakOf({"list", "--dry-run", "--create-dirs", "--shard", "3/100"});
    EXPECT_LT(many, few + kMoreKiB);
    EXPECT_LT(shard, few + kMoreKiB);
    if (!isSanitized()) {
        EXPECT_LT(many, 64 * 1024);
    }
    RecordProperty("peak of 10,000 lines, KiB", static_cast<int>(few));
    RecordProperty("peak of " + std::to_string(lines) + " lines, KiB", static_cast<int>(many));
}

TEST_F(BatchManifestCommand, MemoryDoesNotGrowWithRequestsAndTheirJournal) {
    constexpr std::size_t kLines = 1'000;
    constexpr long kMoreKiB = 16 * 1024;
    const auto peak = [&](std::size_t lines, const Words& more) {
        writePlain(lines);
        return peakOf(Words{"list", "--create-dirs", "-x", "none"} + more);
    };
    const long few = peak(kLines / 10, {"--no-journal"});
    const long many = peak(kLines, {"--force"});
    EXPECT_LT(many, few + kMoreKiB);
    EXPECT_LE(journal().size(), kLines * 100);
    EXPECT_EQ(count(batch({"list", "--create-dirs"}), "skipped"), static_cast<std::ptrdiff_t>(kLines));
}

} // namespace
