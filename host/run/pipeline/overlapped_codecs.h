// The decoder and the encoder of a file each on a thread of their own, so
// that a file costs about the slower of the two instead of their sum. The
// plug-in still fetches and stores synchronously: fetch hands over rows
// the decoder has already produced, and store hands rows to the encoder,
// through small bounded queues of blocks of rows. Each stage runs its codec on one thread at
// a time, and a failure on either side ends both.
#pragma once

#include "formats/image_sink.h"
#include "formats/image_source.h"

#include <memory>

// The source, read a few blocks of rows ahead on a thread of its own once started,
// or when no thread can be had as rows are fetched. source must outlive
// the result.
std::unique_ptr<ImageSource> ReadAhead(ImageSource &source);

// The sink, written a few blocks of rows behind on a thread of its own; sink itself
// when no thread can be had. Its queue holds rows of largest, the width,
// height and channels of the largest page; rows of first come first. sink
// must outlive the result.
std::unique_ptr<ImageSink> WriteBehind(ImageSink &sink, const ImageShape &first,
                                       const ImageShape &largest);
