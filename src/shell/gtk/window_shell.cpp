/*
 * Runs the main window around one WebKit view and answers what its page requests through the app's
 * own URI scheme. build() registers the scheme, connects the signals and loads the start page;
 * run() then loops until the window is destroyed. Requests enter at handle_scheme_request, which
 * serves a file at once or passes a POST body and an AnswerChannel on, and answers go back through
 * finish(). A close is first put to the page, and close_now() skips that question. The signal
 * handlers share the flags for loading, reloading and closing.
 */
#include "shell/gtk/window_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/answer_channel.hpp"
#include "shell/app_uri.hpp"
#include "shell/call_handover.hpp"
#include "shell/dialog_options.hpp"
#include "shell/gtk/dialog_plugin.hpp"
#include "shell/ipc_message.hpp"
#include "shell/kept_text.hpp"
#include "shell/page_guard.hpp"
#include "shell/window_fit.hpp"

namespace tw::shell {

namespace {

constexpr std::string_view main_window_label = "main";

// What the page hears when the window manager asks the window to close (Alt+F4, the title bar):
// it answers through its own Exit path, which ends in plugin:window|close.
constexpr const char* close_requested_script = "window.dispatchEvent(new Event(\"tellwick:close-requested\"))";

// Why the page stopped, for the message that tells the user.
const char* stopped_because(WebKitWebProcessTerminationReason reason) {
    // The default also takes reasons that a newer WebKitGTK may add, so the result is never null
    // and can go straight into the dialog.
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "The page of the Tellwick window stopped: its web process crashed.";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "The page of the Tellwick window stopped: its web process used more memory than it may.";
        default:
            return "The page of the Tellwick window stopped: its web process ended.";
    }
}
constexpr const char* reload_failed = "The page of the Tellwick window stopped and could not be loaded again.";
constexpr const char* stopped_again =
    "It stopped again after Tellwick reloaded it once. What you saved is in your vault, and the text you "
    "had not saved yet is kept while this window is open. Reload the page to go on, or close Tellwick and "
    "start it again.";
// GTK's built-in response ids are negative, so a positive one cannot be mistaken for a dismissal
// such as GTK_RESPONSE_DELETE_EVENT.
constexpr int reload_response = 1;

// Wraps the text without copying its bytes: the string moves to the heap and the GBytes deletes it
// with its last reference. The heap object matters, because a short string may keep its characters
// inside itself, and a pointer into a local one would dangle on return.
GBytes* bytes_of(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                      [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

// Files, errors and command results all end here. WebKit gets the body as a memory stream with its
// exact length, and each object is unreferenced as soon as the next one holds it.
void finish(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view media_type,
            std::string body) {
    // Read before the move below, since a moved-from string no longer has a dependable size.
    const auto length = static_cast<gint64>(body.size());
    GBytes* bytes = bytes_of(std::move(body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, reason);
    // A string_view need not end in a zero byte, so a temporary std::string supplies one for the C
    // call.
    webkit_uri_scheme_response_set_content_type(response, std::string(media_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Keeps WebKit from storing answers, so a later request for the same path reaches this code
    // again.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// A rejected command travels as status 400 with a JSON body, so the page can tell it from a result
// by the status alone.
void finish_answer(WebKitURISchemeRequest* request, const ipc::Answer& answer) {
    finish(request, answer.ok ? 200 : 400, answer.ok ? "OK" : "Rejected", "application/json", answer.json);
}

// The POST body's stream as the command thread reads it; held until that reader is dropped.
ChunkReader body_reader(WebKitURISchemeRequest* request) {
    // A shared_ptr built from a null pointer and a deleter still calls that deleter, hence the
    // null test. Copies of the reader share the one stream, and the last of them releases it.
    std::shared_ptr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request), [](GInputStream* s) {
        if (s != nullptr) g_object_unref(s);
    });
    // Returns the number of bytes read, 0 at the end or when the request has no body, and -1 when
    // the read fails. The read may block, so it must stay off the main loop.
    return [stream](char* buffer, std::size_t size) -> std::ptrdiff_t {
        if (!stream) return 0;
        return g_input_stream_read(stream.get(), buffer, size, nullptr, nullptr);
    };
}

struct RequestUnref {
    void operator()(WebKitURISchemeRequest* r) const { g_object_unref(r); }
};
using RequestRef = std::unique_ptr<WebKitURISchemeRequest, RequestUnref>;

// The channel back to one page request; the request is held, finished and
// released only on the main loop.
std::shared_ptr<AnswerChannel> channel_for(WebKitURISchemeRequest* request) {
    // The answer can come long after the scheme handler has returned, so the channel takes a
    // reference of its own. The unique_ptr makes the callback move-only: there is one holder and
    // one unref.
    RequestRef held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    return AnswerChannel::create(
        [held = std::move(held)](ipc::Answer answer) { finish_answer(held.get(), answer); });
}

// Answers a call as failed, with the text encoded as a JSON string: a quote inside it becomes \"
// and the whole is put in quotes, so the page can parse an error like any other answer.
void reject(const std::shared_ptr<AnswerChannel>& channel, std::string_view text) {
    channel->answer(ipc::Answer{false, nlohmann::json(std::string(text)).dump()});
}

// The signal handlers get `this` as a raw pointer, so the object must stay at one address and live
// as long as the main loop. The Runtime is held by reference and must outlive the shell.
class GtkWindowShell final : public WindowShell {
public:
    GtkWindowShell(AppContext context, ipc::Runtime& runtime, ShellProbe probe)
        : context_(std::move(context)), runtime_(runtime), probe_(std::move(probe)) {}

    std::expected<void, std::string> build();
    int run() override {
        gtk_main();
        return exit_code_;
    }

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
        static_cast<GtkWindowShell*>(self)->handle_scheme_request(request);
    }
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    // The widgets are going away. With both pointers null, a late callback, such as a screen
    // change or a close still in the idle queue, finds nothing to act on. gtk_main_quit then lets
    // run() return.
    static void on_destroy(GtkWidget*, gpointer self) {
        auto* shell = static_cast<GtkWindowShell*>(self);
        shell->window_ = nullptr;
        shell->view_ = nullptr;
        gtk_main_quit();
    }
    // TRUE keeps GTK from destroying the window while the page is being asked; FALSE lets the
    // default handler destroy it, which leads to on_destroy.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
        return static_cast<GtkWindowShell*>(self)->ask_page_to_close() ? TRUE : FALSE;
    }
    static void on_close_asked(GObject* view, GAsyncResult* result, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_stopped_response(GtkDialog* dialog, gint response, gpointer self);
    // Configure events come for moves as well as resizes, so a window dragged to another monitor
    // is fitted again. FALSE lets GTK go on handling the event.
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
        static_cast<GtkWindowShell*>(self)->fit_to_screen(false);
        return FALSE;
    }
    static void on_screen_changed(gpointer self) { static_cast<GtkWindowShell*>(self)->fit_to_screen(true); }

    void handle_scheme_request(WebKitURISchemeRequest* request);
    void serve_file(WebKitURISchemeRequest* request, const std::string& path);
    void handle_ipc(WebKitURISchemeRequest* request);
    void handle_plugin(const std::shared_ptr<AnswerChannel>& channel, IpcCall call);
    bool from_own_page(WebKitURISchemeRequest* request) const;
    bool ask_page_to_close();
    void close_now();
    void load_start_page();
    void page_stopped(const char* what);
    void fit_to_screen(bool screen_changed);
    void edit(const char* command) {
        if (view_ != nullptr) webkit_web_view_execute_editing_command(view_, command);
    }

    AppContext context_;
    ipc::Runtime& runtime_;
    ShellProbe probe_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    int exit_code_ = 0;
    // The page has loaded and its web process lives: only then does it answer a close request.
    bool page_loaded_ = false;
    bool load_failed_ = false;
    // The page asked for the close (or the page is gone and the user chose it): no second question.
    bool closing_ = false;
    // A close request is on its way to the page; another one while it is closes at once, so a
    // page that no longer runs scripts cannot hold the window open.
    bool close_asked_ = false;
    // The page is loaded again after its web process ended; an end soon after is told to the user.
    PageRestarts restarts_;
    // Set while a page lost with its web process is being loaded again. A load failure then brings
    // up the dialog, whereas a failure of the first start does not.
    bool reloading_ = false;
    // The start the shell asked for, until the view takes it: the one navigation the view may make.
    std::optional<std::string> asked_start_;
    // What the page mirrors of its unsaved text, for the page that starts next.
    KeptText kept_;
    // Not null while the dialog is open, which keeps a second one from being stacked on it.
    GtkWidget* stopped_dialog_ = nullptr;
    // The work area and frame the window's sizes were last fitted to.
    WindowSize fitted_area_;
    WindowSize fitted_frame_;
};

// True means the page was asked and the window has to stay open for now. False means the close may
// go ahead: it is already decided, a question is pending, or no page is there to answer.
bool GtkWindowShell::ask_page_to_close() {
    if (closing_ || close_asked_ || !page_loaded_ || view_ == nullptr) return false;
    close_asked_ = true;
    // The script only dispatches an event, so its completion says that the page was told, not that
    // it agreed. Agreement comes later, as a plugin:window|close call.
    webkit_web_view_evaluate_javascript(view_, close_requested_script, -1, nullptr, nullptr, nullptr, &on_close_asked,
                                        this);
    return true;
}

void GtkWindowShell::on_close_asked(GObject* view, GAsyncResult* result, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    // Cleared on success too: the window then stays open, and the next close request is put to the
    // page again.
    shell->close_asked_ = false;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error == nullptr) return;
    // The page could not hear the request: nothing there can ask, so the close goes through.
    g_warning("the page did not take the close request: %s", error->message);
    g_error_free(error);
    shell->close_now();
}

// closing_ must be set before gtk_window_close, which leads to a delete-event: on_delete then gets
// false from ask_page_to_close and the window is destroyed without a question.
void GtkWindowShell::close_now() {
    closing_ = true;
    if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
}

void GtkWindowShell::load_start_page() {
    // Stored before the load, because on_decide_policy compares the navigation with it to
    // recognise the shell's own request.
    asked_start_ = start_uri(context_.main_window().url);
    webkit_web_view_load_uri(view_, asked_start_->c_str());
}

// A failed load gives started, load-failed and then finished, so finished alone does not prove
// that the page is there; load_failed_ remembers the failure between the two events. Until a load
// has finished well, a close request goes through at once.
void GtkWindowShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
        shell->page_loaded_ = false;
        shell->load_failed_ = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
        shell->page_loaded_ = !shell->load_failed_;
        if (shell->page_loaded_) shell->reloading_ = false;
    }
}

