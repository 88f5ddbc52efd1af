/*
 * RQ_SEP as a frei0r 1.2 filter, for ffmpeg, GStreamer and MLT: RGBA
 * frames toned by the module itself, exactly as rq-sep tones an image,
 * alpha kept. A frame is cut into bands of rows, each its own FilterProc
 * run on the instance's pool, since the module runs on the caller's thread
 * alone.
 *
 * The one parameter, strength, is the blend of rq-sep's --strength: the
 * double is taken to the nearest whole percent (halves up), the blend's own
 * precision, so 0.37 tones exactly as --strength 37.
 */
#include "band_pool.h"
#include "frame_band.h"
#include "module_search.h"

#include <frei0r.h>

#include <limits.h>
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

/* More bands than threads, so that a thread held up elsewhere on a busy
 * machine leaves its share to the others. */
enum { BandsPerThread = 4, MostThreads = 64 };

static LoadedModule module;
static int moduleLoaded;

typedef struct Instance {
    int32_t width, height;
    int strength; /* percent */
    BandPool *pool;
    int bands;
    /* the frame in progress */
    const unsigned char *input;
    unsigned char *output;
    atomic_int failed;
    char failure[256];
    int failureTold;
} Instance;

int f0r_init(void) {
    char error[4096];

    if (moduleLoaded)
        return 1;
    moduleLoaded = FindFilterModule(&module, error, sizeof error);
    if (!moduleLoaded)
        fprintf(stderr, "rq_sep: cannot load the RQ_SEP module: %s\n", error);
    return moduleLoaded;
}

void f0r_deinit(void) {
    if (moduleLoaded)
        CloseFilterModule(&module);
    moduleLoaded = 0;
}

void f0r_get_plugin_info(f0r_plugin_info_t *info) {
    info->name = "RQ_SEP";
    info->author = "RQ_SEP developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = RQ_SEP_VERSION_MAJOR;
    info->minor_version = RQ_SEP_VERSION_MINOR;
    info->num_params = 1;
    info->explanation = "Sepia tone by the RQ_SEP filter module, exact on every RGBA pixel";
}

void f0r_get_param_info(f0r_param_info_t *info, int index) {
    if (index != 0)
        return;
    info->name = "strength";
    info->type = F0R_PARAM_DOUBLE;
    info->explanation = "How much of the toning to apply, 0 (none) to 1, in steps of 0.01";
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    Instance *instance;
    int threads;

    /* the module's row buffer of 3 * width + FilterRowSlack bytes must be
     * a 32-bit signed size, and the frame must be addressable */
    if (!moduleLoaded || width == 0 || height == 0 ||
        width > (unsigned)((INT32_MAX - FilterRowSlack) / 3) || height > INT32_MAX ||
        (size_t)height > SIZE_MAX / 4 / width)
        return NULL;
    instance = calloc(1, sizeof *instance);
    if (!instance)
        return NULL;
    instance->width = (int32_t)width;
    instance->height = (int32_t)height;
    instance->strength = 100;
    threads = BandPoolCoresAvailable();
    if (threads > MostThreads)
        threads = MostThreads;
    if ((unsigned)threads > height)
        threads = (int)height;
    instance->bands =
        (unsigned)(threads * BandsPerThread) < height ? threads * BandsPerThread : (int)height;
    instance->pool = BandPoolCreate(threads);
    if (!instance->pool) {
        free(instance);
        return NULL;
    }
    return instance;
}

void f0r_destruct(f0r_instance_t handle) {
    Instance *instance = handle;

    if (!instance)
        return;
    BandPoolDestroy(instance->pool);
    free(instance);
}

void f0r_set_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    Instance *instance = handle;
    double strength;

    if (!instance || index != 0 || !param)
        return;
    strength = *(const f0r_param_double *)param;
    if (isnan(strength))
        return;
    strength = strength < 0 ? 0 : strength > 1 ? 1 : strength;
    instance->strength = (int)floor(strength * 100 + 0.5);
}

void f0r_get_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    const Instance *instance = handle;

    if (!instance || index != 0 || !param)
        return;
    *(f0r_param_double *)param = instance->strength / 100.0;
}

static void ToneBand(void *context, int index) {
    Instance *instance = context;
    /* bands of as near equal rows as whole rows allow */
    const int32_t first = (int32_t)((int64_t)instance->height * index / instance->bands);
    const int32_t end = (int32_t)((int64_t)instance->height * (index + 1) / instance->bands);
    const size_t offset = (size_t)first * (size_t)instance->width * 4;
    const FrameBand band = {instance->input + offset, instance->output + offset, instance->width,
                            end - first, instance->strength};
    char failure[sizeof instance->failure];
    int none = 0;

    if (!ToneFrameBand(&module, &band, failure, sizeof failure) &&
        atomic_compare_exchange_strong(&instance->failed, &none, 1))
        snprintf(instance->failure, sizeof instance->failure, "%s", failure);
}

void f0r_update(f0r_instance_t handle, double time, const uint32_t *inframe, uint32_t *outframe) {
    Instance *instance = handle;

    (void)time;
    if (!instance || !inframe || !outframe)
        return;
    instance->input = (const unsigned char *)inframe;
    instance->output = (unsigned char *)outframe;
    atomic_store(&instance->failed, 0);
    BandPoolRun(instance->pool, instance->bands, ToneBand, instance);
    /* said once: a host calls for frame after frame */
    if (atomic_load(&instance->failed) && !instance->failureTold) {
        fprintf(stderr, "rq_sep: %s; its rows are left untoned\n", instance->failure);
        instance->failureTold = 1;
    }
}
