// Fault 1: qemu-user 7.2 takes MAP_FIXED_NOREPLACE as a plain address hint. Wine reserves its address
// space with that flag and relies on EEXIST when an address is taken; under qemu it gets memory
// elsewhere instead, gives it back and splits the request down to 64 KiB pieces: tens of thousands of
// slow failing requests, about a minute of CPU per 32-bit process. Here the flag is emulated: map with
// the hint only, and refuse with EEXIST when the result is not the asked-for address.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/types.h>

#include "shim.h"

#if defined(__i386__)

typedef void* (*mmap64_fn)(void*, size_t, int, int, int, off64_t);

static mmap64_fn real_mmap64(void) {
    // Process-wide by nature: the next definition in the loader's search order never changes.
    static _Atomic(mmap64_fn) real;
    mmap64_fn fn = atomic_load(&real);
    if (fn == NULL) {
        fn = (mmap64_fn)dlsym(RTLD_NEXT, "mmap64");
        atomic_store(&real, fn);
    }
    return fn;
}

int shim_under_faulty_qemu(void) {
    // -1 not probed yet; two threads probing at once find the same answer.
    static atomic_int faulty = -1;
    int answer = atomic_load(&faulty);
    if (answer >= 0) return answer;
    const int anonymous = MAP_PRIVATE | MAP_ANONYMOUS;
    void* taken = real_mmap64()(NULL, 4096, PROT_NONE, anonymous, -1, 0);
    answer = 0;
    if (taken != MAP_FAILED) {
        void* again = real_mmap64()(taken, 4096, PROT_NONE, anonymous | MAP_FIXED_NOREPLACE, -1, 0);
        if (again != MAP_FAILED) {
            answer = 1;
            if (again != taken) munmap(again, 4096);
        }
        munmap(taken, 4096);
    }
    atomic_store(&faulty, answer);
    return answer;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) {
    const int noreplace_only = (flags & MAP_FIXED_NOREPLACE) && !(flags & MAP_FIXED);
    if (!noreplace_only || !shim_under_faulty_qemu()) return real_mmap64()(addr, length, prot, flags, fd, offset);
    void* mapped = real_mmap64()(addr, length, prot, flags & ~MAP_FIXED_NOREPLACE, fd, offset);
    if (mapped == MAP_FAILED || mapped == addr) return mapped;
    munmap(mapped, length);
    errno = EEXIST;
    return MAP_FAILED;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    return mmap64(addr, length, prot, flags, fd, offset);
}

#endif
