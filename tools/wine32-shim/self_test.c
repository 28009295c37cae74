// The two qemu-user faults that the preload library works around, shown by a plain 32-bit program with
// threads and signals. Each case runs in a child process of its own, so that a crash fails that case
// only. Run under qemu-i386 with the library preloaded every case passes; without it the address
// reservation and thread-local data cases fail. Prints "ok"/"FAILED" per case and a count line.
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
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

// ---- Thread-local data stays each thread's own while threads come and go and signals arrive ----
enum { kWorkers = 4, kShortLived = 200 };
static __thread int tls_id;
static __thread pthread_t tls_self;
static atomic_int stop_workers;
static atomic_int mixups;
static atomic_int signals_seen;

static void check_own_tls(int id) {
    if (tls_id != id || !pthread_equal(tls_self, pthread_self())) atomic_fetch_add(&mixups, 1);
}

static void on_signal(int sig) {
    (void)sig;
    check_own_tls(tls_id);  // reads through %gs as reloaded by the signal's return path
    atomic_fetch_add(&signals_seen, 1);
}

static void* worker(void* arg) {
    tls_id = (int)(long)arg;
    tls_self = pthread_self();
    while (!atomic_load(&stop_workers)) {
        check_own_tls((int)(long)arg);
        sched_yield();
    }
    check_own_tls((int)(long)arg);
    return NULL;
}

static void* short_lived(void* arg) {
    tls_id = (int)(long)arg;
    tls_self = pthread_self();
    sched_yield();
    check_own_tls((int)(long)arg);
    return NULL;
}

static int tls_through_threads_and_signals(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGUSR1, &sa, NULL);
    tls_id = -1;
    tls_self = pthread_self();
    pthread_t workers[kWorkers];
    for (long i = 0; i < kWorkers; ++i) CHECK(pthread_create(&workers[i], NULL, worker, (void*)(i + 1)) == 0);
    for (long n = 0; n < kShortLived; ++n) {
        pthread_t t;
        CHECK(pthread_create(&t, NULL, short_lived, (void*)(1000 + n)) == 0);
        pthread_kill(workers[n % kWorkers], SIGUSR1);
        CHECK(pthread_join(t, NULL) == 0);
        check_own_tls(-1);
    }
    atomic_store(&stop_workers, 1);
    for (int i = 0; i < kWorkers; ++i) CHECK(pthread_join(workers[i], NULL) == 0);
    check_own_tls(-1);
    if (atomic_load(&mixups) != 0) fprintf(stderr, "    %d reads of another thread's data\n", atomic_load(&mixups));
    CHECK(atomic_load(&mixups) == 0);
    CHECK(atomic_load(&signals_seen) > 0);
    return 0;
}

// ---- More threads over a process's life than the LDT entries set aside for them ----
static int many_threads_one_after_another(void) {
    for (long n = 0; n < 700; ++n) {
        pthread_t t;
        CHECK(pthread_create(&t, NULL, short_lived, (void*)n) == 0);
        CHECK(pthread_join(t, NULL) == 0);
    }
    CHECK(atomic_load(&mixups) == 0);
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

// ---- A child forked while threads run can start threads of its own ----
static int threads_after_fork(void) {
    pthread_t worker_thread;
    CHECK(pthread_create(&worker_thread, NULL, worker, (void*)7L) == 0);
    const pid_t child = fork();
    CHECK(child >= 0);
    if (child == 0) {
        tls_id = -2;
        tls_self = pthread_self();
        pthread_t t;
        if (pthread_create(&t, NULL, short_lived, (void*)8L) != 0) _exit(2);
        pthread_join(t, NULL);
        check_own_tls(-2);
        _exit(atomic_load(&mixups) == 0 ? 0 : 1);
    }
    int status = 0;
    CHECK(waitpid(child, &status, 0) == child);
    atomic_store(&stop_workers, 1);
    pthread_join(worker_thread, NULL);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return 0;
}

static const struct {
    const char* name;
    int (*run)(void);
} cases[] = {
    {"a taken address refuses MAP_FIXED_NOREPLACE, a free one is granted", map_fixed_noreplace},
    {"thread-local data stays each thread's own through thread starts and signals", tls_through_threads_and_signals},
    {"700 threads one after another", many_threads_one_after_another},
    {"a new thread starts with its creator's signal mask or its attributes' one", new_thread_signal_mask},
    {"a thread ends by pthread_exit or by cancellation", thread_exit_and_cancel},
    {"a forked child starts threads", threads_after_fork},
};

int main(void) {
    int passed = 0, failed = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const pid_t child = fork();
        if (child == 0) _exit(cases[i].run());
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
