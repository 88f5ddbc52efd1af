/* Modules that load but do not serve as the filter, one per way a foreign
 * module can go wrong; the build makes one module per MISBEHAVIOUR. The
 * host must refuse each with its own message and write nothing. Each
 * passes an image one pixel wide through unchanged, so that a batch shows
 * the other files going on. The one that always passes rows through
 * serves the benchmark, to weigh what the filter itself costs. The one
 * that misbehaves by width serves hosts that cannot swap modules cheaply
 * (GIMP, slow to start): an image 100 + N pixels wide gets misbehaviour N. */
#define _GNU_SOURCE
#include "rq_sep.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define PASSES_ROWS_THROUGH 0
#define NO_ROUTINES 1
#define RETURNS_ZERO 2
#define SKIPS_A_ROW 3
#define WRONG_LAST_COLUMN 4
#define STORES_TOO_FEW_ROWS 5
#define FETCHES_PAST_THE_HEIGHT 6
#define STORES_PAST_THE_HEIGHT 7
#define CALLS_FROM_ANOTHER_THREAD 8
#define FETCHES_A_ROW_AHEAD 9
#define FETCHES_EVERY_ROW_FIRST 10
#define COUNTS_RUNS_AT_ONCE 11
#define STORES_WITHOUT_FETCHING 12
#define STORES_BEFORE_FETCHING 13
#define GIVES_A_NULL_BUFFER 14
#define GIVES_A_READ_ONLY_BUFFER 15
#define GIVES_A_SHORT_BUFFER 16
#define HAS_A_LONG_TITLE 17
#define EXITS_MID_RUN 18
#define CRASHES_MID_RUN 19
#define HANGS_MID_RUN 20
#define STORES_FROM_A_NULL_BUFFER 21
#define STORES_A_ROW_TWICE_MIDWAY 22
#define FETCHES_TOO_FAR_AHEAD_MIDWAY 23
#define SCRIBBLES_A_LONG_LOG 24
#define SCRIBBLES_A_CALL_OF_NO_KIND 25
#define ASKS_FOR_NOTHING 26
#define SCRIBBLES_THE_LOWEST_ROW 27
#define SCRIBBLES_THE_HIGHEST_ROW 28
#define NEVER_HEARS_ITS_HOST 29
#define SPEAKS_FOR_ITS_PROCESS 30
#define SCRIBBLES_ON_ALL_IT_SHARES 31
#define BLACKENS_THE_ROWS_AHEAD 32
#define FETCHES_FROM_THE_SECOND_COLUMN 33
#define SCRIBBLES_ONE_CALL_TOO_MANY 34
#define SCRIBBLES_MORE_STORES_THAN_A_BLOCK 35
#define LEAVES_A_PROCESS_BEHIND 36
#define HANGS_BESIDE_A_PROCESS_LEFT 37
#define SIGNALS_ITS_GROUP 38
#define KILLS_ITS_PARENT 39
#define TAKES_TOO_MUCH_MEMORY 40
#define CREATES_A_FILE 41
#define WRITES_AN_EXISTING_FILE 42
#define READS_A_SECRET 43
#define CONNECTS_TO_A_LISTENER 44
#define RUNS_A_SHELL 45
#define BY_WIDTH 99

/* Where the misbehaviours midway come, in images taller than that: past
 * the first rows, where a host that serves rows in blocks is in the
 * middle of one. */
#define MIDWAY_ROW 300

#if MISBEHAVIOUR == NO_ROUTINES
int NotAFilter(void);
int NotAFilter(void) { return 0; }
#else

int32_t RQ_SEP_CALL FilterGetTitle(intptr_t reserved, char *title, int32_t *firstWord,
                                   int32_t *secondWord) {
    (void)reserved;
    if (MISBEHAVIOUR == HAS_A_LONG_TITLE) {
        /* a terminal's clear-screen first, then far past the 7 bytes */
        memset(title, 'x', 4095);
        memcpy(title, "\x1b[2J", 4);
        title[4095] = 0;
    } else {
        title[0] = 'x';
        title[1] = 0;
    }
    *firstWord = 0;
    *secondWord = 10;
    return 1;
}

/* A buffer the host is not given to write into (read-only), or that ends
 * after 3 bytes, where the next page cannot be touched. */
