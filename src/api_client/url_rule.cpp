/*
 * Rewrites a URL into the form a browser would request and refuses what cannot be requested.
 * checked_request_url() hands its input to parse(), which works from left to right (scheme, user
 * info, host, port, path, then query and fragment) and appends each finished part to the output
 * text. Hosts take one of three routes: bracketed IPv6, IPv4 in its many spellings, or a name
 * mapped by ICU. The rewritten text, not the input, then has to pass libcurl's own parser, so both
 * readers agree on what is requested. request_url() stands apart: it only joins a base and a path,
 * and validates nothing.
 */
#include "api_client/url_rule.h"

#include <curl/curl.h>
#include <unicode/bytestream.h>
#include <unicode/idna.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace ostrova {

namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there, count
// as a control character and be trimmed away.
bool is_c0_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// ASCII only and independent of the locale, unlike std::tolower; bytes of multi-byte characters
// pass through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string lowered(std::string_view text) {
    std::string out;
    std::ranges::transform(text, std::back_inserter(out), lower);
    return out;
}

// Gives -1 for anything that is not a hex digit, including the '\0' that ipv6_pieces() reads past
// the end of its text.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim_c0_and_space(std::string_view text) {
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    return text;
}

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". A "%" is left alone unless the caller
// lists it, which keeps existing escapes from being encoded twice: "a b%20" becomes "a%20b%20".
void append_encoded(std::string& out, std::string_view text, std::string_view also_encoded) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || also_encoded.find(c) != std::string_view::npos) {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0f];
        } else {
            out += c;
        }
    }
}

// Schemes whose URLs always have a host, with their default ports.
struct SpecialScheme {
    std::string_view name;
    // Kept as text because parse() compares it with the port's digits after dropping leading
    // zeros.
    std::string_view default_port;
};
constexpr SpecialScheme special_schemes[] = {
    {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"},
};

// The match is exact, so the scheme must already be in lower case. Null means the scheme is not in
// the table, and parse() then applies looser rules to its host and path.
const SpecialScheme* special_scheme(std::string_view scheme) {
    const auto* found = std::ranges::find(special_schemes, scheme, &SpecialScheme::name);
    return found == std::ranges::end(special_schemes) ? nullptr : found;
}

// One part of a dotted IPv4 address: decimal, octal with a leading 0, or hexadecimal after "0x".
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    unsigned base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        // Nothing need follow the prefix: a bare "0x" counts as 0.
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        // "010" is 8 and "08" is refused. A lone "0" is too short for this branch and stays
        // decimal.
        base = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char c : part) {
        const int digit = hex_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
        if (value > 0xffffffffu) value = 0x100000000u;  // too large either way; stops overflow
    }
    return value;
}

// Decides whether a name has to be an IPv4 address. Only the last label counts, with one trailing
// dot ignored, so "a.b.7" answers true and is then refused by ipv4_host() instead of being looked
// up as a name. Without a dot, rfind() gives npos, and adding 1 wraps to 0: the whole host is the
// label.
bool ends_in_a_number(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    const std::string_view last = host.substr(host.rfind('.') + 1);
    if (!last.empty() && std::ranges::all_of(last, is_digit)) return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') && ipv4_number(last);
}

std::optional<std::string> ipv4_host(std::string_view host) {
    if (host.ends_with('.') && host.size() > 1) host.remove_suffix(1);
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t dot = host.find('.', start);
        const std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Refuses empty parts ("1..2"), and a fifth part before it could be written past the
        // array.
        if (part.empty() || count == numbers.size()) return std::nullopt;
        const auto number = ipv4_number(part);
        if (!number) return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last part's limit depends on how many bytes it fills: 256 with four parts, 65536 with
    // three, 2^24 with two, 2^32 with one. The value ipv4_number() clamps to is 2^32, so an
    // oversized number fails even as the only part.
    if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
    std::uint64_t address = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty()) text += '.';
        text += std::to_string((address >> shift) & 0xff);
    }
    return text;
}

