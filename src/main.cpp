// Process start: the runtime, the plug-ins in their order, the compiled-in
// configuration (built on its own thread with an 8 MiB stack), then the GTK
// application. One program runs per user: a second start hands over to the first
// (which brings its window forward) and ends with status 0, and a lock on the data
// folder keeps two programs off one database also without a session bus. In the
// running program the window is created first; the start-up hook runs beside it on
// a worker, then the command dispatcher is installed and the tray is built, before
// any command is served (the window holds the page's calls until then).

#include "app.hpp"
#include "backup/archive.hpp"
#include "backup/files.hpp"
#include "backup/restore.hpp"
#include "commands/dispatcher.hpp"
#include "commands/command_thread.hpp"
#include "logging.hpp"
#include "opener.hpp"
#include "platform/services/analytics.hpp"
#include "platform/process/app_config.hpp"
#include "platform/process/command_line.hpp"
#include "platform/services/gtk_platform.hpp"
#include "platform/process/instance_lock.hpp"
#include "platform/process/main_loop.hpp"
#include "platform/services/notifications.hpp"
#include "platform/window/painting.hpp"
#include "platform/window/screen_reader.hpp"
#include "platform/window/tab_cycle.hpp"
#include "platform/process/plugins.hpp"
#include "platform/process/startup_failure.hpp"
#include "platform/services/system.hpp"
#include "platform/services/tray.hpp"
#include "platform/services/updater.hpp"
#include "platform/window/web_window.hpp"
#include "runtime.hpp"

#include <glib-unix.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <future>
#include <optional>
#include <thread>
#include <vector>
#include <unistd.h>

#ifndef ORVANTA_ANALYTICS_KEY
#define ORVANTA_ANALYTICS_KEY ""
#endif
#ifndef ORVANTA_ANALYTICS_HOST
#define ORVANTA_ANALYTICS_HOST ""
#endif

namespace {

using platform::Json;

constexpr std::string_view kTarget = "orvanta";
constexpr int kFatalStatus = 101;

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kFatalStatus);
}

// Under --automation (a test drives the window) no dialog waits for a click.
bool g_dialogs = true;

// A stop at start that the user must see: standard error, then the dialog (on a
// desktop), then the stop's status once it is closed.
[[noreturn]] void stop(const platform::startup_failure::Report& report) {
    std::fprintf(stderr, "%s\n", report.message.c_str());
    std::fflush(stderr);
    if (g_dialogs) platform::startup_failure::show(report);
    std::_Exit(kFatalStatus);
}
[[noreturn]] void stop(const std::string& message) {
    platform::startup_failure::Report report;
    report.message = message;
    stop(report);
}

// Ends the process with `code` once the main loop has been left and end_program
// has stopped the background work and closed the database. The first request
// wins; the page's calls that come after it are refused.
int g_exit_code = 0;
GApplication* g_app = nullptr;
std::atomic<bool> g_ending{false};
void request_exit(int code) {
    if (g_ending.exchange(true)) return;
    g_exit_code = code;
    if (g_app) g_application_quit(g_app);
}

// A restart (a restore to carry out, an update installed) ends the program as a
// Quit does, then runs the same executable with the same arguments in its place
// (relaunch_now, after end_program). Main thread.
std::atomic<bool> g_relaunch{false};
std::vector<std::string> g_args;  // the command line as given, before GTK took its options out
void request_relaunch() {
    if (g_ending.exchange(true)) return;
    g_relaunch.store(true);
    if (g_app) g_application_quit(g_app);
}

struct ConfigJob {
    std::optional<std::expected<platform::AppConfig, std::string>> result;
};

void* build_config(void* data) {
    auto* job = static_cast<ConfigJob*>(data);
    try {
        job->result = platform::build_app_config();
    } catch (const std::exception& e) {
        job->result = std::unexpected(std::string(e.what()));
    }
    return nullptr;
}