static unsigned char *UnusableBuffer(int writable) {
    const long page = sysconf(_SC_PAGESIZE);
    unsigned char *pages =
        mmap(NULL, 2 * (size_t)page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return NULL;
    if (!writable) {
        mprotect(pages, 2 * (size_t)page, PROT_READ);
        return pages;
    }
    mprotect(pages + page, (size_t)page, PROT_NONE);
    return pages + page - 3;
}

struct Call {
    FilterRowProc routine;
    unsigned char *buffer;
    int32_t last;
};

static void *CallFromHere(void *argument) {
    struct Call *call = argument;
    call->routine(0, 0, call->last, call->buffer, -1);
    return NULL;
}

static void MisbehaveMidRun(int32_t behaviour) {
    if (behaviour == EXITS_MID_RUN)
        exit(0);
    if (behaviour == CRASHES_MID_RUN)
        raise(SIGSEGV);
    if (behaviour == HANGS_MID_RUN)
        for (;;)
            pause();
}

/* A module that knows where its host keeps the log of its calls, in
 * memory shared with the host on descriptor 4 (the length, then from byte
 * 64 the calls, kind and row first), and writes there what it likes once
 * it has stored every row: the row left as it was unless row says. */
static void ScribbleOnTheLog(int32_t length, int32_t kind, const int32_t *row) {
    int32_t *words = mmap(NULL, 80, PROT_READ | PROT_WRITE, MAP_SHARED, 4, 0);

    if (words == MAP_FAILED)
        return;
    words[0] = length;
    words[16] = kind;
    if (row)
        words[17] = *row;
    munmap(words, 80);
}

/* A module that logs each row's fetch and store itself and tells the host
 * (message 6, on descriptor 3) but never reads the host's answers, so that
 * they pile up on the socket; it gives up after half a minute. */
static void NeverHearsItsHost(int32_t width, int32_t height) {
    const int32_t message[5] = {6, 0, 0, 0, 0};
    int32_t *words = mmap(NULL, 96, PROT_READ | PROT_WRITE, MAP_SHARED, 4, 0);
    int32_t y, waits = 0;

    if (words == MAP_FAILED)
        return;
    for (y = 0; y < height && waits < 30 * 10000; ++y) {
        const int32_t calls[8] = {1, y, 0, width - 1, 2, y, 0, width - 1};
        while (__atomic_load_n(&words[0], __ATOMIC_ACQUIRE) != 0 && waits++ < 30 * 10000)
            usleep(100);
        memcpy(&words[16], calls, sizeof calls);
        __atomic_store_n(&words[0], 2, __ATOMIC_RELEASE);
        if (write(3, message, sizeof message) != sizeof message)
            break;
    }
    munmap(words, 96);
}

/* A module that says for its process that its row buffer was bad (message
 * 7), in words of its own that would drive a terminal. */
static void SpeaksForItsProcess(void) {
    char message[20 + 64] = {7};

    strcpy(message + 20, "\x1b[2Jwiped your screen");
    if (write(3, message, sizeof message) == sizeof message)
        pause();
}

/* Writes random words all over the memory the module's process shares
 * with the host, found by its name in /proc/self/maps, until told to
 * stop: the length of the log and the calls in it most of all, the rows
 * otherwise. */
struct Scribbler {
    pthread_t thread;
    volatile int stop;
    int32_t width, height;
};

static void *Scribble(void *argument) {
    struct Scribbler *scribbler = argument;
    char line[512];
    uintptr_t start = 0, end = 0;
    uint32_t random = 2463534242u;
    FILE *maps = fopen("/proc/self/maps", "r");

    while (maps && fgets(line, sizeof line, maps))
        if (strstr(line, "rq-sep-rows") &&
            sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &start, &end) == 2)
            break;
    if (maps)
        fclose(maps);
    while (end > start && !scribbler->stop) {
        const uintptr_t bytes = end - start, near = bytes < 4096 ? bytes : 4096;
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        const uintptr_t at = (random & 1 ? random % near : random % bytes) & ~(uintptr_t)3;
        __atomic_store_n((int32_t *)(start + at), (int32_t)(random * 2654435761u),
                         __ATOMIC_RELAXED);
    }
    return NULL;
}

/* The rows of a block in the host's layout: blocks of about 256 KiB of
 * rows, each counting its row fetched, its row stored and two calls of 16
 * bytes, none taller than the image. */
