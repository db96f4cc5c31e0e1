// Requests through a proxy.
#include "tests/support/host/HostFixture.h"
#include "tests/support/server/WireText.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace testsupport;
using vantik::Array;
using vantik::Object;

using Texts = std::vector<std::string>;

class Proxy : public HostFixture {
protected:
    Object openThrough(const ScriptedServer& proxy, const std::string& url) {
        Object connection = makeAdapter();
        connection.set("URL", url);
        connection.call("openProxyConnection",
                        {Array::structure({{"Host", "127.0.0.1"}, {"Port", static_cast<double>(proxy.port())}})});
        return connection;
    }
    Array schemes(const Texts& names) { return Array::enumeration("vantik.net.http.AuthenticationScheme", names); }
};

TEST_F(Proxy, GetsTheWholeUrlInTheRequestLine) {
    ScriptedServer& proxy = serve({step::expectHead(), step::send(response("by proxy"))});
    const Object connection = openThrough(proxy, "http://origin.test:8080/p?q#f");
    EXPECT_EQ(resultTexts(connection, "getRequestLine", 3)[1], "http://origin.test:8080/p?q#f") << "before the send";
    EXPECT_EQ(receiveBytes(connection), "by proxy");
    EXPECT_EQ(startLine(proxy.record().Heads.at(0)), "GET http://origin.test:8080/p?q HTTP/1.1");
    EXPECT_EQ(fieldValue(proxy.record().Heads.at(0), "Host"), "origin.test:8080");
    EXPECT_EQ(resultTexts(connection, "getRequestLine", 3)[1], "http://origin.test:8080/p?q");
    expectScopeUsable(connection);
}

