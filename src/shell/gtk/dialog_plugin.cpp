/*
 * Opens a native GTK file or folder chooser and hands the result to a callback as JSON.
 * open_native_dialog sets the chooser up, stores the callback in a heap-allocated DialogJob,
 * connects on_response and returns while the dialog is still open. The response later frees the
 * job, drops the dialog reference and calls back, so a cancel is reported too, with no paths.
 */
#include "shell/gtk/dialog_plugin.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tw::shell {

namespace {

struct DialogJob {
    GtkFileChooserNative* dialog;
    bool multiple;
    std::function<void(nlohmann::json)> done;
};

// The unique_ptr takes the job back from the signal, so one dialog must bring one response only.
void on_response(GtkNativeDialog* native, gint response, gpointer data) {
    std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
        for (GSList* it = files; it != nullptr; it = it->next) {
            paths.emplace_back(static_cast<const char*>(it->data));
        }
        g_slist_free_full(files, g_free);
    }
    // The callback and the flag are taken out first, so `done` runs after the reference to the
    // dialog has been dropped.
    auto done = std::move(job->done);
    const bool multiple = job->multiple;
    g_object_unref(job->dialog);
    done(dialog_answer(paths, multiple));
}

// A folder is opened and an existing file is preselected. For a missing /a/b/new.txt the chooser
// opens /a/b if that exists, else GTK's own choice stands. The error_code overloads keep an
// unreadable path from throwing.
void apply_start(GtkFileChooser* chooser, const std::string& start) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(start, ec)) {
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (fs::exists(start, ec)) {
        gtk_file_chooser_set_filename(chooser, start.c_str());
    } else if (const auto parent = fs::path(start).parent_path(); !parent.empty() && fs::is_directory(parent, ec)) {
        gtk_file_chooser_set_current_folder(chooser, parent.c_str());
    }
}

}  // namespace

void open_native_dialog(GtkWindow* parent, const DialogOptions& options, std::function<void(nlohmann::json)> done) {
    const GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title ? options.title->c_str() : nullptr, parent, action, options.directory ? "_Select" : "_Open",
        "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (options.default_path && !options.default_path->empty()) apply_start(chooser, *options.default_path);
    if (!options.directory) {
        for (const DialogFilter& f : options.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const std::string& ext : f.extensions) {
                gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
            }
            gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
        }
    }
    auto* job = new DialogJob{dialog, options.multiple, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), job);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tw::shell
