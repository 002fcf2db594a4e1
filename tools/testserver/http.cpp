/*
 * Turns the bytes of a connection into requests and answers into bytes. A head read by
 * Stream::readHead goes through parseHead to become a Request; headOf, respond and sendPattern
 * produce what is sent back. Writing goes through Stream, so the same code serves TLS and plain
 * TCP, and a failed write is reported to the caller as false or After::Close.
 */
#include "http.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <thread>

namespace zundel::testserver {

std::optional<unsigned long long> number(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow is an error, and comparing the end rejects leftovers: "12" gives 12, "12a" nothing.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "/a/b" split at '/' gives "", "a" and "b". The pieces point into the caller's text, which must
// outlive them.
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
        // Each character adds 6 bits, and a byte leaves as soon as 8 are there. For "TWFu", T (19)
        // and W (22) make 1238 in 12 bits; 1238 >> 4 is 77, "M", and 4 bits stay for the next
        // byte.
        value = (value << 6) | static_cast<unsigned>(position);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xff));
        }
    }
    return out;
}

const std::string& pattern() {
    static const std::string bytes = [] {
        std::string text(65536 + 251, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i % 251);
        return text;
    }();
    return bytes;
}

// Needs a head that ends in a blank line, as readHead returns it, because the positions rely on
// each search for the line end succeeding. A header line without a colon is skipped, and a
// repeated header keeps its last value.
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

namespace {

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

}  // namespace

// Lines in `extra` must each end in "\r\n", as the blank line follows directly. Without a length,
// something else has to mark the body's end.
std::string headOf(unsigned code, std::optional<unsigned long long> length, std::string_view extra) {
    std::string head = "HTTP/1.1 " + std::to_string(code) + " " + reasonOf(code) + "\r\n";
    if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
    head += extra;
    head += "\r\n";
    return head;
}

bool sendPattern(Stream& stream, unsigned long long offset, unsigned long long length) {
    while (length > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<unsigned long long>(length, 65536));
        // Offset 500 starts at 500 % 251 = 249. The largest start, 250, plus a full piece of 65536
        // makes 65786, within the 65787 bytes of pattern(), so substr cuts no piece short.
        const std::size_t start = static_cast<std::size_t>(offset % 251);
        if (!stream.writeAll(std::string_view(pattern()).substr(start, piece))) return false;
        offset += piece;
        length -= piece;
    }
    return true;
}

After respond(Stream& stream, const std::string& code, std::string_view body) {
    // A code that is not a number is answered as 500.
    const unsigned status = static_cast<unsigned>(number(code).value_or(500));
    return stream.writeAll(headOf(status, body.size()) + std::string(body)) ? After::KeepAlive : After::Close;
}

void setTimeouts(int fd) {
    // A receive that waits 60 seconds fails, and readHead then gives up as it does on a closed
    // connection.
    timeval timeout{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace zundel::testserver