// Everything the running program keeps.
struct Program {
    bool automation = false;
    bool quick_capture = false;  // --quick-capture: open the capture dialog once serving
    bool started = false;        // the first activation has created the window
    bool serving = false;
    GtkApplication* app = nullptr;
    std::optional<platform::InstanceLock> lock;
    std::filesystem::path executable;
    std::unique_ptr<runtime::Runtime> runtime;
    std::unique_ptr<platform::Analytics> analytics;
    platform::AppConfig config;
    std::unique_ptr<platform::GtkPlatform> platform;
    std::unique_ptr<platform::WebWindow> window;
    std::unique_ptr<platform::ScreenReader> screen_reader;
    std::unique_ptr<platform::Plugins> plugins;
    std::optional<app::Services> services;
#ifndef ORVANTA_NO_DISPATCHER
    std::unique_ptr<commands::Dispatcher> dispatcher;
    // The synchronous commands' own thread (the window's thread never waits for them).
    std::unique_ptr<commands::CommandThread> command_thread;
#endif
    std::unique_ptr<platform::Tray> tray;
};

void answer_command(Program& p, const std::string& cmd, Json args, platform::PageReply reply,
                    std::shared_ptr<platform::LongAnswer> parts) {
    auto unknown = [&] { reply(false, Json("command " + cmd + " not found").dump()); };
    if (g_ending.load()) {
        reply(false, Json("the program is ending").dump());
        return;
    }
#ifdef ORVANTA_NO_DISPATCHER
    (void)p;
    (void)args;
    (void)parts;
    unknown();
#else
    try {
        // The page's calls come read by shell::parse_page_message, depth checked.
        if (!p.dispatcher->handle(cmd, std::move(args), reply, std::move(parts), commands::Depth::Checked)) unknown();
    } catch (const std::exception& e) {
        reply(false, Json(std::string("command failed: ") + e.what()).dump(-1, ' ', false,
                                                                            nlohmann::json::error_handler_t::replace));
    } catch (...) {
        reply(false, Json("command failed").dump());
    }
#endif
}

void on_tray(Program& p, std::string_view id) {
    if (id == "quit") {
        request_exit(0);
        return;
    }
    if (id != "show" && id != "capture") return;
    if (!p.window || !p.window->alive()) return;
    p.window->show();
    p.window->focus();
    if (id == "capture") p.window->emit("open-quick-capture", nullptr);
}

void finish_start(Program& p, std::expected<app::Services, std::string> services);

// Asks for the restart from any thread: it begins on the main loop once the
// caller has returned. Fails, and nothing happens, when the executable could not
// be run again (gone, or no longer executable): the program then goes on.
std::expected<void, std::string> start_relaunch(Program& p) {
    if (auto ok = platform::updater::can_relaunch(p.executable); !ok) return ok;
    platform::main_loop::post([] { request_relaunch(); });
    return {};
}

// Quick capture asked for at start (the desktop entry's action): the tray's path, but
// the event is held by the page until its frame subscribes, which may come after the
// page has loaded.
void capture_at_start(Program* p) {
    if (!p->window || !p->window->alive()) return;
    p->window->show();
    p->window->focus();
    p->window->emit("open-quick-capture", nullptr, /*held=*/true);
}

void deliver_quick_capture(Program& p) {
    p.quick_capture = false;
    if (!p.window || !p.window->alive()) return;
    WebKitWebView* view = p.window->view();
    if (!webkit_web_view_is_loading(view)) {
        capture_at_start(&p);
        return;
    }
    struct Wait {
        Program* p;
        gulong handler = 0;
    };
    auto* wait = new Wait{&p};
    wait->handler = g_signal_connect_data(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
            if (event != WEBKIT_LOAD_FINISHED) return;
            auto* w = static_cast<Wait*>(data);
            capture_at_start(w->p);
            g_signal_handler_disconnect(v, w->handler);  // frees `w`
        }),
        wait, [](gpointer data, GClosure*) { delete static_cast<Wait*>(data); }, GConnectFlags(0));
}

