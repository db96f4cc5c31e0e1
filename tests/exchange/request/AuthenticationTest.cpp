// Credentials and schemes, and content that has to be sent again behind a challenge.
#include "tests/exchange/request/ChallengedUpload.h"
#include "tests/support/host/HostFixture.h"
#include "tests/support/host/ScriptedObjects.h"
#include "tests/support/server/WireText.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;
using vantik::Array;
using vantik::Object;

using Texts = std::vector<std::string>;

class Authentication : public HostFixture {
protected:
    Array schemes(const Texts& names) { return Array::enumeration("vantik.net.http.AuthenticationScheme", names); }
    void setCredentials(const Object& connection, const Texts& names) {
        connection.set("Username", "Aladdin");
        connection.set("Password", "open sesame");
        connection.call("setAuthenticationSchemes", {schemes(names), false});
    }
};

TEST_F(Authentication, BasicAloneIsSentAtOnce) {
    ScriptedServer& server = serve({step::expectHead(), step::send(response("welcome"))});
    const Object connection = open(server.url("/"));
    setCredentials(connection, {"Basic"});
    EXPECT_EQ(receiveBytes(connection), "welcome");
    EXPECT_EQ(fieldValue(server.record().Heads.at(0), "Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    expectScopeUsable(connection);
}

TEST_F(Authentication, CredentialsWithoutASchemeStayAtHome) {
    ScriptedServer& server = serve(
        {step::expectHead(), step::send(response("", {"WWW-Authenticate: Basic realm=\"r\""}, "401 Unauthorized"))});
    const Object connection = open(server.url("/"));
    setCredentials(connection, {});
    receiveBytes(connection);
    EXPECT_EQ(connection.get("ResponseCode").number(), 401.0);
    EXPECT_EQ(fieldValue(server.record().Heads.at(0), "Authorization"), std::nullopt);
    expectScopeUsable(connection);
}

TEST_F(Authentication, CredentialsAreEncodedAsWindows1252) {
    ScriptedServer& server = serve({step::expectHead(), step::send(response(""))});
    const Object connection = open(server.url("/"));
    connection.set("Username", "\u00e9");
    connection.set("Password", "\u20ac");
    connection.call("setAuthenticationSchemes", {schemes({"Basic"}), false});
    receiveBytes(connection);
    EXPECT_EQ(fieldValue(server.record().Heads.at(0), "Authorization"), "Basic 6TqA"); // E9 3A 80
    EXPECT_EQ(connection.get("Username").text(), "\u00e9");
    expectScopeUsable(connection);
}

TEST_F(Authentication, ChallengeIsAnsweredWithinOneTransfer) {
    ScriptedServer& server =
        serve({step::expectHead(), step::send(kChallenge), step::expectHead(), step::send(response("welcome"))});
    const Object connection = open(server.url("/"));
    setCredentials(connection, {"Digest"});
    EXPECT_EQ(receiveBytes(connection), "welcome");
    EXPECT_EQ(connection.get("ResponseCode").number(), 200.0);
    EXPECT_EQ(fieldTexts(connection.call("getResponseFields")), (Texts{"Content-Length: 7"}));
    const std::vector<std::string> heads = server.record().Heads;
    EXPECT_EQ(fieldValue(heads.at(0), "Authorization"), std::nullopt);
    EXPECT_TRUE(fieldValue(heads.at(1), "Authorization").value_or("").starts_with("Digest username=\"Aladdin\", "))
        << heads.at(1);
    expectScopeUsable(connection);
}

TEST_F(Authentication, OlderModeAnswersAnyChallenge) {
    ScriptedServer& server = serve(
        {step::expectHead(), step::send(response("", {"WWW-Authenticate: Basic realm=\"r\""}, "401 Unauthorized")),
         step::expectHead(), step::send(response("welcome"))});
    const Object connection = open(server.url("/"), false);
    connection.set("Username", "Aladdin");
    connection.set("Password", "open sesame");
    EXPECT_EQ(receiveBytes(connection), "welcome");
    EXPECT_EQ(fieldValue(server.record().Heads.at(1), "Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    expectScopeUsable(connection);
}

TEST_F(Authentication, PayloadIsSentAgainBehindAChallenge) {
    const std::string body = patternedBytes(100000);
    ScriptedServer& server = serve(challengedUpload(step::expectChunkedBody()));
    const Object connection = open(server.url("/"));
    connection.set("RequestMethod", "PUT");
    connection.set("Payload", Array::bytes(std::string_view(body)));
    setCredentials(connection, {"Basic", "Digest"});
    EXPECT_EQ(receiveBytes(connection), "taken");
    const std::vector<std::string> bodies = allBodies(server);
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(difference(bodies[0], body), "");
    EXPECT_EQ(difference(bodies[1], body), "");
    expectScopeUsable(connection);
}

TEST_F(Authentication, PostDataIsSentAgainBehindAChallenge) {
    ScriptedServer& server = serve(challengedUpload(step::expectBody(9)));
    const Object connection = open(server.url("/"), false);
    connection.set("RequestMethod", "POST");
    connection.set("PostData", "some text");
    connection.set("Username", "Aladdin");
    connection.set("Password", "open sesame");
    EXPECT_EQ(receiveBytes(connection), "taken");
    EXPECT_EQ(allBodies(server), (Texts{"some text", "some text"}));
    expectScopeUsable(connection);
}

// With the one scheme libcurl knows that the first request will be challenged, and sends the content only once.
TEST_F(Authentication, ProviderWithDigestAloneSendsItsContentOnce) {
    const std::string body = patternedBytes(50000);
    ScriptedServer& server =
        serve({step::expectHead(), step::send(kChallenge), step::expectHead(), step::continueIfExpected(),
               step::expectChunkedBody(), step::send(response("taken"))});
    const ScriptedProvider provider = makeScriptedProvider(host(), body);
    const Object connection = open(server.url("/"));
    connection.set("RequestMethod", "PUT");
    connection.set("Provider", provider);
    setCredentials(connection, {"Digest"});
    EXPECT_EQ(receiveBytes(connection), "taken");
    EXPECT_EQ(difference(server.record().Bodies.at(0), body), "");
    expectScopeUsable(connection);
}

} // namespace
