#pragma once
// Which URL a request goes to.
//
// The server field is read the way browsers read a URL (the WHATWG URL standard), narrowed where a
// browser would guess:
// - C0 controls and spaces are dropped at both ends, tabs and line breaks anywhere. The base loses its
//   trailing run of them and of slashes, however mixed, before the path is appended, so " http://h/ "
//   requests "http://h/api/v1/status" just as "http://h" does.
// - The scheme is a letter followed by letters, digits, "+", "-" or ".", up to the first ":"; a URL
//   without one does not parse ("127.0.0.1:8080/x", "node.example/x"), while "localhost:18777/x" parses
//   as the scheme "localhost" with no host.
// - In http, https, ws, wss and ftp URLs a backslash before the query is a slash, as in a browser.
// - "//" after the scheme opens the authority, which runs to the next "/", "?" or "#": user info up to
//   its last "@" (an earlier "@" is percent-encoded), then the host, then an optional port of at most
//   65535 (an empty one is none; the scheme's default is dropped). The host is an IPv6 address in
//   brackets, or a name mapped as browsers map it (UTS #46, non-transitional: full-width forms become
//   ASCII, letters lower case, other scripts Punycode), which then reads as an IPv4 address in any
//   form a browser takes ("127.1", "０Ｘｃ０．０２５０．０１") or must be a name without spaces, "%" and
//   the other characters no host may hold. The mapped name is what is checked and what libcurl gets,
//   so neither libcurl's own mapping nor the process's locale plays a part. Anything else does not parse.
// - http, https, ws, wss and ftp URLs parse only with a host. No slash is added or skipped to find
//   one, so "http://" alone, "http:///x" and "http:h" do not parse (a browser would send
//   "http://" + "/api/v1/status" to a host named "api").
// - A path that starts with "/" loses its "." and ".." segments, also when they are percent-encoded
//   ("%2e", ".%2E"), as a browser resolves them.
// - Only an http or https URL that libcurl also takes is requested; any other URL that parsed is named
//   in the error.
// - In the path, query and fragment, controls, spaces, non-ASCII bytes and " < > ` { } are
//   percent-encoded.
#include <expected>
#include <string>
#include <string_view>

namespace ostrova {

inline constexpr std::string_view builder_error_text = "builder error";

// The URL a request goes to (as libcurl should be given it), or the builder error text:
// "builder error", with " for url (" URL ")" when the URL parsed.
std::expected<std::string, std::string> checked_request_url(const std::string& url);

// The base URL, without the ends described above, followed by the path.
std::string request_url(std::string_view base_url, std::string_view path);

}  // namespace ostrova
