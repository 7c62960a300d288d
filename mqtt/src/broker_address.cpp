/*
 * Turns a broker URL and an optional password file into one BrokerAddress, or into nothing plus a
 * sentence for the user. brokerAddress runs the URL parser first and opens the password file only
 * once the URL has passed and names a user. The parser cuts the text from the outside in: scheme,
 * one trailing slash, user, then host and port, with the host checked last of the text parts and
 * the port's number after it. Each refusal writes `error` before returning nothing; on success
 * `error` keeps whatever it held.
 */
#include "mqtt/broker_address.h"

#include "common/bounded_file.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <unistd.h>

namespace brevant::mqtt {
namespace {

constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;
// A password is a line; anything longer is not the file the user meant.
constexpr std::size_t kPasswordFileBound = 4096;

// Characters that would turn a host into something else in a URL (a path,
// a query, a second user part) or that no host name has.
bool plausibleHost(const std::string& host) {
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        // The cast keeps bytes above 127 from counting as negative and so as control characters. A
        // NUL must be caught by the first test, because strchr would match it against the list's
        // own terminator.
        if (static_cast<unsigned char>(c) <= ' ' || std::strchr("/?#@[]", c) != nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<BrokerAddress> parseBrokerUrl(const std::string& url, std::string& error) {
    const auto wrong = [&](const std::string& why) -> std::optional<BrokerAddress> {
        error = "the MQTT broker must be given as mqtt://[USER@]HOST[:PORT] or "
                "mqtts://[USER@]HOST[:PORT], not \"" +
                url + "\" (" + why + ")";
        return std::nullopt;
    };
    BrokerAddress address;
    std::string rest;
    if (url.starts_with("mqtt://")) {
        rest = url.substr(7);
    } else if (url.starts_with("mqtts://")) {
        rest = url.substr(8);
        address.tls = true;
    } else {
        return wrong("unknown scheme");
    }
    // Only one slash is dropped; a second one stays in the host or port text and is refused there.
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    // The last @ divides, so a user name may itself contain one: "a@b@host" gives user "a@b" and
    // host "host".
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        address.user = rest.substr(0, at);
        rest = rest.substr(at + 1);
        if (address.user.empty() || address.user.find(':') != std::string::npos) {
            return wrong(address.user.empty() ? "empty user name"
                                              : "a password belongs in --mqtt-password-file");
        }
    }
    std::string portText;
    // Brackets keep an IPv6 address's own colons apart from the port's: "[::1]:8884" gives host
    // "::1" and port text "8884".
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string::npos) {
            return wrong("unclosed [");
        }
        address.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return wrong("text after ]");
            }
            portText = after.substr(1);
            if (portText.empty()) {
                return wrong("empty port");
            }
        }
    } else {
        const auto colon = rest.rfind(':');
        // Without a colon, rfind gives npos and substr takes the whole rest as the host.
        address.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty()) {
                return wrong("empty port");
            }
        }
    }
    if (!plausibleHost(address.host)) {
        return wrong("no host");
    }
    address.port = address.tls ? kTlsPort : kPlainPort;
    if (!portText.empty()) {
        int port = 0;
        const auto [end, ec] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // from_chars stops quietly at the first character that is no digit, so "1883x" is caught
        // only by comparing `end`; a number too large for int shows in `ec`.
        if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 ||
            port > 65535) {
            return wrong("the port must be a number from 1 to 65535");
        }
        address.port = port;
    }
    return address;
}

std::optional<std::string> readPasswordFile(const std::filesystem::path& file, std::string& error) {
    // Links are followed: the user names this file on purpose, and a
    // dotfile manager keeps it as one.
    const BoundedFileRead read = readBoundedFile(file, kPasswordFileBound, LinkRule::Follow);
    const std::string name = file.string();
    if (!read.read()) {
        const std::string why =
            read.status == BoundedFileRead::Status::Missing ? systemErrorText(ENOENT) : read.reason;
        error = "cannot read the MQTT password file " + name + ": " + why;
        return std::nullopt;
    }
    // As ssh does with a key: a password others can read is no longer a
    // secret, and one they can write lets them choose where it is sent.
    if (read.owner != ::geteuid()) {
        error = "the MQTT password file " + name + " belongs to another user (" +
                std::to_string(read.owner) + "); use a copy of your own with chmod 600";
        return std::nullopt;
    }
    // The mask covers the group's and others' bits: 0640 leaves 040 and is refused, while 0600 and
    // 0400 pass.
    if ((read.mode & 077) != 0) {
        error = "the MQTT password file " + name +
                " can be read or written by others; keep it to yourself with chmod 600 " + name;
        return std::nullopt;
    }
    // A file with no newline is taken whole, since find then gives npos. One carriage return is
    // removed for files with CRLF line ends; spaces stay part of the password.
    std::string password = read.bytes.substr(0, read.bytes.find('\n'));
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.empty()) {
        error = "the MQTT password file " + name + " holds no password";
        return std::nullopt;
    }
    return password;
}

std::optional<BrokerAddress> brokerAddress(const std::string& url,
                                           const std::filesystem::path& passwordFile,
                                           std::string& error) {
    auto address = parseBrokerUrl(url, error);
    if (!address || passwordFile.empty()) {
        return address;
    }
    if (address->user.empty()) {
        error = "a password needs a user name: mqtt://USER@HOST";
        return std::nullopt;
    }
    address->password = readPasswordFile(passwordFile, error);
    // readPasswordFile has already put the reason in `error`.
    if (!address->password) {
        return std::nullopt;
    }
    return address;
}

} // namespace brevant::mqtt
