// The journeys of this test program run the Linux program.
#include "e2e_session.h"

const e2e::Target& e2e::journey_target() {
    return linux_target();
}