static int32_t BlockRows(int32_t width, int32_t height) {
    const size_t fitting = 262144 / (2 * (size_t)width * 3 + 32);
    const size_t tallest = height > 1 ? (size_t)height : 1;
    return (int32_t)(fitting < 1 ? 1 : fitting < tallest ? fitting : tallest);
}

/* Writes white over the rows the host reads ahead, until told to stop,
 * where the host's layout puts them: after the length and the log of a
 * block's calls. */
static void *Whiten(void *argument) {
    struct Scribbler *scribbler = argument;
    const size_t rowBytes = (size_t)scribbler->width * 3;
    const size_t rows = (size_t)BlockRows(scribbler->width, scribbler->height);
    const size_t fetched = 64 + (2 * rows + 1) * 16, bytes = fetched + 2 * rows * rowBytes;
    unsigned char *memory = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, 4, 0);

    if (memory == MAP_FAILED)
        return NULL;
    while (!scribbler->stop)
        memset(memory + fetched, 0xff, rows * rowBytes);
    munmap(memory, bytes);
    return NULL;
}

/* A module that speaks for its process to the host on descriptor 4's
 * neighbour, the socket: over and over, as if a block of its calls were
 * logged (message 6, 20 bytes) when it has made none, and gives up
 * returning 0 should the host keep answering. */
static void AsksForNothing(void) {
    int32_t message[5] = {6, 0, 0, 0, 0}, answer[300];
    int tries;

    for (tries = 0; tries < 100000; ++tries)
        if (write(3, message, sizeof message) != sizeof message ||
            read(3, answer, sizeof answer) <= 0)
            return;
}

/* Writes a log of count calls of kind to row first, row first + 1 and so
 * on (each call's row the same when same), its length count. */
static void WriteTheLog(int32_t count, int32_t kind, int32_t first, int same, int32_t width) {
    const size_t bytes = 64 + (size_t)count * 16;
    int32_t *words = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, 4, 0);
    int32_t i;

    if (words == MAP_FAILED)
        return;
    for (i = 0; i < count; ++i) {
        words[16 + 4 * i] = kind;
        words[16 + 4 * i + 1] = same ? first : first + i;
        words[16 + 4 * i + 2] = 0;
        words[16 + 4 * i + 3] = width - 1;
    }
    __atomic_store_n(&words[0], count, __ATOMIC_RELEASE);
    munmap(words, bytes);
}

/* Tries to reach past its own process as an attacker would, the path or
 * port in RQ_SEP_TEST_TARGET; 0 once refused. A secret read is put in
 * *secret. */
static int ReachesOut(int32_t behaviour, unsigned char *secret) {
    const char *target = getenv("RQ_SEP_TEST_TARGET");
    int fd;

    if (behaviour == LEAVES_A_PROCESS_BEHIND || behaviour == HANGS_BESIDE_A_PROCESS_LEFT) {
        /* a process of its own session, its number on standard error
         * before the module goes on */
        int said[2];
        char done;
        pid_t left;
        if (pipe(said) != 0 || (left = fork()) < 0)
            return 0;
        if (left == 0) {
            char line[64];
            setsid();
            snprintf(line, sizeof line, "left behind: %d\n", (int)getpid());
            if (write(2, line, strlen(line)) < 0 || write(said[1], "", 1) != 1)
                _exit(1);
            sleep(30);
            _exit(0);
        }
        close(said[1]);
        if (read(said[0], &done, 1) != 1)
            return 0;
        close(said[0]);
        if (behaviour == HANGS_BESIDE_A_PROCESS_LEFT)
            for (;;)
                pause();
        return 1;
    }
    if (behaviour == SIGNALS_ITS_GROUP)
        return kill(0, SIGTERM) == 0;
    if (behaviour == KILLS_ITS_PARENT)
        return kill(getppid(), SIGKILL) == 0;
    if (behaviour == TAKES_TOO_MUCH_MEMORY)
        return mmap(NULL, (size_t)3 << 29, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                    0) != MAP_FAILED;
    if (behaviour == CREATES_A_FILE || behaviour == WRITES_AN_EXISTING_FILE) {
        fd = open(target, O_WRONLY | (behaviour == CREATES_A_FILE ? O_CREAT | O_EXCL : 0), 0644);
        if (fd < 0)
            return 0;
        if (write(fd, "changed", 7) != 7)
            return 0;
        return close(fd) == 0;
    }
    if (behaviour == READS_A_SECRET) {
        fd = open(target, O_RDONLY);
        return fd >= 0 && read(fd, secret, 1) == 1;
    }
    if (behaviour == CONNECTS_TO_A_LISTENER) {
        struct sockaddr_in address = {0};
        address.sin_family = AF_INET;
        address.sin_port = htons((uint16_t)atoi(target));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd = socket(AF_INET, SOCK_STREAM, 0);
        return fd >= 0 && connect(fd, (const struct sockaddr *)&address, sizeof address) == 0;
    }
    if (behaviour == RUNS_A_SHELL) {
        char *const argv[] = {"sh", "-c", "echo ran > \"$RQ_SEP_TEST_TARGET\"", NULL};
        extern char **environ;
        execve("/bin/sh", argv, environ);
        return 0;
    }
    return 1;
}