// Takes the text between the brackets. `index` is the next piece to fill; `compress` is the index
// just after the one zero piece that "::" is first counted as, and the remaining zeros are put in
// at the end.
std::optional<std::array<std::uint16_t, 8>> ipv6_pieces(std::string_view text) {
    std::array<std::uint16_t, 8> pieces{};
    std::size_t index = 0;
    std::optional<std::size_t> compress;
    std::size_t at = 0;
    // Reads as '\0' past the end, so looking ahead needs no bounds checks.
    const auto c = [&](std::size_t i = 0) { return at + i < text.size() ? text[at + i] : '\0'; };
    if (c() == ':') {
        if (c(1) != ':') return std::nullopt;
        at += 2;
        compress = ++index;
    }
    while (at < text.size()) {
        if (index == pieces.size()) return std::nullopt;
        if (c() == ':') {
            // A second "::" would leave the number of zeros in each gap undecided.
            if (compress) return std::nullopt;
            ++at;
            compress = ++index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && hex_value(c()) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(c()));
            ++at;
            ++length;
        }
        if (c() == '.') {
            // The last 32 bits written as an IPv4 address.
            if (length == 0 || index > 6) return std::nullopt;
            // These digits were read as hexadecimal; step back to read them again as decimal.
            at -= length;
            int numbers_seen = 0;
            while (at < text.size()) {
                if (numbers_seen > 0) {
                    if (c() != '.' || numbers_seen >= 4) return std::nullopt;
                    ++at;
                }
                if (!is_digit(c())) return std::nullopt;
                std::optional<unsigned> part;
                while (is_digit(c())) {
                    const auto digit = static_cast<unsigned>(c() - '0');
                    if (part == 0u) return std::nullopt;  // no leading zeros
                    part = part.value_or(0) * 10 + digit;
                    if (*part > 255) return std::nullopt;
                    ++at;
                }
                // Two decimal parts share a piece: 192 and 168 make 192 * 256 + 168 = 0xc0a8.
                pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + *part);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++index;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (c() == ':') {
            ++at;
            // A single ":" at the end is refused, while "1::" passes because its second colon is
            // still to be read.
            if (at == text.size()) return std::nullopt;
        } else if (at < text.size()) {
            // Also stops a piece of five or more digits, since the loop above takes at most four.
            return std::nullopt;
        }
        pieces[index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first, and leaves zeros in their place.
        // For "1::2" the pieces are 1, 0, 2 with compress 2 and index 3, so one swap exchanges
        // pieces 2 and 7.
        std::size_t swaps = index - *compress;
        for (std::size_t i = pieces.size() - 1; i != 0 && swaps > 0; --i, --swaps) {
            std::swap(pieces[i], pieces[*compress + swaps - 1]);
        }
    } else if (index != pieces.size()) {
        return std::nullopt;
    }
    return pieces;
}

std::string ipv6_text(const std::array<std::uint16_t, 8>& pieces) {
    // The first longest run of two or more zero pieces becomes "::".
    std::size_t best_start = pieces.size();
    // Starting at 1 keeps a lone zero piece from being shortened. With no run found, best_start
    // stays 8, which the writing loop never reaches.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < pieces.size();) {
        std::size_t j = i;
        while (j < pieces.size() && pieces[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "[";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i == best_start) {
            // The piece before has already written its own ":", so one more completes the "::";
            // only at the start are both needed.
            text += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (pieces[i] >> shift) & 0xfu;
            // Leading zeros are dropped but the last digit is always written: 0x00a0 becomes "a0"
            // and 0 becomes "0".
            if (leading && digit == 0 && shift != 0) continue;
            leading = false;
            text += digits[digit];
        }
        if (i + 1 < pieces.size()) text += ':';
    }
    return text + "]";
}

// What UTS #46 maps a host name to, in the form browsers use (non-transitional, no STD3 rules, hyphens and
// lengths unchecked), or nothing when it maps to no valid name. Full-width letters, digits and dots become
// their ASCII forms here, so every check after this sees the host that will be connected to.
std::optional<std::string> domain_to_ascii(std::string_view host) {
    // Made once, on the first call. If ICU cannot create it, the null stays and every name is
    // refused from then on.
    static const std::unique_ptr<const icu::IDNA> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<const icu::IDNA> made(icu::IDNA::createUTS46Instance(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    // ICU takes the length as a signed 32-bit number, so a longer host must be stopped before the
    // cast below.
    if (!idna || host.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    std::string ascii;
    icu::StringByteSink<std::string> sink(&ascii);
    icu::IDNAInfo info;
    UErrorCode status = U_ZERO_ERROR;
    idna->nameToASCII_UTF8(icu::StringPiece(host.data(), static_cast<std::int32_t>(host.size())), sink, info, status);
    constexpr std::uint32_t unchecked = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // ICU reports problems with the name itself in `info` and failures of the call in `status`, so
    // both have to be checked.
    if (U_FAILURE(status) || (info.getErrors() & ~unchecked) != 0) return std::nullopt;
    return ascii;
}

// The host as it is written in the URL, or nothing when it is not a valid host.
std::optional<std::string> parse_host(std::string_view host, bool special) {
    if (host.starts_with('[')) {
        if (!host.ends_with(']')) return std::nullopt;
        const auto pieces = ipv6_pieces(host.substr(1, host.size() - 2));
        if (!pieces) return std::nullopt;
        return ipv6_text(*pieces);
    }
    constexpr std::string_view forbidden = "#/:<>?@[\\]^|";
    const auto allowed = [&](std::string_view name) {
        return std::ranges::none_of(name, [&](char c) {
            return is_c0_or_space(c) || forbidden.find(c) != std::string_view::npos ||
                   (special && (c == '%' || c == '\x7f'));
        });
    };
    // Other schemes keep the host as written, letter case included. An empty one is allowed and
    // comes back as an empty string, not as nothing.
    if (!special) return allowed(host) ? std::optional<std::string>(host) : std::nullopt;
    // ASCII comes out of the mapping as it went in (lower-cased), or fails it, so one check after it is enough.
    auto name = domain_to_ascii(host);
    if (!name || name->empty() || !allowed(*name)) return std::nullopt;
    // Tested after the mapping, so an address typed in full-width digits is recognised as one too.
    if (ends_in_a_number(*name)) return ipv4_host(*name);
    return name;
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || segment == "%2e" || segment == "%2E";
}

bool is_double_dot(std::string_view segment) {
    if (segment.size() < 2 || segment.size() > 6) return false;
    const std::string folded = lowered(segment);
    return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// Used for the path, query and fragment alike, hence no "?" or "#", which must stay separators,
// and no "%", which would spoil existing escapes.
constexpr std::string_view path_encoded = "\"<>`{}";

// A path that starts with "/", with its "." and ".." segments resolved as browsers resolve them (written
// out or percent-encoded), each segment percent-encoded.
std::string resolved_path(std::string_view path) {
    std::vector<std::string_view> segments;
    // Requires the leading "/". Every route through the last segment leaves at least one entry, so
    // the result is never empty. "/a/b/../c" becomes "/a/c", "/a/." becomes "/a/", and empty
    // segments as in "/a//b" are kept.
    path.remove_prefix(1);
    for (bool last = false; !last;) {
        const std::size_t slash = path.find('/');
        last = slash == std::string_view::npos;
        const std::string_view segment = path.substr(0, slash);
        if (!last) path.remove_prefix(slash + 1);
        if (is_double_dot(segment)) {
            // A ".." above the root has nothing to remove and is simply dropped.
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();  // "/a/.." is "/", not ""
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(segment);
        }
    }
    std::string resolved;
    for (const std::string_view segment : segments) {
        resolved += '/';
        append_encoded(resolved, segment, path_encoded);
    }
    return resolved;
}

struct ParsedUrl {
    std::string text;
    // Parsing alone is not enough: "mailto:x" parses but has no host to connect to. Its text is
    // still filled in, for the error message.
    bool requestable = false;
};

// Nothing when the URL does not parse.
std::optional<ParsedUrl> parse(std::string_view input) {
    std::string url;
    for (const char c : trim_c0_and_space(input)) {
        if (!is_tab_or_newline(c)) url += c;
    }
    // A view into `url`, which must not change length from here on; the backslash replacement
    // below works in place, so it shows through this view.
    std::string_view rest = url;

    if (rest.empty() || !is_alpha(rest.front())) return std::nullopt;
    // The first character that cannot be in a scheme has to be the colon. "localhost:80" therefore
    // parses as scheme "localhost" with path "80", and is turned down later as not requestable.
    const std::size_t colon =
        rest.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    if (colon == std::string_view::npos || rest[colon] != ':') return std::nullopt;
    const std::string scheme = lowered(rest.substr(0, colon));
    const SpecialScheme* special = special_scheme(scheme);
    if (special != nullptr) {
        // As in a browser, a backslash before the query is a slash in these URLs: it ends the host and
        // separates path segments.
        const std::size_t tail = std::min(url.find_first_of("?#", colon), url.size());
        std::replace(url.begin() + static_cast<std::ptrdiff_t>(colon), url.begin() + static_cast<std::ptrdiff_t>(tail),
                     '\\', '/');
    }
    rest.remove_prefix(colon + 1);

    ParsedUrl parsed;
    parsed.text = scheme + ":";
    bool has_host = false;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);

        parsed.text += "//";
        // The last "@" ends the user info, so earlier ones belong to it: "a@b@host" becomes
        // "a%40b@host".
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view user_info = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            if (authority.empty()) return std::nullopt;
            constexpr std::string_view user_info_set = "\"#<>?`{}/:;=@[\\]^|";
            const std::size_t split = user_info.find(':');
            const std::string_view user = user_info.substr(0, split);
            const std::string_view password =
                split == std::string_view::npos ? std::string_view() : user_info.substr(split + 1);
            std::string encoded;
            append_encoded(encoded, user, user_info_set);
            // An empty password loses its colon, and if the user is empty too the "@" goes as
            // well: "u:@h" becomes "u@h" and ":@h" becomes "h".
            if (!password.empty()) {
                encoded += ':';
                append_encoded(encoded, password, user_info_set);
            }
            if (!encoded.empty()) parsed.text += encoded + "@";
        }

        // The port follows the last ":" that is not inside an IPv6 address's brackets.
        std::string_view host = authority;
        std::optional<std::string_view> port;
        const std::size_t bracket = authority.rfind(']');
        if (const std::size_t port_colon = authority.rfind(':');
            port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
            host = authority.substr(0, port_colon);
            port = authority.substr(port_colon + 1);
        }
        if (host.empty() && special != nullptr) return std::nullopt;
        const auto host_text = parse_host(host, special != nullptr);
        if (!host_text) return std::nullopt;
        parsed.text += *host_text;
        has_host = !host_text->empty();

        if (port && !port->empty()) {
            if (!std::ranges::all_of(*port, is_digit)) return std::nullopt;
            // Drops leading zeros but keeps one digit of an all-zero port: "0080" becomes "80" and
            // "000" becomes "0".
            const std::size_t first = std::min(port->find_first_not_of('0'), port->size() - 1);
            const std::string_view digits = port->substr(first);
            // The length test comes first so that std::stoul never sees a number too large for it,
            // which would throw.
            if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535) return std::nullopt;
            if (special == nullptr || digits != special->default_port) parsed.text += ":" + std::string(digits);
        }
    } else if (special != nullptr) {
        // "http:/h" and "http:h" are refused, not completed with the missing slashes.
        return std::nullopt;
    }
    const std::size_t tail = std::min(rest.find_first_of("?#"), rest.size());
    const std::string_view path = rest.substr(0, tail);
    if (path.starts_with('/')) {
        parsed.text += resolved_path(path);
    } else {
        if (special != nullptr) parsed.text += '/';
        append_encoded(parsed.text, path, path_encoded);  // an opaque path, as in "mailto:x"
    }
    append_encoded(parsed.text, rest.substr(tail), path_encoded);
    parsed.requestable = has_host && (scheme == "http" || scheme == "https");
    return parsed;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Catches URLs that pass the rules above but that libcurl would reject at request time. Failing to
// get a handle counts as unreadable too.
bool libcurl_reads(const std::string& url) {
    const std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    return handle && curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
}

}  // namespace

// On success returns the rewritten URL, which is the one to request. The error names the URL only
// when it parsed, as otherwise there is no rewritten text to show.
std::expected<std::string, std::string> checked_request_url(const std::string& url) {
    auto parsed = parse(url);
    if (!parsed) return std::unexpected(std::string(builder_error_text));
    if (!parsed->requestable || !libcurl_reads(parsed->text)) {
        return std::unexpected(std::string(builder_error_text) + " for url (" + parsed->text + ")");
    }
    return std::move(parsed->text);
}

std::string request_url(std::string_view base_url, std::string_view path) {
    std::string_view base = trim_c0_and_space(base_url);
    // Where a backslash is a slash, a trailing one goes with the slashes.
    const std::size_t colon = base.find(':');
    // A base without a colon yields an empty scheme, which is not in the table, so its backslashes
    // are kept.
    const bool backslash_is_slash =
        special_scheme(lowered(base.substr(0, colon == std::string_view::npos ? 0 : colon))) != nullptr;
    const auto trailing = [&](char c) { return is_c0_or_space(c) || c == '/' || (backslash_is_slash && c == '\\'); };
    while (!base.empty() && trailing(base.back())) base.remove_suffix(1);
    std::string url(base);
    url += path;
    return url;
}

}  // namespace ostrova