// Runs at the first activation. The window comes first, so that its web process
// starts and the page loads while the rest of the start runs: the start-up hook
// (data folder, pending restore, database, schedulers) on a worker thread, then the
// dispatcher, the tray and the plug-ins back on the main loop. The page's calls are
// held by the window until then and answered in the order they came.
void start(Program& p) {
    const std::string id = p.config.identifier;
    auto data_dir = platform::default_app_data_dir(id);
    auto cache_dir = platform::default_cache_dir(id);
    p.platform->attach_window(nullptr);

    // 1. The main window with its web view.
    platform::AssetScope scope({data_dir / "images", data_dir / "logos"});
    p.window = std::make_unique<platform::WebWindow>(p.config, std::move(scope), p.automation,
                                                     (data_dir / "webview").string(), (cache_dir / "webview").string(),
                                                     p.app);
    p.window->on_closed([] { request_exit(0); });
    p.platform->attach_window(p.window.get());
    p.screen_reader = std::make_unique<platform::ScreenReader>(p.window->widget(), p.window->view(), [&p](bool on) {
        if (p.window && p.window->alive()) p.window->emit("screen-reader://changed", Json{{"running", on}});
    });
    platform::keep_tab_cycle_in_page(p.window->widget(), p.window->view(), [&p](bool forward) {
        if (p.window && p.window->alive()) p.window->emit("window://tab-wrap", Json{{"forward", forward}});
    });

    // 2. The start-up hook, beside the window.
    p.runtime->spawn([&p] {
        auto services = std::make_shared<std::expected<app::Services, std::string>>();
        try {
            *services = app::setup(*p.platform, *p.runtime);
        } catch (const std::exception& e) {
            *services = std::unexpected(std::string("Failed to setup app: ") + e.what());
        }
        platform::main_loop::post([&p, services] { finish_start(p, std::move(*services)); });
    });
}

// "activate": the first one starts the program; later ones (a second start handing
// over, or the desktop's launcher) bring the window forward.
void on_activate(GApplication*, gpointer data) {
    auto& p = *static_cast<Program*>(data);
    if (!p.started) {
        p.started = true;
        start(p);
        return;
    }
    if (p.window && p.window->alive()) {
        p.window->show();
        p.window->focus();
    }
}

// The "quick-capture" action, also when a second start asks for it.
void on_quick_capture(GSimpleAction*, GVariant*, gpointer data) {
    auto& p = *static_cast<Program*>(data);
    if (p.serving) {
        on_tray(p, "capture");
        return;
    }
    p.quick_capture = true;  // delivered once serving starts
    on_activate(G_APPLICATION(p.app), &p);
}

