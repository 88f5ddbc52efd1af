/*
 * Shares the tasks of one run between waiting worker threads and the calling thread. BandPoolRun
 * fills in the run under the lock, raises the generation and wakes the workers; they and the
 * caller draw indexes from one counter in RunTasks, and the caller then sleeps until the finished
 * count reaches the total. Between runs the workers wait on the work condition, until StopWorkers
 * sets the stop flag and joins them. _GNU_SOURCE must precede the headers, as CPU_COUNT needs it.
 */
#define _GNU_SOURCE
#include "band_pool.h"

#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

struct BandPool {
    pthread_mutex_t lock;
    pthread_cond_t work, done;
    pthread_t *workers;
    int workerCount, threads;
    /* the run in progress: a new generation wakes the workers */
    unsigned generation;
    BandTask task;
    void *context;
    int tasks, nextTask, finishedTasks;
    int stopping;
};

/* Takes and runs the run's tasks until none is left; called locked, and
 * returns locked. */
static void RunTasks(BandPool *pool) {
    while (pool->nextTask < pool->tasks) {
        const int index = pool->nextTask++;
        /* The lock is dropped while the task runs, or tasks would run one at a time; the index was
           taken under it, so no two threads get the same one. */
        pthread_mutex_unlock(&pool->lock);
        pool->task(pool->context, index);
        pthread_mutex_lock(&pool->lock);
        if (++pool->finishedTasks == pool->tasks)
            pthread_cond_signal(&pool->done);
    }
}

static void *Worker(void *argument) {
    BandPool *pool = argument;
    /* Matches the zeroed generation of a new pool: a worker that first gets the lock after a run
       has begun sees 1 against 0 and joins in without waiting. */
    unsigned seen = 0;

    pthread_mutex_lock(&pool->lock);
    for (;;) {
        while (!pool->stopping && pool->generation == seen)
            pthread_cond_wait(&pool->work, &pool->lock);
        if (pool->stopping)
            break;
        seen = pool->generation;
        RunTasks(pool);
    }
    pthread_mutex_unlock(&pool->lock);
    return NULL;
}

static void StopWorkers(BandPool *pool, int started) {
    int i;

    pthread_mutex_lock(&pool->lock);
    pool->stopping = 1;
    pthread_cond_broadcast(&pool->work);
    pthread_mutex_unlock(&pool->lock);
    for (i = 0; i < started; ++i)
        pthread_join(pool->workers[i], NULL);
}

BandPool *BandPoolCreate(int threads) {
    BandPool *pool = calloc(1, sizeof *pool);
    int started = 0;

    if (!pool)
        return NULL;
    pool->threads = threads < 1 ? 1 : threads;
    pool->workerCount = pool->threads - 1;
    pthread_mutex_init(&pool->lock, NULL);
    pthread_cond_init(&pool->work, NULL);
    pthread_cond_init(&pool->done, NULL);
    /* One slot more than needed, since calloc may return NULL for a size of zero and a pool of one
       thread has no workers. */
    pool->workers = calloc((size_t)pool->workerCount + 1, sizeof *pool->workers);
    if (pool->workers)
        while (started < pool->workerCount &&
               pthread_create(&pool->workers[started], NULL, Worker, pool) == 0)
            ++started;
    if (!pool->workers || started < pool->workerCount) {
        StopWorkers(pool, started);
        /* The started workers are joined by now, so BandPoolDestroy must not join them again. */
        pool->workerCount = 0;
        BandPoolDestroy(pool);
        return NULL;
    }
    return pool;
}

void BandPoolDestroy(BandPool *pool) {
    if (!pool)
        return;
    StopWorkers(pool, pool->workerCount);
    pthread_cond_destroy(&pool->done);
    pthread_cond_destroy(&pool->work);
    pthread_mutex_destroy(&pool->lock);
    free(pool->workers);
    free(pool);
}

int BandPoolThreads(const BandPool *pool) { return pool->threads; }

void BandPoolRun(BandPool *pool, int tasks, BandTask task, void *context) {
    if (tasks <= 0)
        return;
    pthread_mutex_lock(&pool->lock);
    pool->task = task;
    pool->context = context;
    pool->tasks = tasks;
    pool->nextTask = 0;
    pool->finishedTasks = 0;
    ++pool->generation;
    if (tasks > 1)
        pthread_cond_broadcast(&pool->work);
    RunTasks(pool);
    /* No index is left to take, but workers may still be inside their last tasks, using the
       caller's context. */
    while (pool->finishedTasks < pool->tasks)
        pthread_cond_wait(&pool->done, &pool->lock);
    pool->tasks = 0;
    pthread_mutex_unlock(&pool->lock);
}

int BandPoolCoresAvailable(void) {
    cpu_set_t cores;

    if (sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return CPU_COUNT(&cores) > 0 ? CPU_COUNT(&cores) : 1;
}
