// The 64-bit kevrad2c.dll beside the service, loaded as any host loads it,
// and one call of a request into it, run on the driver thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "server/request.h"

namespace kevra::server {

// A block the connection made.
struct OwnBlock {
    void* host = nullptr;
    std::uint32_t driverAddress = 0;
    std::uint32_t size = 0;
};

// What a connection holds in the adapter; touched by the driver thread only.
struct Holdings {
    std::map<std::uint32_t, OwnBlock> blocks;
    std::uint32_t nextBlock = 1;
    std::uint64_t blockBytes = 0;
    bool bound = false;                    // it bound the driver and has not unbound it
    std::set<std::uint32_t> driverAddresses;  // addresses the driver returned to it
};

struct Outcome {
    bool ok = true;
    Error error;
    nlohmann::json result;
    nlohmann::json out;
};

// Loads kevrad2c.dll from the service's folder; false (with why) when it cannot.
bool LoadAdapter(std::string& why);
// Runs a parsed request for a connection.
Outcome Run(const Request& request, Holdings& holdings);
// Ends a call in flight (from any thread): the helper is ended.
void AbortDriverCall();
// What the connection leaves: its blocks freed, a driver it bound unbound.
void Release(Holdings& holdings);

}  // namespace kevra::server
