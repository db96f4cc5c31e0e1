#include "tests/cli/batch/BatchFixture.h"
#include "tests/support/server/UnreachablePorts.h"

#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace {

using namespace batchtest;

using BatchCommand = BatchFixture;

TEST_F(BatchCommand, FetchesEveryLineAndReportsItOnce) {
    writeList(30);
    const Outcome outcome = batch({"list", "-j", "3"});
    EXPECT_THAT(outcome, ended(0, _, StartsWith("netrove: note: 30 done; ")));
    expectFiles(30);
    EXPECT_EQ(count(outcome, "done"), 30);
    std::set<std::size_t> lines;
    for (const Json& one : results(outcome)) {
        const auto line = one["line"].get<std::size_t>();
        EXPECT_TRUE(lines.insert(line).second);
        const std::string number = std::to_string(line);
        expectMembers(one, {{"url", Server.url("/n/" + number)},
                            {"target", number},
                            {"status", 200},
                            {"bytes", BatchServer::contentOf("/n/" + number).size()},
                            {"attempts", 1}});
        EXPECT_GE(one["seconds"].get<double>(), 0.0);
        EXPECT_EQ(one["id"].get<std::string>().size(), 16u);
    }
    EXPECT_EQ(Server.allRequests(), 30u);
    EXPECT_LE(Server.connections(), 3u) << "each job keeps its connection";
    EXPECT_LE(Server.mostAtOnce(), 3u);
}

TEST_F(BatchCommand, RunsAsManyAtATimeAsJobsSay) {
    Server.meet(5);
    std::string text;
    for (int i = 0; i < 5; ++i) {
        text += Server.url("/meet/" + std::to_string(i)) + "\n";
    }
    write(text);
    EXPECT_EQ(batch({"list", "--jobs", "5"}).Status, 0);
    EXPECT_EQ(Server.mostAtOnce(), 5u);
}

TEST_F(BatchCommand, NamesBadLinesAndRunsNothing) {
    write(Server.url("/a") + " a\nftp://host/b\n# a remark\n\n" + Server.url("/c") + " a\n");
    EXPECT_THAT(batch({"list"}), ended(2, "",
                                       "netrove: note: list:2: 'ftp://host/b' is not an http or https URL\n"
                                       "netrove: note: list:5: the target 'a' is already used by line 1\n"
                                       "netrove: NETROVE:cli:BadManifest: list: 2 bad lines; nothing was done\n"));
    expectMembers(Json::parse(batch({"list", "--json-errors"}).Err),
                  {{"identifier", "NETROVE:cli:BadManifest"},
                   {"arguments",
                    {"list", "line 2: 'ftp://host/b' is not an http or https URL",
                     "line 5: the target 'a' is already used by line 1"}}});
    EXPECT_EQ(Server.allRequests(), 0u);
    EXPECT_EQ(names(), Words{"list"});
}

TEST_F(BatchCommand, ShowsNoCredentialOfABadLine) {
    write("alice:s3cr3t@h/x\nhttp:/alice:s3cr3t@h/\nhttp:///alice:s3cr3t@h/\nhttp://alice:s3cr3t/more@h/\n"
          "{\"url\":\"https//alice:s3cr3t@h\"}\n");
    for (const char* option : {"--no-progress", "--json-errors"}) {
        EXPECT_THAT(batch({"list", option}), ended(2, "",
                                                   AllOf(HasSubstr("5 bad lines"), Not(HasSubstr("s3cr3t")),
                                                         Not(HasSubstr("more")), Not(HasSubstr("alice")))));
    }
}

TEST_F(BatchCommand, ShowsAHundredOfManyBadLines) {
    std::string text;
    for (int i = 0; i < 250; ++i) {
        text += "nonsense\n";
    }
    write(text);
    const Outcome outcome = batch({"list"});
    EXPECT_EQ(std::ranges::count(outcome.Err, '\n'), 102);
    EXPECT_THAT(outcome.Err, HasSubstr("list:100: 'nonsense' is not an http or https URL\n"
                                       "netrove: note: list: and 150 more\n"
                                       "netrove: NETROVE:cli:BadManifest: list: 250 bad lines; nothing was done\n"));
    const Json failure = Json::parse(batch({"list", "--json-errors"}).Err);
    EXPECT_EQ(failure["arguments"].size(), 101u);
    EXPECT_EQ(failure["message"], "list: 250 bad lines; nothing was done");
}

