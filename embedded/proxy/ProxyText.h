// Proxies as text: what the system's settings and programs write them, and the question that the settings are asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantik::detail {

struct ProxyText {
    std::string Host; // as libcurl takes it: with the scheme in front, "socks5://host", where that is not http
    std::uint16_t Port = 80;
    bool HasCredentials = false;
    std::string Username; // percent-decoded, like the password
    std::string Password;
    std::string Path; // what follows the port, a query and a fragment included
};

// The proxy that a text names: "scheme://user:password@host:port", where scheme, credentials and port may be missing
// and credentials may be percent-encoded. Raises std::invalid_argument, whose words follow "the proxy cannot be
// used:" and repeat nothing of the text: it may hold a password.
ProxyText readProxy(std::string_view text);

// True for the text of an environment variable that libproxy takes for a setting at all: one that begins like a URL.
// It ignores every other one silently.
bool beginsLikeUrl(std::string_view text);

// A URL as it is given to the settings and to proxy scripts: without credentials and fragment. Raises
// std::invalid_argument for text without a scheme and for control characters.
std::string proxyQuestion(const std::string& url);

} // namespace vantik::detail
