/*
 * A layer's samples at the depth the plug-in weighs them in, and how each
 * becomes the byte the module tones. The module tones 8-bit colour only, so
 * a deeper layer is toned from its 8-bit rounding, and the toned byte is
 * scaled back up and weighed against the layer's own sample at its own
 * depth: a 16-bit image stays 16-bit, and what the toning does not take
 * keeps every bit. Samples are read as gamma-encoded R'G'B' whatever the
 * layer's light, as rq-sep weighs them.
 *
 * For a channel v of strength percent s, t the module's toning of q:
 *   8-bit        q = v                     T = t
 *   16-bit       q = (v + 128) / 257       T = 257 t
 *                result = (v (100 - s) + T s + 50) / 100, in integers:
 *                the shared blend, rounded half up (v / 257 never ties)
 *   other depths (half, float, double, 32-bit integer), weighed in double:
 *                q = round(255 v), 0 below 0 (and for NaN), 255 above 1
 *                T = t / 255
 *                result = (v (100 - s) + T s) / 100, stored back at the
 *                layer's own precision (rounded to it by babl)
 * Alpha is never touched. Strength 0 leaves the layer alone entirely.
 */
#ifndef RQ_SEP_GIMP_LAYER_SAMPLES_H
#define RQ_SEP_GIMP_LAYER_SAMPLES_H

#include <libgimp/gimp.h>

typedef enum SampleDepth { Samples8, Samples16, SamplesDouble } SampleDepth;

typedef struct LayerSamples {
    const Babl *format; /* R'G'B' or R'G'B'A at depth */
    SampleDepth depth;
    int channels; /* 3, or 4 with alpha */
    size_t bytes; /* of one sample */
} LayerSamples;

/* The samples a drawable is toned in, at its own depth. */
LayerSamples LayerSamplesOf(gint32 drawable);

/* The same in 8 bits, as a preview is drawn. */
LayerSamples PreviewSamplesOf(gint32 drawable);

/* Sample index of row, as the byte the module tones. */
guchar SampleToByte(const LayerSamples *samples, const void *row, size_t index);

/* Sample index of row weighed with toned, strength percent of the toning. */
void BlendSample(const LayerSamples *samples, void *row, size_t index, guchar toned, int strength);

#endif