void finish_start(Program& p, std::expected<app::Services, std::string> services) {
    if (g_ending.load()) {
        // The program ends before serving: only the database is closed.
        if (services) p.services = std::move(*services);
        return;
    }
    if (!services) {
        // Only the dialog stays on the screen; the database file is left as it is.
        if (p.window && p.window->alive()) gtk_widget_hide(p.window->widget());
        const std::string& message = services.error();
        if (message.starts_with("Failed to initialize database"))
            stop(platform::startup_failure::for_database(message, platform::default_app_data_dir(p.config.identifier)));
        stop(message);
    }
    p.services = std::move(*services);
    auto cache_dir = platform::default_cache_dir(p.config.identifier);

#ifndef ORVANTA_NO_DISPATCHER
    // 3. The command dispatcher.
    commands::Context ctx;
    ctx.state = p.services->state;
    ctx.scheduler = p.services->scheduler;
    ctx.platform = p.platform.get();
    ctx.runtime = p.runtime.get();
    ctx.paths = p.services->paths;
    ctx.relaunch = [&p] { return start_relaunch(p); };
    p.dispatcher = std::make_unique<commands::Dispatcher>(std::move(ctx));
    p.command_thread = std::make_unique<commands::CommandThread>();
    p.dispatcher->run_sync_on(p.command_thread.get());
#endif

    // The tray, the hook's last step.
    auto tray = platform::Tray::create((cache_dir / "tray").string(), p.config.product_name,
                                       [&p](std::string_view item) { on_tray(p, item); });
    if (!tray) stop("Failed to setup app: " + tray.error());
    p.tray = std::move(*tray);

    // Serving starts here; calls made earlier were held until now.
    platform::updater::Options updates;
    updates.endpoint = p.config.updater_endpoint;
    updates.pubkey = p.config.updater_pubkey;
#ifdef ORVANTA_UPDATE_TEST_BUILD
    // The end-to-end update test's build only: its own manifest and signing key.
    if (const char* e = std::getenv("ORVANTA_TEST_UPDATER_ENDPOINT")) updates.endpoint = e;
    if (const char* k = std::getenv("ORVANTA_TEST_UPDATER_PUBKEY")) updates.pubkey = k;
#endif
    updates.current_version = p.config.version;
    updates.executable = p.executable;
    p.plugins = std::make_unique<platform::Plugins>(platform::Plugins::Deps{
        .config = &p.config,
        .window = p.window.get(),
        .screen_reader = p.screen_reader.get(),
        .platform = p.platform.get(),
        .analytics = p.analytics.get(),
        .runtime = p.runtime.get(),
        .updater = updates,
        .exit = [](int code) { request_exit(code); },
        .relaunch = [&p]() {
            auto started = start_relaunch(p);
            return started ? std::string() : started.error();
        },
    });
    p.window->set_handlers({
        .invoke = [&p](const std::string& cmd, Json args, platform::PageReply reply,
                       std::shared_ptr<platform::LongAnswer> parts) {
            answer_command(p, cmd, std::move(args), std::move(reply), std::move(parts));
        },
        .plugin = [&p](const std::string& name, const std::string& method, Json args,
                       platform::PageReply reply) { p.plugins->call(name, method, std::move(args), std::move(reply)); },
        .open_external = [&p](const std::string& uri) {
            p.runtime->spawn([uri] {
                if (auto r = opener::open(uri); !r) logging::error(kTarget, r.error());
            });
        },
#ifndef ORVANTA_NO_DISPATCHER
        // The page's direct channel is read where the synchronous commands run.
        .call_thread = p.command_thread.get(),
        .thread_commands = p.dispatcher->thread_commands(),
#endif
    });
    p.serving = true;
    if (p.quick_capture) deliver_quick_capture(p);
    if (const auto& notice = p.services->restore_notice) {
        // The restore asked for in the last run went through: the page says so
        // once, when it listens (also when it loads after this).
        Json payload{{"message", notice->message},
                     {"detail", notice->detail},
                     {"backupTime", notice->backup_time},
                     {"safetyCopy", notice->safety_copy ? Json(backup::path_text(*notice->safety_copy)) : Json(nullptr)}};
        p.window->emit("restore://completed", payload, /*held=*/true);
    }
    if (p.services->restore_failure) {
        // A restore asked for in the last run did not happen: the user hears why.
        std::error_code ec;
        const bool copy = std::filesystem::exists(p.services->paths.data_dir / backup::kSafetyCopyFile, ec);
        const std::string body = "恢复备份失败：" + *p.services->restore_failure + "\nOrvanta 继续使用恢复前的数据" +
                                 (copy ? "；恢复前的数据库另存为 _pre_restore_safety.db。" : "。");
        if (auto r = p.platform->notify("Orvanta", body); !r)
            logging::error(kTarget, "The notice of the failed restore could not be shown: " + r.error());
    }
}

