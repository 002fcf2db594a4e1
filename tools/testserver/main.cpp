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

//
// The parts: counts (the counters per tag) and stats (their /stats text,
// which the tests' client reads with the same header), http (connections,
// heads, responses), behaviours (what each path answers), proxy, server (the
// listeners and their threads), daemon (start and stop in the background).

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "daemon.h"
#include "server.h"

namespace zundel::testserver {
namespace {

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
