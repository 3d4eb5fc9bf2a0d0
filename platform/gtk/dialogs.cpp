// Native dialogs: the message dialog, the save panel and the open panel. Shown on the
// main thread; the answer callbacks run on the main thread.
#include <memory>

#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace pexora::platform::gtk {

namespace {

// Maps the dialog's level to GTK's message type; any level other than Warning or Error shows as
// plain information.
GtkMessageType message_type(MessageLevel level) {
  switch (level) {
    case MessageLevel::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageLevel::Error:
      return GTK_MESSAGE_ERROR;
    default:
      return GTK_MESSAGE_INFO;
  }
}

// Adds one named filter per FileFilter. The extension "*" becomes a match-all pattern and any
// other string a suffix, so {"Images", {"png", "jpg"}} gives one entry that matches both suffixes.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      if (ext == "*")
        gtk_file_filter_add_pattern(filter, "*");
      else
        gtk_file_filter_add_suffix(filter, ext.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
    // Drops the reference from gtk_file_filter_new once the filter has been handed to the chooser.
    g_object_unref(filter);
  }
}

// Only casts the signal's user data back to its type; the destroy notifiers passed to
// g_signal_connect_data do the deleting.
template <class T>
T* take(gpointer p) {
  return static_cast<T*>(p);
}

}  // namespace

void GtkApp::show_message_dialog(MessageDialog dialog, MessageAnswer answer) {
  // Off the main thread nothing is shown and the answer is never called.
  if (!on_main_thread("show_message_dialog")) return;
  GtkWindow* parent = nullptr;
  // No matching window, or one without a native window, leaves the dialog without a parent.
  if (dialog.parent_label)
    if (auto win = find_window(*dialog.parent_label)) parent = win->native();
  // The title goes in as a "%s" argument, so a '%' in it is shown as it stands.
  GtkWidget* d = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        message_type(dialog.level), GTK_BUTTONS_NONE, "%s", dialog.title.c_str());
  if (!dialog.message.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", dialog.message.c_str());
  // With no buttons given a single "OK" is shown. Each button's response id is its index, which
  // the handler maps back to the label.
  std::vector<std::string> buttons = dialog.buttons.empty() ? std::vector<std::string>{"OK"} : dialog.buttons;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(d), buttons[i].c_str(), static_cast<int>(i));
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  struct State {
    std::vector<std::string> buttons;
    MessageAnswer answer;
  };
  // Heap state for the handler, deleted by the destroy notifier when the connection goes away with
  // the dialog.
  auto* state = new State{std::move(buttons), std::move(answer)};
  g_signal_connect_data(
      d, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer p) {
        auto* s = take<State>(p);
        std::string pressed;
        // A negative response, such as the window being closed, or an id out of range answers an
        // empty string. With buttons {"Save", "Cancel"}, response 1 answers "Cancel".
        if (response >= 0 && static_cast<std::size_t>(response) < s->buttons.size())
          pressed = s->buttons[static_cast<std::size_t>(response)];
        // Moved to a local before the dialog is destroyed, because destroying it can run the
        // notifier that deletes s.
        auto answer = std::move(s->answer);
        s->answer = nullptr;
        gtk_window_destroy(GTK_WINDOW(self));
        if (answer) answer(pressed);
      }),
      state, [](gpointer p, GClosure*) { delete take<State>(p); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(d));
}

void GtkApp::show_save_panel(SavePanel panel, SaveAnswer answer) {
  if (!on_main_thread("show_save_panel")) return;
  GtkWindow* parent = nullptr;
  if (panel.parent_label)
    if (auto win = find_window(*panel.parent_label)) parent = win->native();
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  // Modal only when a parent window was found.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), parent != nullptr);
  if (!panel.proposed_name.empty())
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), panel.proposed_name.c_str());
  add_filters(GTK_FILE_CHOOSER(chooser), panel.filters);
  // Heap copy of the answer, freed by the destroy notifier when the handler is disconnected.
  auto* state = new SaveAnswer(std::move(answer));
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* self, int response, gpointer p) {
        // Taken out first because the unref of self below can finalize the chooser and free this
        // state.
        SaveAnswer answer = std::move(*take<SaveAnswer>(p));
        // Any response other than accept, cancel or close alike, answers an empty optional rather
        // than an error.
        Result<std::optional<std::string>> result = std::optional<std::string>();
        if (response == GTK_RESPONSE_ACCEPT) {
          GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(self));
          char* path = file ? g_file_get_path(file) : nullptr;
          // g_file_get_path gives null for a file with no local path; that case answers an error
          // that names its URI.
          if (path) {
            result = std::optional<std::string>(path);
          } else {
            char* uri = file ? g_file_get_uri(file) : nullptr;
            result = make_error(std::string("not a local file: ") + (uri ? uri : "(none)"));
            g_free(uri);
          }
          g_free(path);
          if (file) g_object_unref(file);
        }
        // Releases the reference from gtk_file_chooser_native_new, which kept the chooser alive
        // until its response.
        g_object_unref(self);
        if (answer) answer(std::move(result));
      }),
      state, [](gpointer p, GClosure*) { delete take<SaveAnswer>(p); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkApp::show_open_panel(OpenPanel panel, OpenAnswer answer) {
  if (!on_main_thread("show_open_panel")) return;
  GtkWindow* parent = nullptr;
  if (panel.parent_label)
    if (auto win = find_window(*panel.parent_label)) parent = win->native();
  // The title is optional; directory switches the chooser to picking folders.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      panel.title ? panel.title->c_str() : nullptr, parent,
      panel.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), parent != nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), panel.multiple);
  add_filters(GTK_FILE_CHOOSER(chooser), panel.filters);
  // An existing directory becomes the starting folder; anything else, including a path that does
  // not exist, is preselected as a file.
  if (panel.default_path) {
    GFile* dir = g_file_new_for_path(panel.default_path->c_str());
    if (g_file_query_file_type(dir, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY)
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir, nullptr);
    else
      gtk_file_chooser_set_file(GTK_FILE_CHOOSER(chooser), dir, nullptr);
    g_object_unref(dir);
  }
  auto* state = new OpenAnswer(std::move(answer));
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* self, int response, gpointer p) {
        OpenAnswer answer = std::move(*take<OpenAnswer>(p));
        std::vector<std::string> paths;
        std::optional<std::string> failure;
        if (response == GTK_RESPONSE_ACCEPT) {
          GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(self));
          for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
            // g_list_model_get_item returns a new reference, dropped below after the path is read.
            auto* file = G_FILE(g_list_model_get_item(files, i));
            if (char* path = g_file_get_path(file)) {
              paths.emplace_back(path);
              g_free(path);
            } else {
              // A single non-local item turns the whole answer into an error, even when other
              // paths were read.
              failure = "a chosen item is not a local file";
            }
            g_object_unref(file);
          }
          g_object_unref(files);
        }
        g_object_unref(self);
        // Without an answer callback the collected result is dropped, after the chooser has
        // already been released.
        if (!answer) return;
        if (failure)
          answer(make_error(*failure));
        else
          answer(std::move(paths));
      }),
      state, [](gpointer p, GClosure*) { delete take<OpenAnswer>(p); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace pexora::platform::gtk
