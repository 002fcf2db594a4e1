// The recording status board now lives in tests/support. This header stays
// only for the publisher's tests, which still include it from here; it goes
// once they include "support/recording_board.h".
#pragma once

#include "support/recording_board.h"
