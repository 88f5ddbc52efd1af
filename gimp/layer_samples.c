/*
 * Chooses the format in which a drawable's rows are read, and converts single samples to the
 * module's bytes and back. LayerSamplesOf or PreviewSamplesOf fixes depth and layout once;
 * SampleToByte and BlendSample then switch on that depth for each sample.
 */
#include "layer_samples.h"

#include "partial_tone.h"

static LayerSamples Samples(gint32 drawable, SampleDepth depth) {
    /* Both tables are indexed by SampleDepth, so their order must follow the enum. */
    static const char *const encodings[] = {"u8", "u16", "double"};
    static const size_t sizes[] = {1, 2, sizeof(double)};
    const gboolean alpha = gimp_drawable_has_alpha(drawable);
    char *name = g_strdup_printf("%s %s", alpha ? "R'G'B'A" : "R'G'B'", encodings[depth]);
    LayerSamples samples = {babl_format(name), depth, alpha ? 4 : 3, sizes[depth]};

    g_free(name);
    return samples;
}

LayerSamples LayerSamplesOf(gint32 drawable) {
    const Babl *type = babl_format_get_type(gimp_drawable_get_format(drawable), 0);
    return Samples(drawable, type == babl_type("u8")    ? Samples8
                             : type == babl_type("u16") ? Samples16
                                                        : SamplesDouble);
}

LayerSamples PreviewSamplesOf(gint32 drawable) { return Samples(drawable, Samples8); }

static guchar DoubleToByte(double value) {
    /* Written as a negation so that NaN, for which each comparison is false, also gives 0. */
    if (!(value > 0))
        return 0;
    return value >= 1 ? 255 : (guchar)(value * 255 + 0.5);
}

guchar SampleToByte(const LayerSamples *samples, const void *row, size_t index) {
    switch (samples->depth) {
    case Samples8:
        return ((const guchar *)row)[index];
    case Samples16:
        /* Rounds to nearest: 128 gives 256 / 257 = 0, while 129 gives 257 / 257 = 1. */
        return (guchar)((((const guint16 *)row)[index] + 128u) / 257u);
    case SamplesDouble:
        break;
    }
    return DoubleToByte(((const double *)row)[index]);
}

void BlendSample(const LayerSamples *samples, void *row, size_t index, guchar toned, int strength) {
    switch (samples->depth) {
    case Samples8: {
        guchar *sample = (guchar *)row + index;
        *sample = PartialTone(*sample, toned, strength);
        return;
    }
    case Samples16: {
        guint16 *sample = (guint16 *)row + index;
        *sample = (guint16)PartialToneWide(*sample, 257u * toned, strength);
        return;
    }
    case SamplesDouble:
        break;
    }
    /* For example, 0.5 toned to 255 at strength 40 gives (0.5 * 60 + 1 * 40) / 100 = 0.7. */
    double *sample = (double *)row + index;
    *sample = (*sample * (100 - strength) + toned / 255.0 * strength) / 100;
}
