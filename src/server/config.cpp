// The configuration files and the command line.
//   machine: %ProgramData%\kevrad2c\server.json, owned by the administrators
//            (or the system); a file of another owner is ignored;
//   user:    %LOCALAPPDATA%\kevrad2c\server.json, or the file --config names;
//   command line: --port N, --origin O (repeated), --idle-seconds N,
//            --no-origin-refused, --unattributed-refused, --config FILE.
#include "server/config.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

namespace kevra::server {

namespace {

using nlohmann::json;

// Converts in two calls to the Windows API: the first only measures the UTF-8 length, the second
// fills a string of that size. An empty input, or a measurement that fails, gives an empty string.
std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR p = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &p))) out = p;
    CoTaskMemFree(p);
    return out;
}

// True when this process runs with the administrators' rights (a member of
// the group with it enabled, not only a filtered token of an administrator).
bool RunsAsAdministrator() {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
           CheckTokenMembership(nullptr, sid, &member) && member;
}

bool IsOwnUser(PSID sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD n = 0;
    // The first call only reports the buffer size the token's user needs. If it reports zero, the
    // buffer is empty and the comparison is false.
    GetTokenInformation(token, TokenUser, nullptr, 0, &n);
    std::vector<unsigned char> buf(n);
    const bool same = n != 0 && GetTokenInformation(token, TokenUser, buf.data(), n, &n) &&
                      EqualSid(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, sid);
    CloseHandle(token);
    return same;
}

// True when the file's owner is the administrators group, the system or the
// installer service, or this very user while it runs with the
// administrators' rights; also when the system cannot tell (no owner recorded).
bool OwnedByAdministrators(const std::wstring& path, std::string& owner) {
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr, &sd) !=
            ERROR_SUCCESS ||
        sid == nullptr) {
        owner = "unknown";
        if (sd) LocalFree(sd);
        return true;
    }
    LPSTR text = nullptr;
    // The owner's text form is returned through the argument for the caller's note. That same text
    // is also what the owner is matched against in the test below.
    owner = ConvertSidToStringSidA(sid, &text) ? text : "?";
    if (text) LocalFree(text);
    const bool ok = IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                    owner == "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464" ||
                    (IsOwnUser(sid) && RunsAsAdministrator());
    LocalFree(sd);
    return ok;
}

bool ReadJson(const std::wstring& path, json& out) {
    std::ifstream f(path.c_str(), std::ios::binary);
    if (!f) return false;
    std::stringstream s;
    s << f.rdbuf();
    // Parsing runs without exceptions, so a malformed file becomes a discarded value. That value
    // is not an object, so Apply records it as ignored. True means only that the file could be
    // opened.
    out = json::parse(s.str(), nullptr, false);
    return true;
}

// "scheme://host[:port]", lower case, no path: the form a browser sends.
bool IsOriginForm(const std::string& o) {
    const auto sep = o.find("://");
    if (sep == std::string::npos || sep == 0 || o.size() == sep + 3) return false;
    for (char c : o)
        if ((c >= 'A' && c <= 'Z') || c == ' ' || c == '?' || c == '#') return false;
    return o.find('/', sep + 3) == std::string::npos && o != "null";
}

// Applies a file's settings: the machine's set them, a user's only narrows.
void Apply(const json& j, bool machine, Config& c, const std::string& from) {
    if (!j.is_object()) {
        c.notes.push_back(from + ": not a JSON object; ignored");
        return;
    }
    // The port is taken from either file. A user's file may move it, because it is not narrowed
    // like the rest.
    if (j.contains("port") && j["port"].is_number_unsigned() && j["port"].get<unsigned>() > 0 && j["port"].get<unsigned>() < 65536)
        c.port = static_cast<std::uint16_t>(j["port"].get<unsigned>());
    if (j.contains("origins") && j["origins"].is_array()) {
        std::set<std::string> listed;
        for (const json& o : j["origins"]) {
            if (o.is_string() && IsOriginForm(o.get<std::string>())) listed.insert(o.get<std::string>());
            else c.notes.push_back(from + ": origin " + o.dump() + " is not of the form scheme://host[:port]; ignored");
        }
        // A user's list keeps only the machine's origins it repeats. For example, machine {a, b}
        // and user {b, c} give {b}; c is dropped without a note.
        if (machine) {
            c.origins = listed;
        } else {
            std::set<std::string> kept;
            for (const std::string& o : c.origins)
                if (listed.count(o)) kept.insert(o);
            c.origins = kept;
        }
    }
    for (const char* key : {"allowNoOrigin", "allowUnattributedPeer"}) {
        if (!j.contains(key) || !j[key].is_boolean()) continue;
        bool& v = std::string(key) == "allowNoOrigin" ? c.allowNoOrigin : c.allowUnattributedPeer;
        // A user's file can only turn a permission off: true leaves the machine's value unchanged,
        // and false clears it.
        v = machine ? j[key].get<bool>() : (v && j[key].get<bool>());
    }
    if (j.contains("idleSeconds") && j["idleSeconds"].is_number_unsigned()) {
        const unsigned s = j["idleSeconds"].get<unsigned>();
        // Values under 2 are ignored. With the machine's 60, a user's 30 gives 30 and a user's 90
        // is ignored.
        if (s >= 2 && (machine || s < c.idleSeconds)) c.idleSeconds = s;
    }
}

}  // namespace

