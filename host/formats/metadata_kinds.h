// Which kinds of metadata an image carries, set against what an output
// format declares it holds, so that what is lost is said in one place and
// not by each encoder.
#pragma once

#include "formats/image_format.h"
#include "formats/image_metadata.h"

#include <optional>
#include <string>

// MetadataKind bits of what metadata says something about the image.
unsigned MetadataKindsOf(const ImageMetadata &metadata);

// One line naming what format cannot hold of metadata, none when it holds
// all: the kinds, and for another format than the metadata's own what only
// its own keeps and the texts that found no home (formats/carried_texts.h).
std::optional<std::string> DroppedMetadataWarning(const ImageFormat &format,
                                                  const ImageMetadata &metadata);
