/*
 * Looks a command up by name and runs it inside handle(), on the attached command thread, or as a
 * task on the runtime. Whichever path is taken, the reply is wrapped in a OnceReply, so a result,
 * a refusal and a failed start all go through the same gate. Queued synchronous work captures the
 * dispatcher itself and needs it alive; spawned work carries its own context.
 */
#include "commands/dispatcher.hpp"

#include "commands/command_thread.hpp"
#include "commands/table.hpp"
#include "logging.hpp"

#include <exception>
#include <utility>

namespace commands {

namespace {

// Holds a reply and guarantees one answer: a task dropped before it ran (the
// runtime shutting down) still answers.
class OnceReply {
public:
    explicit OnceReply(Reply r) : reply_(std::move(r)) {}
    OnceReply(const OnceReply&) = delete;
    OnceReply& operator=(const OnceReply&) = delete;
    ~OnceReply() {
        if (!done_) answer(error_outcome("the command was dropped before it finished"));
    }

    void answer(Outcome o) {
        if (done_) return;
        // Set before the call, so a reply that throws or calls back in is not called again, not
        // even by the destructor.
        done_ = true;
        if (!reply_) return;
        // The destructor comes through here too, and an exception leaving a destructor ends the
        // program.
        try {
            reply_(o.ok, std::move(o.json));
        } catch (...) {
            logging::error("orvanta::dispatcher", "a reply failed");
        }
    }

private:
    Reply reply_;
    bool done_ = false;
};

}  // namespace

Dispatcher::Dispatcher(Context ctx) : ctx_(std::move(ctx)) {}

bool Dispatcher::handle(std::string_view name, Json args, Reply reply, std::shared_ptr<models::json::PartSink> parts,
                        Depth depth) {
    const Command* cmd = nullptr;
    if (!table_) {
        cmd = find_command(name);
    } else {
        // There is no break: of two rows with the same name, the last one wins.
        for (const auto& c : *table_)
            if (c.name == name) cmd = &c;
    }
    if (!cmd) return false;

    // Refused before the received hook, so a call nested too deep never reaches it. A depth of
    // exactly kMaxDepth passes.
    if (depth == Depth::Unchecked && models::json::nesting_depth(args) > models::json::kMaxDepth) {
        OnceReply once(std::move(reply));
        once.answer(error_outcome("invalid args for command `" + std::string(cmd->name) + "`: nested deeper than " +
                                  std::to_string(models::json::kMaxDepth) + " levels"));
        return true;
    }

    if (cmd->received) cmd->received(ctx_);

    if (cmd->mode == Mode::Sync && !sync_thread_) {
        OnceReply once(std::move(reply));
        once.answer(run_command(*cmd, ctx_, args, parts.get()));
        return true;
    }

    // Shared between the lambda and the catch blocks: if starting fails, this reference can still
    // give the reason.
    auto once = std::make_shared<OnceReply>(std::move(reply));
    if (cmd->mode == Mode::Sync) {
        try {
            // ctx_ is read when the command runs, not when it is queued.
            sync_thread_->post([this, cmd, once, args = std::move(args), parts = std::move(parts)] {
                once->answer(run_command(*cmd, ctx_, args, parts.get()));
            });
        } catch (const std::exception& e) {
            once->answer(error_outcome(std::string("failed to queue `") + std::string(cmd->name) + "`: " + e.what()));
        }
        return true;
    }
    if (!ctx_.runtime) {
        once->answer(error_outcome("state not registered for `runtime` on command `" + std::string(cmd->name) + "`"));
        return true;
    }
    try {
        // The task owns a copy of the context and the arguments: it may outlive this call.
        ctx_.runtime->spawn([cmd, once, ctx = ctx_, args = std::move(args), parts = std::move(parts)]() mutable {
            once->answer(run_command(*cmd, ctx, args, parts.get()));
        });
    } catch (const std::exception& e) {
        once->answer(error_outcome(std::string("failed to start `") + std::string(cmd->name) + "`: " + e.what()));
    } catch (...) {
        once->answer(error_outcome("failed to start `" + std::string(cmd->name) + "`"));
    }
    return true;
}

// Filters by mode alone, so the list is the same whether or not a thread is attached.
std::vector<std::string> Dispatcher::thread_commands() const {
    std::vector<std::string> names;
    for (const auto& c : table_ ? *table_ : command_table())
        if (c.mode == Mode::Sync) names.emplace_back(c.name);
    return names;
}

}  // namespace commands
