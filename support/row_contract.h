/*
 * The order in which a filter module may fetch and store rows, checked the
 * same way by every host: whole rows only, fetched in order and stored in
 * order, each stored only once fetched, and never more than
 * RowContractAhead rows fetched and not yet stored. A host keeps what the
 * module never sees of a row (its alpha, its own layout) in that row's
 * slot from its fetch until its store, so that a module that fetches
 * ahead still gets every row's own alpha back.
 */
#ifndef RQ_SEP_ROW_CONTRACT_H
#define RQ_SEP_ROW_CONTRACT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { RowContractAhead = 4 };

typedef struct RowContract {
    int32_t width, height;
    int32_t nextFetch, nextStore;
    const char *area; /* what messages call the rows: "image", "area" */
    size_t slotBytes;
    unsigned char *slots; /* RowContractAhead slots of slotBytes */
    char failure[160];    /* the first misbehaviour; empty while none */
} RowContract;

/* Returns 0 when the slots cannot be had. */
int RowContractInit(RowContract *contract, int32_t width, int32_t height, size_t slotBytes,
                    const char *area);
void RowContractFree(RowContract *contract);

/* Each returns 1 when the call keeps the contract; otherwise 0, with the
 * first misbehaviour said in failure ("fetched row 3 of an image of 3
 * rows"). After a failure every call fails. */
int RowContractFetch(RowContract *contract, int32_t row, int32_t first, int32_t last);
int RowContractStore(RowContract *contract, int32_t row, int32_t first, int32_t last);
/* After FilterProc, given its result: every row must have been stored. */
int RowContractFinish(RowContract *contract, int32_t result);
/* A misbehaviour the host saw itself, such as a call from another thread. */
void RowContractFail(RowContract *contract, const char *what);

/* The slot of a row fetched and not yet stored. */
unsigned char *RowContractSlot(const RowContract *contract, int32_t row);

#ifdef __cplusplus
}
#endif

#endif
