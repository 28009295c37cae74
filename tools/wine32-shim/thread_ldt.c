// Fault 2: qemu-user 7.2 keeps one GDT for all guest threads. glibc gives every thread its TLS through
// the same GDT entry (%gs), each new thread rewrites it, and after a signal or any reload of %gs a thread
// runs with another thread's thread-local data. Wine's TEB selector (%fs) has the same problem when it
// lives in the GDT. The LDT is process-wide in qemu, as on Linux, so the way out is one LDT entry per
// thread:
//   - Wine asks set_thread_area for a new GDT entry (entry number -1) for its TEB: refused (ENOSYS), so
//     Wine falls back to its per-thread LDT selectors, which it takes from index 512 on;
//   - glibc's %gs moves to an LDT entry of its own below 512: for the main thread in a constructor, for
//     every other thread in a trampoline around its start routine.
// pthread_create itself takes the entry number for the new thread's TLS from the creator's %gs, so the
// creator hands the GDT entry over: it points it at its own TLS, switches %gs back to it for the call and
// to its LDT entry afterwards. One creation at a time owns the GDT entry, from that hand-over until the
// new thread sits in the LDT entry its creator chose for it. Meanwhile signals stay blocked in the
// creator: a signal's return reloads %gs from the descriptor, which after the clone holds the new
// thread's TLS. The two that glibc keeps for itself cannot be blocked; see README.md for why neither can
// reach a creator there.
// Threads that glibc starts internally (timer, message-queue and asynchronous I/O helpers) bypass
// pthread_create's symbol; qemu then gives them their creator's LDT selector, that is its TLS. Those
// interfaces are refused instead (internal_threads.c).
#define _GNU_SOURCE
#include <asm/ldt.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "shim.h"

#if defined(__i386__)

// LDT entries 1 to 511 carry glibc's TLS; Wine starts its own at 512.
enum { kFirstEntry = 1, kEntryLimit = 512 };
// modify_ldt function: write one entry, new format.
enum { kWriteLdt = 0x11 };
// entry_owner of an entry chosen by a creator whose thread has not taken it yet.
enum { kReserved = -1 };

// Process-wide by nature: which kernel thread owns which LDT entry, whether the workaround is on, the
// selector glibc chose, and the hand-over lock. Reset in a forked child, where only one thread lives.
static pid_t entry_owner[kEntryLimit];
static int active;
static unsigned short glibc_gdt_selector;
static atomic_int handover_lock;

typedef long (*syscall_fn)(long, ...);
typedef int (*pthread_create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

long shim_real_syscall(long number, long a1, long a2, long a3, long a4, long a5, long a6) {
    static _Atomic(syscall_fn) real;
    syscall_fn fn = atomic_load(&real);
    if (fn == NULL) {
        fn = (syscall_fn)dlsym(RTLD_NEXT, "syscall");
        atomic_store(&real, fn);
    }
    return fn(number, a1, a2, a3, a4, a5, a6);
}

int shim_thread_ldt_active(void) { return active; }

static unsigned short read_gs(void) {
    unsigned short selector;
    __asm__ volatile("movw %%gs, %0" : "=r"(selector));
    return selector;
}

static void load_gs(unsigned short selector) { __asm__ volatile("movw %0, %%gs" : : "r"(selector) : "memory"); }

// glibc's thread pointer: the first word of the TCB points to the TCB itself.
static unsigned long tls_base(void) {
    unsigned long base;
    __asm__ volatile("movl %%gs:0, %0" : "=r"(base));
    return base;
}

static pid_t current_tid(void) { return (pid_t)shim_real_syscall(SYS_gettid, 0, 0, 0, 0, 0, 0); }

static void block_signals(sigset_t* previous) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, previous);
}
static void restore_signals(const sigset_t* mask) { pthread_sigmask(SIG_SETMASK, mask, NULL); }

static struct user_desc tls_descriptor(unsigned entry, unsigned long base) {
    struct user_desc d = {0};
    d.entry_number = entry;
    d.base_addr = base;
    d.limit = 0xfffff;
    d.seg_32bit = 1;
    d.limit_in_pages = 1;
    d.useable = 1;
    return d;
}

static int entry_is_free(unsigned entry) {
    const pid_t owner = entry_owner[entry];
    if (owner == 0) return 1;
    if (owner == kReserved) return 0;
    // An ended thread's entry may be taken again; its id is gone from the process.
    return shim_real_syscall(SYS_tgkill, getpid(), owner, 0, 0, 0, 0) == -1 && errno == ESRCH;
}

// An entry for one more thread, marked as taken; 0 when all are in use. Under the hand-over lock (or
// before any thread exists).
static unsigned reserve_entry(void) {
    const int saved_errno = errno;
    unsigned entry = 0;
    for (unsigned e = kFirstEntry; e < kEntryLimit && entry == 0; ++e)
        if (entry_owner[e] == 0) entry = e;
    for (unsigned e = kFirstEntry; e < kEntryLimit && entry == 0; ++e)
        if (entry_is_free(e)) entry = e;
    if (entry != 0) entry_owner[entry] = kReserved;
    errno = saved_errno;
    return entry;
}

