// zundel-testserver: an HTTPS server for the tests that plays scripted
// behaviours and faults, and a CONNECT proxy.
//
//   zundel-testserver serve --dir DIR   run in the foreground
//   zundel-testserver start --dir DIR   run in the background; returns once it listens
//   zundel-testserver stop  --dir DIR   stop the one started with `start`
//
// At every start it makes a fresh test CA and writes into DIR:
//   ca.pem        the test CA (the roots the tests trust)
//   other-ca.pem  another CA, trusted by nobody
//   ports         lines "name port": main, otherca, otherhost, proxy, mute
//   pid, server.log (with `start`)
//
// Listeners (all on localhost):
//   main       TLS with a certificate for "localhost" from the test CA
//   otherca    the same behaviours, certificate for "localhost" from the other CA
//   otherhost  the same behaviours, certificate for "otherhost.invalid" from the test CA
//   proxy      plain HTTP, CONNECT to localhost only
//   mute       listens but never accepts: connections open, TLS handshakes never answer
//
// Request paths are "/{tag}/{behaviour}/{arguments}". The tag is any word the
// test picks; the server counts connections, requests and proxy tunnels per
// tag, so that tests running at the same time do not see each other's counts.
//   /{tag}/bytes/{n}                  200 with n body bytes; byte i is i % 251
//   /{tag}/chunked/{n}                the same bytes in chunked encoding
//   /{tag}/status/{code}              that status with a short body
//   /{tag}/redirect/{n}               n redirects (302) in a chain, then 200 "arrived\n"
//   /{tag}/late-redirect/{n}/{ms}     the same, each response head ms late
//   /{tag}/loop                       a redirect to itself
//   /{tag}/stall-head/{ms}            reads the request, sends nothing for ms, closes
//   /{tag}/stall-body/{n}/{sent}/{ms} announces n bytes, sends `sent`, waits ms, closes
//   /{tag}/slow/{n}/{chunk}/{ms}      n bytes in pieces of `chunk`, ms apart
//   /{tag}/echo/...                   200 with the request target exactly as received
//   /{tag}/big-head/{bytes}           200 whose head is at least `bytes` long, in short lines
//   /{tag}/tree/{path...}             the file DIR/trees/{tag}/{path...} (404 when missing): tests
//                                     publish whole distributions there; a file beside it named
//                                     as it with ".fault" makes it stall, trickle or arrive cut short
//   /stats/{tag}                      "connections N\nrequests N\ntunnels N\n"
//   /tunnels/{tag}                    the targets ("host:port") of the tag's proxy tunnels, one a line, in order
// Response header lines are kept short: Wine's TLS stack cuts long ones.
// A proxy tunnel's tag is the user name of its Proxy-Authorization (Basic).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "certificates.h"

namespace zundel::testserver {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Counters per tag.

struct Counts {
    unsigned long long connections = 0;
    unsigned long long requests = 0;
    unsigned long long tunnels = 0;
    std::string tunnelTargets;  // each tunnel's CONNECT target and "\n"
};

std::mutex gCountsMutex;
std::map<std::string, Counts> gCounts;

void countRequest(const std::string& tag, bool newConnection) {
    std::lock_guard guard(gCountsMutex);
    Counts& counts = gCounts[tag];
    ++counts.requests;
    if (newConnection) ++counts.connections;
}

void countTunnel(const std::string& tag, const std::string& target) {
    std::lock_guard guard(gCountsMutex);
    Counts& counts = gCounts[tag];
    ++counts.tunnels;
    counts.tunnelTargets += target + "\n";
}

Counts countsOf(const std::string& tag) {
    std::lock_guard guard(gCountsMutex);
    auto it = gCounts.find(tag);
    return it == gCounts.end() ? Counts{} : it->second;
}

// ---------------------------------------------------------------------------
// Small helpers.

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

std::optional<unsigned long long> number(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

void sleepMs(unsigned long long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string base64Decode(std::string_view text) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        const auto position = kAlphabet.find(c);
        if (position == std::string_view::npos) break;  // "=" or the end
        value = (value << 6) | static_cast<unsigned>(position);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xff));
        }
    }
    return out;
}