gboolean GtkWindowShell::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    shell->load_failed_ = true;
    shell->page_loaded_ = false;
    // page_stopped clears reloading_, so one failed reload opens one dialog. The FALSE below
    // leaves WebKit to show its own error page behind it.
    if (shell->reloading_) shell->page_stopped(reload_failed);
    return FALSE;
}

void GtkWindowShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                               gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    // No page is left to answer, so a close request now goes through without a question. Clearing
    // the pending mark lets the page that starts next be asked again.
    shell->page_loaded_ = false;
    shell->close_asked_ = false;
    g_warning("the window's web process ended (reason %d)", static_cast<int>(reason));
    // A window that is closing or gone needs no page, so the end is only logged.
    if (shell->view_ == nullptr || shell->closing_) return;
    // reload_at_end decides from the time of this end whether to reload without asking. reloading_
    // is set before the load, so that on_load_failed can tell a failed reload from a failed first
    // start.
    if (shell->restarts_.reload_at_end(PageRestarts::Clock::now())) {
        shell->reloading_ = true;
        shell->load_start_page();
        return;
    }
    shell->page_stopped(stopped_because(reason));
}

// The page stopped for good: a native message says so, and the user reloads or closes.
void GtkWindowShell::page_stopped(const char* what) {
    reloading_ = false;
    // Both an ended web process and a failed reload lead here, so a dialog that is already open is
    // left as it is.
    if (window_ == nullptr || stopped_dialog_ != nullptr) return;
    // The text goes in through "%s" because GTK reads this argument as a printf format, where a
    // percent sign in the message would be taken for a conversion.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", what);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", stopped_again);
    gtk_window_set_title(GTK_WINDOW(dialog), context_.main_window().title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Reload the page", reload_response);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Close Tellwick", GTK_RESPONSE_CLOSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    // The dialog is shown without a nested loop, so page_stopped returns at once and the choice
    // arrives in on_stopped_response.
    g_signal_connect(dialog, "response", G_CALLBACK(&on_stopped_response), this);
    stopped_dialog_ = dialog;
    gtk_widget_show_all(dialog);
}

void GtkWindowShell::on_stopped_response(GtkDialog* dialog, gint response, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    // Cleared before the reload, so that a new dialog can open if the page stops once more.
    shell->stopped_dialog_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Escape or the title bar gives GTK_RESPONSE_DELETE_EVENT, which is not reload_response and so
    // counts as a close.
    if (response == reload_response && shell->view_ != nullptr) {
        shell->reloading_ = true;
        shell->load_start_page();
        return;
    }
    // Closed, or dismissed: a window without its page is no use to stay in.
    shell->close_now();
}

// The configured sizes, no larger than the work area of the monitor the window is on (in
// logical pixels, so at 200% a 1280 x 800 screen has room for 640 x 400), less the frame.
void GtkWindowShell::fit_to_screen(bool screen_changed) {
    if (window_ == nullptr) return;
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* surface = gtk_widget_get_window(window_);
    // Before the window is realized it has no GdkWindow, so the primary monitor stands in. Some
    // displays name no primary one, and then the first monitor is used. With none at all, the
    // sizes stay as they are.
    GdkMonitor* monitor = surface != nullptr ? gdk_display_get_monitor_at_window(display, surface)
                                             : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    WindowSize frame;
    const bool mapped = surface != nullptr && gtk_widget_get_mapped(window_);
    if (mapped) {
        GdkRectangle outer{};
        gdk_window_get_frame_extents(surface, &outer);
        // The frame is what surrounds the content: an outer size of 1010 x 640 around 1000 x 600
        // gives 10 x 40. Before mapping there is nothing to measure, and the default value is
        // passed on.
        frame = {outer.width - gdk_window_get_width(surface), outer.height - gdk_window_get_height(surface)};
    }
    const WindowSize work{area.width, area.height};
    // Configure events also follow the gtk_window_resize below. With the same work area and frame
    // they stop here, so the resize does not feed itself and a size the user chose is left alone.
    // A changed screen skips this test.
    if (!screen_changed && work == fitted_area_ && frame == fitted_frame_) return;
    fitted_area_ = work;
    fitted_frame_ = frame;

    const WindowFit fit = fit_window(context_.main_window(), work, frame);
    GdkGeometry hints{};
    hints.min_width = fit.min_size.width;
    hints.min_height = fit.min_size.height;
    // Only the minimum size is flagged as set, so GTK ignores the zeros in the other fields.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    // An unmapped window has no current size to correct; the default size decides how large it
    // opens.
    if (!mapped) {
        gtk_window_set_default_size(GTK_WINDOW(window_), fit.default_size.width, fit.default_size.height);
        return;
    }
    // A window that no longer fits (another monitor, another scale) is made smaller; one that the
    // window manager sizes itself (full screen, maximized) is left to it.
    if ((gdk_window_get_state(surface) & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED)) != 0) return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    // Each side shrinks on its own and neither grows: with room for 640 x 360, a window of 800 x
    // 300 becomes 640 x 300. A room width of 0 or less changes nothing.
    if (fit.room.width > 0 && (width > fit.room.width || height > fit.room.height)) {
        gtk_window_resize(GTK_WINDOW(window_), std::min(width, fit.room.width), std::min(height, fit.room.height));
    }
}

