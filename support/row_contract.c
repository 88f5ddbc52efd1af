/*
 * Keeps two counters, the next row to fetch and the next to store, and judges calls against them;
 * the rows between the two are in flight. A call that passes moves its counter on by one. A call
 * that fails leaves a message in failure, and that text doubles as the flag that makes later calls
 * fail. Init comes before the run, Finish after it and Free last.
 */
#include "row_contract.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int RowContractInit(RowContract *contract, int32_t width, int32_t height, size_t slotBytes,
                    const char *area) {
    memset(contract, 0, sizeof *contract);
    contract->width = width;
    contract->height = height;
    contract->area = area;
    contract->slotBytes = slotBytes;
    /* A host with nothing to keep passes 0: slots stays NULL, which free accepts. */
    if (slotBytes == 0)
        return 1;
    contract->slots = malloc(slotBytes * RowContractAhead);
    return contract->slots != NULL;
}

void RowContractFree(RowContract *contract) {
    free(contract->slots);
    contract->slots = NULL;
}

void RowContractFail(RowContract *contract, const char *what) {
    if (!contract->failure[0])
        snprintf(contract->failure, sizeof contract->failure, "%s", what);
}

/* The checks that fetches and stores share: a row of the area, the next
 * one, whole. */
static int Expected(RowContract *contract, const char *verb, int32_t row, int32_t next,
                    int32_t first, int32_t last) {
    char *failure = contract->failure;
    const size_t size = sizeof contract->failure;

    if (failure[0])
        return 0;
    /* One message at most: range first, then order, then columns. A row of 5 pixels must be asked
       for as columns 0 to 4. */
    if (row < 0 || row >= contract->height)
        snprintf(failure, size, "%s row %d of an %s of %d rows", verb, (int)row, contract->area,
                 (int)contract->height);
    else if (row != next)
        snprintf(failure, size, "%s row %d out of order, before row %d", verb, (int)row, (int)next);
    else if (first != 0 || last != contract->width - 1)
        snprintf(failure, size, "%s columns %d to %d of a row of %d pixels", verb, (int)first,
                 (int)last, (int)contract->width);
    return !failure[0];
}

int RowContractFetch(RowContract *contract, int32_t row, int32_t first, int32_t last) {
    if (!Expected(contract, "fetched", row, contract->nextFetch, first, last))
        return 0;
    /* every slot holds a row still to be stored */
    if (contract->nextFetch - contract->nextStore >= RowContractAhead) {
        /* With rows 0 to 3 fetched and none stored, 4 - 0 reaches the limit: row 4 would take the
           slot that row 0 still needs. */
        snprintf(contract->failure, sizeof contract->failure,
                 "fetched row %d with %d rows not yet stored", (int)row, RowContractAhead);
        return 0;
    }
    ++contract->nextFetch;
    return 1;
}

int RowContractStore(RowContract *contract, int32_t row, int32_t first, int32_t last) {
    if (!Expected(contract, "stored", row, contract->nextStore, first, last))
        return 0;
    /* Here row equals nextStore, so this catches a store while no fetched row is waiting. */
    if (row >= contract->nextFetch) {
        snprintf(contract->failure, sizeof contract->failure, "stored row %d before fetching it",
                 (int)row);
        return 0;
    }
    ++contract->nextStore;
    return 1;
}

int RowContractFinish(RowContract *contract, int32_t result) {
    if (contract->failure[0])
        return 0;
    if (result == 0)
        RowContractFail(contract, "returned 0");
    else if (contract->nextStore != contract->height)
        snprintf(contract->failure, sizeof contract->failure, "stored %d of %d rows",
                 (int)contract->nextStore, (int)contract->height);
    return !contract->failure[0];
}

unsigned char *RowContractSlot(const RowContract *contract, int32_t row) {
    /* Rows in flight are consecutive and no more than RowContractAhead, so no two share a slot:
       rows 3 to 6 use slots 3, 0, 1 and 2. */
    return contract->slots + (size_t)(row % RowContractAhead) * contract->slotBytes;
}
