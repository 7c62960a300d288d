#pragma once
// Where a lab's feed goes: mqtt://[USER@]HOST[:PORT] or mqtts://… (TLS,
// checked against the system's certificate authorities). The password never
// comes with the address: a command line is visible to every user of the
// machine, so it is read from a file of its own.

#include <filesystem>
#include <optional>
#include <string>

namespace brevant::mqtt {

struct BrokerAddress {
    std::string host; // a name, an IPv4 address, or an IPv6 one without brackets
    int port = 1883;
    bool tls = false;
    std::string user; // empty: no user name
    std::optional<std::string> password;
    bool operator==(const BrokerAddress&) const = default;
};

// The address in `url`; nothing, with the reason in `error`, when it is not
// one. The default port is 1883, or 8883 with TLS.
std::optional<BrokerAddress> parseBrokerUrl(const std::string& url, std::string& error);

// The password in `file`: its first line, without the line's end. Nothing,
// with the reason in `error`, when it cannot be read, is no regular file of
// at most 4 KiB, is not the user's own, others may read or write it, or it
// is empty.
std::optional<std::string> readPasswordFile(const std::filesystem::path& file, std::string& error);

// The address in `url` with the password in `passwordFile` (empty: none).
// Nothing, with the reason in `error`, when either is unusable, or when a
// password is given without a user name to go with it.
std::optional<BrokerAddress> brokerAddress(const std::string& url,
                                           const std::filesystem::path& passwordFile,
                                           std::string& error);

} // namespace brevant::mqtt