// TRUE tells WebKit that the decision was made here, so a path that returns it must first call use
// or ignore.
gboolean GtkWindowShell::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
    // Tested before the cast below, because a response decision is not a navigation decision.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // responses: the default handling
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto* shell = static_cast<GtkWindowShell*>(self);
    NavigationKind kind = NavigationKind::other;
    switch (webkit_navigation_action_get_navigation_type(action)) {
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            kind = NavigationKind::reload;
            break;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            kind = NavigationKind::back_forward;
            break;
        default:
            break;
    }
    const char* current = webkit_web_view_get_uri(view);
    // The view shows only its start page, loaded by the shell, and opens no second window: a
    // reload, a history step or a link elsewhere would drop the page and what was typed in it.
    const std::optional<std::string_view> asked =
        shell->asked_start_ ? std::optional<std::string_view>(*shell->asked_start_) : std::nullopt;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
        may_navigate(uri, current != nullptr ? current : "", kind, asked)) {
        // The first match uses the request up, so a later navigation to the same address is not
        // taken for the shell's own start. `asked` points into asked_start_ and must not be read
        // after the reset.
        if (asked && uri == *asked) shell->asked_start_.reset();
        webkit_policy_decision_use(decision);
    } else {
        // New-window requests and navigations without an address land here too.
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

// The view's own menu would offer Back, Forward, Stop and Reload: outside a text field there is
// none; in one, only the text actions, with Undo and Redo first.
gboolean GtkWindowShell::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                         WebKitHitTestResult* hit, gpointer self) {
    // TRUE suppresses the menu; the FALSE at the end shows it as edited here.
    if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
    // Removing an item changes the menu's own list, so the loop walks a copy. The copy shares the
    // items, and g_list_free frees only its cells.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* it = items; it != nullptr; it = it->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
                break;
            default:
                webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    auto* shell = static_cast<GtkWindowShell*>(self);
    struct Edit {
        GtkWindowShell* shell;
        const char* command;
    };
    struct Item {
        const char* name;
        const char* label;
        const char* command;
    };
    // Entries are prepended, so the array runs backwards: the separator goes in first, then Redo,
    // then Undo, which reads Undo, Redo, separator, text actions from the top.
    constexpr Item edits[] = {{"redo", "_Redo", WEBKIT_EDITING_COMMAND_REDO}, {"undo", "_Undo", WEBKIT_EDITING_COMMAND_UNDO}};
    webkit_context_menu_prepend(menu, webkit_context_menu_item_new_separator());
    for (const Item& e : edits) {
        GSimpleAction* action = g_simple_action_new(e.name, nullptr);
        // The Edit must live until the last possible click, so it belongs to the signal
        // connection: the closure notify deletes it when the action goes away. The menu item keeps
        // the action alive after the unref below.
        g_signal_connect_data(
            action, "activate",
            G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                const auto* edit = static_cast<Edit*>(data);
                edit->shell->edit(edit->command);
            }),
            new Edit{shell, e.command}, +[](gpointer data, GClosure*) { delete static_cast<Edit*>(data); },
            GConnectFlags{});
        webkit_context_menu_prepend(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), e.label, nullptr));
        g_object_unref(action);
    }
    return FALSE;
}

