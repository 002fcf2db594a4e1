// The bench tool's commands, one group per source file; bench/zundel_bench.cpp
// dispatches to them and describes each command's options and output. Each
// runs on the main thread, prints "name=value" lines about what it did and
// returns the tool's exit status (a failure ends the tool through die()).
#pragma once

#include <string_view>

#include "tool/support.h"

namespace zundel::bench_tool {

// gen_tree.cpp: the file tree and its lists.
int genTree(const Arguments& arguments);

// sync.cpp: the synchronisation against the list, its objects by digest
// under `baseUrl` (check and install).
int sync(const Arguments& arguments, std::string_view baseUrl);

// floors.cpp: the floors under the check and the install.
int hashFiles(const Arguments& arguments);
int fetchObjects(const Arguments& arguments);

// manifest.cpp: the tree manifest, generated and read.
int genManifest(const Arguments& arguments);
int readManifest(const Arguments& arguments);

// hash.cpp: SHA-256 in memory.
int hashThroughput(const Arguments& arguments);

}  // namespace zundel::bench_tool