TEST_F(BatchCommand, ReplacesNeitherItsManifestNorAJournal) {
    std::filesystem::create_directory_symlink(".", file("here"));
    for (const std::string& name : {file("list"), std::string("here/list")}) {
        const std::string text = Server.url("/a") + " " + name + "\n";
        write(text);
        EXPECT_THAT(batch({"list", "--force"}),
                    ended(2, "",
                          "netrove: note: list:1: the target '" + name +
                              "' is the manifest\n"
                              "netrove: NETROVE:cli:BadManifest: list: one bad line; nothing was done\n"));
        EXPECT_EQ(readFile(file("list")), text);
    }
    // Whether that journal is there or not.
    write(Server.url("/a") + " here/list.journal.2-of-2\n" + Server.url("/b") + " list.journal.1-of-2\n");
    for (const char* shard : {"1/2", "2/2"}) {
        EXPECT_EQ(batch({"list", "--force", "--shard", shard}).Status, 2) << shard;
    }
    EXPECT_EQ(Server.allRequests(), 0u);
}

TEST_F(BatchCommand, NamesAMissingManifestAndHasNothingToDoForAnEmptyOne) {
    EXPECT_THAT(batch({"list"}),
                ended(26, "", "netrove: NETROVE:cli:FileNotRead: cannot read list: No such file or directory\n"));
    write("# nothing today\n");
    EXPECT_THAT(batch({"list"}), ended(0, ""));
}

TEST_F(BatchCommand, SendsWhatAJsonLineSays) {
    writeFile(file("body"), "from a file");
    const std::string large(9 << 20, 'x');
    writeFile(file("large"), large);
    write(
        json("/form", R"("body":"a=1","target":null,"id":"first")") +
        json("/json", R"("method":"PATCH","body":{"a":[1]})") +
        json("/file", R"("method":"PUT","body_file":"body","fields":{"X-One":"1","X-All":"line"},"target":"answer")") +
        json("/large", R"("body_file":"large","target":null)"));
    const Outcome outcome = batch({"list", "-H", "X-All: everywhere", "-j", "1"});
    ASSERT_EQ(outcome.Status, 0) << outcome.Err << outcome.Out;
    using Lines = std::map<std::string, std::string>;
    const auto expectSent = [this](const char* path, const char* method, const char* body, const Lines& fields) {
        const SeenRequest seen = Server.seen(path).at(0);
        EXPECT_EQ(seen.Method, method) << path;
        EXPECT_EQ(seen.Body, body) << path;
        EXPECT_THAT(seen.Fields, testing::IsSupersetOf(fields)) << path;
    };
    expectSent("/form", "POST", "a=1",
               {{"content-type", "application/x-www-form-urlencoded"}, {"x-all", "everywhere"}});
    expectSent("/json", "PATCH", "{\"a\":[1]}", {{"content-type", "application/json"}});
    expectSent("/file", "PUT", "from a file", {{"x-one", "1"}, {"x-all", "line"}});
    EXPECT_TRUE(Server.seen("/large").at(0).Body == large) << "a large body is streamed";
    EXPECT_EQ(files(), (Words{"answer", "body", "json", "large"}));
    expectMembers(results(outcome).at(0), {{"id", "first"}, {"target", nullptr}});
}

TEST_F(BatchCommand, CarriesNothingOfOneLineIntoTheNext) {
    Server.answer("/login", {{200, {{"Set-Cookie", "session=1; Path=/"}}, "x"}});
    write(json("/login", R"("fields":["X-Mine: 1"],"body":"b")") + Server.url("/other") + "\n");
    ASSERT_EQ(batch({"list", "-j", "1"}).Status, 0);
    const SeenRequest other = Server.seen("/other").at(0);
    EXPECT_EQ(other.Method, "GET");
    for (const char* name : {"cookie", "x-mine", "content-length"}) {
        EXPECT_FALSE(other.Fields.contains(name)) << name;
    }
    EXPECT_EQ(Server.connections(), 1u);
}

TEST_F(BatchCommand, TakesAStatusOfFourHundredForAFailureUnlessAskedNotTo) {
    Server.answer("/gone", {{404, {}, "sorry"}});
    write(Server.url("/gone") + "\n" + Server.url("/there") + "\n");
    const Outcome outcome = batch({"list", "-j", "1"});
    EXPECT_EQ(outcome.Status, 22);
    EXPECT_EQ(lastLine(outcome.Err), "netrove: NETROVE:cli:BatchFailed: 1 of 2 transfers failed");
    expectMembers(results(outcome).at(0),
                  {{"result", "failed"}, {"status", 404}, {"identifier", "NETROVE:cli:StatusError"}, {"exit", 22}});
    EXPECT_EQ(files(), Words{"there"});
    EXPECT_EQ(batch({"list", "--no-fail"}).Status, 0);
    EXPECT_EQ(readFile(file("gone")), "sorry");
}

