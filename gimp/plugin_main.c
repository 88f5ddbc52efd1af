/*
 * A GIMP 2.10 plug-in that runs the RQ_SEP module over the active layer:
 * plug-in-rq-sep (run mode, image, drawable), under Filters > Artistic as
 * "Sepia (RQ_SEP)…" (S its mnemonic; the name's underscore doubled so
 * that it is shown rather than taken for one), its blurb and dialog led by the module's own title,
 * and plug-in-rq-sep-at-strength
 * (the same, then strength in percent) for part toning. Script-Fu holds a
 * call to the arguments a procedure declares, so a fourth argument on the
 * first would break every script that calls it with three: strength is
 * optional by being the second procedure's alone. From the menu either
 * asks for it, with a preview; Repeat takes the last one given.
 * Toning a black-and-white photo is what sepia is most used for, so a
 * grey or indexed image is made RGB first, in the same undo step. A layer
 * deeper than 8 bits keeps its depth (layer_samples.h says what each
 * sample becomes), and strength 0 leaves the image exactly as it was.
 *
 * The procedures are registered even when the module cannot be found, so
 * that the entry is there and running it tells the user where the module
 * was looked for, rather than the filter silently missing from the menu.
 */
#include "catalogue.h"
#include "filter_module.h"
#include "layer_rows.h"
#include "strength_dialog.h"

#include <glib/gi18n-lib.h>
#include <libgimp/gimp.h>

#define PROCEDURE "plug-in-rq-sep"
#define AT_STRENGTH "plug-in-rq-sep-at-strength"

static const char *pluginPath = "";
static const char *catalogue;
static const char ImageTypes[] = "RGB*, GRAY*, INDEXED*";
static const char *const Blurb = N_("Tone the layer sepia with the RQ_SEP filter module");

static void Query(void) {
    static const GimpParamDef arguments[] = {
        {GIMP_PDB_INT32, "run-mode",
         "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
        {GIMP_PDB_IMAGE, "image", "Input image, made RGB when it is grey or indexed"},
        {GIMP_PDB_DRAWABLE, "drawable", "Input drawable"},
        {GIMP_PDB_INT32, "strength", "How much of the toning to apply, in percent (0 - 100)"},
    };
    FilterModule module;
    char *error = NULL, *blurb;

    /* The blurb is made here, in the language GIMP has as it registers. */
    if (FilterModuleLoad(pluginPath, &module, &error)) {
        char *title = FilterModuleTitle(&module);
        blurb = g_strdup_printf("%s: %s", title, _(Blurb));
        g_free(title);
    } else {
        blurb = g_strdup(_(Blurb));
        g_free(error);
    }
    if (catalogue)
        gimp_plugin_domain_register(GETTEXT_PACKAGE, catalogue);
    gimp_install_procedure(PROCEDURE, blurb,
                           N_("Recolours every pixel of the layer, or of the selection, through "
                              "the RQ_SEP module's exact integer HSV round trip: hue 26, "
                              "saturation halved and lifted, value kept. Alpha is left as it is. "
                              "A layer deeper than 8 bits is toned from its 8-bit rounding and "
                              "keeps its depth."),
                           "RQ_SEP developers", "RQ_SEP developers", "2026",
                           N_("_Sepia (RQ__SEP)…"), ImageTypes, GIMP_PLUGIN,
                           G_N_ELEMENTS(arguments) - 1, 0, arguments, NULL);
    gimp_plugin_menu_register(PROCEDURE, "<Image>/Filters/Artistic");
    gimp_install_procedure(AT_STRENGTH,
                           N_("Tone the layer sepia in part with the RQ_SEP filter module"),
                           N_("As plug-in-rq-sep, each channel then weighed between the layer's "
                              "and the toning's at the layer's own depth: strength 0 leaves the "
                              "layer as it is, 100 is plug-in-rq-sep."),
                           "RQ_SEP developers", "RQ_SEP developers", "2026", NULL, ImageTypes,
                           GIMP_PLUGIN, G_N_ELEMENTS(arguments), 0, arguments, NULL);
    g_free(blurb);
}

static GimpPDBStatusType Failed(const char *message, GimpParam *values, gint *count) {
    g_message("%s", message);
    values[1].type = GIMP_PDB_STRING;
    values[1].data.d_string = g_strdup(message);
    *count = 2;
    return GIMP_PDB_EXECUTION_ERROR;
}

static void Run(const gchar *name, gint count, const GimpParam *parameters, gint *returnCount,
                GimpParam **returned) {
    static GimpParam values[2];
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    FilterModule module;
    char *error = NULL, *title;
    gint32 image, drawable;
    gint x, y, width, height, strength;

    (void)name;
    *returnCount = 1;
    *returned = values;
    values[0].type = GIMP_PDB_STATUS;
    strength = count == 4 ? parameters[3].data.d_int32 : 100;
    if (parameters[0].data.d_int32 != GIMP_RUN_NONINTERACTIVE)
        gimp_get_data(PROCEDURE, &strength);
    if (count < 3 || count > 4 || strength < 0 || strength > 100) {
        values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
    }
    image = parameters[1].data.d_image;
    drawable = parameters[2].data.d_drawable;
    gegl_init(NULL, NULL);

    if (!FilterModuleLoad(pluginPath, &module, &error)) {
        values[0].data.d_status = Failed(error, values, returnCount);
        g_free(error);
        return;
    }
    if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height)) {
        values[0].data.d_status = GIMP_PDB_SUCCESS; /* an empty selection: nothing to tone */
        return;
    }
    title = FilterModuleTitle(&module);
    if (parameters[0].data.d_int32 == GIMP_RUN_INTERACTIVE &&
        !AskStrength(&module, drawable, title, &strength)) {
        g_free(title);
        values[0].data.d_status = GIMP_PDB_CANCEL;
        return;
    }
    gimp_set_data(PROCEDURE, &strength, sizeof strength);
    /* nothing read and written back: a linear float layer's samples would
     * not keep every bit through R'G'B', nor a grey image stay grey */
    if (strength == 0) {
        g_free(title);
        values[0].data.d_status = GIMP_PDB_SUCCESS;
        return;
    }
    gimp_progress_init(title);
    g_free(title);

    const GeglRectangle area = {x, y, width, height};
    gimp_image_undo_group_start(image);
    if (gimp_image_base_type(image) != GIMP_RGB && !gimp_image_convert_rgb(image)) {
        status = Failed(_("GIMP cannot make the image RGB"), values, returnCount);
    } else if (FilterLayerRows(&module, drawable, &area, strength, &error)) {
        /* the selection's mask applied as it is merged */
        gimp_drawable_merge_shadow(drawable, TRUE);
        gimp_drawable_update(drawable, x, y, width, height);
    } else {
        gimp_drawable_free_shadow(drawable);
        status = Failed(error, values, returnCount);
        g_free(error);
    }
    gimp_image_undo_group_end(image);
    /* Repeat runs with last values, and its display and Undo menu need it too */
    if (parameters[0].data.d_int32 != GIMP_RUN_NONINTERACTIVE)
        gimp_displays_flush();
    gimp_progress_end();
    values[0].data.d_status = status;
}

const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, Query, Run};

int main(int argc, char *argv[]) {
    pluginPath = argc > 0 ? argv[0] : "";
    catalogue = BindCatalogue(pluginPath);
    return gimp_main(&PLUG_IN_INFO, argc, argv);
}
