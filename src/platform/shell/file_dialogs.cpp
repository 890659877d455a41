#include "platform/shell/file_dialogs.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/shell/shell.hpp"

namespace gc::platform::shell {

namespace {

using DialogAnswer = Result<std::optional<std::filesystem::path>>;

// "mp3" -> "*.[mM][pP]3": GTK's patterns are case-sensitive, picked files are not.
std::string any_case_pattern(const std::string& ext) {
  std::string out = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += static_cast<char>(g_ascii_tolower(c));
      out += static_cast<char>(g_ascii_toupper(c));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

DialogAnswer run_dialog(bool save, const std::string& title, const DialogFilter& filter, const std::string& proposed) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
  for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(ext).c_str());
  gtk_file_chooser_add_filter(chooser, gtk_filter);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, proposed.c_str());
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  std::optional<std::filesystem::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

DialogAnswer on_main_thread(Shell& shell, bool save, const std::string& title, const DialogFilter& filter,
                      const std::string& proposed) {
  if (shell.backend_name() != "native") return fail("no file dialog is available in this window");
  if (shell.on_main_thread()) return run_dialog(save, title, filter, proposed);
  auto promise = std::make_shared<std::promise<DialogAnswer>>();
  auto answer = promise->get_future();
  shell.post([promise, save, title, filter, proposed] { promise->set_value(run_dialog(save, title, filter, proposed)); });
  return answer.get();
}

}  // namespace

DialogAnswer open_file_dialog(Shell& shell, const std::string& title, const DialogFilter& filter) {
  return on_main_thread(shell, false, title, filter, {});
}

DialogAnswer save_file_dialog(Shell& shell, const std::string& title, const DialogFilter& filter,
                        const std::string& proposed_name) {
  return on_main_thread(shell, true, title, filter, proposed_name);
}

}  // namespace gc::platform::shell