// The view binds no key to Undo or Redo; every text field gets them here.
gboolean GtkWindowShell::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    // The mask drops Caps Lock and Num Lock, which should not affect a shortcut. The key is
    // lowered because Shift or Caps Lock turns z into Z.
    const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    // Shift is left out of the test and picks the command afterwards: Ctrl+Z undoes and
    // Ctrl+Shift+Z redoes. Ctrl+Alt+Z keeps its Alt bit, fails the comparison and is passed on.
    if (key != GDK_KEY_z || (mods & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return FALSE;
    static_cast<GtkWindowShell*>(self)->edit((mods & GDK_SHIFT_MASK) != 0 ? WEBKIT_EDITING_COMMAND_REDO
                                                                           : WEBKIT_EDITING_COMMAND_UNDO);
    return TRUE;
}

// Accepts a request that comes from this shell's view while the view shows an app address. An
// Origin header, if there is one, must also equal the app's own; without the header the first two
// tests decide.
bool GtkWindowShell::from_own_page(WebKitURISchemeRequest* request) const {
    if (view_ == nullptr || webkit_uri_scheme_request_get_web_view(request) != view_) return false;
    const char* page = webkit_web_view_get_uri(view_);
    if (page == nullptr || !is_app_uri(page)) return false;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        const char* origin = soup_message_headers_get_one(headers, "Origin");
        if (origin != nullptr && std::string_view(origin) != app_origin) return false;
    }
    return true;
}

