// Working memory of one call: obtained once, zero-filled, as a single block,
// and handed out in pieces. The destructor releases it, so every exit path of
// a routine frees it without further bookkeeping.
#ifndef TAVREX_WORKSPACE_H
#define TAVREX_WORKSPACE_H

#include <cstddef>

class Workspace {
public:
    // Obtains room for `count` doubles; ok() tells whether it succeeded.
    explicit Workspace(std::size_t count);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    bool ok() const { return base_ != nullptr; }
    std::size_t bytes() const { return count_ * sizeof(double); }

    // The next `count` zero doubles of the block.
    double* take(std::size_t count);

private:
    double* base_;
    std::size_t count_;
    std::size_t used_;
};

// The console line of a solver whose workspace cannot be obtained.
void reportNoWorkspace(const Workspace& ws);

#endif
