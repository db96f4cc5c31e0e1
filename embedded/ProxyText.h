// Proxies as text: what the system's settings say, and what they are asked.
#pragma once

#include "host/ProxySelector.h"

#include <optional>
#include <string>

namespace vantik::detail {

// The proxy that a setting names: "http://user:password@host:port", where scheme, credentials and port may be missing
// and credentials may be percent-encoded. Nothing for a proxy that does not speak HTTP (SOCKS). Raises
// std::runtime_error for what cannot be understood, without repeating it: it may hold a password.
std::optional<foundation::httpproxy::Proxy> parseProxy(const std::string& setting);

// A URL as it is given to the settings and to proxy scripts: without credentials and fragment. Raises
// std::invalid_argument for text without a scheme and for control characters.
std::string proxyQuestion(const std::string& url);

} // namespace vantik::detail
