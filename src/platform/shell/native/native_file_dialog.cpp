/*
 * Shows a GTK file chooser and blocks until it is answered, turning the request into filters, a
 * start folder and a proposed name, and the answer into a path, or an empty optional when nothing
 * was picked. The running dialog is kept in g_open_dialog just for the length of gtk_dialog_run,
 * so that code called from that nested loop can end it through dismiss_gtk_file_dialog. The
 * dismissal sends a response and no more; run_gtk_file_dialog still owns the widget and destroys
 * it.
 */
#include "platform/shell/native/native_file_dialog.hpp"

#include <gtk/gtk.h>

#include <string>

#include "base/ascii_case.hpp"

namespace gc::platform::shell {

namespace {

// "mp3" -> "*.[mM][pP]3": GTK's patterns are case-sensitive, picked files are not.
std::string any_case_pattern(const std::string& ext) {
  // Without this case "*" would become "*.*", which hides names that have no dot.
  if (ext == "*") return "*";
  std::string out = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += ascii_lower(c);
      out += ascii_upper(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

GtkWidget* g_open_dialog = nullptr;  // main thread only

}  // namespace

void dismiss_gtk_file_dialog() {
  if (g_open_dialog) gtk_dialog_response(GTK_DIALOG(g_open_dialog), GTK_RESPONSE_CANCEL);
}

Result<std::optional<std::filesystem::path>> run_gtk_file_dialog(const FileDialogRequest& request) {
  const bool save = request.save;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      request.title.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  auto add_filter = [&](const DialogFilter& filter) {
    // A GTK filter without patterns matches no file, so an empty one is left out of the list.
    if (filter.extensions.empty()) return;
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  };
  add_filter(request.filter);
  for (const auto& filter : request.more_filters) add_filter(filter);
  if (!request.start_folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  std::optional<std::filesystem::path> chosen;
  g_open_dialog = dialog;
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  // Cleared before the widget is destroyed, so a later dismissal finds null and not a dead
  // pointer.
  g_open_dialog = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Null when the choice has no local path; the result is then empty, as after a cancel.
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace gc::platform::shell
