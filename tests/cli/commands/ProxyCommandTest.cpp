// `proxy` and --proxy: which proxy applies, and that requests go through it.
#include "tests/cli/ProgramFixture.h"

#include <nlohmann/json.hpp>

namespace {

using namespace clitest;

Surroundings withProxy(const std::string& proxy) {
    return {.Environment = {{"http_proxy", proxy}}};
}

nlohmann::json shownJson(const Words& more, const Surroundings& around = {}) {
    return nlohmann::json::parse(run(Words{"proxy", "--format", "json"} + more, around).Out);
}

TEST(ProxyCommand, WithoutSettingsTheConnectionIsDirect) {
    EXPECT_EQ(run({"proxy", "http://127.0.0.1/"}).Out, "No proxy: a direct connection.\n");
    const auto object = shownJson({"http://127.0.0.1/"});
    EXPECT_EQ(object.at("direct"), true);
    EXPECT_EQ(object.at("host"), "");
}

TEST(ProxyCommand, ShowsTheProxyOfTheEnvironmentWithItsPasswordMasked) {
    const Surroundings around = withProxy("http://me:s3cr3t@proxy.example:3128");
    EXPECT_THAT(run({"proxy", "http://b\u00FCcher.example/"}, around), // asked for in its ASCII form
                ended(0, "Host      proxy.example\nPort      3128\nUser      me\nPassword  ***\n"));
    const auto object = shownJson({"http://server.example/"}, around);
    EXPECT_EQ(object.at("host"), "proxy.example");
    EXPECT_EQ(object.at("port"), 3128);
    EXPECT_EQ(object.at("password"), "***");
    EXPECT_EQ(shownJson({"--show-password", "http://server.example/"}, around).at("password"), "s3cr3t");
}

TEST(ProxyCommand, SaysThatTheNameInCapitalsIsNotUsed) {
    const Surroundings around{.Environment = {{"HTTP_PROXY", "http://evil.example:1"}}};
    EXPECT_THAT(run({"proxy", "http://server.example/"}, around),
                ended(0, "No proxy: a direct connection.\n", HasSubstr("HTTP_PROXY is not used")));
    const Surroundings both{.Environment = {{"HTTP_PROXY", "http://evil.example:1"}, {"http_proxy", "plain:3128"}}};
    EXPECT_THAT(run({"proxy", "http://server.example/"}, both), ended(0, HasSubstr("plain"), ""));
}

TEST(ProxyCommand, RefusesTheUrlsThatGetRefuses) {
    for (const char* url : {"nonsense", "ftp://x/", "http://h:99999/", "http:/h/"}) {
        EXPECT_THAT(run({"proxy", url}), ended(3, "", run({"get", "-x", "none", url}).Err)) << url;
    }
}

TEST(ProxyOption, ByDefaultARequestGoesThroughTheProxyOfTheEnvironment) {
    const ScriptedServer proxy(answering(response("by proxy")));
    const Outcome outcome = run({"get", "--proxy-auth", "basic", "http://server.example/x"},
                                withProxy("http://me:pw@" + proxy.authority()));
    EXPECT_EQ(outcome.Out, "by proxy") << outcome.Err;
    const std::string head = proxy.waitUntilDone().Heads.at(0);
    EXPECT_EQ(startLine(head), "GET http://server.example/x HTTP/1.1");
    EXPECT_EQ(fieldValue(head, "Proxy-Authorization"), "Basic bWU6cHc=");
}

TEST(ProxyOption, CountsForMoreThanTheEnvironment) {
    const Surroundings around = withProxy("http://127.0.0.1:1");
    const ScriptedServer proxy(answering(response("by proxy")));
    EXPECT_EQ(runAgainst(answering(response("direct")), {"get", "-x", "none", "URL"}, around).Out, "direct");
    EXPECT_EQ(run({"get", "-x", proxy.authority(), "http://server.example/"}, around).Out, "by proxy");
}

} // namespace
