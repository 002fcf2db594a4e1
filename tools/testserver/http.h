// What every connection of the test server speaks: sockets, request heads,
// responses over TLS or plain TCP, the body pattern, and the small text
// helpers the behaviours and the proxy share.
#pragma once

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zundel::testserver {

// A socket or other file descriptor, closed when it goes.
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

// A decimal number that is the whole of `text`.
std::optional<unsigned long long> number(std::string_view text);
// The pieces of `text` between separators (empty ones included).
std::vector<std::string_view> split(std::string_view text, char separator);
std::string lower(std::string_view text);
void sleepMs(unsigned long long ms);
// Standard base64, up to the first character outside the alphabet.
std::string base64Decode(std::string_view text);

// Bytes 0..65535+250 of the body pattern, where byte i is i % 251: any piece
// of up to 64 KiB of the pattern starts somewhere in the first 251 bytes.
const std::string& pattern();

// A request head: everything up to the blank line.
struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
};

std::optional<Request> parseHead(std::string_view head);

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

// A response head: status line, Content-Length when given, `extra` lines.
std::string headOf(unsigned code, std::optional<unsigned long long> length, std::string_view extra = {});

// Sends `length` pattern bytes starting at body offset `offset`.
bool sendPattern(Stream& stream, unsigned long long offset, unsigned long long length);

// What becomes of a connection after a response.
enum class After { KeepAlive, Close };

// A whole response of status `code` with `body`.
After respond(Stream& stream, const std::string& code, std::string_view body);

// Idle connections dropped after a minute; no delay on small writes.
void setTimeouts(int fd);

}  // namespace zundel::testserver
