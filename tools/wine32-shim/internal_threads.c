// glibc starts helper threads of its own for timers and message queues that notify by thread
// (SIGEV_THREAD), for asynchronous I/O and for asynchronous name lookups. It starts them past
// pthread_create's symbol, so they do not pass through the hand-over of thread_ldt.c: qemu gives such a
// thread its creator's %gs selector, and with it the creator's thread-local data. While the workaround
// is on, those interfaces are refused (ENOSYS, as on a system without them); Wine uses none of them.
#define _GNU_SOURCE
#include <aio.h>
#include <dlfcn.h>
#include <errno.h>
#include <mqueue.h>
#include <netdb.h>
#include <signal.h>
#include <time.h>

#include "shim.h"

#if defined(__i386__)

static int refused(void) {
    errno = ENOSYS;
    return -1;
}

static int notifies_by_thread(const struct sigevent* event) {
    return event != NULL && event->sigev_notify == SIGEV_THREAD;
}

typedef int (*timer_create_fn)(clockid_t, struct sigevent*, timer_t*);
typedef int (*mq_notify_fn)(mqd_t, const struct sigevent*);

int timer_create(clockid_t clock, struct sigevent* event, timer_t* timer) {
    if (shim_thread_ldt_active() && notifies_by_thread(event)) return refused();
    static _Atomic(timer_create_fn) real;
    timer_create_fn fn = real;
    if (fn == NULL) real = fn = (timer_create_fn)dlsym(RTLD_NEXT, "timer_create");
    return fn(clock, event, timer);
}

int mq_notify(mqd_t queue, const struct sigevent* event) {
    if (shim_thread_ldt_active() && notifies_by_thread(event)) return refused();
    static _Atomic(mq_notify_fn) real;
    mq_notify_fn fn = real;
    if (fn == NULL) real = fn = (mq_notify_fn)dlsym(RTLD_NEXT, "mq_notify");
    return fn(queue, event);
}

// Every asynchronous request is served by helper threads, whatever its notification.
#define REFUSED_WHILE_ACTIVE(name, params, args)                                        \
    int name params {                                                                   \
        if (shim_thread_ldt_active()) return refused();                                 \
        static _Atomic(int(*) params) real;                                             \
        int(*fn) params = real;                                                         \
        if (fn == NULL) real = fn = (int(*) params)dlsym(RTLD_NEXT, #name);             \
        return fn args;                                                                 \
    }

REFUSED_WHILE_ACTIVE(aio_read, (struct aiocb* cb), (cb))
REFUSED_WHILE_ACTIVE(aio_read64, (struct aiocb64* cb), (cb))
REFUSED_WHILE_ACTIVE(aio_write, (struct aiocb* cb), (cb))
REFUSED_WHILE_ACTIVE(aio_write64, (struct aiocb64* cb), (cb))
REFUSED_WHILE_ACTIVE(aio_fsync, (int op, struct aiocb* cb), (op, cb))
REFUSED_WHILE_ACTIVE(aio_fsync64, (int op, struct aiocb64* cb), (op, cb))
REFUSED_WHILE_ACTIVE(lio_listio, (int mode, struct aiocb* const list[], int count, struct sigevent* event),
                     (mode, list, count, event))
REFUSED_WHILE_ACTIVE(lio_listio64, (int mode, struct aiocb64* const list[], int count, struct sigevent* event),
                     (mode, list, count, event))

typedef int (*getaddrinfo_a_fn)(int, struct gaicb**, int, struct sigevent*);

int getaddrinfo_a(int mode, struct gaicb* list[], int count, struct sigevent* event) {
    if (shim_thread_ldt_active()) {
        errno = ENOSYS;
        return EAI_SYSTEM;
    }
    static _Atomic(getaddrinfo_a_fn) real;
    getaddrinfo_a_fn fn = real;
    if (fn == NULL) real = fn = (getaddrinfo_a_fn)dlsym(RTLD_NEXT, "getaddrinfo_a");
    return fn(mode, list, count, event);
}

#endif