// Bytes 0..65535+250 of the body pattern, where byte i is i % 251: any piece
// of up to 64 KiB of the pattern starts somewhere in the first 251 bytes.
const std::string& pattern() {
    static const std::string bytes = [] {
        std::string text(65536 + 251, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i % 251);
        return text;
    }();
    return bytes;
}

// A request head: everything up to the blank line.
struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
};

std::optional<Request> parseHead(std::string_view head) {
    const std::size_t lineEnd = head.find("\r\n");
    const auto words = split(head.substr(0, lineEnd), ' ');
    if (words.size() != 3) return std::nullopt;
    Request request;
    request.method = std::string(words[0]);
    request.target = std::string(words[1]);
    std::size_t position = lineEnd + 2;
    while (position < head.size()) {
        const std::size_t end = head.find("\r\n", position);
        const std::string_view line = head.substr(position, end - position);
        position = end + 2;
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        request.headers[lower(line.substr(0, colon))] = std::string(value);
    }
    return request;
}

// ---------------------------------------------------------------------------
// Connections: the same reading and writing over TLS and over plain TCP.

class Stream {
public:
    virtual ~Stream() = default;
    virtual long readSome(char* buffer, std::size_t size) = 0;  // <= 0: closed or failed
    virtual bool writeAll(std::string_view bytes) = 0;

    // Reads up to and including the blank line after the headers.
    std::optional<std::string> readHead() {
        for (;;) {
            const std::size_t end = pending_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = pending_.substr(0, end + 4);
                pending_.erase(0, end + 4);
                return head;
            }
            if (pending_.size() > 64 * 1024) return std::nullopt;
            char buffer[16 * 1024];
            const long count = readSome(buffer, sizeof buffer);
            if (count <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(count));
        }
    }

    std::string takePending() { return std::exchange(pending_, {}); }

private:
    std::string pending_;
};

