/* Toning at part strength, for every host of the module: a channel of the
 * toned image weighed against the same channel before toning, rounded half
 * up. C, so that the GIMP plug-in shares it with rq-sep. */
#ifndef RQ_SEP_PARTIAL_TONE_H
#define RQ_SEP_PARTIAL_TONE_H

static inline unsigned char PartialTone(unsigned char original, unsigned char toned, int percent) {
    return (unsigned char)((original * (100 - percent) + toned * percent + 50) / 100);
}

#endif
