/*
 * Counts heap calls in totals shared by all threads, under the scope that a Gate has set for the
 * calling thread. An allocation function first notes the call, which does nothing while the thread
 * has no gate open, then forwards to the real allocator. The build decides how the C allocator is
 * seen: through sanitizer hooks, through interposed glibc functions, or on Windows through import
 * slots that watch() rewrites in the plug-in. Outside the sanitizer builds operator new and delete
 * are replaced as well, on raw functions that bypass the counting, so that one new counts once.
 */
#include "skarnel/alloc_count.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKARNEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
// Asked in an #if of its own: a compiler without __has_feature could not parse the call, even
// behind a defined() test on the same line.
#define SKARNEL_SANITIZED 1
#endif
#endif

// Which mechanism sees the C allocator in this build.
#if defined(SKARNEL_SANITIZED)
#define SKARNEL_COUNT_SANITIZER_HOOKS 1  // the sanitizer's allocator reports every call
#elif defined(__GLIBC__)
// __GLIBC__ is defined by the C library's headers, so this choice has to stay below the includes.
#define SKARNEL_COUNT_GLIBC 1  // malloc and friends interposed, forwarding to __libc_*
#elif defined(_WIN32)
#define SKARNEL_COUNT_IMPORTS 1  // the plug-in's allocation imports redirected
#endif

#if defined(SKARNEL_COUNT_IMPORTS)
#define WIN32_LEAN_AND_MEAN
#include <malloc.h>
#include <windows.h>
#endif

namespace skarnel::validate::alloc {

namespace {

// Outside the values of Scope, which are used directly as indices into the counters.
constexpr int kNoScope = -1;
// One counter per Scope value: index 0 is kProcess, index 1 is kControl. A further scope needs a
// further element in both arrays.
std::atomic<uint64_t> allocationCount[2] = {0, 0};
std::atomic<uint64_t> releaseCount[2] = {0, 0};

#if defined(__GLIBC__)
// Initial-exec TLS: reading it never calls the allocator it is guarding.
constinit thread_local int gateScope __attribute__((tls_model("initial-exec"))) = kNoScope;
#else
// Each thread starts without a scope, so a thread started inside a gate is not counted until it
// opens one itself.
constinit thread_local int gateScope = kNoScope;
#endif

// Relaxed order is enough: the counters are only totals, and no other data is published through
// them.
inline void noteAllocation() {
  const int scope = gateScope;
  if (scope != kNoScope) allocationCount[scope].fetch_add(1, std::memory_order_relaxed);
}

inline void noteRelease(const volatile void* pointer) {
  const int scope = gateScope;
  if (scope != kNoScope && pointer != nullptr) {
    releaseCount[scope].fetch_add(1, std::memory_order_relaxed);
  }
}

// A reallocation of `pointer` to `size` bytes. From null it allocates; to no
// bytes it releases (what glibc and the Windows runtimes do); otherwise the
// block is moved or resized in place: one heap call that releases the old
// block and holds a new one, so it counts once each way and leaves the
// balance of outstanding blocks as it was.
inline void noteReallocation(const volatile void* pointer, size_t size) {
  // For example, 32 bytes from null count one allocation, a block resized to 32 bytes counts one
  // release and one allocation, and a block resized to 0 counts one release.
  if (pointer == nullptr) {
    noteAllocation();
    return;
  }
  noteRelease(pointer);
  if (size != 0) noteAllocation();
}

}  // namespace

// The outer scope is saved before the body overwrites it. A kControl gate inside a kProcess gate
// saves 0, counts under 1, and puts 0 back when it closes.
Gate::Gate(Scope scope) : previous_(gateScope) { gateScope = static_cast<int>(scope); }
// Correct only if gates close in reverse order on the thread that opened them, as scoped locals
// do.
Gate::~Gate() { gateScope = previous_; }

Counts counts(Scope scope) {
  const auto index = static_cast<size_t>(scope);
  // Two separate loads: while other threads are counting, the pair may not belong to one instant.
  return Counts{allocationCount[index].load(), releaseCount[index].load()};
}

}  // namespace skarnel::validate::alloc

// ---------------------------------------------------------------------------
// The raw allocator under operator new, and the C allocator's hooks.

