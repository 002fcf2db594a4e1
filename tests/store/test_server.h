// The test server's client now lives in tests/support (the library
// zundel_test_server). This header stays only for the publisher's tests,
// which still include it from here; it goes once they include
// "support/test_server.h".
#pragma once

#include "support/test_server.h"
