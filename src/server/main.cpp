// kevrad2c-server.exe: serves the 64-bit kevrad2c.dll beside it to web pages
// over a WebSocket on the loopback address. The network runs on one thread;
// driver calls run on another, one at a time, so that a call that waits on
// the pad for minutes does not stop the service from answering others or
// noticing a closed connection. See protocol.md for what crosses.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>  // before Boost 1.74, whose awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "server/adapter.h"
#include "server/config.h"
#include "server/request.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace kevra::server {
namespace {

// A WebSocket message above 1 MiB fails the read and ends the connection.
constexpr std::size_t kMaxMessage = 1u << 20;
constexpr std::size_t kMaxConnections = 8;

Config g_config;

// One line per event, with the time; never call arguments or results. What
// a client sent (its origin, its host) may hold any byte: control characters
// are shown as '?', so that a line is always one line.
void Log(std::string line) {
    // Only ASCII control bytes and DEL are replaced; bytes of 0x80 and above pass through
    // unchanged.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::fprintf(stderr, "%02u:%02u:%02u.%03u %s\n", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, line.c_str());
    std::fflush(stderr);
}

// ---- the driver thread -----------------------------------------------------
class DriverThread {
public:
    // The thread lives as long as the process.
    DriverThread() : thread_([this] { Loop(); }) { thread_.detach(); }
    // Called from the network thread. Jobs run one at a time in the order posted, so a job posted
    // later waits for any call still running before it.
    void Post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The predicate guards against spurious wakeups. The job runs outside the lock, so
                // Post never waits for a driver call.
                ready_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_;
};

// ---- who is at the other end -----------------------------------------------
// The user of the process that owns the peer's end of the connection: "same",
// "other" or "unknown" (the system names no process, or it cannot be opened
// for the question).
std::string PeerUser(const tcp::endpoint& peer, const tcp::endpoint& local) {
    DWORD pid = 0;
    bool found = false;
    const ULONG family = peer.address().is_v4() ? AF_INET : AF_INET6;
    ULONG size = 0;
    // A size query. The slack added below allows for connections opened between the two calls.
    GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    std::vector<unsigned char> table(size + 4096);
    size = static_cast<ULONG>(table.size());
    if (GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0) == NO_ERROR) {
        // The table keeps ports in network byte order in the low 16 bits. The peer's row is the
        // one whose local end is the peer's address and port and whose remote port is this
        // service's.
        const u_short peerPort = htons(peer.port()), localPort = htons(local.port());
        if (family == AF_INET) {
            const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
            const auto bytes = peer.address().to_v4().to_bytes();
            DWORD addr;
            std::memcpy(&addr, bytes.data(), 4);
            for (DWORD i = 0; i < t->dwNumEntries && !found; ++i) {
                const MIB_TCPROW_OWNER_PID& r = t->table[i];
                if (r.dwLocalAddr == addr && static_cast<u_short>(r.dwLocalPort) == peerPort &&
                    static_cast<u_short>(r.dwRemotePort) == localPort) {
                    pid = r.dwOwningPid;
                    found = true;
                }
            }
        } else {
            const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
            const auto bytes = peer.address().to_v6().to_bytes();
            for (DWORD i = 0; i < t->dwNumEntries && !found; ++i) {
                const MIB_TCP6ROW_OWNER_PID& r = t->table[i];
                if (std::memcmp(r.ucLocalAddr, bytes.data(), 16) == 0 && static_cast<u_short>(r.dwLocalPort) == peerPort &&
                    static_cast<u_short>(r.dwRemotePort) == localPort) {
                    pid = r.dwOwningPid;
                    found = true;
                }
            }
        }
    }
    // A missing row or a process id of 0 means the system names no process.
    if (!found || pid == 0) return "unknown";
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // A process that cannot be opened for lack of rights is counted as another user's. Any other
    // failure is counted as unknown.
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED ? "other" : "unknown";
    HANDLE token = nullptr;
    const BOOL opened = OpenProcessToken(process, TOKEN_QUERY, &token);
    CloseHandle(process);
    if (!opened) return "other";
    auto userOf = [](HANDLE tok, std::vector<unsigned char>& buf) -> PSID {
        DWORD n = 0;
        GetTokenInformation(tok, TokenUser, nullptr, 0, &n);
        buf.resize(n);
        if (n == 0 || !GetTokenInformation(tok, TokenUser, buf.data(), n, &n)) return nullptr;
        return reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    };
    std::vector<unsigned char> theirs, ours;
    HANDLE self = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &self);
    // Both token users are read into buffers that outlive the comparison. If either cannot be
    // read, the answer is "other", not "unknown".
    const PSID a = userOf(token, theirs), b = self ? userOf(self, ours) : nullptr;
    CloseHandle(token);
    if (self) CloseHandle(self);
    return a != nullptr && b != nullptr && EqualSid(a, b) ? "same" : "other";
}

