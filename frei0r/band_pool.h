/*
 * A few threads kept by one plug-in instance for the life of the instance,
 * so that a frame costs no thread creation. Its caller takes tasks too, and
 * a run returns only when every task of it is done. One run at a time:
 * frei0r calls an instance from one thread at a time.
 */
#ifndef RQ_SEP_FREI0R_BAND_POOL_H
#define RQ_SEP_FREI0R_BAND_POOL_H

typedef struct BandPool BandPool;

typedef void (*BandTask)(void *context, int index);

/* A pool in which threads threads (the caller's among them) run tasks;
 * NULL when its threads cannot be had. */
BandPool *BandPoolCreate(int threads);
void BandPoolDestroy(BandPool *pool);

int BandPoolThreads(const BandPool *pool);

/* Runs task(context, i) for i = 0 .. tasks - 1, each once, on the pool's
 * threads and the caller's, and returns when all have returned. */
void BandPoolRun(BandPool *pool, int tasks, BandTask task, void *context);

/* The threads this process may run on, for a pool's size. */
int BandPoolCoresAvailable(void);

#endif
