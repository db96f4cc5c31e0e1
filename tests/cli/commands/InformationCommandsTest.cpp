#include "tests/support/process/ProgramRun.h"
#include "tests/support/server/ScriptedServer.h"
#include "tests/support/server/WireText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>

namespace {

using namespace testsupport;

TEST(DescribeCommand, EveryPropertyAndMethodIsInTheTable) {
    const Outcome outcome = run({"describe"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out.find("vantik.internal.webservices.HTTPConnectionAdapter"), 0u);
    for (const char* text : {"24 properties", "TimeoutInMilliseconds  double vector", "read only",
                             "copyContentToByteArray", "(logical scalar)", "uint8 vector", "closeAllConnections"}) {
        EXPECT_NE(outcome.Out.find(text), std::string::npos) << text << "\n" << outcome.Out;
    }
}

TEST(DescribeCommand, JsonHoldsTheSignatures) {
    const Outcome outcome = run({"describe", "--json"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    const auto description = nlohmann::json::parse(outcome.Out);
    EXPECT_EQ(description.at("properties").size(), 24u);
    EXPECT_EQ(description["properties"][0].at("name"), "URL");
    std::set<std::string> readOnly;
    for (const auto& property : description["properties"]) {
        if (!property.at("settable").get<bool>()) {
            readOnly.insert(property.at("name").get<std::string>());
        }
    }
    EXPECT_EQ(readOnly, std::set<std::string>{"Sent"});
    const auto& methods = description.at("methods");
    EXPECT_EQ(methods.size(), 18u); // the constructor and seventeen
    const auto statusLine = std::find_if(methods.begin(), methods.end(),
                                         [](const auto& method) { return method.at("name") == "getStatusLine"; });
    ASSERT_NE(statusLine, methods.end());
    EXPECT_EQ(statusLine->at("outputs"), (nlohmann::json{"char vector", "int32 scalar", "char vector"}));
}

TEST(VersionOption, NamesTheProgramAndWhatItIsMadeOf) {
    const Outcome outcome = run({"--version"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out.find("netrove "), 0u);
    EXPECT_NE(outcome.Out.find("libcurl"), std::string::npos) << outcome.Out;
    EXPECT_NE(outcome.Out.find("24 properties"), std::string::npos) << outcome.Out;
}

TEST(HelpOption, GoesToStandardOutput) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"}, {"get", "--help"}}) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.Status, 0);
        EXPECT_NE(outcome.Out, "");
        EXPECT_EQ(outcome.Err, "");
    }
}

TEST(ProxyCommand, WithoutSettingsTheConnectionIsDirect) {
    const Outcome outcome = run({"proxy", "http://127.0.0.1/"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "No proxy: a direct connection.\n");
    const auto json = nlohmann::json::parse(run({"proxy", "--json", "http://127.0.0.1/"}).Out);
    EXPECT_EQ(json.at("direct"), true);
    EXPECT_EQ(json.at("host"), "");
}

TEST(ProxyCommand, WhatIsNoUrlIsRefusedAsByGet) {
    for (const char* url : {"nonsense", "ftp://x/", "http://h:99999/", "http:/h/"}) {
        const Outcome outcome = run({"proxy", url});
        EXPECT_EQ(outcome.Status, 3) << url;
        EXPECT_EQ(outcome.Out, "");
        EXPECT_EQ(outcome.Err, run({"get", "-x", "none", url}).Err);
    }
}

TEST(ProxyCommand, TheEnvironmentIsAskedAndThePasswordMasked) {
    Surroundings around;
    around.Environment["http_proxy"] = "http://me:s3cr3t@proxy.example:3128";
    const Outcome outcome = run({"proxy", "http://server.example/"}, around);
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "Host      proxy.example\nPort      3128\nUser      me\nPassword  ***\n");
    const auto json = nlohmann::json::parse(run({"proxy", "--json", "http://server.example/"}, around).Out);
    EXPECT_EQ(json.at("host"), "proxy.example");
    EXPECT_EQ(json.at("port"), 3128);
    EXPECT_EQ(json.at("password"), "***");
    const auto shown =
        nlohmann::json::parse(run({"proxy", "--json", "--show-password", "http://server.example/"}, around).Out);
    EXPECT_EQ(shown.at("password"), "s3cr3t");
}

TEST(ProxyCommand, ANameOutsideAsciiIsAskedForInItsAsciiForm) {
    Surroundings around;
    around.Environment["http_proxy"] = "http://proxy.example:3128";
    const Outcome outcome = run({"proxy", "http://b\xC3\xBC"
                                          "cher.example/"},
                                around);
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out.find("Host      proxy.example\n"), 0u) << outcome.Out;
}

TEST(ProxyOption, ARequestGoesThroughTheProxyOfTheEnvironment) {
    ScriptedServer proxy({step::expectHead(), step::send(response("by proxy")), step::awaitPeerEnd()});
    Surroundings around;
    around.Environment["http_proxy"] = "http://me:pw@" + proxy.authority();
    const Outcome outcome = run({"get", "--proxy-auth", "basic", "http://server.example/x"}, around);
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "by proxy");
    const std::string head = proxy.waitUntilDone().Heads.at(0);
    EXPECT_EQ(startLine(head), "GET http://server.example/x HTTP/1.1");
    EXPECT_EQ(fieldValue(head, "Proxy-Authorization"), "Basic bWU6cHc=");
}

TEST(ProxyOption, NoneMeansNoneAndANamedOneCounts) {
    ScriptedServer proxy({step::expectHead(), step::send(response("by proxy")), step::awaitPeerEnd()});
    ScriptedServer server({step::expectHead(), step::send(response("direct")), step::awaitPeerEnd()});
    Surroundings around;
    around.Environment["http_proxy"] = "http://127.0.0.1:1";
    EXPECT_EQ(run({"get", "-x", "none", server.url()}, around).Out, "direct");
    EXPECT_EQ(run({"get", "-x", proxy.authority(), "http://server.example/"}, around).Out, "by proxy");
}

} // namespace
