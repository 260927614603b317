/*
 * Builds a native file chooser, shows it without blocking, and turns the user's response into one
 * JSON answer. The reply travels in a heap record handed to the response signal, since the
 * function that opens the dialog has returned by the time the user answers. The response handler
 * then gives the answer and releases both the record and the dialog.
 */
#include "desktop/dialogs.hpp"

#include <memory>

#include <gtk/gtk.h>

namespace desktop {
namespace {

struct Pending {
  commands::Reply reply;
  bool multiple;
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  bridge::Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    bridge::Json list = bridge::Json::array();
    for (GSList* it = files; it; it = it->next) {
      list.push_back(static_cast<char*>(it->data));
      // GTK hands over the names as well as the list, so each name is freed here and the list
      // cells after the loop.
      g_free(it->data);
    }
    g_slist_free(files);
    // With several allowed, even a single choice stays a list: one file gives ["/a"], otherwise
    // plain "/a". Any response but accept leaves null.
    if (pending->multiple) answer = list;
    else if (!list.empty()) answer = list.front();
  }
  pending->reply.value(answer);
  g_object_unref(dialog);
}

}  // namespace

void show_file_dialog(GtkWindow* parent, const bridge::FileDialog& options, commands::Reply reply) {
  GtkFileChooserAction action = options.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(), parent, action,
                                  options.save ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  if (const auto& start = options.default_path; !start.empty()) {
    // When opening, a start path that is a directory becomes the folder shown; any other path is
    // preselected. Saving takes the path as a file name without testing it.
    if (options.save || !g_file_test(start.c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_filename(chooser, start.c_str());
    else
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
  }
  for (const auto& filter : options.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    // Extensions come without a dot: "png" becomes the pattern "*.png".
    for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, f);
  }
  auto* pending = new Pending{std::move(reply), options.multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace desktop