TEST_F(BatchCommand, NamesTheLoginThatTheServerOffers) {
    Server.answer("/private", {{401, {{"WWW-Authenticate", "Digest realm=\"x\", nonce=\"y\""}}, ""}});
    const std::string url = Server.url("/private");
    write(url + " 1\nhttp://alice:wonderland@" + url.substr(7) + " 2\n");
    const std::string offered = "the server offers only digest; --auth digest allows that";
    const Outcome outcome = batch({"list", "-j", "1", "-u", "bob:builder99", "--auth", "basic"});
    EXPECT_EQ(outcome.Status, 22) << outcome.Err;
    EXPECT_EQ(results(outcome).at(0)["hint"], offered);
    EXPECT_EQ(results(outcome).at(1)["hint"], offered);
    const Outcome without = batch({"list", "-j", "1"});
    EXPECT_EQ(results(without).at(0)["hint"], "log in with --user NAME, or check name and password");
    EXPECT_EQ(results(without).at(1)["hint"], "check name and password");
}

TEST_F(BatchCommand, EndsWithTheStatusOfItsFailuresOrWithOneWhereTheyDiffer) {
    Server.answer("/gone", {{404, {}, ""}});
    const RefusingPort refusing;
    write(Server.url("/gone") + "\n" + refusing.url("/x") + "\n");
    EXPECT_EQ(batch({"list"}).Status, 1);
    write(refusing.url("/x") + "\n" + refusing.url("/y") + "\n");
    EXPECT_EQ(batch({"list"}).Status, 7);
}

TEST_F(BatchCommand, CountsNoAttemptWhereItFailsBeforeARequest) {
    writeFile(file("there"), "old");
    write(Server.url("/a") + " there/a\n" + json("/b", R"("body_file":"nowhere","target":null)") + Server.url("/c") +
          " there\n");
    const Outcome outcome = batch({"list", "-j", "1", "--retry", "3", "--create-dirs"});
    EXPECT_EQ(outcome.Status, 1) << outcome.Err;
    ASSERT_EQ(results(outcome).size(), 3u);
    for (const auto& [place, key] : {std::pair(0, "FileNotWritten"), {1, "FileNotRead"}, {2, "FileExists"}}) {
        expectMembers(results(outcome).at(static_cast<std::size_t>(place)),
                      {{"identifier", "NETROVE:cli:" + std::string(key)}, {"attempts", 0}});
    }
    EXPECT_EQ(Server.allRequests(), 0u);
    EXPECT_EQ(readFile(file("there")), "old");
}

TEST_F(BatchCommand, ShowsSecretsNowhere) {
    Server.answer("/private", {{403, {}, ""}});
    std::string url = Server.url("/private");
    url.insert(7, "alice:wonderland@");
    write(url + "\n" + json("/private?2", R"("target":"b","fields":{"Authorization":"Bearer topsecret"})"));
    const Outcome outcome = batch({"list", "--auth", "basic", "-u", "bob:builder99"});
    EXPECT_EQ(outcome.Status, 22) << outcome.Err << outcome.Out;
    for (const char* secret : {"wonderland", "topsecret", "builder99", "alice"}) {
        EXPECT_THAT(outcome.Out + outcome.Err + journal(), Not(HasSubstr(secret)));
    }
    EXPECT_EQ(Server.seen("/private").at(0).Fields.at("authorization"), "Basic YWxpY2U6d29uZGVybGFuZA==");
    EXPECT_EQ(Server.seen("/private?2").at(0).Fields.at("authorization"), "Bearer topsecret");
}

TEST_F(BatchCommand, ADryRunAsksNobody) {
    writeList(3);
    const Outcome outcome = batch({"list", "--dry-run"});
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(count(outcome, "planned"), 3);
    EXPECT_EQ(Server.allRequests(), 0u);
    EXPECT_EQ(names(), Words{"list"});
}

