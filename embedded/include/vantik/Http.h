/// @file
/// What programs need again and again around the class of the module "netrove": names, header fields, proxies, time
/// limits.
#pragma once

#include "vantik/Array.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantik {

/// The class, for `Host::create`. Its one input, which may be left out: true for the interface that docs/embedding.md
/// and the examples use; false, the default, for an older one that takes text as content and fails for every status
/// outside 200 to 299.
inline constexpr std::string_view kHttpConnectionClass = "vantik.internal.webservices.HTTPConnectionAdapter";

/// The enumeration that `setAuthenticationSchemes` takes, with the members Basic, Digest, NTLM and Negotiate.
inline constexpr std::string_view kAuthenticationSchemeClass = "vantik.net.http.AuthenticationScheme";

/// For `Host::callBuiltin`: takes a URL in ASCII, as the property URL gives it, and returns a 1-by-1 struct with Host
/// (text, empty for a direct connection), Port (double), Username and Password (text), fit for `openProxyConnection`.
inline constexpr std::string_view kProxyLookup = "ws_base::getProxyInfoBuiltin";

/// The warning of content that ended before its announced length (RFC 9112, section 8), for `Host::treatAsFailure`.
inline constexpr std::string_view kIncompleteContent = "VANTIK:webservices:PartialFileWarning";

///@{
/// Warnings of this API, for `Host::treatAsFailure` too: of copyContentToByteArray or copyContentToFile while no
/// connection is open, which then receive nothing (as a failure, they are not even called), and of a method or fields
/// that were set before the open, which has cleared them.
inline constexpr std::string_view kCopyWithoutOpen = "VANTIK:host:CopyWithoutOpen";
inline constexpr std::string_view kClearedByOpen = "VANTIK:host:ClearedByOpen";
///@}

/// One header field. Both texts are ASCII on the wire.
struct HttpField {
    std::string Name;                                  ///< a token (RFC 9110, section 5.6.2)
    std::string Value;                                 ///< empty: none is sent
    bool operator==(const HttpField&) const = default; ///< the same, letter by letter
};

///@{
/// Fields as the method setFields takes them: a 1-by-n struct with Name and Value, in the order given. An empty value
/// keeps libcurl from sending its own field of that name. Raises VANTIK:host:InvalidFieldName where a name is not a
/// token (RFC 9110, section 5.6.2), VANTIK:host:InvalidFieldValue where a value has CR, LF or NUL (section 5.5): either
/// would let a text that comes from outside add fields of its own. Any thread; the caller owns the Array.
__attribute__((visibility("default"))) Array httpFields(std::span<const HttpField> fields);
__attribute__((visibility("default"))) Array httpFields(std::initializer_list<HttpField> fields);
///@}

/// The reverse: what getRequestFields and getResponseFields return, in the order of the wire, repeated names included.
/// Raises VANTIK:vx:ExpectedClass or VANTIK:vx:NoSuchField for an Array that is not a struct of Name and Value.
__attribute__((visibility("default"))) std::vector<HttpField> readHttpFields(const Array& fields);

/// Fields whose values are credentials; names of fields are compared without regard to case.
inline constexpr std::string_view kSecretHttpFields[] = {"Authorization", "Proxy-Authorization", "Cookie",
                                                         "Set-Cookie"};

/// A text for a screen or a log, such as that of a failure or one of its arguments: where it quotes a head, the values
/// of the fields above are replaced by "***", whole lines with those that continue them. Of a head that the class could
/// not read, the failure quotes a piece that may begin and end within a value: its bytes are only counted. Any thread.
__attribute__((visibility("default"))) std::string withoutSecrets(std::string_view text);

/// The environment variable that decides which proxy applies to a URL, such as "https_proxy" or "no_proxy"; empty where
/// none does, so that other settings of the machine count. "HTTP_PROXY" is never used, since the callers of a CGI
/// program can set it; where it is all that is set, it stands for the direct connection that follows. Any thread.
__attribute__((visibility("default"))) std::string proxyVariable(std::string_view url);

/// A proxy, taken apart: Host and Port are fit for `openProxyConnection`, the rest for ProxyUsername and ProxyPassword.
struct HttpProxy {
    std::string Host;        ///< with the scheme in front where that is not http, as in "socks5://host"
    std::uint16_t Port = 80; ///< 1 to 65535
    std::string Username;    ///< percent-decoded, like the password
    std::string Password;    ///< percent-decoded
    std::string Path;        ///< what follows the port, a query and a fragment included; it means nothing to a proxy
};

/// Reads "scheme://username:password@host:port", as the settings of the system are read: scheme, credentials and port
/// may be left out. Raises VANTIK:host:InvalidProxy for a scheme that is not http, https or a SOCKS scheme, for a text
/// without a host, for a port that is not from 1 to 65535 and for control characters. Its one argument is the reason
/// and repeats nothing of the text, which may hold a password. Any thread.
__attribute__((visibility("default"))) HttpProxy readHttpProxy(std::string_view text);

/// A length of time, fractions included.
using Milliseconds = std::chrono::duration<double, std::milli>;

/// No limit.
inline constexpr Milliseconds kNoLimit{std::numeric_limits<double>::infinity()};

/// Limits of one request. Each byte that moves starts Response and Data anew, so none limits the whole of a transfer:
/// `Host::interruptAfter` does. The defaults here are careful; those of the class are 5 s, no limit and no limit.
struct HttpTimeouts {
    Milliseconds Connect = std::chrono::seconds(10);  ///< until there is a connection, name lookup and TLS included
    Milliseconds Response = std::chrono::seconds(60); ///< longest silence until the response's head is complete
    Milliseconds Data = std::chrono::seconds(60);     ///< longest silence while content moves, in either direction
};

/// Limits as the property TimeoutInMilliseconds takes them: 1-by-3 double, in milliseconds, +infinity for no limit.
/// More than 2147483647 ms (24 days) is no limit, since the class refuses such a number. Raises
/// VANTIK:host:InvalidTimeLimit for a limit that is not above zero. Any thread; the caller owns the Array.
__attribute__((visibility("default"))) Array httpTimeouts(const HttpTimeouts& limits = {});

} // namespace vantik