// The end of every run that is not killed (the tray's Quit, the window's close,
// SIGTERM, SIGINT, SIGHUP, the page's exit, a restart before it runs again): the
// page's calls are refused from here on; every call accepted before runs (the
// synchronous commands' thread finishes what it holds, the runtime runs what was
// spawned), the runtime's workers, with both schedulers' timers, are stopped and
// joined, then the database is checkpointed and closed, so that orvanta.db alone
// holds every change and no write-ahead log is left beside it. The main loop keeps
// turning meanwhile, as some of that work waits for it. The whole end takes at most
// kEndWaitMs: work that has not ended by kWorkWaitMs (a chat stream, a folder picker
// left open, a write that runs long) is named in the log and left to end with the
// process; a backup still writing stops and removes its files; a command still
// holding the database has its statement interrupted; and when even that does not
// free it, the process ends without the checkpoint (the write-ahead log keeps every
// commit). A second signal ends the process at once.
constexpr auto kWorkWaitMs = std::chrono::milliseconds(4000);
constexpr auto kCloseWaitMs = std::chrono::milliseconds(500);
constexpr auto kEndWaitMs = std::chrono::milliseconds(5000);

void end_at_once(int) {
    static const char kText[] = "Orvanta: a second signal ends the program at once\n";
    (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
    ::_exit(0);
}

void end_program(Program& p) {
    const auto started = std::chrono::steady_clock::now();
    struct sigaction at_once {};
    at_once.sa_handler = end_at_once;
    sigemptyset(&at_once.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &at_once, nullptr);
    if (p.window && p.window->alive()) gtk_widget_hide(p.window->widget());
#ifndef ORVANTA_NO_DISPATCHER
    commands::CommandThread* command_thread = p.command_thread.get();
#else
    struct NoThread {
        void post(std::function<void()>) {}
    }* command_thread = nullptr;
#endif
    // Both at once: a command that holds up its thread does not keep the
    // runtime's calls from running, nor the other way round.
    auto commands_done = std::make_shared<std::atomic<bool>>(command_thread == nullptr);
    auto runtime_done = std::make_shared<std::atomic<bool>>(false);
    const auto work_deadline = started + kWorkWaitMs;
    if (command_thread)
        std::thread([commands_done, commands = command_thread] {
            std::promise<void> drained;
            auto finished = drained.get_future();
            commands->post([&drained] { drained.set_value(); });
            finished.wait();
            commands_done->store(true);
            g_main_context_wakeup(nullptr);
        }).detach();
    std::thread([runtime_done, rt = p.runtime.get(), work_deadline] {
        if (rt) {
            rt->drain(work_deadline);
            rt->shutdown();
        }
        runtime_done->store(true);
        g_main_context_wakeup(nullptr);
    }).detach();
    bool late = false;
    const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(work_deadline - std::chrono::steady_clock::now());
    const guint timer = g_timeout_add(
        guint(std::max<long>(wait_ms.count(), 0)),
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    const auto all_done = [&] { return commands_done->load() && runtime_done->load(); };
    while (!all_done() && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(timer);
    if (!all_done()) {
        std::string what;
        if (!commands_done->load()) what += "a command on the command thread";
        if (!runtime_done->load()) {
            const int running = p.runtime ? p.runtime->running() : 0;
            if (!what.empty()) what += ", ";
            what += std::to_string(running) + " asynchronous tasks (commands, schedulers or the start)";
        }
        logging::error(kTarget, "Still running at the end: " + what + "; the program ends without waiting for it");
        backup::cancel_running_backups();
    }
    // What the workers posted last (the start-up hook's result among it).
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
    if (p.services && p.services->state) {
        const auto close_deadline = std::max(started + kEndWaitMs - kCloseWaitMs, std::chrono::steady_clock::now());
        const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(started + kEndWaitMs - close_deadline, std::chrono::steady_clock::duration(kCloseWaitMs / 2)));
        if (auto r = p.services->state->close(close_deadline, grace); !r)
            logging::error(kTarget, "The database's write-ahead log could not be written into it: " + r.error().to_string());
        else
            logging::info(kTarget, "Database closed");
    }
}

// The restart, once end_program is done: the session bus name and the data
// folder's lock are let go first, so that the new program finds both free, then
// the same executable with the same arguments replaces this process. Should
// that fail, nothing is lost (every change is in the closed database, and a
// restore asked for is carried out at the next start): the user is told to
// start the program again.
[[noreturn]] void relaunch_now(Program& p) {
    if (!(g_application_get_flags(g_app) & G_APPLICATION_NON_UNIQUE))
        if (GDBusConnection* bus = g_application_get_dbus_connection(g_app)) {
            GError* error = nullptr;
            GVariant* released = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                g_variant_new("(s)", p.config.identifier.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                nullptr, &error);
            if (released) g_variant_unref(released);
            if (error) {
                logging::error(kTarget, std::string("The bus name could not be let go before the restart: ") + error->message);
                g_clear_error(&error);
            }
        }
    p.lock.reset();
    logging::info(kTarget, "Restarting");
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string why = platform::updater::relaunch(p.executable, g_args);
    logging::error(kTarget, "The program could not start again: " + why);
    if (p.platform) (void)p.platform->notify("Orvanta", "Orvanta 无法自动重启，请重新启动 Orvanta。");
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // --help and --version are answered first: they need no display and start nothing.
    const auto options = platform::command_line::parse(argc, argv);
    if (options.help || options.version)
        return platform::command_line::print(options.help ? platform::command_line::help_text()
                                                          : platform::command_line::version_text())
                   ? 0
                   : 1;
    static Program p;
    g_args.assign(argv, argv + argc);
    p.automation = options.automation;
    p.quick_capture = options.quick_capture;
    g_dialogs = !p.automation;
    p.executable = platform::updater::own_executable();
    platform::main_loop::mark_main_thread();
    // Before any thread starts: the file-creation mask is read once, here, and
    // never set again (setting it to read it would race with a writer).
    backup::files::remember_umask();
    // Before any thread starts and before GTK's: it may set variables for the web
    // process and for GTK, which the programs opened from here do not get.
    opener::keep_from_children(platform::painting::prefer_cpu_without_gpu());
    // Two malloc arenas instead of one per thread (up to eight per core): the
    // runtime's workers and the command thread do little allocation, and each
    // arena of its own keeps its first heap resident.
    mallopt(M_ARENA_MAX, 2);
    // The session bus is connected on a thread of its own while the libraries and
    // GTK start: the application's registration below then finds the connection
    // made (GLib keeps one per process) instead of waiting for its handshake. The
    // reference is kept for the life of the process, as the application's is.
    std::thread([] { g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }).detach();

    // 1. The asynchronous runtime.
    try {
        p.runtime = std::make_unique<runtime::Runtime>();
    } catch (const std::exception& e) {
        fatal(std::string("Failed building the Runtime: ") + e.what());
    }
    // libcurl (and the TLS libraries under it) is loaded and set up by the first
    // HTTP request (net/curl.cpp), not here: most sessions make none in their
    // first seconds, and loading and setting it up pages in MBs of TLS code and tables.

    // 2. The plug-ins, in order: analytics, notifications, dialogs, store files,
    // updater, process control, system information.
    auto os = platform::system::os_info();
    p.analytics = std::make_unique<platform::Analytics>(ORVANTA_ANALYTICS_KEY, ORVANTA_ANALYTICS_HOST, "", os.name,
                                                        os.release);
    platform::notifications::init("Orvanta", [](long id) {
        if (p.window && p.window->alive()) p.window->emit("notification://action", Json{{"id", id}, {"actionTypeId", "default"}});
    });
    // Dialogs, store files, the updater, process control and system information
    // need no set-up of their own; they are wired to the page when serving starts.

    // 3. The compiled-in configuration, on a thread with an 8 MiB stack.
    ConfigJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
    pthread_t thread;
    if (pthread_create(&thread, &attr, build_config, &job) != 0) fatal("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result)
        stop(std::string("the generated application context failed during its creation: ") +
             (job.result ? job.result->error() : std::string("no result")));
    p.config = std::move(**job.result);
    p.analytics->set_app_version(p.config.version);

    // 4. The application: GTK on the main thread. The bundle identifier is the
    // application id on the session bus, the program name and the WM class (the
    // desktop entry's StartupWMClass), so that the desktop ties the window to it.
    const std::string& id = p.config.identifier;
    g_set_prgname(id.c_str());
    g_set_application_name(p.config.product_name.c_str());
    if (!gtk_init_check(&argc, &argv)) fatal("error while running the application: cannot open the display");
    gdk_set_program_class(id.c_str());  // after GTK's own start, which sets it from the program name
    // Screen readers announce the program by the name of its root accessible, which
    // GTK takes from the program name (the identifier above): they say the display
    // name instead.
    ATK_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_TOPLEVEL_ACCESSIBLE))->get_name = [](AtkObject*) {
        return g_get_application_name();
    };

    // One program per user. Under --automation several programs, each with a data
    // folder of its own, share one session bus: there the data-folder lock alone
    // keeps them apart.
    p.app = gtk_application_new(id.c_str(), p.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
    g_app = G_APPLICATION(p.app);
    g_signal_connect(p.app, "activate", G_CALLBACK(on_activate), &p);
    GSimpleAction* capture = g_simple_action_new("quick-capture", nullptr);
    g_signal_connect(capture, "activate", G_CALLBACK(on_quick_capture), &p);
    g_action_map_add_action(G_ACTION_MAP(p.app), G_ACTION(capture));
    g_object_unref(capture);
    GError* error = nullptr;
    if (!g_application_register(g_app, nullptr, &error)) {
        // The bus refused the name in a way GApplication does not fall back from:
        // run alone, kept off a busy data folder by the lock.
        std::fprintf(stderr, "cannot register on the session bus (%s): running without handing over\n",
                     error ? error->message : "unknown error");
        g_clear_error(&error);
        g_application_set_flags(g_app, G_APPLICATION_NON_UNIQUE);
        if (!g_application_register(g_app, nullptr, &error)) {
            std::string why = error ? error->message : "unknown error";
            g_clear_error(&error);
            stop("error while running the application: " + why);
        }
    }
    if (g_application_get_is_remote(g_app)) {
        // A program runs already: it shows its window (and the capture dialog when
        // asked), and this start ends here, before any data is opened.
        if (p.quick_capture)
            g_action_group_activate_action(G_ACTION_GROUP(p.app), "quick-capture", nullptr);
        else
            g_application_activate(g_app);
        if (GDBusConnection* bus = g_application_get_dbus_connection(g_app))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        std::fprintf(stderr, "Orvanta is running already: its window was brought forward\n");
        std::fflush(stderr);
        std::_Exit(0);
    }

    // The data folder belongs to this process from here on; without a session bus
    // this is what turns a second start away.
    const auto data_dir = platform::default_app_data_dir(id);
    auto lock = platform::InstanceLock::acquire(data_dir);
    if (!lock) stop(lock.error().message);
    p.lock = std::move(*lock);

    p.platform = std::make_unique<platform::GtkPlatform>(id, data_dir, platform::default_resource_dir());

    // A session's end (SIGTERM, SIGHUP) and an interrupt end the program as its
    // Quit does.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            signal,
            [](gpointer) -> gboolean {
                request_exit(0);
                return G_SOURCE_CONTINUE;
            },
            nullptr);

    // 5. The main loop; the window and the start-up hook come first in it (on the
    // first activation). The program ends by request_exit, not by its last window.
    g_application_hold(g_app);
    char* args[] = {argv[0], nullptr};
    g_application_run(g_app, 1, args);
    end_program(p);
    if (g_relaunch.load()) relaunch_now(p);

    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(g_exit_code);
}
