// Process start: the runtime, the plug-ins in their order, the compiled-in
// configuration (built on its own thread with an 8 MiB stack), then the GTK main
// loop, in which the window is created first; the start-up hook runs beside it on a
// worker, then the command dispatcher is installed and the tray is built, before any
// command is served (the window holds the page's calls until then).

#include "app.hpp"
#include "commands/dispatcher.hpp"
#include "commands/command_thread.hpp"
#include "logging.hpp"
#include "opener.hpp"
#include "platform/analytics.hpp"
#include "platform/app_config.hpp"
#include "platform/gtk_platform.hpp"
#include "platform/main_loop.hpp"
#include "platform/notifications.hpp"
#include "platform/painting.hpp"
#include "platform/plugins.hpp"
#include "platform/system.hpp"
#include "platform/tray.hpp"
#include "platform/updater.hpp"
#include "platform/web_window.hpp"
#include "runtime.hpp"

#include <gtk/gtk.h>
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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

// Ends the process with `code` once the main loop has been left. Every change is
// stored when its command answers, so nothing is saved here; the worker threads
// end with the process.
int g_exit_code = 0;
void request_exit(int code) {
    g_exit_code = code;
    gtk_main_quit();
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
    char** argv = nullptr;
    std::filesystem::path executable;
    std::unique_ptr<runtime::Runtime> runtime;
    std::unique_ptr<platform::Analytics> analytics;
    platform::AppConfig config;
    std::unique_ptr<platform::GtkPlatform> platform;
    std::unique_ptr<platform::WebWindow> window;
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
#ifdef ORVANTA_NO_DISPATCHER
    (void)p;
    (void)args;
    (void)parts;
    unknown();
#else
    try {
        if (!p.dispatcher->handle(cmd, std::move(args), reply, std::move(parts))) unknown();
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

// Runs once the main loop is ready. The window comes first, so that its web process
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
                                                     (data_dir / "webview").string(), (cache_dir / "webview").string());
    p.window->on_closed([] { request_exit(0); });
    p.platform->attach_window(p.window.get());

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

void finish_start(Program& p, std::expected<app::Services, std::string> services) {
    if (!services) fatal(services.error());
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
    p.dispatcher = std::make_unique<commands::Dispatcher>(std::move(ctx));
    p.command_thread = std::make_unique<commands::CommandThread>();
    p.dispatcher->run_sync_on(p.command_thread.get());
#endif

    // The tray, the hook's last step.
    auto tray = platform::Tray::create((cache_dir / "tray").string(), [&p](std::string_view item) { on_tray(p, item); });
    if (!tray) fatal("Failed to setup app: " + tray.error());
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
        .platform = p.platform.get(),
        .analytics = p.analytics.get(),
        .runtime = p.runtime.get(),
        .updater = updates,
        .exit = [](int code) { request_exit(code); },
        .relaunch = [&p]() { return platform::updater::relaunch(p.executable, p.argv); },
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
}

}  // namespace

int main(int argc, char** argv) {
    static Program p;
    p.argv = argv;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) p.automation = true;
    p.executable = platform::updater::own_executable();
    platform::main_loop::mark_main_thread();
    // Before any thread starts: it may set a variable for the web process.
    platform::painting::prefer_cpu_without_gpu();
    // Two malloc arenas instead of one per thread (up to eight per core): the
    // runtime's workers and the command thread do little allocation, and each
    // arena of its own keeps its first heap resident.
    mallopt(M_ARENA_MAX, 2);

    // 1. The asynchronous runtime.
    try {
        p.runtime = std::make_unique<runtime::Runtime>();
    } catch (const std::exception& e) {
        fatal(std::string("Failed building the Runtime: ") + e.what());
    }
    // libcurl (and the TLS library under it) is set up by the first HTTP request,
    // not here: most sessions make none in their first seconds, and its set-up
    // pages in ~2 MB of TLS code and tables.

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
    if (!job.result || !*job.result) {
        std::fprintf(stderr, "the generated application context failed during its creation: %s\n",
                     job.result ? job.result->error().c_str() : "no result");
        std::fflush(stderr);
        std::_Exit(kFatalStatus);
    }
    p.config = std::move(**job.result);
    p.analytics->set_app_version(p.config.version);

    // 4. The application: GTK on the main thread.
    g_set_prgname(p.config.identifier.c_str());
    g_set_application_name(p.config.product_name.c_str());
    if (!gtk_init_check(&argc, &argv)) fatal("error while running the application: cannot open the display");
    p.platform = std::make_unique<platform::GtkPlatform>(p.config.identifier,
                                                         platform::default_app_data_dir(p.config.identifier),
                                                         platform::default_resource_dir());

    // 5. The main loop; the window and the start-up hook come first in it.
    platform::main_loop::post([] { start(p); });
    gtk_main();

    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(g_exit_code);
}
