// The service's calls, expanded from the entry list, and the reading of a
// request: JSON within a nesting limit, then each argument against the kind
// its parameter has. What needs the machine (the driver's code page, the
// connection's blocks, the helper's memory) is checked at the call.
#include "server/request.h"

#include <array>
#include <limits>

#include "binding/entry_list.h"

namespace kevra::server {

namespace {

using nlohmann::json;

// The families in which the driver may take an int32 parameter as an address
// of memory in its process.
bool TakesAddresses(Family f) {
    switch (f) {
    case Family::CAPTURE:
    case Family::DISPLAY:
    case Family::SECURITY:
    case Family::SETTINGS:
    case Family::SCRIPTS:
    case Family::OBJECTS: return true;
    default: return false;
    }
}

// Maps an entry list kind to what a page passes. Only I32 depends on the family: it becomes
// Address in the families TakesAddresses lists, so there a page may also pass a block reference.
// Out and OpenOut both become TextOut, so the page passes null for either. The final return is
// reached only when k matches no case.
Param ParamOf(Kind k, Family f) {
    switch (k) {
    case Kind::I32: return TakesAddresses(f) ? Param::Address : Param::Int32;
    case Kind::Byte: return Param::Byte;
    case Kind::Str: return Param::Text;
    case Kind::StrIO: return Param::TextIO;
    case Kind::Out:
    case Kind::OpenOut: return Param::TextOut;
    case Kind::SensorRec: return Param::SensorRec;
    case Kind::StopRec: return Param::StopRec;
    case Kind::FrameRec: return Param::FrameRec;
    }
    return Param::Int32;
}

// Builds the call table. It holds one Export call per entry list row, in row order, with row set
// to that row's index, then the service's own calls after them. A row's Result maps None to Void,
// Bool to Bool32 and anything else to Int32. Refused calls stay in the table, so FindCall finds
// them and ParseRequest answers with their reason rather than unknown_call.
std::vector<CallInfo> MakeCalls() {
    std::vector<CallInfo> calls;
    for (std::size_t i = 0; i < kEntryList.size(); ++i) {
        const EntryRow& r = kEntryList[i];
        CallInfo c{std::string(r.exportName), Op::Export, i,
                   r.result == Result::None ? Returns::Void : r.result == Result::Bool ? Returns::Bool32 : Returns::Int32,
                   {}, nullptr};
        // Only the row's first paramCount kinds are read, in order, so argument i of a request is
        // checked against params[i].
        for (std::size_t k = 0; k < r.paramCount; ++k) c.params.push_back(ParamOf(r.params[k], r.family));
        // Every EVENTS row stays listed but refused, and the reason is sent back to the page.
        if (r.family == Family::EVENTS)
            c.refused = "the driver cannot call a function of a page: poll KEVRA_framesAvailable and KEVRA_getFrame instead";
        calls.push_back(std::move(c));
    }
    // Only Op::Export reads row, so these calls leave it at 0. The three refused exports below
    // also use Op::Export with row 0, but ParseRequest fails with refused before op or row matter.
    calls.push_back({"KEVRA_initialize", Op::Initialize, 0, Returns::Int32, {}, nullptr});
    calls.push_back({"KEVRA_uninitialize", Op::Uninitialize, 0, Returns::Void, {}, nullptr});
    calls.push_back({"KEVRAD2C_AllocShared", Op::AllocShared, 0, Returns::Block, {Param::Size}, nullptr});
    // FreeShared takes a Block with no offset, while readBlock and writeBlock take BlockAt, which
    // may carry one.
    calls.push_back({"KEVRAD2C_FreeShared", Op::FreeShared, 0, Returns::Void, {Param::Block}, nullptr});
    // The reads take Memory, which is a plain integer or a block reference with an optional
    // offset, and a Size of at most 2147483647.
    calls.push_back({"KEVRAD2C_ReadDriverMemory", Op::ReadDriverMemory, 0, Returns::Bytes, {Param::Memory, Param::Size}, nullptr});
    calls.push_back({"KEVRAD2C_ReadDriverText", Op::ReadDriverText, 0, Returns::Text, {Param::Memory, Param::Size}, nullptr});
    calls.push_back({"KEVRAD2C_GetInitializeReport", Op::Export, 0, Returns::Int32, {}, "the report holds the user's paths"});
    calls.push_back({"KEVRAD2C_SetDriverPath", Op::Export, 0, Returns::Int32, {},
                     "the driver's file is chosen on this machine, not by a page"});
    calls.push_back({"KEVRAD2C_GetDriverCodePage", Op::DriverCodePage, 0, Returns::Code, {}, nullptr});
    calls.push_back({"KEVRAD2C_AbortDriver", Op::Export, 0, Returns::Int32, {},
                     "the service ends a call that hangs when the connection that made it closes"});
    calls.push_back({"readBlock", Op::ReadBlock, 0, Returns::Bytes, {Param::BlockAt, Param::Size}, nullptr});
    calls.push_back({"writeBlock", Op::WriteBlock, 0, Returns::Void, {Param::BlockAt, Param::Bytes}, nullptr});
    calls.push_back({"describe", Op::Describe, 0, Returns::Description, {}, nullptr});
    return calls;
}

Error Fail(const char* code, std::string message) { return Error{code, std::move(message)}; }

// An integer of 32 bits, signed or unsigned; false otherwise.
bool Int32Of(const json& v, std::uint32_t& out) {
    // Unsigned JSON numbers are tested first, and anything above 4294967295 is refused, so
    // 4294967296 fails.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::numeric_limits<std::uint32_t>::max()) return false;
        out = static_cast<std::uint32_t>(u);
        return true;
    }
    // Signed values from -2147483648 to 4294967295 pass, and a negative value keeps its two's
    // complement bits: -1 is stored as 0xFFFFFFFF.
    if (v.is_number_integer()) {
        const auto s = v.get<std::int64_t>();
        if (s < std::numeric_limits<std::int32_t>::min() || s > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
            return false;
        out = static_cast<std::uint32_t>(s);
        return true;
    }
    // Floating point numbers, even 3.0, are not integers to the JSON library and are refused.
    return false;
}

// {"block": id} or {"block": id, "offset": n}, nothing else.
bool BlockOf(const json& v, bool offsetAllowed, Arg& a) {
    // The reference has "block" and at most one more member. With offsetAllowed false, any second
    // member fails the size test.
    if (!v.is_object() || !v.contains("block") || v.size() > (offsetAllowed ? 2u : 1u)) return false;
    std::uint32_t id = 0, offset = 0;
    // The id must be an unsigned JSON number, so -1 is refused here even though Int32Of alone
    // would accept it.
    if (!v["block"].is_number_unsigned() || !Int32Of(v["block"], id)) return false;
    // With two members the second must be "offset". With one, offset stays 0.
    if (v.size() == 2) {
        if (!v.contains("offset") || !v["offset"].is_number_unsigned() || !Int32Of(v["offset"], offset)) return false;
    }
    a.type = Arg::Type::Block;
    a.block = id;
    a.offset = offset;
    return true;
}

// {"base64": "..."}; the error's message when it is not.
bool BytesOf(const json& v, Arg& a, std::string& why) {
    if (!v.is_object() || v.size() != 1 || !v.contains("base64") || !v["base64"].is_string()) {
        why = "expected {\"base64\": \"...\"}";
        return false;
    }
    // Base64Decode clears a.bytes and fills it as it goes, so a.bytes may hold a partial decode
    // when this returns false.
    if (!Base64Decode(v["base64"].get_ref<const std::string&>(), a.bytes)) {
        why = "bad base64";
        return false;
    }
    a.type = Arg::Type::Bytes;
    return true;
}

// Counts UTF-8 code points by counting each byte that is not a continuation byte (10xxxxxx), so a
// two-byte character counts once. Malformed UTF-8 is only counted this way, not rejected.
std::size_t CodePoints(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// Checks one JSON value against its parameter kind and fills a. On failure it sets why, which
// ParseRequest puts after the argument's position. a.type stays Null for a null text and for the
// out kinds, which carry no value.
bool ReadArg(const json& v, Param p, const Limits& limits, Arg& a, std::string& why) {
    switch (p) {
    case Param::Int32:
    case Param::Byte:
    case Param::Size:
        // Byte accepts the same range as Int32, not only 0 to 255. The message tells a non-integer
        // number such as 1.5 apart from a non-number.
        if (!v.is_number_integer() || !Int32Of(v, a.value)) {
            why = v.is_number() ? "an integer of 32 bits expected" : "an integer expected";
            return false;
        }
        // A size above 2147483647 is refused. This includes a negative integer, which is read as
        // its two's complement, so -1 becomes 4294967295.
        if (p == Param::Size && a.value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            why = "a size from 0 to 2147483647 expected";
            return false;
        }
        a.type = Arg::Type::Int;
        return true;
    case Param::Address:
    case Param::Memory:
        // A plain integer is tried first. Otherwise only a block reference, with an optional
        // offset, is accepted.
        if (v.is_number_integer() && Int32Of(v, a.value)) {
            a.type = Arg::Type::Int;
            return true;
        }
        if (BlockOf(v, true, a)) return true;
        why = "an integer of 32 bits or {\"block\": id, \"offset\": n} expected";
        return false;
    case Param::Text:
    case Param::TextIO:
        if (v.is_null()) return true;
        if (v.is_string()) {
            a.text = v.get<std::string>();
            // The limit counts code points, not bytes, so 255 two-byte characters (510 bytes)
            // pass.
            if (CodePoints(a.text) > limits.maxTextChars) {
                why = "a text of more than 255 characters";
                return false;
            }
            if (a.text.find('\0') != std::string::npos) {
                why = "a text holds a NUL";
                return false;
            }
            a.type = Arg::Type::Text;
            return true;
        }
        // Anything else must be base64 bytes. For a non-object, BytesOf's message is replaced by
        // one naming all three accepted forms; an object keeps BytesOf's more specific message.
        if (!BytesOf(v, a, why)) {
            if (!v.is_object()) why = "a string, {\"base64\": \"...\"} or null expected";
            return false;
        }
        // Bytes are limited to 255 bytes by count, and maxTextChars does not apply to them.
        if (a.bytes.size() > 255) {
            why = "text bytes longer than 255";
            return false;
        }
        for (std::uint8_t b : a.bytes)
            if (b == 0) {
                why = "text bytes hold a NUL";
                return false;
            }
        // Bytes given this way keep the a.type Bytes that BytesOf set.
        return true;
    case Param::TextOut:
    case Param::SensorRec:
    case Param::StopRec:
    case Param::FrameRec:
        // The out kinds carry no input, so only null is accepted.
        if (!v.is_null()) {
            why = "null expected (the driver fills it)";
            return false;
        }
        return true;
    case Param::Block:
        if (BlockOf(v, false, a)) return true;
        why = "{\"block\": id} expected";
        return false;
    case Param::BlockAt:
        if (BlockOf(v, true, a)) return true;
        why = "{\"block\": id, \"offset\": n} expected";
        return false;
    case Param::Bytes: return BytesOf(v, a, why);
    }
    return false;
}

}  // namespace

// The table is built once, on first use; C++11 makes that initialization thread-safe. The pointers
// FindCall returns stay valid for the program's life.
const std::vector<CallInfo>& Calls() {
    static const std::vector<CallInfo> calls = MakeCalls();
    return calls;
}

// A linear search in table order with exact, case-sensitive comparison. If two calls shared a
// name, the first would be returned.
const CallInfo* FindCall(std::string_view name) {
    for (const CallInfo& c : Calls())
        if (c.name == name) return &c;
    return nullptr;
}

// Resets request first, so nothing from an earlier parse remains. It then checks, in order: depth,
// JSON syntax, object shape, id, unknown members, call name, refusal, argument count and each
// argument. request.id is set as soon as the id passes, so every later failure keeps the id for
// the error reply.
bool ParseRequest(std::string_view message, const Limits& limits, Request& request, Error& error) {
    request = Request{};
    // Nesting is counted while parsing, so that a deep message is refused before it is built.
    bool tooDeep = false;
    // Once tooDeep is set, every later event is discarded too. With the default maxDepth of 8, the
    // first value at a depth above 8 sets it.
    const json::parser_callback_t depth = [&](int d, json::parse_event_t, json&) {
        if (static_cast<std::size_t>(d) > limits.maxDepth) tooDeep = true;
        return !tooDeep;
    };
    // With allow_exceptions false, a syntax error yields a discarded value instead of throwing.
    // tooDeep is tested before is_discarded, so the depth message wins.
    json doc = json::parse(message.begin(), message.end(), depth, false);
    if (tooDeep) {
        error = Fail("bad_json", "JSON nested deeper than " + std::to_string(limits.maxDepth) + " levels");
        return false;
    }
    if (doc.is_discarded()) {
        error = Fail("bad_json", "the message is not JSON");
        return false;
    }
    if (!doc.is_object()) {
        error = Fail("bad_request", "a request is a JSON object");
        return false;
    }
    const auto id = doc.find("id");
    // The id must be an integer within plus or minus 2^53 (9007199254740992), the range in which
    // every integer is exact as a double. An unsigned id is also compared as uint64.
    if (id == doc.end() || !id->is_number_integer() || id->get<std::int64_t>() > (std::int64_t{1} << 53) ||
        id->get<std::int64_t>() < -(std::int64_t{1} << 53) ||
        (id->is_number_unsigned() && id->get<std::uint64_t>() > (std::uint64_t{1} << 53))) {
        error = Fail("bad_request", "a request needs an integer id");
        return false;
    }
    request.id = id->get<std::int64_t>();
    // Only id, call and args may appear.
    for (const auto& item : doc.items())
        if (item.key() != "id" && item.key() != "call" && item.key() != "args") {
            error = Fail("bad_request", "unknown member \"" + item.key() + "\"");
            return false;
        }
    const auto call = doc.find("call");
    if (call == doc.end() || !call->is_string()) {
        error = Fail("bad_request", "a request needs a call name");
        return false;
    }
    const std::string& name = call->get_ref<const std::string&>();
    request.call = FindCall(name);
    if (request.call == nullptr) {
        // At most the first 64 bytes of the unknown name are echoed back.
        error = Fail("unknown_call", "no call named \"" + name.substr(0, 64) + "\"");
        return false;
    }
    if (request.call->refused != nullptr) {
        error = Fail("refused", request.call->name + " is not served: " + request.call->refused);
        return false;
    }
    const auto args = doc.find("args");
    // A missing args reads as an empty array, so a call with no parameters needs none.
    static const json kNone = json::array();
    const json& list = args == doc.end() ? kNone : *args;
    if (!list.is_array()) {
        error = Fail("bad_request", "args is an array");
        return false;
    }
    const std::vector<Param>& params = request.call->params;
    if (list.size() != params.size()) {
        error = Fail("bad_args", request.call->name + " takes " + std::to_string(params.size()) + " arguments, not " +
                                     std::to_string(list.size()));
        return false;
    }
    // args is sized to match params first, so each ReadArg fills its own slot. After a failed
    // argument, the earlier slots stay filled.
    request.args.resize(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        std::string why;
        if (!ReadArg(list[i], params[i], limits, request.args[i], why)) {
            // Positions count from 1, for example "argument 2 (size): a size from 0 to 2147483647
            // expected".
            error = Fail("bad_args", "argument " + std::to_string(i + 1) + " (" + ParamName(params[i]) + "): " + why);
            return false;
        }
    }
    return true;
}

// The id is null when it could not be read. Dumping with replace substitutes invalid UTF-8 in
// strings instead of throwing.
std::string ReplyText(const std::optional<std::int64_t>& id, const nlohmann::json& result, const nlohmann::json& out) {
    json reply = json::object();
    reply["id"] = id ? json(*id) : json(nullptr);
    reply["result"] = result;
    reply["out"] = out;
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Same shape as ReplyText, but with an error object of code and message in place of result and
// out.
std::string ErrorText(const std::optional<std::int64_t>& id, const Error& error) {
    json reply = json::object();
    reply["id"] = id ? json(*id) : json(nullptr);
    reply["error"] = {{"code", error.code}, {"message", error.message}};
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

const char* ParamName(Param p) {
    switch (p) {
    case Param::Int32: return "int32";
    case Param::Byte: return "byte";
    case Param::Address: return "address";
    case Param::Text: return "text";
    case Param::TextIO: return "textio";
    case Param::TextOut: return "textout";
    case Param::SensorRec: return "SensorSizeRecord";
    case Param::StopRec: return "ReadStopRecord";
    case Param::FrameRec: return "FrameRecord";
    case Param::Block: return "block";
    case Param::BlockAt: return "blockref";
    case Param::Memory: return "memory";
    case Param::Size: return "size";
    case Param::Bytes: return "bytes";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

json Describe() {
    // kResults is indexed by the Returns value, so its order must match that enum. Code is listed
    // as "int32".
    static const char* const kResults[] = {"void", "int32", "bool32", "block", "bytes", "text", "int32", "description"};
    json functions = json::array(), refused = json::object();
    for (const CallInfo& c : Calls()) {
        // Refused calls appear only under "refused", mapped to their reason, never under
        // "functions".
        if (c.refused != nullptr) {
            refused[c.name] = c.refused;
            continue;
        }
        json params = json::array();
        for (Param p : c.params) params.push_back(ParamName(p));
        functions.push_back({{"name", c.name}, {"params", params}, {"result", kResults[static_cast<int>(c.result)]}});
    }
    const json records = {
        {"SensorSizeRecord", {"word1", "word2", "word3", "word4", "word5", "word6"}},
        {"ReadStopRecord", {"byte1", "byte2", "byte3", "byte4", "byte5", "byte6"}},
        {"FrameRecord", {"word1", "word2", "byte1", "dword1", "byte2", "dword2"}},
    };
    return {{"functions", functions}, {"records", records}, {"refused", refused}};
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The inverse of kAlphabet, giving -1 for any other character. '=' is handled by Base64Decode
// before this is called.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

// Each group of up to three bytes becomes four characters, and a short last group is padded. One
// byte gives two characters and "==", two bytes give three and "=". The reserve is exact: 4 bytes
// need (4+2)/3*4 = 8 characters.
std::string Base64Encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t n = static_cast<std::uint32_t>(data[i]) << 16 |
                                (i + 1 < size ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                                (i + 2 < size ? data[i + 2] : 0);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < size ? kAlphabet[n >> 6 & 63] : '=';
        out += i + 2 < size ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// Standard base64 with its padding; nothing else (no line breaks, no spaces).
bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    // Only whole groups of four are accepted, so a 6-character text fails. Empty text succeeds
    // with no bytes.
    if (text.size() % 4 != 0) return false;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int s[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' counts as padding only in the last group and only in its third or fourth place.
            // A '=' anywhere else goes to Sextet and fails.
            if (c == '=' && last && k >= 2) {
                s[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return false;  // a sextet after padding
            s[k] = Sextet(c);
            if (s[k] < 0) return false;
        }
        // Padding sextets were set to 0, so n is built the same way in every case. pad 1 drops the
        // last byte, pad 2 the last two.
        const std::uint32_t n = static_cast<std::uint32_t>(s[0] << 18 | s[1] << 12 | s[2] << 6 | s[3]);
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
        // Bits that the padding drops must be zero: one text per byte string.
        if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return false;
    }
    // Reached only when every group decoded and its dropped padding bits were zero.
    return true;
}

}  // namespace kevra::server
