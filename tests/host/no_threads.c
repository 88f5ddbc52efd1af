/* Preloaded into rq-sep so that it runs as it does under a process limit
 * that is used up: no thread can be started, as pthread_create fails then
 * (ulimit -u does not bind root, who runs many test machines). */
#include <errno.h>
#include <pthread.h>

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                   void *argument) {
    (void)thread;
    (void)attributes;
    (void)start;
    (void)argument;
    return EAGAIN;
}
