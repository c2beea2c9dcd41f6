// Fuzzing of the web service's request reader under AddressSanitizer and
// UBSan: any message either fails with a known error code or yields a call
// whose arguments match its parameters in number and kind; every reply it
// leads to is valid JSON; base64 decodes only its one canonical text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "server/request.h"

using namespace kevra::server;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

bool ArgFits(const Arg& a, Param p) {
    using T = Arg::Type;
    switch (p) {
    case Param::Int32:
    case Param::Byte: return a.type == T::Int;
    case Param::Size: return a.type == T::Int && a.value <= 0x7FFFFFFFu;
    case Param::Address:
    case Param::Memory: return a.type == T::Int || a.type == T::Block;
    case Param::Text:
    case Param::TextIO:
        return a.type == T::Null || (a.type == T::Text && a.text.find('\0') == std::string::npos) ||
               (a.type == T::Bytes && a.bytes.size() <= 255);
    case Param::TextOut:
    case Param::SensorRec:
    case Param::StopRec:
    case Param::FrameRec: return a.type == T::Null;
    case Param::Block:
    case Param::BlockAt: return a.type == T::Block;
    case Param::Bytes: return a.type == T::Bytes;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    static const std::set<std::string> kCodes{"bad_json", "bad_request", "unknown_call", "bad_args", "refused"};
    Request request;
    Error error;
    if (ParseRequest(message, Limits{}, request, error)) {
        Require(request.call != nullptr && request.call->refused == nullptr && request.id.has_value());
        Require(request.args.size() == request.call->params.size());
        for (std::size_t i = 0; i < request.args.size(); ++i) Require(ArgFits(request.args[i], request.call->params[i]));
        Require(!nlohmann::json::parse(ReplyText(request.id, nullptr, nlohmann::json::array()), nullptr, false).is_discarded());
    } else {
        Require(kCodes.count(error.code) == 1 && !error.message.empty());
        Require(!nlohmann::json::parse(ErrorText(request.id, error), nullptr, false).is_discarded());
    }
    // Base64: what decodes is the one text that its bytes encode to.
    std::vector<std::uint8_t> bytes;
    if (Base64Decode(message, bytes)) Require(Base64Encode(bytes.data(), bytes.size()) == message);
    std::vector<std::uint8_t> back;
    Require(Base64Decode(Base64Encode(data, size), back) && back == std::vector<std::uint8_t>(data, data + size));
    return 0;
}
