#pragma once

#include "foundation/CancellationToken.h"
#include "foundation/QuenlaError.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace quenla {

// The running coroutines of one owner, one per slot. A member of the owner: starting a slot's task
// cancels that slot's older one, and the owner's destruction cancels them all, so a coroutine that
// checks its token after each co_await never touches an owner that has gone or a result that a
// newer request has superseded.
//
//     enum class Slot { search, page };
//     TaskScope m_tasks;
//     m_tasks.start(Slot::search, [this](CancellationToken t) { return runSearch(t); });
//
// The factory is handed the new task's token and returns the task (a QCoro::Task of any result,
// which is dropped). Whatever the task throws other than a cancellation is logged, never rethrown
// into the event loop. Slots are the values of any enumeration; each owner has its own.
class TaskScope {
public:
    TaskScope();
    ~TaskScope();

    TaskScope(const TaskScope &) = delete;
    TaskScope &operator=(const TaskScope &) = delete;

    template <class Slot, class Factory> CancellationToken start(Slot slot, Factory &&factory)
    {
        const int key = keyOf(slot);
        const CancellationToken token = begin(key);
        watch(m_state, key, token, std::invoke(std::forward<Factory>(factory), token));
        return token;
    }

    // Starts a task that runs beside any others the owner has: none supersedes it, and only the
    // owner's end (or cancelAll) cancels it. For work a user may start again before the last one
    // is done, each run of which must still report (exports, installs).
    template <class Factory> CancellationToken spawn(Factory &&factory)
    {
        return start(m_nextUnslotted++, std::forward<Factory>(factory));
    }

    // Claims the slot for work the caller runs itself, when the scope cannot own a coroutine
    // because someone else awaits its result, or the work is not a coroutine at all. The slot's
    // older token is cancelled first, as start() does; the new one is the slot's until
    // release(slot, token), cancel(slot), a newer claim or start, or the owner's end.
    // token(slot) == mine tells the claimant whether it is still current.
    template <class Slot> CancellationToken claim(Slot slot) { return begin(keyOf(slot)); }

    // Cancels the slot's task, if one runs; the slot is free at once.
    template <class Slot> void cancel(Slot slot) { cancelKey(keyOf(slot)); }
    void cancelAll();

    // Frees the slot the token holds without cancelling it: a claim's end, or a started task's
    // while it still winds down, for an owner that publishes the task's end from inside it before
    // its coroutine has returned. A newer task or claim of the slot keeps its place.
    template <class Slot> void release(Slot slot, const CancellationToken &token)
    {
        finish(m_state, keyOf(slot), token);
    }

    // True from start() or claim() until the task ends or is released, cancelled or superseded.
    template <class Slot> bool isRunning(Slot slot) const
    {
        return tokenOf(keyOf(slot)).has_value();
    }
    // The running task's token, so that a caller can tell its result from a superseded one's.
    template <class Slot> std::optional<CancellationToken> token(Slot slot) const
    {
        return tokenOf(keyOf(slot));
    }

private:
    struct State {
        std::unordered_map<int, CancellationToken> running;
    };

    template <class Slot> static int keyOf(Slot slot)
    {
        static_assert(std::is_enum_v<Slot> || std::is_integral_v<Slot>,
                      "a slot is an enumeration value");
        return static_cast<int>(slot);
    }

    CancellationToken begin(int key);
    void cancelKey(int key);
    std::optional<CancellationToken> tokenOf(int key) const;
    static void finish(const std::weak_ptr<State> &state, int key, const CancellationToken &token);
    static void report(const char *what);

    template <class Result>
    static QCoro::Task<void> watch(std::weak_ptr<State> state, int key, CancellationToken token,
                                   QCoro::Task<Result> task)
    {
        try {
            co_await std::move(task);
        } catch (const CancellationError &) {
        } catch (const std::exception &error) {
            report(error.what());
        } catch (...) {
            report("unknown exception");
        }
        finish(state, key, token);
    }

    std::shared_ptr<State> m_state;
    // Keys of spawned tasks, far below any enumeration's values.
    int m_nextUnslotted = std::numeric_limits<int>::min();
};

} // namespace quenla
