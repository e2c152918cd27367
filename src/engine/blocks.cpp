// The fixed partition of the pairs into blocks of rows.
#include "engine/pass.h"

namespace engine {

std::size_t sizeCount(int n, int p, Model model)
{
    return model == kBox ? static_cast<std::size_t>(n) * p
                         : static_cast<std::size_t>(n);
}

std::size_t gradientLength(int n, int p, Model model)
{
    return static_cast<std::size_t>(n) * p + sizeCount(n, p, model);
}

// About 16 384 pairs a block (a few hundred microseconds of work), at most
// 16 blocks: enough to keep a few threads busy, and few enough that the
// blocks' gradient buffers stay a small multiple of the configuration.
static const double kPairsPerBlock = 16384.0;
static const int kMaxBlocks = 16;

std::size_t workLength(int p)
{
    return 4 * static_cast<std::size_t>(p) + 8;
}

int blockCount(int n)
{
    if (n < 2)
        return 1;
    double pairs = 0.5 * n * (n - 1.0);
    int b = static_cast<int>(pairs / kPairsPerBlock);
    if (b < 1)
        b = 1;
    return b > kMaxBlocks ? kMaxBlocks : b;
}

// Row i has n - 1 - i partners. Block b ends at the first row where the
// pairs counted so far reach (b + 1) / blocks of all pairs.
void splitRows(int n, int blocks, int* first)
{
    double pairs = 0.5 * n * (n - 1.0);
    double done = 0.0;
    int b = 0;
    first[0] = 0;
    for (int i = 0; i < n && b < blocks - 1; i++) {
        done += n - 1 - i;
        if (done >= pairs * (b + 1) / blocks)
            first[++b] = i + 1;
    }
    while (b < blocks - 1)
        first[++b] = n;
    first[blocks] = n;
}

}  // namespace engine