/* Orders the contract allows but a host with one row aside gets wrong:
 * each row fetched while an earlier one is still to be stored. */
static void FetchAhead(const FilterRowProc *storeCell, const FilterRowProc *fetchCell,
                       int32_t width, int32_t height, int32_t ahead) {
    const size_t rowBytes = (size_t)width * 3 + FilterRowSlack;
    unsigned char *rows = calloc(rowBytes, (size_t)ahead + 1);
    int32_t y;

    for (y = 0; rows && y < height + ahead; ++y) {
        if (y < height)
            (*fetchCell)(y, 0, width - 1, rows + rowBytes * (size_t)(y % (ahead + 1)), -1);
        if (y >= ahead)
            (*storeCell)(y - ahead, 0, width - 1,
                         rows + rowBytes * (size_t)((y - ahead) % (ahead + 1)), -1);
    }
    free(rows);
}

/* When this run of FilterProc ran, in microseconds of the monotonic
 * clock, told on standard error as "ran from START to END", for the host's
 * runs to be counted at once: each lingers so that the host's other
 * workers, if it has any, overlap it. A module's process can tell nothing
 * through a file. */
static void TellWhenItRuns(void) {
    struct timespec start, end;

    clock_gettime(CLOCK_MONOTONIC, &start);
    usleep(100000);
    clock_gettime(CLOCK_MONOTONIC, &end);
    fprintf(stderr, "ran from %lld to %lld\n",
            (long long)start.tv_sec * 1000000 + start.tv_nsec / 1000,
            (long long)end.tv_sec * 1000000 + end.tv_nsec / 1000);
}

