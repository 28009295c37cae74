// The two qemu-user faults that the preload library works around, shown by a plain 32-bit program with
// threads and signals. Each case runs in a child process of its own, so that a crash fails that case
// only. Run under qemu-i386 with the library preloaded every case passes; without it the address
// reservation and thread-local data cases fail. Prints "ok"/"FAILED" per case and a count line.
//
// A thread runs with another thread's data only when %gs is reloaded from a descriptor that holds
// someone else's TLS, which a signal's return does at any moment. So every check here reloads %gs
// itself first, and compares what the thread-local data says with what the kernel says (the thread id):
// a wrong descriptor shows at once, not only when a signal happens to land in the window. The busy
// cases also load the machine themselves, with more threads than cores, so that threads are
// descheduled at every step of their start.
#define _GNU_SOURCE
#include <aio.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define CHECK(condition)                                                        \
    do {                                                                        \
        if (!(condition)) {                                                     \
            fprintf(stderr, "    %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            return 1;                                                           \
        }                                                                       \
    } while (0)

// ---- Address reservation: a taken address refuses MAP_FIXED_NOREPLACE, a free one is granted ----
static int map_fixed_noreplace(void) {
    const size_t size = 65536;
    const int anonymous = MAP_PRIVATE | MAP_ANONYMOUS;
    char* taken = mmap(NULL, size, PROT_READ | PROT_WRITE, anonymous, -1, 0);
    CHECK(taken != MAP_FAILED);
    taken[0] = 42;
    void* again = mmap(taken, size, PROT_READ | PROT_WRITE, anonymous | MAP_FIXED_NOREPLACE, -1, 0);
    CHECK(again == MAP_FAILED && errno == EEXIST);
    CHECK(taken[0] == 42);

    char* free_place = mmap(NULL, size, PROT_NONE, anonymous, -1, 0);
    CHECK(free_place != MAP_FAILED);
    munmap(free_place, size);
    void* granted = mmap(free_place, size, PROT_READ | PROT_WRITE, anonymous | MAP_FIXED_NOREPLACE, -1, 0);
    CHECK(granted == free_place);
    return 0;
}

// ---- What every thread checks: its thread-local data is its own ----
static __thread pid_t tls_tid;
static __thread pthread_t tls_self;
static atomic_int mixups;
static atomic_int signals_seen;
static atomic_int stop_threads;

static pid_t kernel_tid(void) { return (pid_t)syscall(SYS_gettid); }

static void reload_gs(void) {
    unsigned short selector;
    __asm__ volatile("movw %%gs, %0\n\tmovw %0, %%gs" : "=r"(selector) : : "memory");
}

// Set first thing in every thread of ours; a thread of glibc's own keeps tls_tid 0.
static void mark_thread(void) {
    tls_tid = kernel_tid();
    tls_self = pthread_self();
}

static void check_own_tls(void) {
    reload_gs();
    if (tls_tid != kernel_tid() || !pthread_equal(tls_self, pthread_self())) atomic_fetch_add(&mixups, 1);
}

// A signal may arrive before its thread has marked itself: an unmarked thread's data says nothing yet
// (the thread's own checks catch it running on another's).
static void on_signal(int sig) {
    (void)sig;
    reload_gs();
    const pid_t marked = tls_tid;
    if (marked != 0 && marked != kernel_tid()) atomic_fetch_add(&mixups, 1);
    atomic_fetch_add(&signals_seen, 1);
}

static int install_signal_handler(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    return sigaction(SIGUSR1, &sa, NULL);
}

static int report_mixups(void) {
    const int seen = atomic_load(&mixups);
    if (seen != 0) fprintf(stderr, "    %d reads of another thread's data\n", seen);
    return seen;
}

static int seconds_to_run(void) {
    const char* text = getenv("QZN_WINE32_SHIM_TEST_SECONDS");
    const int seconds = text != NULL ? atoi(text) : 0;
    return seconds > 0 ? seconds : 3;
}

static long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

static void* short_lived(void* arg) {
    (void)arg;
    mark_thread();
    for (int i = 0; i < 20; ++i) check_own_tls();
    sched_yield();
    check_own_tls();
    return NULL;
}

// A short-lived thread, signalled while it starts; every other one with an empty signal mask of its
// own, so that glibc unblocks its signals before it reaches its start routine.
static int start_signalled_thread(long n) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    if (n % 2) pthread_attr_setsigmask_np(&attr, &none);
    pthread_t t;
    const int created = pthread_create(&t, &attr, short_lived, NULL);
    pthread_attr_destroy(&attr);
    if (created != 0) return created;
    pthread_kill(t, SIGUSR1);
    return pthread_join(t, NULL);
}

// ---- Thread-local data stays each thread's own while threads come and go and signals arrive ----
// More spinning threads than cores, each also starting threads of its own, while the main thread
// starts threads and signals the spinners.
static atomic_int spinners_ready;
static atomic_int start_failures;

static void* spinner(void* arg) {
    (void)arg;
    mark_thread();
    atomic_fetch_add(&spinners_ready, 1);
    for (long n = 0; !atomic_load(&stop_threads); ++n) {
        check_own_tls();
        if (n % 512 == 0 && start_signalled_thread(n / 512) != 0) atomic_fetch_add(&start_failures, 1);
    }
    check_own_tls();
    return NULL;
}

static int tls_through_threads_and_signals(void) {
    CHECK(install_signal_handler() == 0);
    mark_thread();
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 2) cores = 2;
    enum { kMaxSpinners = 34 };
    int count = (int)(2 * cores + 2);
    if (count > kMaxSpinners) count = kMaxSpinners;
    pthread_t spinners[kMaxSpinners];
    for (int i = 0; i < count; ++i) CHECK(pthread_create(&spinners[i], NULL, spinner, NULL) == 0);
    const long deadline = now_ms() + 1000L * seconds_to_run();
    long started = 0;
    while (now_ms() < deadline || started < 200) {
        CHECK(start_signalled_thread(started) == 0);
        pthread_kill(spinners[started % count], SIGUSR1);
        check_own_tls();
        ++started;
    }
    atomic_store(&stop_threads, 1);
    for (int i = 0; i < count; ++i) CHECK(pthread_join(spinners[i], NULL) == 0);
    check_own_tls();
    CHECK(report_mixups() == 0);
    CHECK(atomic_load(&start_failures) == 0);
    CHECK(atomic_load(&spinners_ready) == count);
    CHECK(atomic_load(&signals_seen) > 0);
    return 0;
}

// ---- Threads that glibc starts on its own never run with another thread's data ----
// Timer and asynchronous I/O notifications by thread: refused, or delivered in a thread of glibc's own,
// which has none of our marks.
static atomic_int notifications;

static void on_notification(union sigval value) {
    (void)value;
    reload_gs();
    if (tls_tid != 0) atomic_fetch_add(&mixups, 1);
    atomic_fetch_add(&notifications, 1);
}

static int wait_for_notifications(int expected) {
    for (int waited = 0; waited < 5000 && atomic_load(&notifications) < expected; waited += 10) usleep(10000);
    return atomic_load(&notifications) >= expected;
}

static void* notifications_by_thread(void* arg) {
    (void)arg;
    mark_thread();
    int expected = 0;
    struct sigevent by_thread;
    memset(&by_thread, 0, sizeof by_thread);
    by_thread.sigev_notify = SIGEV_THREAD;
    by_thread.sigev_notify_function = on_notification;

    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &by_thread, &timer) == 0) {
        const struct itimerspec once = {{0, 0}, {0, 10 * 1000 * 1000}};
        timer_settime(timer, 0, &once, NULL);
        if (!wait_for_notifications(++expected)) return (void*)1;
        timer_delete(timer);
    }
    int ends[2];
    if (pipe(ends) != 0 || write(ends[1], "x", 1) != 1) return (void*)1;
    static char byte;
    struct aiocb request;
    memset(&request, 0, sizeof request);
    request.aio_fildes = ends[0];
    request.aio_buf = &byte;
    request.aio_nbytes = 1;
    request.aio_sigevent = by_thread;
    if (aio_read(&request) == 0 && !wait_for_notifications(++expected)) return (void*)1;
    check_own_tls();
    return NULL;
}

