// zundel-publish: makes the signed distribution that zundel downloads.
#include <iostream>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "publish/cli.h"

namespace {

void reportFatal(const std::string& details) { std::cerr << "zundel-publish: internal error: " << details << std::endl; }

}  // namespace

int main(int argc, char** argv) {
    zundel::setFatalHook(reportFatal);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = zundel::publish::runCommandLine(arguments, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? status : zundel::publish::kExitFailed;
}