// ---- connections -------------------------------------------------------------
class Session;
std::size_t g_connections = 0;
Session* g_padOwner = nullptr;  // the connection that has the pad (network thread only)
DriverThread* g_driver = nullptr;
asio::io_context* g_io = nullptr;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    // Endpoints are read once with errors ignored; a failure leaves a default endpoint. The peer's
    // text becomes the session's name in each log line.
    Session(tcp::socket socket, std::uint16_t port) : ws_(std::move(socket)), port_(port) {
        beast::error_code ec;
        peer_ = ws_.next_layer().socket().remote_endpoint(ec);
        local_ = ws_.next_layer().socket().local_endpoint(ec);
        std::ostringstream who;
        who << peer_;
        name_ = who.str();
    }
    ~Session() {
        if (counted_) --g_connections;
    }

    void Start() {
        // The plain HTTP request must arrive within 30 seconds. Its headers are capped at 8 KiB
        // and a body is refused, since the handshake has none.
        ws_.next_layer().expires_after(std::chrono::seconds(30));
        parser_.emplace();
        parser_->header_limit(8192);
        parser_->body_limit(0);
        http::async_read(ws_.next_layer(), buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRequest(ec); });
    }

private:
    // Why the handshake is refused; "" when it is accepted.
    std::string Refusal(const http::request<http::empty_body>& req) {
        const auto origin = req.find(http::field::origin);
        const std::string host = Lower(std::string(req[http::field::host]));
        const std::string portText = ":" + std::to_string(port_);
        if (host != "127.0.0.1" + portText && host != "[::1]" + portText && host != "localhost" + portText)
            return "Host \"" + host.substr(0, 100) + "\" is not one of this service's loopback names with its port";
        if (origin == req.end()) {
            if (!g_config.allowNoOrigin) return "no Origin (not a browser), and the configuration does not allow that";
        } else {
            const std::string o(origin->value());
            if (o == "null") return "Origin null (a sandboxed frame or a data: page) is always refused";
            // The Origin must match an allowlist entry exactly and with its case; there is no
            // prefix or wildcard match.
            if (g_config.origins.count(o) == 0) return "Origin " + o.substr(0, 200) + " is not on the allowlist";
        }
        // Asked only after the cheaper header checks pass. The connection limit is checked last.
        const std::string user = PeerUser(peer_, local_);
        if (user == "other") return "the peer's process belongs to another user";
        if (user == "unknown" && !g_config.allowUnattributedPeer)
            return "the system does not name the peer's process, and the configuration does not allow that";
        if (g_connections >= kMaxConnections) return "too many connections";
        return "";
    }

    void Respond(http::status status, const std::string& body, bool keep) {
        // The response is held by the shared pointer the handler captures, so it lives until the
        // write completes. Whatever the status, the socket is then shut down and closed.
        auto res = std::make_shared<http::response<http::string_body>>(status, 11);
        res->set(http::field::content_type, "text/plain");
        res->set(http::field::cache_control, "no-store");
        res->body() = body;
        res->keep_alive(false);
        res->prepare_payload();
        static_cast<void>(keep);
        http::async_write(ws_.next_layer(), *res, [self = shared_from_this(), res](beast::error_code, std::size_t) {
            beast::error_code ignored;
            self->ws_.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
            self->ws_.next_layer().close();
        });
    }

    void OnRequest(beast::error_code ec) {
        // On an error or timeout nothing keeps the session, so it is destroyed when the last
        // handler releases it.
        if (ec) return;
        const auto& req = parser_->get();
        const std::string origin = req.count(http::field::origin) ? std::string(req[http::field::origin]) : "(none)";
        if (!websocket::is_upgrade(req)) {
            if (req.method() == http::verb::get && req.target() == "/health") Respond(http::status::ok, "ok\n", false);
            else Respond(http::status::not_found, "not found\n", false);
            return;
        }
        const std::string why = Refusal(req);
        if (!why.empty()) {
            Log("connection " + name_ + " origin " + origin.substr(0, 200) + ": refused: " + why);
            Respond(why == "too many connections" ? http::status::service_unavailable : http::status::forbidden, "refused\n", false);
            return;
        }
        Log("connection " + name_ + " origin " + origin + ": accepted");
        // Counted before the WebSocket handshake completes, and uncounted by the destructor
        // through counted_.
        ++g_connections;
        counted_ = true;
        // The stream's own deadline is dropped because the WebSocket timeouts below take over.
        // Keep-alive pings stop an idle but open page from being closed as silent.
        ws_.next_layer().expires_never();
        ws_.read_message_max(kMaxMessage);
        websocket::stream_base::timeout t{};
        t.handshake_timeout = std::chrono::seconds(30);
        t.idle_timeout = std::chrono::seconds(g_config.idleSeconds);
        t.keep_alive_pings = true;
        ws_.set_option(t);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "kevrad2c-server"); }));
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code e) {
            if (e) return self->Ended(e);
            self->Read();
        });
    }

    void Read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnMessage(ec); });
    }

    void OnMessage(beast::error_code ec) {
        if (ec) return Ended(ec);
        const bool text = ws_.got_text();
        const std::string message = beast::buffers_to_string(in_.data());
        // The buffer is emptied before the next read, which reuses it. Reading again before the
        // call is handled lets a close be noticed while a long driver call runs.
        in_.consume(in_.size());
        Read();
        if (!text) return Send(ErrorText(std::nullopt, {"bad_request", "text frames only"}));
        Request request;
        Error error;
        if (!ParseRequest(message, Limits{}, request, error)) return Send(ErrorText(request.id, error));
        // Describe is answered on the network thread, without the pad and without waiting behind a
        // call in flight.
        if (request.call->op == Op::Describe) return Send(ReplyText(request.id, Describe(), nlohmann::json::array()));
        if (inFlight_) return Send(ErrorText(request.id, {"too_many", "one call at a time per connection"}));
        if (g_padOwner != nullptr && g_padOwner != this) return Send(ErrorText(request.id, {"busy", "the pad is in use"}));
        // The first connection to send a call takes the pad. It keeps the pad until its connection
        // ends and its holdings are released.
        if (g_padOwner == nullptr) {
            g_padOwner = this;
            Log("connection " + name_ + ": has the pad");
        }
        inFlight_ = true;
        auto self = shared_from_this();
        auto shared = std::make_shared<Request>(std::move(request));
        const std::uint64_t generation = ++calls_;
        // The session is handed back to the network thread with the reply, so
        // that it is never destroyed on the driver thread.
        g_driver->Post([self, shared, generation]() mutable {
            Outcome o;
            try {
                // holdings_ is touched only on the driver thread, here and in Release.
                o = Run(*shared, self->holdings_);
            } catch (const std::exception& e) {
                o.ok = false;
                o.error = Error{"internal", std::string("the call failed in the service: ") + e.what()};
            }
            std::string reply = o.ok ? ReplyText(shared->id, o.result, o.out) : ErrorText(shared->id, o.error);
            asio::post(*g_io, [self = std::move(self), reply = std::move(reply), generation] {
                // Each new call raises calls_, so a reply whose generation is not the latest is
                // dropped.
                if (generation != self->calls_) return;
                self->inFlight_ = false;
                // inFlight_ is cleared even on a closed connection. The reply itself is not sent
                // there.
                if (!self->closed_) self->Send(reply);
            });
        });
    }

    void Send(std::string text) {
        if (closed_) return;
        out_.push_back(std::move(text));
        // A write is started only when the queue was empty, so at most one async_write runs at a
        // time. A deque keeps the front string in place while later messages are pushed.
        if (out_.size() == 1) Write();
    }
    void Write() {
        ws_.text(true);
        ws_.async_write(asio::buffer(out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Ended(ec);
            self->out_.pop_front();
            if (!self->out_.empty()) self->Write();
        });
    }

    // The connection is gone: a call in flight is ended, the blocks freed and
    // a driver it bound unbound, before the pad is free for the next.
    void Ended(beast::error_code ec) {
        // Both a failed read and a failed write can end the connection, so the work below runs
        // once.
        if (closed_) return;
        closed_ = true;
        const bool hadPad = g_padOwner == this;
        Log("connection " + name_ + ": closed (" + ec.message() + ")" + (inFlight_ ? ", ending its call in flight" : ""));
        if (inFlight_) AbortDriverCall();
        beast::error_code ignored;
        ws_.next_layer().socket().close(ignored);
        // Only the pad owner can have run calls, so only it has holdings to release.
        if (!hadPad) return;
        auto self = shared_from_this();
        // Posted behind any aborted call still queued or running, so Release runs after that call
        // returns. The pad is handed back only once the release is done.
        g_driver->Post([self]() mutable {
            try {
                Release(self->holdings_);
            } catch (const std::exception&) {
            }
            asio::post(*g_io, [self = std::move(self)] {
                if (g_padOwner == self.get()) g_padOwner = nullptr;
                Log("connection " + self->name_ + ": the pad is free");
            });
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::uint16_t port_;
    tcp::endpoint peer_, local_;
    std::string name_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    beast::flat_buffer in_;
    std::deque<std::string> out_;
    bool counted_ = false, inFlight_ = false, closed_ = false;
    std::uint64_t calls_ = 0;
    Holdings holdings_;  // the driver thread's
};

// ---- listening -------------------------------------------------------------
class Listener : public std::enable_shared_from_this<Listener> {
public:
    explicit Listener(asio::io_context& io) : acceptor_(io) {}
    // Opens the port for this one address, for this process alone.
    bool Open(const tcp::endpoint& at, beast::error_code& ec) {
        acceptor_.open(at.protocol(), ec);
        if (ec) return false;
        // Asio turns address reuse on by default: turned off, and the port taken exclusively,
        // so that no other program binds it beside the service.
        acceptor_.set_option(asio::socket_base::reuse_address(false), ec);
        BOOL on = TRUE;
        // Without exclusive use another program could bind the same port. Its result is not
        // checked.
        setsockopt(acceptor_.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
        if (at.protocol() == tcp::v6()) acceptor_.set_option(asio::ip::v6_only(true), ec);
        acceptor_.bind(at, ec);
        if (ec) return false;
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        return !ec;
    }
    void Accept() {
        acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
            // A failed accept creates no session, but the listener keeps accepting.
            if (!ec) std::make_shared<Session>(std::move(socket), g_config.port)->Start();
            self->Accept();
        });
    }

private:
    tcp::acceptor acceptor_;
};

int Main(int argc, wchar_t** argv) {
    std::string why;
    if (!LoadConfig(argc, argv, g_config, why)) {
        std::fprintf(stderr, "kevrad2c-server: %s\n", why.c_str());
        // Exit codes: 3 for a command line that cannot be read, 4 for the DLL, 2 for a port that
        // cannot be listened on, 1 for an uncaught exception.
        return 3;
    }
    for (const std::string& n : g_config.notes) Log("configuration: " + n);
    std::string origins;
    for (const std::string& o : g_config.origins) origins += " " + o;
    Log("allowed origins:" + (origins.empty() ? std::string(" none") : origins));
    if (!LoadAdapter(why)) {
        std::fprintf(stderr, "kevrad2c-server: %s\n", why.c_str());
        return 4;
    }
    asio::io_context io;
    g_io = &io;
    auto v4 = std::make_shared<Listener>(io);
    beast::error_code ec;
    if (!v4->Open(tcp::endpoint(asio::ip::make_address("127.0.0.1"), g_config.port), ec)) {
        if (ec == asio::error::address_in_use || ec == asio::error::access_denied)
            std::fprintf(stderr,
                         "kevrad2c-server: port %u on 127.0.0.1 is taken by another program (or another user's service);"
                         " choose another with --port or \"port\" in the configuration\n",
                         g_config.port);
        else
            std::fprintf(stderr, "kevrad2c-server: cannot listen on 127.0.0.1:%u: %s\n", g_config.port, ec.message().c_str());
        return 2;
    }
    v4->Accept();
    auto v6 = std::make_shared<Listener>(io);
    if (v6->Open(tcp::endpoint(asio::ip::make_address("::1"), g_config.port), ec)) {
        v6->Accept();
    } else if (ec == asio::error::address_in_use || ec == asio::error::access_denied) {
        // Another program holds the port on ::1: a page that names localhost could reach it instead.
        std::fprintf(stderr,
                     "kevrad2c-server: port %u on ::1 is taken by another program; choose another with --port or"
                     " \"port\" in the configuration\n",
                     g_config.port);
        return 2;
    } else {
        Log("not listening on [::1]:" + std::to_string(g_config.port) + " (" + ec.message() + "); serving 127.0.0.1 only");
    }
    Log("listening on 127.0.0.1:" + std::to_string(g_config.port));
    DriverThread driver;
    // Set before io.run, the only place where the handlers that use it run.
    g_driver = &driver;
    // A fault in one connection's handler ends that handler, not the service.
    for (;;) {
        try {
            // After a handler throws, run is called again to carry on with the remaining work. It
            // returns 0 only when no work is left.
            io.run();
            return 0;
        } catch (const std::exception& e) {
            Log(std::string("error in a connection's handler: ") + e.what());
        }
    }
}

}  // namespace
}  // namespace kevra::server

int wmain(int argc, wchar_t** argv) {
    try {
        return kevra::server::Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kevrad2c-server: %s\n", e.what());
        return 1;
    }
}