static int glibc_helper_threads(void) {
    mark_thread();
    void* failed = notifications_by_thread(NULL);
    CHECK(failed == NULL);
    pthread_t t;
    CHECK(pthread_create(&t, NULL, notifications_by_thread, NULL) == 0);
    CHECK(pthread_join(t, &failed) == 0 && failed == NULL);
    check_own_tls();
    CHECK(report_mixups() == 0);
    return 0;
}

// ---- More threads over a process's life than the LDT entries set aside for them ----
static int many_threads_one_after_another(void) {
    mark_thread();
    for (long n = 0; n < 700; ++n) {
        pthread_t t;
        CHECK(pthread_create(&t, NULL, short_lived, (void*)n) == 0);
        CHECK(pthread_join(t, NULL) == 0);
    }
    check_own_tls();
    CHECK(report_mixups() == 0);
    return 0;
}

// ---- More threads alive at once than entries: a thread is refused rather than sharing one ----
static pthread_mutex_t crowd_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t crowd_released = PTHREAD_COND_INITIALIZER;
static int crowd_may_go;

static void* crowd_member(void* arg) {
    (void)arg;
    mark_thread();
    check_own_tls();
    pthread_mutex_lock(&crowd_lock);
    while (!crowd_may_go) pthread_cond_wait(&crowd_released, &crowd_lock);
    pthread_mutex_unlock(&crowd_lock);
    check_own_tls();
    return NULL;
}