// Puts the calling thread's TLS into its entry and loads %gs with it. A thread that cannot have its own
// entry would run with whichever TLS the shared one holds next: better to stop here, loudly.
static void take_entry(unsigned entry) {
    const int saved_errno = errno;
    struct user_desc d = tls_descriptor(entry, tls_base());
    if (shim_real_syscall(SYS_modify_ldt, kWriteLdt, (long)&d, sizeof d, 0, 0, 0) != 0) {
        static const char message[] = "wine32-shim: modify_ldt failed; a thread would share another's TLS\n";
        shim_real_syscall(SYS_write, 2, (long)message, sizeof message - 1, 0, 0, 0);
        abort();
    }
    entry_owner[entry] = current_tid();
    load_gs((unsigned short)(entry << 3 | 7));  // LDT, privilege 3
    errno = saved_errno;
}

static void lock_handover(void) {
    while (atomic_exchange(&handover_lock, 1)) sched_yield();
}
static void unlock_handover(void) { atomic_store(&handover_lock, 0); }

static void forked_child(void) {
    // The child's only thread is the one that forked: it keeps its entry under its new thread id, and
    // every other entry, ended, reserved or not, is free again.
    const unsigned short selector = read_gs();
    for (unsigned e = 0; e < kEntryLimit; ++e) entry_owner[e] = 0;
    if (selector & 4) entry_owner[selector >> 3] = current_tid();
    unlock_handover();
}

__attribute__((constructor)) static void start_main_thread(void) {
    if (!shim_under_faulty_qemu()) return;
    glibc_gdt_selector = read_gs();
    if (glibc_gdt_selector & 4) return;  // already in the LDT: nothing to move
    const unsigned entry = reserve_entry();
    if (entry == 0) return;
    take_entry(entry);
    // No fork while a thread is being started: qemu's own clone lock would be copied into the child
    // held, and the child's first thread would wait for it for ever.
    pthread_atfork(lock_handover, unlock_handover, forked_child);
    active = 1;
}

struct thread_start {
    void* (*routine)(void*);
    void* arg;
    unsigned entry;  // chosen by the creator
    sigset_t mask;   // the new thread's signal mask, applied once it sits in its LDT entry
};

static void* start_in_own_ldt_entry(void* p) {
    struct thread_start* start = p;
    take_entry(start->entry);
    unlock_handover();
    pthread_sigmask(SIG_SETMASK, &start->mask, NULL);
    void* (*const routine)(void*) = start->routine;
    void* const arg = start->arg;
    free(start);
    // A jump, not a call: no frame of this library stays below the thread's own, so that unwinding
    // (pthread_exit, cancellation) meets the frames it would meet without it.
    return routine(arg);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
    static _Atomic(pthread_create_fn) real;
    pthread_create_fn create = atomic_load(&real);
    if (create == NULL) {
        create = (pthread_create_fn)dlsym(RTLD_NEXT, "pthread_create");
        atomic_store(&real, create);
    }
    if (!active) return create(thread, attr, routine, arg);

    struct thread_start* start = malloc(sizeof *start);
    if (start == NULL) return EAGAIN;
    start->routine = routine;
    start->arg = arg;
    sigset_t creator_mask;
    block_signals(&creator_mask);
    // The new thread would inherit the blocked set from here: give it the creator's mask, or the one
    // its attributes ask for.
    if (attr == NULL || pthread_attr_getsigmask_np(attr, &start->mask) != 0) start->mask = creator_mask;

    lock_handover();
    start->entry = reserve_entry();
    if (start->entry == 0) {
        // No entry of its own: refuse the thread rather than let it share one.
        unlock_handover();
        restore_signals(&creator_mask);
        free(start);
        return EAGAIN;
    }
    const unsigned short own = read_gs();
    struct user_desc d = tls_descriptor(glibc_gdt_selector >> 3, tls_base());
    shim_real_syscall(SYS_set_thread_area, (long)&d, 0, 0, 0, 0, 0);
    load_gs(glibc_gdt_selector);
    const int result = create(thread, attr, start_in_own_ldt_entry, start);
    load_gs(own);
    if (result != 0) {
        entry_owner[start->entry] = 0;
        unlock_handover();
        free(start);
    }
    restore_signals(&creator_mask);
    return result;
}

// Wine's request for a new GDT entry for its TEB selector is refused, so that it uses the LDT.
long syscall(long number, ...) {
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
    va_end(ap);
    if (active && number == SYS_set_thread_area) {
        const struct user_desc* d = (const struct user_desc*)a[0];
        if (d != NULL && d->entry_number == (unsigned)-1) {
            errno = ENOSYS;
            return -1;
        }
    }
    return shim_real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

#endif