// The path picks the allowed method: the three call paths take POST from the shell's own page, and
// other valid paths are files for GET or HEAD. Each branch finishes the request or hands it to a
// channel, since a request left alone would keep the page waiting.
void GtkWindowShell::handle_scheme_request(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const auto path = app_request_path(uri != nullptr ? uri : "");
    const char* raw_method = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view method = raw_method != nullptr ? raw_method : "GET";
    if (!path) {
        finish(request, 404, "Not Found", "text/plain", "Not Found");
        return;
    }
    if (*path == ipc_path || *path == unordered_ipc_path || *path == kept_text_path) {
        if (method != "POST") {
            finish(request, 405, "Method Not Allowed", "text/plain", "Method Not Allowed");
        } else if (!from_own_page(request)) {
            finish(request, 403, "Forbidden", "text/plain", "Forbidden");
        } else if (*path == kept_text_path) {
            // kept_ belongs to the shell and not to the page, so it is still there when the web
            // process has ended and the page is loaded again.
            hand_over_kept_text_from(body_reader(request), channel_for(request), runtime_, kept_);
        } else if (*path == unordered_ipc_path) {
            hand_over_unordered_call_from(body_reader(request), channel_for(request), runtime_);
        } else {
            handle_ipc(request);
        }
        return;
    }
    if (method != "GET" && method != "HEAD") {
        finish(request, 405, "Method Not Allowed", "text/plain", "Method Not Allowed");
        return;
    }
    serve_file(request, *path);
}