static int more_live_threads_than_entries(void) {
    mark_thread();
    enum { kCrowd = 600 };
    static pthread_t crowd[kCrowd];
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 64 * 1024);
    int alive = 0, refused = 0;
    for (int i = 0; i < kCrowd; ++i) {
        const int result = pthread_create(&crowd[alive], &small, crowd_member, NULL);
        if (result == 0) {
            ++alive;
        } else {
            CHECK(result == EAGAIN);
            ++refused;
        }
        check_own_tls();
    }
    pthread_attr_destroy(&small);
    pthread_mutex_lock(&crowd_lock);
    crowd_may_go = 1;
    pthread_cond_broadcast(&crowd_released);
    pthread_mutex_unlock(&crowd_lock);
    for (int i = 0; i < alive; ++i) CHECK(pthread_join(crowd[i], NULL) == 0);
    check_own_tls();
    CHECK(report_mixups() == 0);
    CHECK(alive > 100);
    return 0;
}

// ---- A new thread starts with its creator's signal mask, or the one its attributes ask for ----
static void* report_mask(void* arg) {
    pthread_sigmask(SIG_SETMASK, NULL, (sigset_t*)arg);
    return NULL;
}

static int new_thread_signal_mask(void) {
    sigset_t creator;
    sigemptyset(&creator);
    sigaddset(&creator, SIGUSR2);
    pthread_sigmask(SIG_SETMASK, &creator, NULL);
    sigset_t seen;
    pthread_t t;
    CHECK(pthread_create(&t, NULL, report_mask, &seen) == 0);
    pthread_join(t, NULL);
    CHECK(sigismember(&seen, SIGUSR2) && !sigismember(&seen, SIGUSR1) && !sigismember(&seen, SIGHUP));

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    sigset_t asked;
    sigemptyset(&asked);
    sigaddset(&asked, SIGHUP);
    pthread_attr_setsigmask_np(&attr, &asked);
    CHECK(pthread_create(&t, &attr, report_mask, &seen) == 0);
    pthread_join(t, NULL);
    pthread_attr_destroy(&attr);
    CHECK(sigismember(&seen, SIGHUP) && !sigismember(&seen, SIGUSR2));
    return 0;
}

