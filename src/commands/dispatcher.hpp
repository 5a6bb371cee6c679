#pragma once
// The one door from the page to the native side: a command name, a JSON object
// of arguments, and a reply that is called exactly once.

#include "app.hpp"
#include "models/json.hpp"
#include "models/json_writer.hpp"
#include "ports.hpp"
#include "runtime.hpp"
#include "state.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace commands {

using Json = models::json::Json;

// What the command functions may receive besides their JSON arguments.
// A null member is "not registered"; a command needing it answers the
// state-not-registered error.
struct Context {
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<::backup::scheduler::BackupScheduler> scheduler;
    ports::Platform* platform = nullptr;
    runtime::Runtime* runtime = nullptr;
    app::Paths paths;
    // Restarts the program (its clean end, then the same executable again) once
    // the current call has answered; fails, and does nothing, when it cannot.
    std::function<std::expected<void, std::string>()> relaunch;
};

// ok == true: `json` is the result's JSON text. ok == false: `json` is a JSON
// string holding the error's display text. May be called from a worker thread.
using Reply = std::function<void(bool ok, std::string json)>;

struct Command;
class CommandThread;

// Whether a call's arguments are known to nest no deeper than models::json::kMaxDepth:
// the page's calls are read from their text by shell::parse_page_message, which
// refuses a text nested deeper before it parses it, so they are not walked again.
enum class Depth { Unchecked, Checked };

class Dispatcher {
public:
    explicit Dispatcher(Context ctx);
    // Serves the rows of another table instead of the program's (tests).
    Dispatcher(Context ctx, const std::vector<Command>& table) : ctx_(std::move(ctx)), table_(&table) {}

    // True when `name` is a command and the call was taken (reply will be
    // called once: now for synchronous commands unless they run on a command
    // thread (run_sync_on), later for asynchronous ones);
    // false for an unknown name (reply is not called). Arguments nested deeper
    // than models::json::kMaxDepth are refused (unless `depth` says they were
    // checked already). `args` is kept without a copy.
    // A long list answer's text goes through `parts` while it is written (the
    // reply then gets an empty text; the sink knows it went).
    bool handle(std::string_view name, Json args, Reply reply, std::shared_ptr<models::json::PartSink> parts = nullptr,
                Depth depth = Depth::Unchecked);

    Context& context() { return ctx_; }

    // From now on synchronous commands run on `thread`, in arrival order, and are
    // answered from there (handle() returns before they ran). The thread must be
    // stopped before the dispatcher goes. Without one they run inside handle().
    void run_sync_on(CommandThread* thread) { sync_thread_ = thread; }

    // The names of the commands that run on that thread (the synchronous ones).
    std::vector<std::string> thread_commands() const;

private:
    Context ctx_;
    const std::vector<Command>* table_ = nullptr;  // null: the program's table
    CommandThread* sync_thread_ = nullptr;
};

}  // namespace commands
