// What a process made by fork may do with the engine that its parent started.
//
// The runtime lives on in the child as a copy: with its code memory private to each process (the
// loader starts the runtime with write-xor-execute off unless the environment decides otherwise), the
// child may open connections of its own. Engine objects made before the fork stay the parent's: their
// calls raise at once in the child and their releases are skipped there (the parent still holds them).
// A fork waits until no engine call runs outside the interpreter lock, so no call is cut in half.
#pragma once
#include <atomic>
#include <cstdint>

namespace bigcommerce {

// How many forks lie between this process and the one that started the runtime; 0 in that process.
uint32_t EngineProcessGeneration() noexcept;

// Whether the runtime's code memory is shared with the process's forks (write-xor-execute left on by the
// environment): a child must then not run managed code at all.
bool EngineCodeSharedWithForks() noexcept;
void SetEngineCodeSharedWithForks(bool shared) noexcept;

// Registers the fork handlers once (the loader does it when it starts the runtime).
void InstallEngineForkHandlers();
// Keeps the process's handlers of the signals the runtime forwards to its own threads, as they are
// before the runtime starts; a forked child gets them back.
void SaveSignalActionsBeforeRuntime() noexcept;

// Raises EAdoNetError when the engine may not be used in this process (a fork of a process whose code
// memory it shares), or when an object belongs to a process before a fork.
void CheckEngineUsable();
[[noreturn]] void RaiseForeignEngineObject();

// Held, shared, by each engine call made outside the interpreter lock; a fork takes it whole.
class TEngineCallScope {
public:
  TEngineCallScope();
  ~TEngineCallScope();
  TEngineCallScope(const TEngineCallScope &) = delete;
  TEngineCallScope &operator=(const TEngineCallScope &) = delete;
};

} // namespace bigcommerce