// ---- A thread may end by pthread_exit or by cancellation: both unwind its stack ----
static void* exit_early(void* arg) {
    pthread_exit(arg);
    return NULL;
}

static void* wait_for_cancel(void* arg) {
    for (;;) pthread_testcancel();
    return arg;
}

static int thread_exit_and_cancel(void) {
    pthread_t t;
    void* result = NULL;
    CHECK(pthread_create(&t, NULL, exit_early, (void*)5L) == 0);
    CHECK(pthread_join(t, &result) == 0 && result == (void*)5L);
    CHECK(pthread_create(&t, NULL, wait_for_cancel, NULL) == 0);
    CHECK(pthread_cancel(t) == 0);
    CHECK(pthread_join(t, &result) == 0 && result == PTHREAD_CANCELED);
    return 0;
}

// ---- A child forked while other threads start threads can start threads of its own ----
static void* start_threads_until_stopped(void* arg) {
    (void)arg;
    mark_thread();
    while (!atomic_load(&stop_threads)) {
        pthread_t t;
        if (pthread_create(&t, NULL, short_lived, NULL) == 0) pthread_join(t, NULL);
        check_own_tls();
    }
    return NULL;
}

static int threads_after_fork(void) {
    mark_thread();
    pthread_t creator;
    CHECK(pthread_create(&creator, NULL, start_threads_until_stopped, NULL) == 0);
    for (int round = 0; round < 10; ++round) {
        const pid_t child = fork();
        CHECK(child >= 0);
        if (child == 0) {
            mark_thread();
            for (int n = 0; n < 5; ++n) {
                pthread_t t;
                if (pthread_create(&t, NULL, short_lived, NULL) != 0) _exit(2);
                pthread_join(t, NULL);
            }
            check_own_tls();
            _exit(atomic_load(&mixups) == 0 ? 0 : 1);
        }
        int status = 0;
        CHECK(waitpid(child, &status, 0) == child);
        CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    atomic_store(&stop_threads, 1);
    pthread_join(creator, NULL);
    CHECK(report_mixups() == 0);
    return 0;
}

static const struct {
    const char* name;
    int (*run)(void);
} cases[] = {
    {"a taken address refuses MAP_FIXED_NOREPLACE, a free one is granted", map_fixed_noreplace},
    {"thread-local data stays each thread's own through thread starts and signals", tls_through_threads_and_signals},
    {"threads that glibc starts on its own have data of their own", glibc_helper_threads},
    {"700 threads one after another", many_threads_one_after_another},
    {"more live threads than entries: refused, never shared", more_live_threads_than_entries},
    {"a new thread starts with its creator's signal mask or its attributes' one", new_thread_signal_mask},
    {"a thread ends by pthread_exit or by cancellation", thread_exit_and_cancel},
    {"a forked child starts threads", threads_after_fork},
};

enum { kCaseSeconds = 180 };

// With an argument, only the cases whose name holds it.
int main(int argc, char** argv) {
    int passed = 0, failed = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (argc > 1 && strstr(cases[i].name, argv[1]) == NULL) continue;
        const pid_t child = fork();
        if (child == 0) {
            alarm(kCaseSeconds);  // a case that hangs fails, killed by SIGALRM
            _exit(cases[i].run());
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            printf("ok - %s\n", cases[i].name);
            ++passed;
        } else if (WIFSIGNALED(status)) {
            printf("FAILED - %s (killed by signal %d)\n", cases[i].name, WTERMSIG(status));
            ++failed;
        } else {
            printf("FAILED - %s\n", cases[i].name);
            ++failed;
        }
        fflush(stdout);
    }
    printf("wine32-shim: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
