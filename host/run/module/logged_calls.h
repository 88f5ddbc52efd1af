// The calls a module's process logged in the memory it shares with the
// host, carried out by the host in their order as if the module had made
// them here: each copied out once, then checked by CheckedRowRoutines before a row
// is taken from the rows read ahead or a stored row goes to the sink.
#pragma once

#include "run/module/checked_row_routines.h"
#include "run/module/row_blocks.h"
#include "run/module/fetch_block_reader.h"

#include <cstdint>
#include <optional>

// Carries out the log at memory, laid out as blocks, and empties it, the
// stored block free again, and reads the next block of rows ahead where
// the module's process is done with this one. Returns the calls carried
// out, or nothing once the run has failed.
std::optional<int32_t> CarryOutLoggedCalls(const RowBlocks &blocks, uint8_t *memory,
                                           CheckedRowRoutines &rows, FetchBlockReader &ahead);