void GtkWindowShell::serve_file(WebKitURISchemeRequest* request, const std::string& path) {
    // Probe pages come before the embedded files and hide one with the same path.
    if (auto page = probe_.pages.find(path); page != probe_.pages.end()) {
        finish(request, 200, "OK", media_type_for(path), page->second);
        return;
    }
    auto served = context_.assets.serve(path);
    if (!served) {
        // A path missing from the table gives 404 and a stream that does not decode gives 500, so
        // a damaged table is not mistaken for a wrong link.
        if (served.error() == AssetTable::ServeError::not_found) {
            finish(request, 404, "Not Found", "text/plain", "Not Found");
        } else {
            finish(request, 500, "Internal Server Error", "text/plain", "The embedded file could not be decoded.");
        }
        return;
    }
    finish(request, 200, "OK", served->media_type, std::move(served->bytes));
}

void GtkWindowShell::handle_ipc(WebKitURISchemeRequest* request) {
    // Nothing is read or served here: the body is read on the command thread, up to its cap, and
    // the loop stays free to paint while a large one arrives or a command runs.
    hand_over_call_from(body_reader(request), channel_for(request), runtime_,
                   [this](std::shared_ptr<AnswerChannel> channel, IpcCall call) {
                       handle_plugin(channel, std::move(call));
                   });
}

// Handles the calls that need the window itself. It uses GTK, so it must run on the main loop.
void GtkWindowShell::handle_plugin(const std::shared_ptr<AnswerChannel>& channel, IpcCall call) {
    // Permission is tested before the name is recognised: a command that is neither allowed nor
    // known is reported as not allowed.
    if (!context_.permissions.allows(main_window_label, Origin::local, call.command)) {
        reject(channel, command_not_allowed(call.command, main_window_label));
        return;
    }
    if (call.command == "plugin:dialog|open") {
        auto options = read_dialog_options(call.args);
        if (!options) {
            reject(channel, options.error());
            return;
        }
        // The callback holds the channel, so the page's request stays open for as long as the
        // dialog does. A cancel is answered as ok as well; only a refused command or bad options
        // are a rejection.
        open_native_dialog(GTK_WINDOW(window_), *options, [channel](nlohmann::json chosen) {
            channel->answer(ipc::Answer{true, chosen.dump()});
        });
        return;
    }
    if (call.command == "plugin:window|close") {
        // Answered before the close is queued, because the page goes away with the window. With
        // `closable` off the page gets the same null and the window stays open.
        channel->answer(ipc::Answer{true, "null"});
        if (window_ != nullptr && context_.main_window().closable) {
            // The idle callback runs once control is back in the main loop, so the window is not
            // closed from inside the handling of the page's own call.
            g_idle_add(
                [](gpointer p) -> gboolean {
                    // The page has asked its questions: this close is not put to it again.
                    static_cast<GtkWindowShell*>(p)->close_now();
                    return G_SOURCE_REMOVE;
                },
                this);
        }
        return;
    }
    reject(channel, command_not_found(call.command));
}

