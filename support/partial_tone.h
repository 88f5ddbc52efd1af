/* Toning at part strength, for every host of the module: a channel of the
 * toned image weighed against the same channel before toning, rounded half
 * up. C, so that the GIMP plug-in shares it with rq-sep; wide enough for a
 * 16-bit channel, which the plug-in weighs at its own depth. */
#ifndef RQ_SEP_PARTIAL_TONE_H
#define RQ_SEP_PARTIAL_TONE_H

#include <stdint.h>

static inline uint32_t PartialToneWide(uint32_t original, uint32_t toned, int percent) {
    return (original * (uint32_t)(100 - percent) + toned * (uint32_t)percent + 50) / 100;
}

static inline unsigned char PartialTone(unsigned char original, unsigned char toned, int percent) {
    return (unsigned char)PartialToneWide(original, toned, percent);
}

#endif