namespace {
using skarnel::validate::alloc::noteAllocation;
using skarnel::validate::alloc::noteReallocation;
using skarnel::validate::alloc::noteRelease;
}  // namespace

#if defined(SKARNEL_COUNT_GLIBC)

extern "C" {
// The allocator's entry points inside glibc. The functions below must forward to these, since a
// call to malloc would come straight back to them.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);

// The interposed C allocator: the same glibc heap, counted.
void* malloc(size_t size) noexcept {
  // Noted before the outcome is known, so a request that fails counts too.
  noteAllocation();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  noteAllocation();
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept {
  noteReallocation(pointer, size);
  return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
  noteAllocation();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  noteAllocation();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
  noteAllocation();
  // The alignment must be a power of two and at least a pointer's size. With 8-byte pointers 16
  // passes, 4 is too small, and 24 fails because 24 & 23 is 16. The request has been counted by
  // then, even if it is refused.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* pointer = __libc_memalign(alignment, size);
  // Errors are returned, not set in errno, and the caller's pointer is left untouched.
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}

void* valloc(size_t size) noexcept {
  noteAllocation();
  return __libc_memalign(4096, size);
}

void* pvalloc(size_t size) noexcept {
  noteAllocation();
  // Rounds up to whole pages of 4096 bytes: 5000 becomes 9095 / 4096 = 2 pages, 8192 bytes, while
  // 4096 stays as it is.
  return __libc_memalign(4096, (size + 4095) / 4096 * 4096);
}

void free(void* pointer) noexcept {
  // One free serves all the functions above, since their blocks, aligned or not, come from the
  // same glibc heap.
  noteRelease(pointer);
  __libc_free(pointer);
}
}  // extern "C"

namespace {
// Goes past the malloc above, which would count an operator new a second time. A size of 0 asks
// for 1 byte, because operator new must not answer null for it and malloc(0) may.
void* rawAllocate(size_t size) { return __libc_malloc(size != 0 ? size : 1); }
void* rawAllocateAligned(size_t size, size_t alignment) {
  return __libc_memalign(alignment, size != 0 ? size : 1);
}
void rawRelease(void* pointer) { __libc_free(pointer); }
// The same as rawRelease here, but kept apart because the Windows runtime needs a different
// function for aligned blocks.
void rawReleaseAligned(void* pointer) { __libc_free(pointer); }
}  // namespace

#elif !defined(SKARNEL_COUNT_SANITIZER_HOOKS) && defined(_WIN32)

namespace {
void* rawAllocate(size_t size) { return std::malloc(size != 0 ? size : 1); }
void* rawAllocateAligned(size_t size, size_t alignment) {
  // The size comes first here, unlike in aligned_alloc. These blocks can only be released with
  // _aligned_free.
  return _aligned_malloc(size != 0 ? size : 1, alignment);
}
void rawRelease(void* pointer) { std::free(pointer); }
void rawReleaseAligned(void* pointer) { _aligned_free(pointer); }
}  // namespace

#elif !defined(SKARNEL_COUNT_SANITIZER_HOOKS)

namespace {
void* rawAllocate(size_t size) { return std::malloc(size != 0 ? size : 1); }
void* rawAllocateAligned(size_t size, size_t alignment) {
  // std::aligned_alloc is given a multiple of the alignment: 20 bytes at 16 become 35 / 16 * 16 =
  // 32. A size of 0 rounds to 0 and gets one whole alignment instead.
  const size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded != 0 ? rounded : alignment);
}
void rawRelease(void* pointer) { std::free(pointer); }
void rawReleaseAligned(void* pointer) { std::free(pointer); }
}  // namespace

#endif

#if defined(SKARNEL_COUNT_SANITIZER_HOOKS)

// The sanitizer runtime owns malloc and operator new; its allocator reports
// each call to these hooks, new and delete included.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
// The hooks only observe: the sanitizer runtime does the allocating, so there is nothing to
// forward.
void sanitizerMallocHook(const volatile void*, size_t) { noteAllocation(); }
void sanitizerFreeHook(const volatile void* pointer) { noteRelease(pointer); }
// Installed during static initialisation, before any thread starts.
[[maybe_unused]] const int sanitizerHooks =
    __sanitizer_install_malloc_and_free_hooks(sanitizerMallocHook, sanitizerFreeHook);
}  // namespace

