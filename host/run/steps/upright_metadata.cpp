/*
 * An absent orientation reads as 1 and stays absent when marked upright.
 */
#include "run/steps/upright_metadata.h"

uint16_t StoredOrientation(const ImageMetadata &metadata) {
    return metadata.orientation.value_or(1);
}

void MarkUpright(ImageMetadata *metadata) {
    if (metadata->orientation)
        metadata->orientation = 1;
}
