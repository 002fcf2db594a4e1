/*
 * Turns one accepted connection into a byte pipe to a loopback port. serveProxy reads the request
 * head, vets method and target, takes a tag from the credentials and connects; after the 200
 * answer, relay copies bytes between the two descriptors, which it only borrows.
 */
#include "proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include "counts.h"

namespace zundel::testserver {

namespace {

// Copies bytes both ways until either side closes.
void relay(int a, int b) {
    char buffer[64 * 1024];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (;;) {
        // A minute without traffic in either direction ends the tunnel, as a poll error does.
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

}  // namespace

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
    // "localhost:8443" splits into "localhost" and 8443; without a colon there is no port, and the
    // answer is 403.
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
    // The host name is never resolved: both accepted spellings lead to 127.0.0.1.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (upstream.get() < 0 || ::connect(upstream.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        respond(stream, "503", "cannot connect\n");
        return;
    }
    // Counted before the 200 goes out, so a client that has seen the answer finds its tunnel
    // already counted.
    countTunnel(tag, request->target);
    if (!stream.writeAll("HTTP/1.1 200 Connection established\r\n\r\n")) return;
    // Bytes sent right behind the head may already sit in the stream's buffer, where relay,
    // reading the descriptor itself, would miss them.
    const std::string early = stream.takePending();
    if (!early.empty() && !PlainStream(upstream.get()).writeAll(early)) return;
    relay(fd.get(), upstream.get());
}

}  // namespace zundel::testserver