#else

// ---------------------------------------------------------------------------
// Replacement operator new and delete: counted, on the raw allocator.

namespace {

// Shared by the throwing scalar and array forms. Zero sizes are already handled in rawAllocate, so
// null here means that the memory could not be had.
void* countedNew(size_t size) {
  noteAllocation();
  void* pointer = rawAllocate(size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

void* countedNew(size_t size, std::align_val_t alignment) {
  noteAllocation();
  void* pointer = rawAllocateAligned(size, static_cast<size_t>(alignment));
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

// Null passes through: noteRelease does not count it and free ignores it.
void countedDelete(void* pointer) {
  noteRelease(pointer);
  rawRelease(pointer);
}

// Takes only blocks from rawAllocateAligned; on Windows the two kinds of block must not be mixed.
void countedDeleteAligned(void* pointer) {
  noteRelease(pointer);
  rawReleaseAligned(pointer);
}

}  // namespace

// The forms of new and delete are replaced together, so that a block is released by the allocator
// that made it, whichever form the compiler picks.
void* operator new(size_t size) { return countedNew(size); }
void* operator new[](size_t size) { return countedNew(size); }
// Skips countedNew, which throws: this form reports failure by answering null.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  noteAllocation();
  return rawAllocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  noteAllocation();
  return rawAllocate(size);
}
void* operator new(size_t size, std::align_val_t alignment) { return countedNew(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) {
  return countedNew(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  noteAllocation();
  return rawAllocateAligned(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  noteAllocation();
  return rawAllocateAligned(size, static_cast<size_t>(alignment));
}

void operator delete(void* pointer) noexcept { countedDelete(pointer); }
void operator delete[](void* pointer) noexcept { countedDelete(pointer); }
// The size is not needed, since the raw allocator finds it from the block.
void operator delete(void* pointer, size_t) noexcept { countedDelete(pointer); }
void operator delete[](void* pointer, size_t) noexcept { countedDelete(pointer); }
// The compiler calls this form when a constructor throws inside a new (std::nothrow) expression.
void operator delete(void* pointer, const std::nothrow_t&) noexcept { countedDelete(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { countedDelete(pointer); }
// Chosen by the compiler for types with more than the default alignment, whose blocks came from
// the aligned forms of new.
void operator delete(void* pointer, std::align_val_t) noexcept { countedDeleteAligned(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { countedDeleteAligned(pointer); }
void operator delete(void* pointer, size_t, std::align_val_t) noexcept {
  countedDeleteAligned(pointer);
}
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept {
  countedDeleteAligned(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  countedDeleteAligned(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  countedDeleteAligned(pointer);
}

#endif

// ---------------------------------------------------------------------------
// Windows: the plug-in's allocation imports.

#if defined(SKARNEL_COUNT_IMPORTS)

namespace {

// One redirected import: its name, the counting stand-in, and the function
// the plug-in imported (the same for every slot that is redirected).
struct Redirect {
  const char* name;
  void* standIn;
  void* original;
};

extern Redirect redirects[];

#define SKARNEL_ORIGINAL(slot, Type) reinterpret_cast<Type>(redirects[slot].original)

using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
using FreeFn = void(__cdecl*)(void*);
using AlignedMallocFn = void*(__cdecl*)(size_t, size_t);
using AlignedReallocFn = void*(__cdecl*)(void*, size_t, size_t);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using HeapFreeFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
using VirtualAllocFn = LPVOID(WINAPI*)(LPVOID, SIZE_T, DWORD, DWORD);
using VirtualFreeFn = BOOL(WINAPI*)(LPVOID, SIZE_T, DWORD);

// Indices into redirects, so the order here must match the table's rows. kSlots is the number of
// rows.
enum Slot {
  kMalloc,
  kCalloc,
  kRealloc,
  kFree,
  kAlignedMalloc,
  kAlignedRealloc,
  kAlignedFree,
  kHeapAlloc,
  kHeapReAlloc,
  kHeapFree,
  kVirtualAlloc,
  kVirtualFree,
  kSlots
};

// Reached only through a rewritten import slot, and watch() fills in the original before it
// rewrites one.
void* __cdecl countedMalloc(size_t size) {
  noteAllocation();
  return SKARNEL_ORIGINAL(kMalloc, MallocFn)(size);
}
void* __cdecl countedCalloc(size_t count, size_t size) {
  noteAllocation();
  return SKARNEL_ORIGINAL(kCalloc, CallocFn)(count, size);
}
void* __cdecl countedRealloc(void* pointer, size_t size) {
  noteReallocation(pointer, size);
  return SKARNEL_ORIGINAL(kRealloc, ReallocFn)(pointer, size);
}
void __cdecl countedFree(void* pointer) {
  noteRelease(pointer);
  SKARNEL_ORIGINAL(kFree, FreeFn)(pointer);
}
void* __cdecl countedAlignedMalloc(size_t size, size_t alignment) {
  noteAllocation();
  return SKARNEL_ORIGINAL(kAlignedMalloc, AlignedMallocFn)(size, alignment);
}
void* __cdecl countedAlignedRealloc(void* pointer, size_t size, size_t alignment) {
  noteReallocation(pointer, size);
  return SKARNEL_ORIGINAL(kAlignedRealloc, AlignedReallocFn)(pointer, size, alignment);
}
// _aligned_free has the signature of free, so FreeFn serves for both.
void __cdecl countedAlignedFree(void* pointer) {
  noteRelease(pointer);
  SKARNEL_ORIGINAL(kAlignedFree, FreeFn)(pointer);
}
LPVOID WINAPI countedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  noteAllocation();
  return SKARNEL_ORIGINAL(kHeapAlloc, HeapAllocFn)(heap, flags, size);
}
LPVOID WINAPI countedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID pointer, SIZE_T size) {
  // Never frees, nor takes a null pointer: the old block for a new one.
  if (pointer != nullptr) {
    noteRelease(pointer);
    noteAllocation();
  }
  return SKARNEL_ORIGINAL(kHeapReAlloc, HeapReAllocFn)(heap, flags, pointer, size);
}
BOOL WINAPI countedHeapFree(HANDLE heap, DWORD flags, LPVOID pointer) {
  noteRelease(pointer);
  return SKARNEL_ORIGINAL(kHeapFree, HeapFreeFn)(heap, flags, pointer);
}
// Each call counts, whatever its type: reserving a range and then committing it makes two
// allocations.
LPVOID WINAPI countedVirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  noteAllocation();
  return SKARNEL_ORIGINAL(kVirtualAlloc, VirtualAllocFn)(address, size, type, protect);
}
// Counted by call as well, so decommitting pages is a release just as freeing the range is.
BOOL WINAPI countedVirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  noteRelease(address);
  return SKARNEL_ORIGINAL(kVirtualFree, VirtualFreeFn)(address, size, type);
}

#define SKARNEL_REDIRECT(name, standIn) \
  { name, reinterpret_cast<void*>(standIn), nullptr }
Redirect redirects[kSlots] = {
    SKARNEL_REDIRECT("malloc", countedMalloc),
    SKARNEL_REDIRECT("calloc", countedCalloc),
    SKARNEL_REDIRECT("realloc", countedRealloc),
    SKARNEL_REDIRECT("free", countedFree),
    SKARNEL_REDIRECT("_aligned_malloc", countedAlignedMalloc),
    SKARNEL_REDIRECT("_aligned_realloc", countedAlignedRealloc),
    SKARNEL_REDIRECT("_aligned_free", countedAlignedFree),
    SKARNEL_REDIRECT("HeapAlloc", countedHeapAlloc),
    SKARNEL_REDIRECT("HeapReAlloc", countedHeapReAlloc),
    SKARNEL_REDIRECT("HeapFree", countedHeapFree),
    SKARNEL_REDIRECT("VirtualAlloc", countedVirtualAlloc),
    SKARNEL_REDIRECT("VirtualFree", countedVirtualFree),
};

// The sum over all watch() calls; coverage() and countsCAllocator() answer from it.
int redirectedImports = 0;

// Points one import address slot at `target`.
bool rewriteSlot(ULONG_PTR* slot, void* target) {
  DWORD previous = 0;
  // Import slots may lie in read-only pages, so the page is made writable for the one store. If
  // that fails, the slot is left as it was.
  if (!VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &previous)) return false;
  *slot = reinterpret_cast<ULONG_PTR>(target);
  // VirtualProtect fails without a place to write the old protection, even when nobody reads it.
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof(*slot), previous, &ignored);
  return true;
}

}  // namespace

#endif

namespace skarnel::validate::alloc {

// On Windows the answer depends on watch(), so ask after the plug-in has been watched.
std::string coverage() {
#if defined(SKARNEL_COUNT_SANITIZER_HOOKS)
  return "new/delete and malloc/free (sanitizer allocator hooks)";
#elif defined(SKARNEL_COUNT_GLIBC)
  return "new/delete and malloc/free (interposed)";
#elif defined(SKARNEL_COUNT_IMPORTS)
  return redirectedImports > 0
             ? "new/delete and malloc/free (" + std::to_string(redirectedImports) +
                   " imports redirected)"
             : std::string("new/delete; the plug-in imports no allocator we could redirect");
#else
  return "new/delete only";
#endif
}

bool countsCAllocator() {
#if defined(SKARNEL_COUNT_SANITIZER_HOOKS) || defined(SKARNEL_COUNT_GLIBC)
  return true;
#elif defined(SKARNEL_COUNT_IMPORTS)
  return redirectedImports > 0;
#else
  return false;
#endif
}

int watch(const void* address) {
#if defined(SKARNEL_COUNT_IMPORTS)
  HMODULE module = nullptr;
  // Finds the module by an address inside it, without taking a reference: the caller has to keep
  // the plug-in loaded meanwhile.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module)) {
    return 0;
  }
  // A module handle is the address where the image is mapped, and the offsets in its headers count
  // from there.
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A module without an import table has nothing to redirect.
  if (directory.VirtualAddress == 0) return 0;
  int count = 0;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    // Two parallel arrays, walked in step: the loader has put the functions' addresses in
    // FirstThunk, while OriginalFirstThunk still holds the names to compare.
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    const auto* lookup = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk));
    for (; lookup->u1.AddressOfData != 0; ++lookup, ++slot) {
      // An import by ordinal carries no name, so it cannot be matched with the table.
      if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      for (Redirect& redirect : redirects) {
        if (std::strcmp(name, redirect.name) != 0) continue;
        void* imported = reinterpret_cast<void*>(slot->u1.Function);
        if (imported == redirect.standIn) break;  // already redirected
        // Two C runtimes in one plug-in would need a stand-in each; the
        // second one's imports are left as they are.
        if (redirect.original != nullptr && redirect.original != imported) break;
        // Stored before the slot changes, since a thread of the plug-in may call through the slot
        // as soon as it is rewritten.
        redirect.original = imported;
        if (rewriteSlot(reinterpret_cast<ULONG_PTR*>(&slot->u1.Function), redirect.standIn)) {
          ++count;
        }
        break;
      }
    }
  }
  redirectedImports += count;
  return count;
#else
  (void)address;
  return 0;
#endif
}

bool selfTest() {
  // Counted as control calls, so that the processing totals stay the
  // plug-in's own.
  const Counts before = counts(Scope::kControl);
  {
    Gate gate(Scope::kControl);
    // The volatile pointer keeps the compiler from dropping an allocation whose memory is never
    // used.
    void* volatile pointer = ::operator new(16);
    ::operator delete(pointer);
  }
  const Counts afterNew = counts(Scope::kControl);
  // Asks for growth, not for exactly one call, because other threads may be counting under the
  // same scope.
  bool live = afterNew.allocations > before.allocations && afterNew.releases > before.releases;
#if defined(SKARNEL_COUNT_SANITIZER_HOOKS) || defined(SKARNEL_COUNT_GLIBC)
  {
    Gate gate(Scope::kControl);
    // A test of its own: under glibc operator new bypasses malloc, so the first half says nothing
    // about the interposed functions.
    void* volatile pointer = std::malloc(16);
    std::free(pointer);
  }
  const Counts afterMalloc = counts(Scope::kControl);
  live = live && afterMalloc.allocations > afterNew.allocations &&
         afterMalloc.releases > afterNew.releases;
#endif
  return live;
}

}  // namespace skarnel::validate::alloc
