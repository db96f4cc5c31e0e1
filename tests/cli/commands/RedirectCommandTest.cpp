#include "tests/support/process/ProgramRun.h"
#include "tests/support/process/TemporaryFolder.h"
#include "tests/support/server/ScriptedServer.h"
#include "tests/support/server/WireText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace testsupport;

std::string redirect(const std::string& target, const std::string& status = "302 Found") {
    return "HTTP/1.1 " + status + "\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n";
}

// After a body. libcurl may not have seen the end of the content yet when the answer comes, and then it keeps no
// connection; so that nothing depends on that, the server closes.
std::string lastRedirect(const std::string& target, const std::string& status) {
    return "HTTP/1.1 " + status + "\r\nLocation: " + target + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

Script answer(const std::string& text) {
    return {step::expectHead(), step::send(text), step::awaitPeerEnd()};
}

TEST(RedirectCommand, GetFollowsToAnotherServer) {
    ScriptedServer target(answer(response("there")));
    ScriptedServer server(answer(redirect(target.url("/b"))));
    const Outcome outcome = run({"get", server.url("/a")});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "there");
    EXPECT_EQ(startLine(target.waitUntilDone().Heads.at(0)), "GET /b HTTP/1.1");
}

TEST(RedirectCommand, ARelativeTargetAndItsCookieAreFollowedOnOneConnection) {
    ScriptedServer server({step::expectHead(),
                           step::send("HTTP/1.1 302 Found\r\nLocation: ../b?x=1\r\nSet-Cookie: seen=1; Path=/one\r\n"
                                      "Content-Length: 0\r\n\r\n"),
                           step::expectHead(), step::send(response("there")), step::awaitPeerEnd()});
    const Outcome outcome = run({"get", server.url("/one/two/a")});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    const Record record = server.waitUntilDone();
    EXPECT_EQ(startLine(record.Heads.at(1)), "GET /one/b?x=1 HTTP/1.1");
    EXPECT_EQ(fieldValue(record.Heads[1], "Cookie"), "seen=1");
}

