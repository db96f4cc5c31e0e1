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

// The question that the settings and proxy scripts are asked about a URL: scheme, host and port with a "/", so that it
// is the same for all URLs of a server, or the scheme alone. Raises std::invalid_argument for text without a scheme and
// for control characters.
std::string proxyQuestion(const std::string& url);

} // namespace vantik::detail
