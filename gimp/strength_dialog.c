/*
 * Runs a modal dialog with a strength slider over a live preview and hands back the percentage
 * chosen. Its two signal handlers share one StrengthDialog on AskStrength's stack: a slider move
 * stores the new strength and invalidates the preview, and the invalidated signal then has
 * DrawPreview tone the visible area again into a buffer of its own. The caller's strength changes
 * only after OK.
 */
#include "strength_dialog.h"

#include "layer_rows.h"

#include <glib/gi18n-lib.h>
#include <libgimp/gimpui.h>

/* Handed to the signal handlers by address, so it has to outlive the window. strength is in whole
   percent. */
typedef struct StrengthDialog {
    const FilterModule *module;
    gint32 drawable;
    GtkWidget *preview;
    int strength;
} StrengthDialog;

/* The part of the layer the preview shows, toned as the run would tone it. */
static void DrawPreview(GimpPreview *preview, gpointer data) {
    const StrengthDialog *dialog = data;
    const LayerSamples samples = PreviewSamplesOf(dialog->drawable);
    GeglRectangle area;
    GeglBuffer *source, *toned;
    char *error = NULL;

    gimp_preview_get_position(preview, &area.x, &area.y);
    gimp_preview_get_size(preview, &area.width, &area.height);
    source = gimp_drawable_get_buffer(dialog->drawable);
    /* The buffer's extent is area itself, so rows are written and read back at the layer's own
       coordinates. */
    toned = gegl_buffer_new(&area, samples.format);
    if (FilterBufferRows(dialog->module, source, toned, &samples, &area, dialog->strength, FALSE,
                         &error)) {
        /* One byte a channel: 200 by 100 pixels of 4 channels take 80000 bytes. */
        guchar *pixels =
            g_malloc((size_t)samples.channels * (size_t)area.width * (size_t)area.height);
        /* The automatic stride packs the rows without padding, which is the stride given to the
           preview below. */
        gegl_buffer_get(toned, &area, 1.0, samples.format, pixels, GEGL_AUTO_ROWSTRIDE,
                        GEGL_ABYSS_NONE);
        gimp_preview_draw_buffer(preview, pixels, samples.channels * area.width);
        g_free(pixels);
    } else {
        g_free(error); /* the run itself reports a module that fails */
    }
    g_object_unref(toned);
    g_object_unref(source);
}

static void StrengthChanged(GtkAdjustment *adjustment, gpointer data) {
    StrengthDialog *dialog = data;
    /* Adding a half before the cast rounds to the nearest percent: 41.7 gives 42, where the cast
       alone gives 41. This holds because the slider never goes below 0. */
    dialog->strength = (int)(gtk_adjustment_get_value(adjustment) + 0.5);
    gimp_preview_invalidate(GIMP_PREVIEW(dialog->preview));
}

gboolean AskStrength(const FilterModule *module, gint32 drawable, const char *title,
                     int *strength) {
    StrengthDialog dialog = {module, drawable, NULL, *strength};
    GtkWidget *window, *box, *table, *heading;
    char *about;
    GtkObject *adjustment;
    gboolean accepted;

    gimp_ui_init("rq-sep", FALSE);
    window = gimp_dialog_new(title, "rq-sep", NULL, 0, gimp_standard_help_func, "plug-in-rq-sep",
                             _("_Cancel"), GTK_RESPONSE_CANCEL, _("_OK"), GTK_RESPONSE_OK, NULL);
    gtk_dialog_set_alternative_button_order(GTK_DIALOG(window), GTK_RESPONSE_OK,
                                            GTK_RESPONSE_CANCEL, -1);
    gimp_window_set_transient(GTK_WINDOW(window));

    box = gtk_vbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(window))), box, TRUE, TRUE,
                       0);
    /* the module's own title, in whatever language the module speaks */
    about = g_strdup_printf(_("%s: sepia toning by the RQ_SEP module"), title);
    heading = gtk_label_new(about);
    g_free(about);
    gtk_misc_set_alignment(GTK_MISC(heading), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
    dialog.preview = gimp_drawable_preview_new_from_drawable_id(drawable);
    gtk_box_pack_start(GTK_BOX(box), dialog.preview, TRUE, TRUE, 0);
    table = gtk_table_new(1, 3, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
    /* The range is enforced on typed numbers too (the TRUE), so strength stays within 0 to 100. */
    adjustment = gimp_scale_entry_new(GTK_TABLE(table), 0, 0, _("_Strength:"), 200, 0, *strength, 0,
                                      100, 1, 10, 0, TRUE, 0, 0,
                                      _("How much of the toning to apply, in percent"), NULL);
    /* Connected only now that dialog.preview is set, since StrengthChanged uses it. */
    g_signal_connect(adjustment, "value-changed", G_CALLBACK(StrengthChanged), &dialog);
    g_signal_connect(dialog.preview, "invalidated", G_CALLBACK(DrawPreview), &dialog);
    gtk_widget_show_all(window);

    /* Closing the window counts as cancelling, as does every response but OK. */
    accepted = gimp_dialog_run(GIMP_DIALOG(window)) == GTK_RESPONSE_OK;
    gtk_widget_destroy(window);
    if (accepted)
        *strength = dialog.strength;
    return accepted;
}
