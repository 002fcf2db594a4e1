/*
 * Plays HTTP server behaviours, good and faulty, chosen by a request path of the form
 * /{tag}/{action}/{arguments}. The stats and tunnels tags report recorded figures; other requests
 * are counted under their tag and then answered by the first matching action. An action whose
 * arguments are missing or do not parse falls through to the closing 404. The After value returned
 * tells the caller whether to keep the connection, which is closed after a planned stall or a
 * failed write. Tree requests read below the root that setTreeRoot stores, so it has to be set
 * before they arrive.
 */
#include "behaviours.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "counts.h"

namespace zundel::testserver {

namespace {

namespace fs = std::filesystem;

fs::path gTreeRoot;

After serveTreeFile(Stream& stream, const std::string& tag, const std::vector<std::string_view>& parts) {
    fs::path file = gTreeRoot / tag;
    // Parts 0 to 2 are the empty text before the first slash, the tag and the word "tree", so the
    // file's path starts at 3: /t/tree/a/b is read from t/a/b below the root.
    for (std::size_t i = 3; i < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == "." || parts[i] == "..") return respond(stream, "404", "no such file\n");
        file /= std::string(parts[i]);
    }
    std::ifstream in(file, std::ios::binary);
    std::error_code error;
    // Opening is not proof enough, as some platforms let a directory be opened as a stream.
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
    // The fault file is read anew for each request, so a fault can be added or removed while the
    // server runs. An unknown word or a missing number falls through to the plain answer.
    if (faultFile >> fault) {
        if (fault == "stall-head" && faultFile >> first) {
            sleepMs(first);
            return After::Close;
        }
        if (fault == "stall-body" && faultFile >> first >> second) {
            // A SENT beyond the file's length sends the whole file, then still waits and closes.
            const std::size_t sent = std::min<std::size_t>(first, body.size());
            if (stream.writeAll(headOf(200, body.size()) + body.substr(0, sent))) sleepMs(second);
            return After::Close;
        }
        if (fault == "slow" && faultFile >> first >> second) {
            // At least 1, since a piece of 0 would never move the offset on.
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

}  // namespace

void setTreeRoot(const fs::path& root) { gTreeRoot = root; }

After handle(Stream& stream, const Request& request, std::set<std::string>& connectionTags) {
    if (request.method != "GET") return respond(stream, "405", "only GET\n");
    // Without a question mark, find gives npos and substr keeps the whole target. The query plays
    // no part in choosing the behaviour, but "echo" still returns it.
    const std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
    const auto parts = split(path, '/');
    if (parts.size() < 3 || !parts[0].empty()) return respond(stream, "404", "no such path\n");
    const std::string tag(parts[1]);
    const std::string_view action = parts[2];
    // Argument 0 is part 3: in /t/slow/10/4/50 the arguments are 10, 4 and 50. One that is absent
    // gives nullopt, which makes the conditions below false.
    auto argument = [&](std::size_t index) -> std::optional<unsigned long long> {
        return index + 3 < parts.size() ? number(parts[index + 3]) : std::nullopt;
    };

    // Answered before the request is counted, so reading the figures does not change them. The
    // action's place in the path names the tag asked about.
    if (tag == "stats") return respond(stream, "200", statsText(countsOf(std::string(action))));
    if (tag == "tunnels") return respond(stream, "200", countsOf(std::string(action)).tunnelTargets);
    // The insertion succeeds just the first time a tag enters the caller's set, which tells the
    // counter a tag's first request from its later ones.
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
            // A length of 25000 goes out as chunks of 10000, 10000 and 5000 bytes, with the sizes
            // written in hex as 2710, 2710 and 1388.
            const auto piece = std::min<unsigned long long>(length, 10000);
            char size[32];
            std::snprintf(size, sizeof size, "%llx\r\n", piece);
            if (!stream.writeAll(size) || !sendPattern(stream, offset, piece) || !stream.writeAll("\r\n")) {
                return After::Close;
            }
            offset += piece;
            length -= piece;
        }
        // The chunk of size zero ends the body; without it the client could not tell where the
        // answer stops on a connection that stays open.
        return stream.writeAll("0\r\n\r\n") ? After::KeepAlive : After::Close;
    }
    if (action == "status" && argument(0)) {
        return respond(stream, std::string(parts[3]), "status " + std::string(parts[3]) + "\n");
    }
    if (action == "redirect" && argument(0)) {
        // The number counts down along the chain: /t/redirect/2 leads to 1, then to 0, which
        // answers "arrived" on the third request.
        const auto remaining = *argument(0);
        if (remaining == 0) return respond(stream, "200", "arrived\n");
        const std::string location = "/" + tag + "/redirect/" + std::to_string(remaining - 1);
        return stream.writeAll(headOf(302, 0, "Location: " + location + "\r\n")) ? After::KeepAlive : After::Close;
    }
    if (action == "late-redirect" && argument(0) && argument(1)) {
        // The wait comes before each answer, the last included, so /t/late-redirect/2/100 takes at
        // least 300 ms in total.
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
        // /t/stall-body/1000/100/500 announces 1000 bytes, sends 100, waits 500 ms and closes.
        // After a failed write there is no wait.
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
            // No wait follows the last piece: 10 bytes in pieces of 4 go out as 4, 4 and 2, with
            // two waits.
            if (length > 0) sleepMs(*argument(2));
        }
        return After::KeepAlive;
    }
    if (action == "echo") return respond(stream, "200", request.target);
    if (action == "tree") return serveTreeFile(stream, tag, parts);
    if (action == "big-head" && argument(0)) {
        std::string extra;
        // Whole header lines are added until the size asked for is reached, so the filler may
        // overshoot. Each of the first lines has 66 bytes, so asking for 100 gives two lines and
        // 132 bytes.
        for (int line = 0; extra.size() < *argument(0); ++line) {
            char text[80];
            std::snprintf(text, sizeof text, "X-Filler-%05d: %s\r\n", line, std::string(48, 'x').c_str());
            extra += text;
        }
        return stream.writeAll(headOf(200, 3, extra) + "ok\n") ? After::KeepAlive : After::Close;
    }
    return respond(stream, "404", "no such behaviour\n");
}

}  // namespace zundel::testserver