class TlsStream : public Stream {
public:
    TlsStream(SSL* ssl) : ssl_(ssl) {}
    long readSome(char* buffer, std::size_t size) override {
        return SSL_read(ssl_, buffer, static_cast<int>(size));
    }
    bool writeAll(std::string_view bytes) override {
        while (!bytes.empty()) {
            const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
            const int written = SSL_write(ssl_, bytes.data(), chunk);
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

private:
    SSL* ssl_;
};

class PlainStream : public Stream {
public:
    explicit PlainStream(int fd) : fd_(fd) {}
    long readSome(char* buffer, std::size_t size) override { return ::recv(fd_, buffer, size, 0); }
    bool writeAll(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

private:
    int fd_;
};

std::string reasonOf(unsigned code) {
    switch (code) {
        case 200: return "OK";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

std::string headOf(unsigned code, std::optional<unsigned long long> length, std::string_view extra = {}) {
    std::string head = "HTTP/1.1 " + std::to_string(code) + " " + reasonOf(code) + "\r\n";
    if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
    head += extra;
    head += "\r\n";
    return head;
}

// Sends `length` pattern bytes starting at body offset `offset`.
bool sendPattern(Stream& stream, unsigned long long offset, unsigned long long length) {
    while (length > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<unsigned long long>(length, 65536));
        const std::size_t start = static_cast<std::size_t>(offset % 251);
        if (!stream.writeAll(std::string_view(pattern()).substr(start, piece))) return false;
        offset += piece;
        length -= piece;
    }
    return true;
}

enum class After { KeepAlive, Close };

After respond(Stream& stream, const std::string& code, std::string_view body) {
    const unsigned status = static_cast<unsigned>(number(code).value_or(500));
    return stream.writeAll(headOf(status, body.size()) + std::string(body)) ? After::KeepAlive : After::Close;
}

// Where /{tag}/tree/ serves files from: DIR/trees.
fs::path gTreeRoot;

After serveTreeFile(Stream& stream, const std::string& tag, const std::vector<std::string_view>& parts) {
    fs::path file = gTreeRoot / tag;
    for (std::size_t i = 3; i < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == "." || parts[i] == "..") return respond(stream, "404", "no such file\n");
        file /= std::string(parts[i]);
    }
    std::ifstream in(file, std::ios::binary);
    std::error_code error;
    if (!in || !fs::is_regular_file(file, error)) return respond(stream, "404", "no such file\n");
    std::ostringstream content;
    content << in.rdbuf();
    const std::string body = content.str();
    // A file FILE.fault beside it plays a fault instead of the plain answer:
    //   "stall-head MS"       reads the request, sends nothing for MS, closes
    //   "stall-body SENT MS"  announces the whole file, sends its first SENT
    //                         bytes, waits MS, closes (0 ms: a body cut short)
    //   "slow PIECE MS"       sends the whole file in pieces of PIECE bytes, MS apart
    std::ifstream faultFile(file.string() + ".fault");
    std::string fault;
    unsigned long long first = 0, second = 0;
    if (faultFile >> fault) {
        if (fault == "stall-head" && faultFile >> first) {
            sleepMs(first);
            return After::Close;
        }
        if (fault == "stall-body" && faultFile >> first >> second) {
            const std::size_t sent = std::min<std::size_t>(first, body.size());
            if (stream.writeAll(headOf(200, body.size()) + body.substr(0, sent))) sleepMs(second);
            return After::Close;
        }
        if (fault == "slow" && faultFile >> first >> second) {
            const std::size_t piece = std::max<std::size_t>(1, first);
            if (!stream.writeAll(headOf(200, body.size()))) return After::Close;
            for (std::size_t offset = 0; offset < body.size(); offset += piece) {
                if (offset > 0) sleepMs(second);
                if (!stream.writeAll(std::string_view(body).substr(offset, piece))) return After::Close;
            }
            return After::KeepAlive;
        }
    }
    return stream.writeAll(headOf(200, body.size()) + body) ? After::KeepAlive : After::Close;
}

After handle(Stream& stream, const Request& request, std::set<std::string>& connectionTags) {
    if (request.method != "GET") return respond(stream, "405", "only GET\n");
    const std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
    const auto parts = split(path, '/');
    if (parts.size() < 3 || !parts[0].empty()) return respond(stream, "404", "no such path\n");
    const std::string tag(parts[1]);
    const std::string_view action = parts[2];
    auto argument = [&](std::size_t index) -> std::optional<unsigned long long> {
        return index + 3 < parts.size() ? number(parts[index + 3]) : std::nullopt;
    };

    if (tag == "stats") {
        const Counts counts = countsOf(std::string(action));
        return respond(stream, "200",
                       "connections " + std::to_string(counts.connections) + "\nrequests " +
                           std::to_string(counts.requests) + "\ntunnels " + std::to_string(counts.tunnels) + "\n");
    }
    if (tag == "tunnels") return respond(stream, "200", countsOf(std::string(action)).tunnelTargets);
    countRequest(tag, connectionTags.insert(tag).second);

    if (action == "bytes" && argument(0)) {
        const auto length = *argument(0);
        if (!stream.writeAll(headOf(200, length, "Content-Type: application/octet-stream\r\n"))) return After::Close;
        return sendPattern(stream, 0, length) ? After::KeepAlive : After::Close;
    }
    if (action == "chunked" && argument(0)) {
        auto length = *argument(0);
        if (!stream.writeAll(headOf(200, std::nullopt, "Transfer-Encoding: chunked\r\n"))) return After::Close;
        unsigned long long offset = 0;
        while (length > 0) {
            const auto piece = std::min<unsigned long long>(length, 10000);
            char size[32];
            std::snprintf(size, sizeof size, "%llx\r\n", piece);
            if (!stream.writeAll(size) || !sendPattern(stream, offset, piece) || !stream.writeAll("\r\n")) {
                return After::Close;
            }
            offset += piece;
            length -= piece;
        }
        return stream.writeAll("0\r\n\r\n") ? After::KeepAlive : After::Close;
    }
    if (action == "status" && argument(0)) {
        return respond(stream, std::string(parts[3]), "status " + std::string(parts[3]) + "\n");
    }
    if (action == "redirect" && argument(0)) {
        const auto remaining = *argument(0);
        if (remaining == 0) return respond(stream, "200", "arrived\n");
        const std::string location = "/" + tag + "/redirect/" + std::to_string(remaining - 1);
        return stream.writeAll(headOf(302, 0, "Location: " + location + "\r\n")) ? After::KeepAlive : After::Close;
    }
    if (action == "late-redirect" && argument(0) && argument(1)) {
        sleepMs(*argument(1));
        const auto remaining = *argument(0);
        if (remaining == 0) return respond(stream, "200", "arrived\n");
        const std::string location =
            "/" + tag + "/late-redirect/" + std::to_string(remaining - 1) + "/" + std::to_string(*argument(1));
        return stream.writeAll(headOf(302, 0, "Location: " + location + "\r\n")) ? After::KeepAlive : After::Close;
    }
    if (action == "loop") {
        return stream.writeAll(headOf(302, 0, "Location: /" + tag + "/loop\r\n")) ? After::KeepAlive : After::Close;
    }
    if (action == "stall-head" && argument(0)) {
        sleepMs(*argument(0));
        return After::Close;
    }
    if (action == "stall-body" && argument(0) && argument(1) && argument(2)) {
        if (stream.writeAll(headOf(200, *argument(0))) && sendPattern(stream, 0, *argument(1))) sleepMs(*argument(2));
        return After::Close;
    }
    if (action == "slow" && argument(0) && argument(1) && argument(2)) {
        auto length = *argument(0);
        const auto piece = std::max<unsigned long long>(1, *argument(1));
        if (!stream.writeAll(headOf(200, length))) return After::Close;
        unsigned long long offset = 0;
        while (length > 0) {
            const auto now = std::min(length, piece);
            if (!sendPattern(stream, offset, now)) return After::Close;
            offset += now;
            length -= now;
            if (length > 0) sleepMs(*argument(2));
        }
        return After::KeepAlive;
    }
    if (action == "echo") return respond(stream, "200", request.target);
    if (action == "tree") return serveTreeFile(stream, tag, parts);
    if (action == "big-head" && argument(0)) {
        std::string extra;
        for (int line = 0; extra.size() < *argument(0); ++line) {
            char text[80];
            std::snprintf(text, sizeof text, "X-Filler-%05d: %s\r\n", line, std::string(48, 'x').c_str());
            extra += text;
        }
        return stream.writeAll(headOf(200, 3, extra) + "ok\n") ? After::KeepAlive : After::Close;
    }
    return respond(stream, "404", "no such behaviour\n");
}

// ---------------------------------------------------------------------------
// Serving.

void setTimeouts(int fd) {
    // An idle keep-alive connection is dropped after a minute.
    timeval timeout{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void serveTls(Fd fd, SSL_CTX* context) {
    setTimeouts(fd.get());
    SSL* ssl = SSL_new(context);
    if (ssl == nullptr) return;
    SSL_set_fd(ssl, fd.get());
    if (SSL_accept(ssl) == 1) {
        TlsStream stream(ssl);
        std::set<std::string> tags;
        for (;;) {
            const auto head = stream.readHead();
            if (!head) break;
            const auto request = parseHead(*head);
            if (!request) {
                respond(stream, "400", "bad request\n");
                break;
            }
            if (handle(stream, *request, tags) == After::Close) break;
            const auto connection = request->headers.find("connection");
            if (connection != request->headers.end() && lower(connection->second) == "close") break;
        }
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

// Copies bytes both ways until either side closes.
void relay(int a, int b) {
    char buffer[64 * 1024];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, 60'000) <= 0) return;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t count = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (count <= 0) return;
            if (!PlainStream(fds[1 - i].fd).writeAll(std::string_view(buffer, static_cast<std::size_t>(count)))) {
                return;
            }
        }
    }
}

void serveProxy(Fd fd) {
    setTimeouts(fd.get());
    PlainStream stream(fd.get());
    const auto head = stream.readHead();
    if (!head) return;
    const auto request = parseHead(*head);
    if (!request || request->method != "CONNECT") {
        respond(stream, "405", "CONNECT only\n");
        return;
    }
    const std::size_t colon = request->target.rfind(':');
    const std::string host = request->target.substr(0, colon);
    const auto port = colon == std::string::npos ? std::nullopt : number(request->target.substr(colon + 1));
    if ((host != "localhost" && host != "127.0.0.1") || !port || *port == 0 || *port > 65535) {
        respond(stream, "403", "localhost only\n");
        return;
    }
    std::string tag;
    if (auto auth = request->headers.find("proxy-authorization"); auth != request->headers.end()) {
        const std::string_view value = auth->second;
        if (value.substr(0, 6) == "Basic ") {
            const std::string credentials = base64Decode(value.substr(6));
            tag = credentials.substr(0, credentials.find(':'));
        }
    }
    Fd upstream(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(*port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (upstream.get() < 0 || ::connect(upstream.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        respond(stream, "503", "cannot connect\n");
        return;
    }
    countTunnel(tag, request->target);
    if (!stream.writeAll("HTTP/1.1 200 Connection established\r\n\r\n")) return;
    const std::string early = stream.takePending();
    if (!early.empty() && !PlainStream(upstream.get()).writeAll(early)) return;
    relay(fd.get(), upstream.get());
}

enum class Kind { Tls, Proxy, Mute };

struct Listener {
    std::string name;
    Kind kind = Kind::Tls;
    SSL_CTX* context = nullptr;  // for TLS
    std::vector<int> sockets;
    unsigned port = 0;
};

void acceptLoop(int socket, SSL_CTX* context) {
    for (;;) {
        const int fd = ::accept(socket, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                if (errno == EMFILE || errno == ENFILE) sleepMs(100);
                continue;
            }
            std::perror("accept");
            return;
        }
        if (context != nullptr) {
            std::thread(serveTls, Fd(fd), context).detach();
        } else {
            std::thread(serveProxy, Fd(fd)).detach();
        }
    }
}

int listenOn(int family, unsigned port) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int result;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (result != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Listens on 127.0.0.1 on a free port and, where the machine has IPv6, on ::1
// with the same port, so that "localhost" works whichever address is tried.
void openListener(Listener& listener) {
    const int v4 = listenOn(AF_INET, 0);
    if (v4 < 0) {
        std::perror("listen");
        std::exit(1);
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(v4, reinterpret_cast<sockaddr*>(&bound), &length);
    listener.port = ntohs(bound.sin_port);
    listener.sockets.push_back(v4);
    if (const int v6 = listenOn(AF_INET6, listener.port); v6 >= 0) listener.sockets.push_back(v6);
}

SSL_CTX* tlsContext(EVP_PKEY* key, X509* certificate) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(context, certificate) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1) {
        ERR_print_errors_fp(stderr);
        std::exit(1);
    }
    return context;
}

void writeFileAtomically(const fs::path& path, const std::string& content) {
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) {
            std::fprintf(stderr, "test server: cannot write %s\n", temporary.c_str());
            std::exit(1);
        }
    }
    fs::rename(temporary, path);
}

// Runs the server; writes "ready\n" to `readyFd` (if any) once it listens.
int serve(const fs::path& directory, int readyFd) {
    gTreeRoot = directory / "trees";
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // threads inherit the mask

    fs::create_directories(directory);
    fs::remove(directory / "ports");
    const Key authorityKey = makeKey();
    const Certificate authority = makeAuthority(authorityKey.get(), "zundel test CA");
    const Key otherAuthorityKey = makeKey();
    const Certificate otherAuthority = makeAuthority(otherAuthorityKey.get(), "zundel other test CA");
    const Key serverKey = makeKey();
    const Certificate localhost =
        makeServerCertificate(serverKey.get(), "localhost", authority.get(), authorityKey.get());
    const Certificate otherCaLocalhost =
        makeServerCertificate(serverKey.get(), "localhost", otherAuthority.get(), otherAuthorityKey.get());
    const Certificate otherHost =
        makeServerCertificate(serverKey.get(), "otherhost.invalid", authority.get(), authorityKey.get());
    writeFileAtomically(directory / "ca.pem", pemOf(authority.get()));
    writeFileAtomically(directory / "other-ca.pem", pemOf(otherAuthority.get()));

    std::vector<Listener> listeners = {
        {"main", Kind::Tls, tlsContext(serverKey.get(), localhost.get()), {}, 0},
        {"otherca", Kind::Tls, tlsContext(serverKey.get(), otherCaLocalhost.get()), {}, 0},
        {"otherhost", Kind::Tls, tlsContext(serverKey.get(), otherHost.get()), {}, 0},
        {"proxy", Kind::Proxy, nullptr, {}, 0},
        {"mute", Kind::Mute, nullptr, {}, 0},
    };
    std::string ports;
    for (Listener& listener : listeners) {
        openListener(listener);
        if (listener.kind != Kind::Mute) {
            for (const int socket : listener.sockets) std::thread(acceptLoop, socket, listener.context).detach();
        }
        ports += listener.name + " " + std::to_string(listener.port) + "\n";
    }
    writeFileAtomically(directory / "ports", ports);
    std::printf("test server %d listening:\n%s", static_cast<int>(::getpid()), ports.c_str());
    std::fflush(stdout);
    if (readyFd >= 0) {
        if (::write(readyFd, "ready\n", 6) != 6) return 1;
        ::close(readyFd);
    }

    int received = 0;
    sigwait(&stopSignals, &received);
    std::printf("test server stopping (signal %d)\n", received);
    std::fflush(stdout);
    std::_Exit(0);  // connection threads may still be sleeping; they go with the process
}

// ---------------------------------------------------------------------------
// start / stop

std::optional<pid_t> recordedServer(const fs::path& directory) {
    std::ifstream in(directory / "pid");
    long pid = 0;
    if (!(in >> pid) || pid <= 1) return std::nullopt;
    // Only a process running this very program counts.
    // (After a rebuild the old binary shows as "... (deleted)".)
    std::error_code error;
    std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    if (error || exe != self) return std::nullopt;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') return std::nullopt;
    return static_cast<pid_t>(pid);
}

int stop(const fs::path& directory) {
    const auto pid = recordedServer(directory);
    std::error_code ignored;
    fs::remove(directory / "pid", ignored);
    if (!pid) {
        std::printf("no test server running for %s\n", directory.c_str());
        return 0;
    }
    ::kill(*pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::kill(*pid, 0) != 0) return 0;
        std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || (close + 2 < line.size() && line[close + 2] == 'Z')) return 0;
        sleepMs(100);
    }
    ::kill(*pid, SIGKILL);
    std::printf("test server %d did not stop in time and was killed\n", static_cast<int>(*pid));
    return 0;
}

int start(const fs::path& directory) {
    fs::create_directories(directory);
    stop(directory);  // a server left behind by an interrupted run
    int ready[2];
    if (::pipe(ready) != 0) {
        std::perror("pipe");
        return 1;
    }
    const fs::path log = directory / "server.log";
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::close(ready[0]);
        ::setsid();
        // Detach from whoever started us (ctest waits for its output pipes).
        const int null = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || out < 0) std::_Exit(1);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != ready[1]) ::close(fd);
        }
        std::_Exit(serve(directory, ready[1]));
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char answer[8] = {};
    const bool started = ::poll(&wait, 1, 60'000) == 1 && ::read(ready[0], answer, sizeof answer) > 0;
    ::close(ready[0]);
    if (!started) {
        std::fprintf(stderr, "test server did not start; its log %s says:\n", log.c_str());
        std::ifstream in(log);
        std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
        ::kill(child, SIGKILL);
        return 1;
    }
    writeFileAtomically(directory / "pid", std::to_string(child) + "\n");
    std::ifstream ports(directory / "ports");
    std::printf("test server %d started in %s\n%s", static_cast<int>(child), directory.c_str(),
                std::string(std::istreambuf_iterator<char>(ports), {}).c_str());
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: zundel-testserver serve|start|stop --dir DIRECTORY\n");
    return 2;
}

}  // namespace
}  // namespace zundel::testserver

int main(int argc, char** argv) {
    using namespace zundel::testserver;
    if (argc != 4 || std::string_view(argv[2]) != "--dir") return usage();
    const std::string_view command = argv[1];
    const std::filesystem::path directory = std::filesystem::absolute(argv[3]);
    if (command == "serve") return serve(directory, -1);
    if (command == "start") return start(directory);
    if (command == "stop") return stop(directory);
    return usage();
}
