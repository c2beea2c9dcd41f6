// The service's configuration: the machine-wide file decides, the user's
// file and the command line may only narrow it (the port excepted, which each
// user's service needs of its own).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kevra::server {

inline constexpr std::uint16_t kDefaultPort = 47823;

struct Config {
    std::uint16_t port = kDefaultPort;
    std::set<std::string> origins;          // exact "scheme://host[:port]", as a browser sends them
    bool allowNoOrigin = false;             // a handshake without Origin (not a browser)
    bool allowUnattributedPeer = false;     // a peer whose owning process the system cannot name
    unsigned idleSeconds = 60;
    std::vector<std::string> notes;         // what was read, and what was ignored and why, for the log
};

// Reads the configuration: the machine file, then the user's file (or the
// one --config names), then the command line. False (with why) on a command
// line it cannot read.
bool LoadConfig(int argc, wchar_t** argv, Config& config, std::string& why);

}  // namespace kevra::server
