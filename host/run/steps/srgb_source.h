// --colour srgb: an input with an RGB ICC profile, or a grey input with a
// grey one, converted to sRGB on its way to the module, a few rows at a
// time so that streaming holds, and its metadata then telling sRGB. lcms2
// does the transform, perceptually, in 8 bits, on the run's helper threads
// while the decoder reads on: a lookup-heavy pass that would otherwise
// hold the decoder's thread back. A burst of rows a group long would stall
// the queues after it, so past the first rows each row read is one handed
// out.
#pragma once

#include "formats/image_source.h"
#include "threads/worker_pool.h"

#include <memory>
#include <optional>
#include <string>

// source in sRGB, *from set to its profile's description ("" where it has
// none); source itself when it has no profile, sRGB being what an untagged
// image means, *from left unset. On failure (a profile lcms2 cannot take)
// returns null and sets *failure.
std::unique_ptr<ImageSource> InSrgb(std::unique_ptr<ImageSource> source, WorkerPool &pool,
                                    Failure *failure, std::optional<std::string> *from);