// Returns a reference that the caller must release, or null for empty or undecodable data, in
// which case build() sets no icon.
GdkPixbuf* load_icon(std::string_view png) {
    if (png.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf, so it needs a reference of its own before the loader is
        // released.
        if (icon != nullptr) g_object_ref(icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return icon;
}

std::expected<void, std::string> GtkWindowShell::build() {
    // This has to succeed before other GTK calls. It is the one failure build() reports, and it
    // comes before `this` is given to a callback, so a shell that failed can simply be destroyed.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return std::unexpected(std::string("cannot open display") + (display ? std::string(" ") + display : ""));
    }
    const WindowConfig& cfg = context_.main_window();
    g_set_prgname(context_.package.package_name.c_str());
    g_set_application_name(context_.config.product_name.c_str());

    WebKitWebContext* web_context = webkit_web_context_get_default();
    // Registered before the view loads anything, since the embedded front end is served through
    // this scheme.
    webkit_web_context_register_uri_scheme(web_context, std::string(app_scheme).c_str(), &on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), cfg.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), cfg.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), cfg.decorations);
    gtk_window_set_deletable(GTK_WINDOW(window), cfg.closable);
    gtk_window_set_keep_above(GTK_WINDOW(window), cfg.always_on_top);
    gtk_window_set_accept_focus(GTK_WINDOW(window), cfg.focus);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), cfg.focus);
    if (cfg.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (GdkPixbuf* icon = load_icon(context_.window_icon_png)) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }

    GtkWidget* view = webkit_web_view_new_with_context(web_context);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, cfg.devtools);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(&on_key_press), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(&on_load_failed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), this);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(&on_destroy), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(&on_delete), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(&on_configure), this);
    // A swapped connection passes `this` as the first argument, so on_screen_changed can serve
    // three signals and ignore what sent them.
    g_signal_connect_swapped(window, "notify::scale-factor", G_CALLBACK(&on_screen_changed), this);
    GdkScreen* screen = gtk_widget_get_screen(window);
    g_signal_connect_swapped(screen, "monitors-changed", G_CALLBACK(&on_screen_changed), this);
    g_signal_connect_swapped(screen, "size-changed", G_CALLBACK(&on_screen_changed), this);

    // Set before the calls below: fit_to_screen returns at once without window_, and
    // load_start_page needs view_.
    window_ = window;
    view_ = WEBKIT_WEB_VIEW(view);
    fit_to_screen(true);
    // The probe gets the view before the first load, so handlers it connects can see that load
    // from its start.
    if (probe_.on_view) probe_.on_view(view_);
    load_start_page();
    // GTK remembers both requests for a window that is not shown yet and applies them when it
    // appears.
    if (cfg.maximized) gtk_window_maximize(GTK_WINDOW(window));
    if (cfg.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
    if (cfg.visible) gtk_widget_show_all(window);
    return {};
}

}  // namespace

std::expected<std::unique_ptr<WindowShell>, std::string> build_window_shell(AppContext context,
                                                                            ipc::Runtime& runtime,
                                                                            ShellProbe probe) {
    // Made on the heap because build() gives out the object's address: ownership moves to the
    // caller while the object stays where it is.
    auto shell = std::make_unique<GtkWindowShell>(std::move(context), runtime, std::move(probe));
    if (auto built = shell->build(); !built) return std::unexpected(built.error());
    return std::unique_ptr<WindowShell>(std::move(shell));
}

}  // namespace tw::shell
