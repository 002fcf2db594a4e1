// The behaviours of the test server's TLS listeners: what each request path
// "/{tag}/{behaviour}/{arguments}" answers (the list is in main.cpp).
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "http.h"

namespace zundel::testserver {

// Where /{tag}/tree/ serves files from (DIR/trees); set once, before any
// connection is served.
void setTreeRoot(const std::filesystem::path& root);

// Answers one request; `connectionTags` holds the tags seen on this
// connection so far (a tag's first request on it counts a connection).
After handle(Stream& stream, const Request& request, std::set<std::string>& connectionTags);

}  // namespace zundel::testserver