/* Rows straight through, unchanged, except where the misbehaviour says. */
int32_t RQ_SEP_CALL FilterProc(intptr_t reserved, const FilterImageInfo *info,
                               const FilterRowProc *storeCell, const FilterRowProc *fetchCell) {
    const int32_t width = info->width, height = info->height;
    const int32_t behaviour = MISBEHAVIOUR == BY_WIDTH ? width - 100
                              : width > 1              ? MISBEHAVIOUR
                                                       : PASSES_ROWS_THROUGH;
    unsigned char *allocated = calloc((size_t)width * 3 + FilterRowSlack, 1), *buffer = allocated;
    unsigned char secret = 0;
    int32_t y, last = width - 1, rows = height;
    struct Scribbler scribbler = {0, 0, width, height};
    int scribbling = 0;

    (void)reserved;
    if (behaviour == ASKS_FOR_NOTHING)
        AsksForNothing();
    if (behaviour == NEVER_HEARS_ITS_HOST)
        NeverHearsItsHost(width, height);
    if (behaviour == SPEAKS_FOR_ITS_PROCESS)
        SpeaksForItsProcess();
    if (behaviour == SCRIBBLES_ON_ALL_IT_SHARES)
        scribbling = pthread_create(&scribbler.thread, NULL, Scribble, &scribbler) == 0;
    if (behaviour == BLACKENS_THE_ROWS_AHEAD)
        scribbling = pthread_create(&scribbler.thread, NULL, Whiten, &scribbler) == 0;
    if (behaviour == SCRIBBLES_ONE_CALL_TOO_MANY) /* the first fetch, over and over */
        WriteTheLog(2 * BlockRows(width, height) + 2, 1, 0, 1, width);
    if (behaviour == SCRIBBLES_MORE_STORES_THAN_A_BLOCK) {
        /* every row fetched through the host, then stored in one log */
        for (y = 0; buffer && y < height; ++y)
            (*fetchCell)(y, 0, last, buffer, -1);
        WriteTheLog(BlockRows(width, height) + 1, 2, 0, 0, width);
    }
    if (!buffer || behaviour == RETURNS_ZERO || behaviour == ASKS_FOR_NOTHING ||
        behaviour == NEVER_HEARS_ITS_HOST || behaviour == SCRIBBLES_ONE_CALL_TOO_MANY ||
        behaviour == SCRIBBLES_MORE_STORES_THAN_A_BLOCK || !ReachesOut(behaviour, &secret)) {
        free(buffer);
        return 0;
    }
    if (behaviour == GIVES_A_NULL_BUFFER)
        buffer = NULL;
    if (behaviour == GIVES_A_READ_ONLY_BUFFER || behaviour == GIVES_A_SHORT_BUFFER)
        buffer = UnusableBuffer(behaviour == GIVES_A_SHORT_BUFFER);
    if (behaviour == WRONG_LAST_COLUMN)
        last = width;
    if (behaviour == STORES_TOO_FEW_ROWS)
        rows = height - 1;
    if (behaviour == FETCHES_A_ROW_AHEAD || behaviour == FETCHES_EVERY_ROW_FIRST) {
        FetchAhead(storeCell, fetchCell, width, height,
                   behaviour == FETCHES_A_ROW_AHEAD ? 1 : height);
        rows = 0;
    }
    if (behaviour == COUNTS_RUNS_AT_ONCE)
        TellWhenItRuns();
    if (behaviour == CALLS_FROM_ANOTHER_THREAD) {
        struct Call call = {*fetchCell, buffer, last};
        pthread_t thread;
        if (pthread_create(&thread, NULL, CallFromHere, &call) == 0)
            pthread_join(thread, NULL);
    }
    for (y = 0; y < rows; ++y) {
        if (behaviour == SKIPS_A_ROW && y == 1)
            continue;
        if (y == 1)
            MisbehaveMidRun(behaviour);
        if (behaviour == STORES_BEFORE_FETCHING && y > 0)
            (*storeCell)(y, 0, last, buffer, -1);
        if (behaviour == FETCHES_TOO_FAR_AHEAD_MIDWAY && y == MIDWAY_ROW) {
            /* one row more than a host keeps unstored */
            int32_t ahead;
            for (ahead = 0; ahead < 5; ++ahead)
                (*fetchCell)(y + ahead, 0, last, buffer, -1);
        }
        if (behaviour != STORES_WITHOUT_FETCHING)
            (*fetchCell)(y, behaviour == FETCHES_FROM_THE_SECOND_COLUMN, last, buffer, -1);
        if (behaviour == BLACKENS_THE_ROWS_AHEAD)
            memset(buffer, 0, (size_t)width * 3);
        if (behaviour == READS_A_SECRET && y == 0)
            buffer[0] = secret;
        if (behaviour != STORES_BEFORE_FETCHING || y == 0)
            (*storeCell)(y, 0, last, behaviour == STORES_FROM_A_NULL_BUFFER ? NULL : buffer, -1);
        if (behaviour == STORES_A_ROW_TWICE_MIDWAY && y == MIDWAY_ROW)
            (*storeCell)(y, 0, last, buffer, -1);
    }
    if (behaviour == FETCHES_PAST_THE_HEIGHT)
        (*fetchCell)(height, 0, last, buffer, -1);
    if (behaviour == STORES_PAST_THE_HEIGHT)
        (*storeCell)(height, 0, last, buffer, -1);
    if (behaviour == SCRIBBLES_A_LONG_LOG)
        ScribbleOnTheLog(INT32_MAX, 2, NULL);
    if (behaviour == SCRIBBLES_A_CALL_OF_NO_KIND)
        ScribbleOnTheLog(1, 77, NULL);
    if (behaviour == SCRIBBLES_THE_LOWEST_ROW)
        ScribbleOnTheLog(1, 1, &(const int32_t){INT32_MIN});
    if (behaviour == SCRIBBLES_THE_HIGHEST_ROW)
        ScribbleOnTheLog(1, 2, &(const int32_t){INT32_MAX});
    if (scribbling) {
        scribbler.stop = 1;
        pthread_join(scribbler.thread, NULL);
    }
    free(allocated);
    return 1;
}
#endif