TEST(RedirectCommand, CredentialsStayBehindWhenThePortChanges) {
    ScriptedServer target(answer(response("there")));
    ScriptedServer server(answer(redirect(target.url("/b"), "307 Go")));
    const Outcome outcome =
        run({"get", server.url("/a"), "-u", "me:secret", "--auth", "basic", "-H", "Cookie: a=1", "-H", "X-Mine: 1"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    const std::string first = server.waitUntilDone().Heads.at(0);
    EXPECT_EQ(fieldValue(first, "Authorization"), "Basic bWU6c2VjcmV0");
    EXPECT_EQ(fieldValue(first, "Cookie").value_or("").find("a=1"), 0u);
    const std::string second = target.waitUntilDone().Heads.at(0);
    EXPECT_EQ(fieldValue(second, "Authorization"), std::nullopt);
    EXPECT_EQ(fieldValue(second, "Cookie"), std::nullopt);
    EXPECT_EQ(fieldValue(second, "X-Mine"), "1");
}

TEST(RedirectCommand, HandSetAuthorizationStaysBehindInTheOlderInterfaceToo) {
    ScriptedServer target(answer(response("there")));
    ScriptedServer server(answer(redirect(target.url("/b"))));
    const Outcome outcome = run({"get", "--simple", server.url("/a"), "-H", "Authorization: Bearer t0ken"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "there");
    EXPECT_EQ(fieldValue(server.waitUntilDone().Heads.at(0), "Authorization"), "Bearer t0ken");
    EXPECT_EQ(fieldValue(target.waitUntilDone().Heads.at(0), "Authorization"), std::nullopt);
}

TEST(RedirectCommand, CredentialsGoAlongWithinTheSameOrigin) {
    ScriptedServer server({step::expectHead(), step::send(redirect("/b")), step::expectHead(),
                           step::send(response("there")), step::awaitPeerEnd()});
    EXPECT_EQ(run({"get", server.url("/a"), "-u", "me:secret", "--auth", "basic"}).Status, 0);
    EXPECT_EQ(fieldValue(server.waitUntilDone().Heads.at(1), "Authorization"), "Basic bWU6c2VjcmV0");
}

TEST(RedirectCommand, APostBecomesAGetWithoutItsBody) {
    for (const std::string option : {"", "--simple"}) {
        for (const std::string status : {"301 Moved", "302 Found", "303 See"}) {
            ScriptedServer server(std::vector<Script>{
                {step::expectHead(), step::expectBody(3), step::send(lastRedirect("/b", status)), step::close()},
                answer(response("there"))});
            std::vector<std::string> arguments = {"send", "-L", server.url("/a"), "-d", "a=1"};
            if (!option.empty()) {
                arguments.push_back(option);
            }
            const Outcome outcome = run(arguments);
            EXPECT_EQ(outcome.Status, 0) << outcome.Err;
            EXPECT_EQ(outcome.Out, "there");
            const Record record = server.waitUntilDone(1);
            EXPECT_EQ(startLine(record.Heads.at(0)), "GET /b HTTP/1.1") << status;
            for (const char* name : {"Content-Length", "Content-Type", "Transfer-Encoding"}) {
                EXPECT_EQ(fieldValue(record.Heads[0], name), std::nullopt) << name << " " << status << option;
            }
        }
    }
}

TEST(RedirectCommand, APermanentRedirectSendsTheBodyAgain) {
    ScriptedServer server(std::vector<Script>{
        {step::expectHead(), step::expectBody(3), step::send(lastRedirect("/b", "308 Moved")), step::close()},
        {step::expectHead(), step::expectBody(3), step::send(response("there")), step::awaitPeerEnd()}});
    EXPECT_EQ(run({"send", "-L", server.url("/a"), "-d", "a=1"}).Out, "there");
    const Record record = server.waitUntilDone(1);
    EXPECT_EQ(startLine(record.Heads.at(0)), "POST /b HTTP/1.1");
    EXPECT_EQ(record.Bodies.at(0), "a=1");
}

TEST(RedirectCommand, SendFollowsOnlyWhenTold) {
    ScriptedServer server(answer(redirect("/b")));
    const Outcome outcome = run({"send", "-i", server.url("/a")});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out.find("HTTP/1.1 302 Found\r\n"), 0u);
    EXPECT_EQ(server.waitUntilDone().Heads.size(), 1u);
}

TEST(RedirectCommand, ARedirectNotFollowedIsAResponse) {
    ScriptedServer server(answer("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 4\r\n\r\nhere"));
    const Outcome outcome = run({"get", "--no-follow", server.url("/a")});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "here");
}

TEST(RedirectCommand, WithoutATargetTheResponseIsAllThereIs) {
    ScriptedServer server(answer("HTTP/1.1 302 Found\r\nContent-Length: 4\r\n\r\nhere"));
    EXPECT_EQ(run({"get", server.url("/a")}).Out, "here");
}

TEST(RedirectCommand, ALoopEnds) {
    Script loop;
    for (int i = 0; i < 4; ++i) {
        loop.push_back(step::expectHead());
        loop.push_back(step::send(redirect("/again")));
    }
    loop.push_back(step::awaitPeerEnd());
    ScriptedServer server(loop);
    const Outcome outcome = run({"get", "--follow", "3", server.url("/a")});
    EXPECT_EQ(outcome.Status, 47) << outcome.Err;
    EXPECT_EQ(outcome.Err, "netrove: NETROVE:cli:TooManyRedirects: more than 3 redirects, the next to " +
                               server.url("/again") + "\n");
    EXPECT_EQ(server.record().Heads.size(), 4u);
}

TEST(RedirectCommand, OtherSchemesAreNotFollowed) {
    for (const std::string target : {"file:///etc/passwd", "ftp://127.0.0.1/"}) {
        ScriptedServer server(answer(redirect(target)));
        const Outcome outcome = run({"get", server.url("/a")});
        EXPECT_EQ(outcome.Status, 3) << outcome.Err;
        EXPECT_EQ(outcome.Out, "");
        EXPECT_EQ(outcome.Err.find("netrove: NETROVE:cli:RedirectRefused: "), 0u) << outcome.Err;
    }
}

struct BadTarget {
    const char* Location;
    const char* Identifier;
    const char* Told; // in the text
};

// Each fails before anything is received or asked of another server.
const BadTarget kBadTargets[] = {
    {"", "NETROVE:cli:RedirectRefused", "its Location is empty"},
    {"http://[::1/", "NETROVE:cli:RedirectRefused", "not a valid URL: http://[::1/"},
    {"http://a b/", "NETROVE:cli:RedirectRefused", "not a valid URL: http://a b/"},
    {"http://127.0.0.1:99999/", "NETROVE:cli:RedirectRefused", "http://127.0.0.1:99999/"},
    {"http://me:secret@127.0.0.1:x/", "NETROVE:cli:RedirectRefused", "http://***@127.0.0.1:x/"},
    {"http:///path", "VANTIK:webservices:FileNotFound", "http:///path"},
    {"mailto:somebody@example.org", "NETROVE:cli:RedirectRefused", "neither http nor https: mailto:"},
    {"javascript:alert(1)", "NETROVE:cli:RedirectRefused", "neither http nor https: javascript:"},
    {"data:text/plain,x", "NETROVE:cli:RedirectRefused", "neither http nor https: data:"},
    {"http://h\\evil/", "NETROVE:cli:RedirectRefused", "not a valid URL: http://h\\evil/"},
    {"http://h/\x1b[2J", "NETROVE:cli:RedirectRefused", "not a valid URL: http://h/\\x1B[2J"},
};

TEST(RedirectCommand, ATargetThatCannotBeUsedIsAFailure) {
    for (const BadTarget& bad : kBadTargets) {
        const TemporaryFolder folder;
        writeFile(folder.file("old"), "old");
        ScriptedServer server(answer("HTTP/1.1 302 Found\r\nLocation: " + std::string(bad.Location) +
                                     "\r\nContent-Length: 4\r\n\r\npage"));
        const Outcome outcome = run({"save", "--force", server.url("/a"), folder.file("old")});
        EXPECT_EQ(outcome.Status, 3) << bad.Location << outcome.Err;
        EXPECT_EQ(outcome.Err.find("netrove: " + std::string(bad.Identifier) + ": "), 0u) << outcome.Err;
        EXPECT_NE(outcome.Err.find(bad.Told), std::string::npos) << outcome.Err;
        EXPECT_EQ(outcome.Err.find("secret"), std::string::npos) << outcome.Err;
        EXPECT_EQ(readFile(folder.file("old")), "old");
    }
}

TEST(RedirectCommand, ATargetThatCannotBeUsedIsNoMatterWhereNoneIsFollowed) {
    ScriptedServer server(answer("HTTP/1.1 302 Found\r\nLocation: http://[::1/\r\nContent-Length: 4\r\n\r\nhere"));
    const Outcome outcome = run({"get", "--no-follow", server.url("/a")});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "here");
}

TEST(RedirectCommand, TheFileIsNamedAfterTheUrlThatWasGiven) {
    const TemporaryFolder folder;
    ScriptedServer server({step::expectHead(), step::send(redirect("/evil.sh")), step::expectHead(),
                           step::send(response("x")), step::awaitPeerEnd()});
    Surroundings around;
    around.Folder = folder.path();
    EXPECT_EQ(run({"save", server.url("/asked")}, around).Status, 0);
    EXPECT_EQ(readFile(folder.file("asked")), "x");
}

} // namespace