bool LoadConfig(int argc, wchar_t** argv, Config& c, std::string& why) {
    const std::wstring data = KnownFolder(FOLDERID_ProgramData);
    const std::wstring machineFile = data + L"\\kevrad2c\\server.json";
    json j;
    // With no ProgramData folder or no file, the defaults stay. That means an empty origin set, so
    // every browser origin is refused.
    if (!data.empty() && ReadJson(machineFile, j)) {
        std::string owner;
        // A file of a foreign owner is skipped as a whole, leaving the same defaults as a missing
        // file.
        if (!OwnedByAdministrators(machineFile, owner))
            c.notes.push_back(Utf8(machineFile) + ": owned by " + owner + ", not by the administrators; ignored");
        else {
            Apply(j, true, c, Utf8(machineFile));
            c.notes.push_back(Utf8(machineFile) + ": read");
        }
    } else {
        c.notes.push_back(Utf8(machineFile) + ": none; no origin is allowed");
    }
    std::wstring userFile = KnownFolder(FOLDERID_LocalAppData) + L"\\kevrad2c\\server.json";
    // A first pass so the user's file is known before it is read. The last --config wins, and one
    // with no value after it is left to the second pass.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == L"--config") userFile = argv[i + 1];
    // The same json object is reused. A missing user file is simply skipped, with no note.
    if (ReadJson(userFile, j)) {
        Apply(j, false, c, Utf8(userFile));
        c.notes.push_back(Utf8(userFile) + ": read");
    }
    std::set<std::string> narrowed;
    bool narrowing = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        // An option that lacks its value matches none of the branches and ends in the
        // unknown-argument error.
        const bool hasValue = i + 1 < argc;
        if (a == L"--config" && hasValue) {
            ++i;
        } else if (a == L"--port" && hasValue) {
            // Text that is not a number parses as 0 and is rejected like an out-of-range port.
            const long p = wcstol(argv[++i], nullptr, 10);
            if (p <= 0 || p > 65535) {
                why = "--port takes a number from 1 to 65535";
                return false;
            }
            c.port = static_cast<std::uint16_t>(p);
        } else if (a == L"--origin" && hasValue) {
            narrowing = true;
            const std::string o = Utf8(argv[++i]);
            if (c.origins.count(o)) narrowed.insert(o);
            else c.notes.push_back("--origin " + o + ": not allowed by the machine's configuration; ignored");
        } else if (a == L"--idle-seconds" && hasValue) {
            const long s = wcstol(argv[++i], nullptr, 10);
            // Only a lower value than the files gave is taken. For example, 30 under 60 is taken,
            // while 120 or non-numeric text is ignored.
            if (s >= 2 && static_cast<unsigned long>(s) < c.idleSeconds) c.idleSeconds = static_cast<unsigned>(s);
        } else if (a == L"--no-origin-refused") {
            c.allowNoOrigin = false;
        } else if (a == L"--unattributed-refused") {
            c.allowUnattributedPeer = false;
        } else {
            why = "unknown argument " + Utf8(a) +
                  "; usage: kevrad2c-server [--port N] [--origin O]... [--idle-seconds N] [--no-origin-refused] "
                  "[--unattributed-refused] [--config FILE]";
            return false;
        }
    }
    // Applied only when --origin appeared at all. If every named origin was refused, the set
    // becomes empty and no origin is allowed.
    if (narrowing) c.origins = narrowed;
    return true;
}

}  // namespace kevra::server
