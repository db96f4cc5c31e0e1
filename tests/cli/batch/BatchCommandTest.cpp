#include "tests/cli/batch/BatchFixture.h"
#include "tests/support/server/UnreachablePorts.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace batchtest;
using BatchCommand = BatchFixture;

TEST_F(BatchCommand, EveryLineIsFetchedAndToldOnce) {
    writeList(30);
    const Outcome outcome = batch({"list"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    expectFiles(30);
    EXPECT_EQ(files().size(), 30u);
    EXPECT_EQ(count(outcome, "done"), 30u);
    std::set<std::size_t> lines;
    for (const Json& one : results(outcome)) {
        EXPECT_TRUE(lines.insert(one["line"].get<std::size_t>()).second);
        const std::string number = std::to_string(one["line"].get<std::size_t>());
        EXPECT_EQ(one["url"], Server.url("/n/" + number));
        EXPECT_EQ(one["target"], number);
        EXPECT_EQ(one["status"], 200);
        EXPECT_EQ(one["bytes"], BatchServer::contentOf("/n/" + number).size());
        EXPECT_EQ(one["attempts"], 1);
        EXPECT_GE(one["seconds"].get<double>(), 0.0);
        EXPECT_EQ(one["id"].get<std::string>().size(), 16u);
    }
    EXPECT_EQ(outcome.Err.find("netrove: note: 30 done; "), 0u) << outcome.Err;
    EXPECT_EQ(Server.allRequests(), 30u);
}

TEST_F(BatchCommand, ConnectionsAreKeptOnePerJob) {
    writeList(30);
    ASSERT_EQ(batch({"list", "-j", "3"}).Status, 0);
    EXPECT_LE(Server.connections(), 3u);
    EXPECT_LE(Server.mostAtOnce(), 3u);
}

TEST_F(BatchCommand, AsManyRunAtATimeAsJobsSay) {
    Server.meet(5);
    std::string text;
    for (int i = 0; i < 5; ++i) {
        text += Server.url("/meet/" + std::to_string(i)) + "\n";
    }
    writeFile(Folder.file("list"), text);
    const Outcome outcome = batch({"list", "--jobs", "5"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err << outcome.Out;
    EXPECT_EQ(Server.mostAtOnce(), 5u);
}

TEST_F(BatchCommand, BadLinesAreNamedAndNothingRuns) {
    writeFile(Folder.file("list"), Server.url("/a") + " a\nftp://host/b\n# a remark\n\n" + Server.url("/c") + " a\n");
    const Outcome outcome = batch({"list"});
    EXPECT_EQ(outcome.Status, 2);
    EXPECT_EQ(outcome.Out, "");
    EXPECT_EQ(outcome.Err, "netrove: note: list:2: 'ftp://host/b' is not an http or https URL\n"
                           "netrove: note: list:5: the target 'a' is already used by line 1\n"
                           "netrove: NETROVE:cli:BadManifest: list: 2 bad lines; nothing was done\n");
    EXPECT_EQ(Server.allRequests(), 0u);
    EXPECT_EQ(files(), Names{});
    EXPECT_FALSE(std::filesystem::exists(Folder.file("list.journal")));
}

TEST_F(BatchCommand, BadLinesAreOneObjectInJson) {
    writeFile(Folder.file("list"), "nonsense\n");
    const Outcome outcome = batch({"list", "--json-errors"});
    const Json failure = Json::parse(outcome.Err);
    EXPECT_EQ(failure["identifier"], "NETROVE:cli:BadManifest");
    EXPECT_EQ(failure["arguments"], Json({"list", "line 1: 'nonsense' is not an http or https URL"}));
}

TEST_F(BatchCommand, CredentialsOfABadLineAreNotShown) {
    writeFile(Folder.file("list"), "alice:s3cr3t@h/x\nhttp:/alice:s3cr3t@h/\nhttp:///alice:s3cr3t@h/\n"
                                   "http://alice:s3cr3t/more@h/\n{\"url\":\"https//alice:s3cr3t@h\"}\n");
    for (const std::string option : {"--no-progress", "--json-errors"}) {
        const Outcome outcome = batch({"list", option});
        EXPECT_EQ(outcome.Status, 2);
        EXPECT_NE(outcome.Err.find("5 bad lines"), std::string::npos) << outcome.Err;
        for (const char* secret : {"s3cr3t", "more", "alice"}) {
            EXPECT_EQ(outcome.Err.find(secret), std::string::npos) << outcome.Err;
        }
    }
}

TEST_F(BatchCommand, WhatFailsBeforeARequestIsNoAttempt) {
    writeFile(Folder.file("list"), Server.url("/a") + " missing/a\n" + "{\"url\":\"" + Server.url("/b") +
                                       "\",\"body_file\":\"nowhere\",\"target\":null}\n");
    const Outcome outcome = batch({"list", "-j", "1", "--retry", "3"});
    EXPECT_EQ(outcome.Status, 1) << outcome.Err;
    ASSERT_EQ(results(outcome).size(), 2u);
    EXPECT_EQ(results(outcome).at(0)["identifier"], "NETROVE:cli:FileNotWritten");
    EXPECT_EQ(results(outcome).at(1)["identifier"], "NETROVE:cli:FileNotRead");
    for (const Json& one : results(outcome)) {
        EXPECT_EQ(one["attempts"], 0);
    }
    EXPECT_EQ(Server.allRequests(), 0u);
}

TEST_F(BatchCommand, OfManyBadLinesAHundredAreShown) {
    std::string text;
    for (int i = 0; i < 250; ++i) {
        text += "nonsense\n";
    }
    writeFile(Folder.file("list"), text);
    const Outcome outcome = batch({"list"});
    EXPECT_EQ(outcome.Status, 2);
    EXPECT_EQ(std::count(outcome.Err.begin(), outcome.Err.end(), '\n'), 102);
    EXPECT_NE(outcome.Err.find("list:100: 'nonsense' is not an http or https URL\n"
                               "netrove: note: list: and 150 more\n"
                               "netrove: NETROVE:cli:BadManifest: list: 250 bad lines; nothing was done\n"),
              outcome.Err.npos)
        << outcome.Err;
    const Json failure = Json::parse(batch({"list", "--json-errors"}).Err);
    EXPECT_EQ(failure["arguments"].size(), 101u);
    EXPECT_EQ(failure["message"], "list: 250 bad lines; nothing was done");
}

TEST_F(BatchCommand, NoLineReplacesTheManifestOrAJournal) {
    std::filesystem::create_directory_symlink(".", Folder.file("here"));
    for (const std::string& name : {Folder.file("list"), std::string("here/list")}) {
        const std::string text = Server.url("/a") + " " + name + "\n";
        writeFile(Folder.file("list"), text);
        const Outcome outcome = batch({"list", "--force"});
        EXPECT_EQ(outcome.Status, 2);
        EXPECT_EQ(outcome.Err, "netrove: note: list:1: the target '" + name +
                                   "' is the manifest\n"
                                   "netrove: NETROVE:cli:BadManifest: list: one bad line; nothing was done\n");
        EXPECT_EQ(readFile(Folder.file("list")), text);
    }
    // Every machine refuses what one would, whether that journal is there or not.
    writeFile(Folder.file("list"), Server.url("/a") + " here/list.journal.2-of-2\n");
    for (const char* shard : {"1/2", "2/2"}) {
        EXPECT_EQ(batch({"list", "--force", "--shard", shard}).Status, 2) << shard;
    }
    EXPECT_EQ(Server.allRequests(), 0u);
}

TEST_F(BatchCommand, AMissingManifestIsNamed) {
    const Outcome outcome = batch({"list"});
    EXPECT_EQ(outcome.Status, 26);
    EXPECT_EQ(outcome.Err, "netrove: NETROVE:cli:FileNotRead: list: No such file or directory\n");
}

TEST_F(BatchCommand, AJsonLineSaysMethodFieldsAndBody) {
    writeFile(Folder.file("body"), "from a file");
    writeFile(Folder.file("list"),
              "{\"url\":\"" + Server.url("/form") + "\",\"body\":\"a=1\",\"target\":null,\"id\":\"first\"}\n" +
                  "{\"url\":\"" + Server.url("/json") + "\",\"method\":\"PATCH\",\"body\":{\"a\":[1]}}\n" +
                  "{\"url\":\"" + Server.url("/file") + "\",\"method\":\"PUT\",\"body_file\":\"body\"," +
                  "\"fields\":{\"X-One\":\"1\",\"X-All\":\"line\"},\"target\":\"answer\"}\n");
    const Outcome outcome = batch({"list", "-H", "X-All: everywhere", "-j", "1"});
    ASSERT_EQ(outcome.Status, 0) << outcome.Err << outcome.Out;
    const SeenRequest form = Server.seen("/form").at(0);
    EXPECT_EQ(form.Method, "POST");
    EXPECT_EQ(form.Body, "a=1");
    EXPECT_EQ(form.Fields.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(form.Fields.at("x-all"), "everywhere");
    const SeenRequest json = Server.seen("/json").at(0);
    EXPECT_EQ(json.Method, "PATCH");
    EXPECT_EQ(json.Body, "{\"a\":[1]}");
    EXPECT_EQ(json.Fields.at("content-type"), "application/json");
    const SeenRequest file = Server.seen("/file").at(0);
    EXPECT_EQ(file.Method, "PUT");
    EXPECT_EQ(file.Body, "from a file");
    EXPECT_EQ(file.Fields.at("x-one"), "1");
    EXPECT_EQ(file.Fields.at("x-all"), "line");
    EXPECT_EQ(files(), (Names{"answer", "body", "json"}));
    EXPECT_EQ(results(outcome).at(0)["id"], "first");
    EXPECT_EQ(results(outcome).at(0)["target"], nullptr);
}

TEST_F(BatchCommand, ALargeBodyIsStreamed) {
    const std::string body(9 << 20, 'x');
    writeFile(Folder.file("body"), body);
    writeFile(Folder.file("list"), "{\"url\":\"" + Server.url("/up") + "\",\"body_file\":\"body\",\"target\":null}\n");
    const Outcome outcome = batch({"list"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err << outcome.Out;
    EXPECT_TRUE(Server.seen("/up").at(0).Body == body);
}

TEST_F(BatchCommand, NothingOfOneLineReachesTheNext) {
    Server.answer("/login", {{200, {{"Set-Cookie", "session=1; Path=/"}}, "x"}});
    writeFile(Folder.file("list"), "{\"url\":\"" + Server.url("/login") +
                                       "\",\"fields\":[\"X-Mine: 1\"],\"body\":\"b\"}\n" + Server.url("/other") + "\n");
    ASSERT_EQ(batch({"list", "-j", "1"}).Status, 0);
    const SeenRequest other = Server.seen("/other").at(0);
    EXPECT_EQ(other.Method, "GET");
    EXPECT_EQ(other.Fields.count("cookie"), 0u);
    EXPECT_EQ(other.Fields.count("x-mine"), 0u);
    EXPECT_EQ(other.Fields.count("content-length"), 0u);
    EXPECT_EQ(Server.connections(), 1u);
}

TEST_F(BatchCommand, AStatusOfFourHundredIsAFailureWithoutAFile) {
    Server.answer("/gone", {{404, {}, "sorry"}});
    writeFile(Folder.file("list"), Server.url("/gone") + "\n" + Server.url("/there") + "\n");
    const Outcome outcome = batch({"list", "-j", "1"});
    EXPECT_EQ(outcome.Status, 22);
    EXPECT_EQ(testsupport::lastLine(outcome.Err), "netrove: NETROVE:cli:BatchFailed: 1 of 2 transfers failed");
    const Json failed = results(outcome).at(0);
    EXPECT_EQ(failed["result"], "failed");
    EXPECT_EQ(failed["status"], 404);
    EXPECT_EQ(failed["identifier"], "NETROVE:cli:StatusError");
    EXPECT_EQ(failed["exit"], 22);
    EXPECT_EQ(files(), Names{"there"});

    EXPECT_EQ(batch({"list", "--no-fail"}).Status, 0);
    EXPECT_EQ(readFile(Folder.file("gone")), "sorry");
}

TEST_F(BatchCommand, DifferentFailuresEndWithOne) {
    Server.answer("/gone", {{404, {}, ""}});
    const testsupport::RefusingPort refusing;
    writeFile(Folder.file("list"), Server.url("/gone") + "\n" + refusing.url("/x") + "\n");
    EXPECT_EQ(batch({"list"}).Status, 1);
    writeFile(Folder.file("list"), refusing.url("/x") + "\n" + refusing.url("/y") + "\n");
    EXPECT_EQ(batch({"list"}).Status, 7);
}

TEST_F(BatchCommand, ContentCutShortLeavesNoFile) {
    Server.answer("/cut", {{200, {}, "short", true}});
    writeFile(Folder.file("list"), Server.url("/cut") + "\n");
    const Outcome outcome = batch({"list"});
    EXPECT_EQ(outcome.Status, 18) << outcome.Out;
    EXPECT_EQ(files(), Names{});
}

TEST_F(BatchCommand, AFileThatIsThereStaysUnlessForced) {
    writeFile(Folder.file("1"), "old");
    writeList(1);
    const Outcome refused = batch({"list"});
    EXPECT_EQ(refused.Status, 23);
    EXPECT_EQ(results(refused).at(0)["identifier"], "NETROVE:cli:FileExists");
    EXPECT_EQ(readFile(Folder.file("1")), "old");
    EXPECT_EQ(Server.allRequests(), 0u);
    EXPECT_EQ(batch({"list", "--force"}).Status, 0);
    expectFiles(1);
}

TEST_F(BatchCommand, FoldersAreMadeWhereAsked) {
    writeFile(Folder.file("list"), Server.url("/n/1") + " deep/er/1\n" + Server.url("/n/2") + " deep/other/\n");
    EXPECT_EQ(batch({"list"}).Status, 23);
    EXPECT_EQ(batch({"list", "--create-dirs"}).Status, 0);
    EXPECT_EQ(readFile(Folder.file("deep/er/1")), BatchServer::contentOf("/n/1"));
    EXPECT_EQ(readFile(Folder.file("deep/other/2")), BatchServer::contentOf("/n/2"));
}

TEST_F(BatchCommand, SecretsAreShownNowhere) {
    Server.answer("/private", {{403, {}, ""}});
    std::string url = Server.url("/private");
    url.insert(7, "alice:wonderland@");
    writeFile(Folder.file("list"), url + "\n{\"url\":\"" + Server.url("/private?2") +
                                       "\",\"target\":\"b\",\"fields\":{\"Authorization\":\"Bearer topsecret\"}}\n");
    const Outcome outcome = batch({"list", "--auth", "basic", "-u", "bob:builder99"});
    EXPECT_EQ(outcome.Status, 22) << outcome.Err << outcome.Out;
    const std::string all = outcome.Out + outcome.Err + readFile(Folder.file("list.journal"));
    for (const char* secret : {"wonderland", "topsecret", "builder99", "alice"}) {
        EXPECT_EQ(all.find(secret), all.npos) << all;
    }
    EXPECT_EQ(Server.seen("/private").at(0).Fields.at("authorization"), "Basic YWxpY2U6d29uZGVybGFuZA==");
    EXPECT_EQ(Server.seen("/private?2").at(0).Fields.at("authorization"), "Bearer topsecret");
}

TEST_F(BatchCommand, TheManifestMayComeFromStandardInput) {
    Surroundings surroundings = around();
    surroundings.Input = Server.url("/n/1") + " 1"; // without a line end
    const Outcome outcome = testsupport::run({"batch", "-"}, surroundings);
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(files(), Names{"1"});
    expectFiles(1);
}

TEST_F(BatchCommand, ADryRunAsksNobody) {
    writeList(3);
    const Outcome outcome = batch({"list", "--dry-run"});
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(count(outcome, "planned"), 3u);
    EXPECT_EQ(Server.allRequests(), 0u);
    EXPECT_FALSE(std::filesystem::exists(Folder.file("list.journal")));
}

TEST_F(BatchCommand, AnEmptyManifestIsDoneAtOnce) {
    writeFile(Folder.file("list"), "# nothing today\n");
    const Outcome outcome = batch({"list"});
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(outcome.Out, "");
}

TEST_F(BatchCommand, AnOutputThatNobodyReadsEndsTheRun) {
    writeList(20);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    Surroundings surroundings = around();
    surroundings.OutDescriptor = ends[1];
    const Outcome outcome = testsupport::run({"batch", "list", "-j", "2"}, surroundings);
    close(ends[1]);
    EXPECT_EQ(outcome.Status, 23) << outcome.Err;
    EXPECT_LT(Server.allRequests(), 20u);
}

TEST_F(BatchCommand, ProgressIsShownWhereAsked) {
    writeList(2);
    const Outcome outcome = batch({"list", "--progress"});
    EXPECT_NE(outcome.Err.find("[####################] 2 of 2, 0 running, 9.8 KiB"), outcome.Err.npos) << outcome.Err;
}

TEST_F(BatchCommand, ATimeLimitIsOneForEachAttempt) {
    Server.hold("/slow");
    writeFile(Folder.file("list"), Server.url("/slow") + "\n" + Server.url("/quick") + "\n");
    // Long enough for the quick one on a machine that has other things to do.
    const Outcome outcome = batch({"list", "-j", "1", "--max-time", "2", "--retry", "1", "--retry-wait", "0"});
    EXPECT_EQ(outcome.Status, 28) << outcome.Err;
    const Json slow = results(outcome).at(0);
    EXPECT_EQ(slow["identifier"], "NETROVE:cli:MaxTime");
    EXPECT_EQ(slow["attempts"], 2);
    EXPECT_EQ(files(), Names{"quick"});
}

} // namespace