TEST_F(Proxy, GetsCredentialsAndItsOwnField) {
    ScriptedServer& proxy = serve({step::expectHead(), step::send(response("by proxy"))});
    const Object connection = openThrough(proxy, "http://origin.test/");
    connection.set("ProxyUsername", "Aladdin");
    connection.set("ProxyPassword", "open sesame");
    connection.call("setAuthenticationSchemes", {schemes({"Basic"}), true});
    connection.call("setRequestProperty", {"Proxy-Connection", "close"});
    EXPECT_EQ(receiveBytes(connection), "by proxy");
    const std::string head = proxy.record().Heads.at(0);
    EXPECT_EQ(fieldValue(head, "Proxy-Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(fieldValue(head, "Authorization"), std::nullopt);
    EXPECT_EQ(fieldValue(head, "Proxy-Connection"), "close");
    expectScopeUsable(connection);
}

TEST_F(Proxy, ThatRefusesTheTunnelGivesItsStatus) {
    ScriptedServer& proxy =
        serve({step::expectHead(),
               step::send(response("", {"X-Proxy: 1", "Connection: close"}, "407 Proxy Authentication Required")),
               step::close()});
    const Object connection = openThrough(proxy, "https://origin.test/secret");
    EXPECT_EQ(receiveBytes(connection), "");
    EXPECT_EQ(connection.get("ResponseCode").number(), 407.0);
    EXPECT_EQ(connection.call("getResponseField", {"X-Proxy"}).text(), "1");
    EXPECT_EQ(startLine(proxy.record().Heads.at(0)), "CONNECT origin.test:443 HTTP/1.1");
    EXPECT_EQ(resultTexts(connection, "getRequestLine", 3)[1], "origin.test:443");
    EXPECT_EQ(connection.call("getRequestMethod").text(), "");
    expectScopeUsable(connection);
}

// The proxy's good answer is interim: behind it the handshake with the server begins, which fails here.
TEST_F(Proxy, ThatOpensTheTunnelIsPassedThrough) {
    ScriptedServer& proxy =
        serve({step::expectHead(), step::send("HTTP/1.1 200 Connection established\r\nX-Proxy: 1\r\n\r\n"),
               step::send("this is no TLS\r\n"), step::awaitPeerEnd()});
    const Object connection = openThrough(proxy, "https://origin.test/secret");
    const vantik::Message message = failureOf([&] { receiveBytes(connection); });
    EXPECT_EQ(message.identifier(), "VANTIK:webservices:SSLConnectionNoFile") << message.Text;
    EXPECT_EQ(fieldTexts(connection.call("getResponseFields")), Texts{}) << "the proxy's head was dropped";
    EXPECT_EQ(startLine(proxy.record().Heads.at(0)), "CONNECT origin.test:443 HTTP/1.1");
    expectScopeUsable(connection);
}

TEST_F(Proxy, ThatCannotBeFoundIsNamed) {
    const Object connection = makeAdapter();
    connection.set("URL", "http://127.0.0.1:9/");
    connection.set("TimeoutInMilliseconds", Array::doubles({60000}));
    connection.call("openProxyConnection", {Array::structure({{"Host", "no-such-proxy.invalid"}, {"Port", 3128.0}})});
    EXPECT_EQ(describe(failureOf([&] { receiveBytes(connection); })),
              "VANTIK:webservices:UnknownHost(no-such-proxy.invalid)");
    expectScopeUsable(connection);
}

TEST_F(Proxy, PortOutOfRangeIsRefused) {
    for (const double port : {65536.0, -1.0, 1e300}) {
        const Object connection = makeAdapter();
        connection.set("URL", "http://127.0.0.1:9/");
        const Array proxy = Array::structure({{"Host", "127.0.0.1"}, {"Port", port}});
        EXPECT_EQ(failureOf([&] { connection.call("openProxyConnection", {proxy}); }).identifier(),
                  "VANTIK:host:Failure");
        expectScopeUsable(connection);
    }
}

// Taken for the number 0, it would send the request to the port that libcurl has for proxies.
TEST_F(Proxy, PortThatIsNoNumberIsRefused) {
    for (const auto& [port, className] : {std::pair<Array, std::string>{Array("3128"), "char"},
                                          {Array::structure({{"Number", 3128.0}}), "struct"},
                                          {Array::enumeration("vantik.net.http.AuthenticationScheme", {"Basic"}),
                                           "vantik.net.http.AuthenticationScheme"}}) {
        const Object connection = makeAdapter();
        connection.set("URL", "http://127.0.0.1:9/");
        const Array proxy = Array::structure({{"Host", "127.0.0.1"}, {"Port", port}});
        const vantik::Message message = failureOf([&] { connection.call("openProxyConnection", {proxy}); });
        EXPECT_EQ(describe(message), "VANTIK:vx:ExpectedClass(number, " + className + ")");
        EXPECT_EQ(message.Text,
                  "Expected an array of the class \"number\", found one of the class \"" + className + "\".");
        expectScopeUsable(connection);
    }
}

TEST_F(Proxy, PortMayBeAnyNumericClass) {
    ScriptedServer& proxy = serve({step::expectHead(), step::send(response("by proxy"))});
    const Object connection = makeAdapter();
    connection.set("URL", "http://origin.test/");
    connection.call("openProxyConnection",
                    {Array::structure({{"Host", "127.0.0.1"}, {"Port", static_cast<std::int32_t>(proxy.port())}})});
    EXPECT_EQ(receiveBytes(connection), "by proxy");
    expectScopeUsable(connection);
}

TEST_F(Proxy, EmptyPortStandsFor80) {
    const Object connection = makeAdapter();
    connection.set("URL", "http://127.0.0.1:9/");
    connection.call("openProxyConnection", {Array::structure({{"Host", "127.0.0.1"}, {"Port", Array()}})});
    connection.call("closeConnection");
    expectScopeUsable(connection);
}

// An empty host switches off a proxy that the environment names.
TEST_F(Proxy, OfTheEnvironmentIsNotUsed) {
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    ScriptedServer& server = serve({step::expectHead(), step::send(response("direct"))});
    const Object connection = open(server.url("/"));
    EXPECT_EQ(receiveBytes(connection), "direct");
    expectScopeUsable(connection);
    ::unsetenv("http_proxy");
}

} // namespace
