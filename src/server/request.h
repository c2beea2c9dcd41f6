// The service's calls and the reading of one request, portable (no Windows
// header), so that the parser can be fuzzed natively. Every export's call
// and the kinds of its arguments come from the entry list; the service adds
// the block calls and describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kevra::server {

// What an argument is, as a page gives it (see protocol.md).
enum class Param : std::uint8_t {
    Int32,      // a 32-bit integer, signed or unsigned
    Byte,       // as Int32; the driver gets its low 8 bits
    Address,    // an int32 the driver may take as an address: a block reference or a plain integer
    Text,       // a text in: a string, base64 bytes or null
    TextIO,     // a text in and out
    TextOut,    // a text out: null
    SensorRec,  // records out: null
    StopRec,
    FrameRec,
    Block,      // {"block": id}
    BlockAt,    // {"block": id, "offset": n}
    Memory,     // a block reference or a plain integer, for the reads
    Size,       // a count of bytes, 0 to 2^31 - 1
    Bytes,      // {"base64": "..."}
};
enum class Returns : std::uint8_t { Void, Int32, Bool32, Block, Bytes, Text, Code, Description };
enum class Op : std::uint8_t {
    Export, Initialize, Uninitialize, DriverCodePage, AllocShared, FreeShared, ReadBlock, WriteBlock,
    ReadDriverMemory, ReadDriverText, Describe,
};

inline constexpr std::size_t kMaxArgs = 6;

struct CallInfo {
    std::string name;
    Op op;
    std::size_t row;             // Op::Export: the position in the entry list
    Returns result;
    std::vector<Param> params;
    const char* refused;         // null when served; else why not
};
// Every call a page may name, served or refused, in the entry list's order
// then the adapter's and the service's own.
const std::vector<CallInfo>& Calls();
const CallInfo* FindCall(std::string_view name);

struct Arg {
    enum class Type : std::uint8_t { Null, Int, Text, Bytes, Block } type = Type::Null;
    std::uint32_t value = 0;       // Int: the 32 bits
    std::string text;              // Text: UTF-8, as given
    std::vector<std::uint8_t> bytes;  // Bytes
    std::uint32_t block = 0, offset = 0;  // Block
};

struct Request {
    std::optional<std::int64_t> id;
    const CallInfo* call = nullptr;
    std::vector<Arg> args;
};

struct Error {
    std::string code;
    std::string message;
};

struct Limits {
    std::size_t maxDepth = 8;        // JSON nesting
    std::size_t maxTextChars = 255;  // characters in a text given as a string
};

// Reads one message. On failure fills `error` and leaves in request.id the
// id when it could be read.
bool ParseRequest(std::string_view message, const Limits& limits, Request& request, Error& error);

std::string ReplyText(const std::optional<std::int64_t>& id, const nlohmann::json& result, const nlohmann::json& out);
std::string ErrorText(const std::optional<std::int64_t>& id, const Error& error);
// The answer to describe.
nlohmann::json Describe();
// The name a parameter kind has in describe.
const char* ParamName(Param p);

std::string Base64Encode(const std::uint8_t* data, std::size_t size);
bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace kevra::server