TEST_F(BatchCommand, EndsWhereNobodyReadsItsOutput) {
    writeList(20);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    Server.hold("/n/10"); // until the first files are reported
    const Outcome outcome = run({"batch", "list", "-j", "1"}, {.Folder = Folder.path(), .OutDescriptor = ends[1]});
    close(ends[1]);
    EXPECT_EQ(outcome.Status, 23) << outcome.Err;
    EXPECT_LE(Server.allRequests(), 10u);
}

TEST_F(BatchCommand, ATimeLimitIsOneForEachAttempt) {
    Server.hold("/slow");
    write(Server.url("/slow") + "\n" + Server.url("/quick") + "\n");
    // Long enough for the quick one on a machine that has other things to do.
    const Outcome outcome = batch({"list", "-j", "1", "--max-time", "2", "--retry", "1", "--retry-wait", "0"});
    EXPECT_EQ(outcome.Status, 28) << outcome.Err;
    // The quick one is done in the wait for the other's second attempt, or after it.
    for (const Json& one : results(outcome)) {
        if (one["line"] == 1) {
            expectMembers(one, {{"identifier", "NETROVE:cli:MaxTime"}, {"attempts", 2}});
        }
    }
    EXPECT_EQ(count(outcome, "failed"), 1);
    EXPECT_EQ(files(), Words{"quick"});
}

TEST_F(BatchCommand, HostsHaveAMostOfTransfersAtATime) {
    writeList(6);
    const Words paths = {"/n/1", "/n/2"};
    std::ranges::for_each(paths, [this](const std::string& path) { Server.hold(path); });
    Program program({"batch", "list", "-j", "6", "--parallel-max-host", "2"}, here());
    std::ranges::for_each(paths, [this](const std::string& path) { Server.waitForRequest(path); });
    std::ranges::for_each(paths, [this](const std::string& path) { Server.release(path); });
    EXPECT_EQ(program.wait().Status, 0);
    EXPECT_EQ(Server.mostAtOnce(), 2u);
    expectFiles(6);
}

TEST_F(BatchCommand, ASlowHostHoldsUpNobody) {
    BatchServer slow;
    std::string text;
    for (const char* name : {"a", "b", "c", "d"}) {
        slow.hold(std::string("/") + name);
        text += slow.url(std::string("/") + name) + " " + name + "\n";
    }
    text += Server.url("/n/1") + " 1\n" + Server.url("/n/2") + " 2\n";
    write(text);
    Program program({"batch", "list", "-j", "3", "--parallel-max-host", "2"}, here());
    program.waitForOutput("\"line\":6"); // while all that the slow one may have is under way
    EXPECT_EQ(slow.allRequests(), 2u);
    for (const char* name : {"a", "b", "c", "d"}) {
        slow.release(std::string("/") + name);
    }
    EXPECT_EQ(program.wait().Status, 0);
}

TEST_F(BatchCommand, WhatExistsIsSkippedWhereThatIsWanted) {
    writeList(2);
    writeFile(file("1"), "old");
    const Outcome outcome = batch({"list", "--skip-existing"});
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(count(outcome, "skipped"), 1);
    EXPECT_EQ(readFile(file("1")), "old");
    EXPECT_EQ(Server.allRequests(), 1u);
}

TEST_F(BatchCommand, EndsAfterSoManyFailures) {
    std::string text;
    for (int i = 1; i <= 5; ++i) {
        const std::string path = "/bad/" + std::to_string(i);
        Server.answer(path, {{404, {}, ""}});
        text += Server.url(path) + " " + std::to_string(i) + "\n";
    }
    write(text);
    EXPECT_THAT(batch({"list", "-j", "1", "--max-failures", "2"}),
                ended(22, _, AllOf(HasSubstr("2 failed, 3 left"), HasSubstr("stopped after 2 failures"))));
    EXPECT_EQ(Server.allRequests(), 2u);
}

TEST_F(BatchCommand, TargetsAreBelowTheFolderForOutput) {
    write(Server.url("/n/1") + " sub/1\n" + Server.url("/n/2") + "\n" + Server.url("/n/3") + " " + file("3") + "\n");
    const Outcome outcome = batch({"list", "--output-dir", "out", "--create-dirs"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(readFile(file("out/sub/1")), BatchServer::contentOf("/n/1"));
    EXPECT_EQ(readFile(file("out/2")), BatchServer::contentOf("/n/2"));
    EXPECT_EQ(readFile(file("3")), BatchServer::contentOf("/n/3")) << "an absolute one stays";
    EXPECT_THAT(batch({"list", "--output-dir", "out/"}), ended(0, _, HasSubstr("3 done before")));
}

} // namespace
