// Fuzz target: mmSph (see solver_target.h for the input and the checks).
#include "solver_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::solverTarget(false, data, size);
}
