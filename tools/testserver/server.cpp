/*
 * Sets up throwaway certificates and five loopback listeners, then serves until a stop signal
 * arrives. serve blocks the signals, writes the CA files, opens the listeners and starts an
 * acceptLoop thread for each socket that is to be answered; acceptLoop gives every connection a
 * detached thread running serveTls or serveProxy. The ports file and the ready message come last,
 * so a reader of either finds the sockets listening. Nothing is joined or torn down: the process
 * exit ends the threads.
 */
#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "behaviours.h"
#include "certificates.h"
#include "http.h"
#include "proxy.h"

namespace zundel::testserver {

namespace {

namespace fs = std::filesystem;

// Performs the handshake, then answers requests one after another on the same connection until the
// head cannot be read or parsed, the handler asks to close, or the client sent "Connection:
// close". SSL_set_fd leaves the descriptor with fd, so SSL_free does not close it.
void serveTls(Fd fd, SSL_CTX* context) {
    setTimeouts(fd.get());
    SSL* ssl = SSL_new(context);
    if (ssl == nullptr) return;
    SSL_set_fd(ssl, fd.get());
    if (SSL_accept(ssl) == 1) {
        TlsStream stream(ssl);
        // One set for the whole connection: what handle puts in it for one request is still there
        // for the next.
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
        // Reached only after a successful handshake; it tells the client that the end of the
        // stream is deliberate.
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

enum class Kind { Tls, Proxy, Mute };

struct Listener {
    std::string name;
    Kind kind = Kind::Tls;
    SSL_CTX* context = nullptr;  // for TLS
    // One IPv4 socket and, if it could be opened, an IPv6 one, both on the port below.
    std::vector<int> sockets;
    unsigned port = 0;
};

// Runs for the life of the process on one socket. The context also selects the protocol: with one,
// connections go to serveTls; null means the proxy.
void acceptLoop(int socket, SSL_CTX* context) {
    for (;;) {
        const int fd = ::accept(socket, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                // With no descriptor free, the waiting connection stays queued and accept would
                // fail again at once; the pause keeps this loop from spinning until other threads
                // release some.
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

// Returns a listening loopback socket, or -1 with nothing left open. Port 0 lets the system choose
// a free one.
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
    // The socket was bound to port 0, so the system has to be asked which port it picked before
    // IPv6 can be given the same one.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(v4, reinterpret_cast<sockaddr*>(&bound), &length);
    listener.port = ntohs(bound.sin_port);
    listener.sockets.push_back(v4);
    // Failure here is not fatal: the listener then works on IPv4 alone.
    if (const int v6 = listenOn(AF_INET6, listener.port); v6 >= 0) listener.sockets.push_back(v6);
}

// Builds a server context for TLS 1.2 and up, or ends the process. The certificate goes in before
// the key, so that OpenSSL rejects a key that does not match it. The context holds its own
// references to both.
SSL_CTX* tlsContext(EVP_PKEY* key, X509* certificate) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(context, certificate) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1) {
        ERR_print_errors_fp(stderr);
        std::exit(1);
    }
    return context;
}

}  // namespace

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
    // The stream is closed by now, so its buffer has been written out before the name changes. The
    // temporary file lies in the same directory, which lets the rename replace the old file in one
    // step.
    fs::rename(temporary, path);
}

int serve(const fs::path& directory, int readyFd) {
    setTreeRoot(directory / "trees");
    ::signal(SIGPIPE, SIG_IGN);
    // Blocked before the first thread starts, both signals stay pending until sigwait below takes
    // them. A thread with them unblocked would let the default action kill the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // threads inherit the mask

    fs::create_directories(directory);
    // A ports file left by an earlier run would name dead ports to anyone waiting for it to
    // appear.
    fs::remove(directory / "ports");
    const Key authorityKey = makeKey();
    const Certificate authority = makeAuthority(authorityKey.get(), "zundel test CA");
    const Key otherAuthorityKey = makeKey();
    const Certificate otherAuthority = makeAuthority(otherAuthorityKey.get(), "zundel other test CA");
    // One key serves all three server certificates, which differ in a single respect each from the
    // first: otherCaLocalhost has another signer, otherHost another name. A client that trusts
    // only ca.pem and asks for localhost should accept the first and refuse the other two.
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
        // A mute listener gets no accept loop: the system still completes TCP connections from its
        // backlog, so a client connects and then waits for an answer that never comes.
        if (listener.kind != Kind::Mute) {
            for (const int socket : listener.sockets) std::thread(acceptLoop, socket, listener.context).detach();
        }
        ports += listener.name + " " + std::to_string(listener.port) + "\n";
    }
    writeFileAtomically(directory / "ports", ports);
    std::printf("test server %d listening:\n%s", static_cast<int>(::getpid()), ports.c_str());
    std::fflush(stdout);
    // Sent after the ports file is in place, so whoever waits on this descriptor can read the
    // ports at once.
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

}  // namespace zundel::testserver
