// Requests through a proxy, and the look-up of one.
#include "tests/exchange/ExchangeFixture.h"

#include <gmock/gmock.h>

#include <cstdlib>

namespace {

using namespace testsupport;

class Proxy : public ExchangeFixture {
protected:
    Object openThrough(const ScriptedServer& proxy, const std::string& url) {
        Object connection = makeFor(url);
        openThroughProxy(connection, proxy.port());
        return connection;
    }
    // The answer of the built-in look-up: its host and its port.
    Texts lookUp() {
        const std::vector<Array> inputs = {"http://example.test/"};
        const Array info = host().callBuiltin("ws_base::getProxyInfoBuiltin", inputs);
        return {info.field("Host").text(), std::to_string(static_cast<int>(info.field("Port").number()))};
    }
};

TEST_F(Proxy, GetsTheWholeUrlInTheRequestLine) {
    ScriptedServer& proxy = serve(answers(response("by proxy")));
    const Object connection = openThrough(proxy, "http://origin.test:8080/p?q#f");
    EXPECT_EQ(resultTexts(connection, "getRequestLine", 3)[1], "http://origin.test:8080/p?q#f") << "before the send";
    EXPECT_EQ(receiveBytes(connection), "by proxy");
    EXPECT_EQ(startLine(proxy.record().Heads.at(0)), "GET http://origin.test:8080/p?q HTTP/1.1");
    EXPECT_EQ(fieldValue(proxy.record().Heads.at(0), "Host"), "origin.test:8080");
    EXPECT_EQ(resultTexts(connection, "getRequestLine", 3)[1], "http://origin.test:8080/p?q");
}

TEST_F(Proxy, GetsCredentialsAndItsOwnField) {
    ScriptedServer& proxy = serve(answers(response("by proxy")));
    const Object connection = openThrough(proxy, "http://origin.test/");
    connection.set("ProxyUsername", "Aladdin");
    connection.set("ProxyPassword", "open sesame");
    connection.call("setAuthenticationSchemes",
                    {Array::enumeration("vantik.net.http.AuthenticationScheme", {"Basic"}), true});
    connection.call("setRequestProperty", {"Proxy-Connection", "close"});
    EXPECT_EQ(receiveBytes(connection), "by proxy");
    const std::string head = proxy.record().Heads.at(0);
    EXPECT_EQ(fieldValue(head, "Proxy-Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(fieldValue(head, "Authorization"), std::nullopt);
    EXPECT_EQ(fieldValue(head, "Proxy-Connection"), "close");
}

// A refused tunnel reads as the proxy's answer, though the server has said nothing. The warning says that its content
// was not received.
TEST_F(Proxy, ThatRefusesTheTunnelAnswersForTheServer) {
    for (const std::string status : {"407 Proxy Authentication Required", "403 Forbidden", "502 Bad Gateway"}) {
        ScriptedServer& proxy = serve(answers(response("", {"X-Proxy: 1"}, status)) + Script{step::close()});
        const Object connection = openThrough(proxy, "https://origin.test/secret");
        EXPECT_EQ(receiveBytes(connection), "");
        const Texts line = resultTexts(connection, "getStatusLine", 3);
        EXPECT_EQ(line.at(1) + ' ' + line.at(2), status);
        EXPECT_EQ(connection.get("ResponseCode").number(), std::stod(status));
        EXPECT_EQ(connection.call("getResponseField", {"X-Proxy"}).text(), "1");
        EXPECT_EQ(startLine(proxy.record().Heads.at(0)), "CONNECT origin.test:443 HTTP/1.1");
        EXPECT_EQ(resultTexts(connection, "getRequestLine", 3)[1], "origin.test:443");
        EXPECT_EQ(connection.call("getRequestMethod").text(), "");
        ASSERT_FALSE(warnings().empty());
        EXPECT_THAT(describe(warnings().back()),
                    ::testing::AllOf(::testing::StartsWith("VANTIK:webservices:PartialFileWarning("),
                                     ::testing::HasSubstr(line[1])));
        expectScopeUsable(connection);
    }
}

// The proxy's good answer is interim, and no status of the server: the handshake that follows fails here.
TEST_F(Proxy, ThatOpensTheTunnelExcusesNothingAfterIt) {
    const Script opened = answers("HTTP/1.1 200 Connection established\r\nX-Proxy: 1\r\n\r\n");
    for (const Script& rest : {Script{step::close()}, {step::send("this is not TLS\r\n"), step::awaitPeerEnd()}}) {
        ScriptedServer& proxy = serve(opened + rest);
        const Object connection = openThrough(proxy, "https://origin.test/secret");
        EXPECT_EQ(keyOf([&] { receiveBytes(connection); }), "VANTIK:webservices:SSLConnectionNoFile");
        EXPECT_EQ(fieldTexts(connection.call("getResponseFields")), Texts{}) << "the proxy's head was dropped";
        EXPECT_EQ(startLine(proxy.record().Heads.at(0)), "CONNECT origin.test:443 HTTP/1.1");
        expectScopeUsable(connection);
    }
}

// Taken for the number 0, a port without a number would send the request to the port that libcurl has for proxies.
TEST_F(Proxy, PortWithoutANumberIsRefused) {
    for (const auto& [port, className] : {std::pair<Array, std::string>{"3128", "char"},
                                          {Array::structure({{"Number", 3128.0}}), "struct"},
                                          {Array::enumeration("vantik.net.http.AuthenticationScheme", {"Basic"}),
                                           "vantik.net.http.AuthenticationScheme"}}) {
        const Object connection = makeFor("http://127.0.0.1:9/");
        const Array proxy = Array::structure({{"Host", "127.0.0.1"}, {"Port", port}});
        EXPECT_EQ(outcomeOf([&] { connection.call("openProxyConnection", {proxy}); }),
                  "VANTIK:vx:ExpectedClass(number, " + className + ")");
        expectScopeUsable(connection);
    }
}

// Beside the port as a double there are the other numeric classes. The fields of a look-up's answer are all taken, but
// credentials are properties of their own.
TEST_F(Proxy, OpensWithTheAnswerOfALookUp) {
    ScriptedServer& proxy = serve(answers(response("by proxy")));
    const Object connection = makeFor("http://origin.test/p");
    connection.call("openProxyConnection", {Array::structure({{"Host", "127.0.0.1"},
                                                              {"Port", static_cast<std::int32_t>(proxy.port())},
                                                              {"Username", "me"},
                                                              {"Password", "secret"}})});
    EXPECT_EQ(receiveBytes(connection), "by proxy");
    const std::string head = proxy.record().Heads.at(0);
    EXPECT_EQ(startLine(head), "GET http://origin.test/p HTTP/1.1");
    EXPECT_EQ(fieldValue(head, "Proxy-Authorization"), std::nullopt);
}

// The look-up has no part in a transfer: it neither disturbs an open connection nor is disturbed by one.
TEST_F(Proxy, LookUpAndOpenConnectionDoNotMeet) {
    ScriptedServer& server = serve({step::expectHead(), step::send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfo"),
                                    step::await("looked up"), step::send("ur")});
    const Texts before = lookUp();
    const Object connection = open(server.url("/"));
    EXPECT_EQ(lookUp(), before) << "open, nothing sent";
    const ScriptedReporter reporter = makeScriptedReporter(host());
    std::vector<Texts> within;
    reporter->OnUpdate = [&](int, std::uint64_t) {
        within.push_back(lookUp());
        return Array(true);
    };
    connection.set("ProgressReporter", reporter);
    EXPECT_EQ(resultTexts(connection, "getStatusLine", 2), (Texts{"HTTP/1.1", "200"}));
    EXPECT_EQ(lookUp(), before) << "in the middle of a response";
    server.raise("looked up");
    EXPECT_EQ(receiveBytes(connection), "four");
    EXPECT_THAT(within, ::testing::AllOf(::testing::Not(::testing::IsEmpty()), ::testing::Each(before)))
        << "out of a callback of the transfer";
}

// An empty host switches off a proxy that the environment names.
TEST_F(Proxy, OfTheEnvironmentIsNotUsed) {
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    ScriptedServer& server = serve(answers(response("direct")));
    EXPECT_EQ(receiveBytes(open(server.url("/"))), "direct");
    ::unsetenv("http_proxy");
}

} // namespace
