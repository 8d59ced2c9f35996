// Counting of heap calls made while a Gate is open on the calling thread.
//
// The validator replaces the global operator new and delete. On Linux with
// glibc (outside the sanitizer builds, whose runtimes own malloc) it also
// interposes malloc, calloc, realloc, the aligned allocators and free, which
// a dlopen'ed plug-in reaches through the dynamic linker. On Windows the
// plug-in DLL carries its own C++ runtime, so its imports of the C runtime's
// and the heap's allocation functions are redirected instead (watch()).
// Only calls made on a thread with an open Gate are counted; the counters
// are shared by all threads.
#pragma once

#include <cstdint>
#include <string>

namespace skarnel::validate::alloc {

struct Counts {
  uint64_t allocations = 0;  // new, malloc, calloc, realloc, aligned allocations
  uint64_t releases = 0;     // delete and free of a non-null pointer
  uint64_t total() const { return allocations + releases; }
};

// What the counted calls are made from: processReplacing, or the host's
// control requests (creation, parameters).
enum class Scope { kProcess = 0, kControl = 1 };

// Counts this thread's heap calls under `scope` for its lifetime. Gates
// nest; the innermost one counts.
class Gate {
 public:
  explicit Gate(Scope scope = Scope::kProcess);
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

 private:
  int previous_;
};

// Totals of all calls counted under `scope` since the program started.
Counts counts(Scope scope = Scope::kProcess);

// Which calls this build can see, for the figure: "new/delete" and, where
// hooked, "malloc/free".
std::string coverage();

// Whether the C allocator is counted for a plug-in (after watch() on Windows).
bool countsCAllocator();

// Windows: redirects the allocation imports of the module that holds
// `address` (any function of the plug-in). Answers how many imports were
// redirected. Elsewhere nothing to do; answers 0.
int watch(const void* address);

// Proves the hooks live: allocates inside a gate and answers whether the
// counters moved (for new/delete and, where hooked, malloc/free).
bool selfTest();

}  // namespace skarnel::validate::alloc
