#include "sheaf/morphism/async_morphism_queue.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace trelk::sheaf::morphism {

namespace {

void fail(std::promise<std::vector<float>>& promise, const char* message) {
    try {
        promise.set_exception(std::make_exception_ptr(std::runtime_error(message)));
    } catch (...) {
        // A promise without shared state or already satisfied: nobody waits.
    }
}

void run(AsyncMorphismQueue::Task& task) {
    try {
        if (task.from != task.to)
            throw std::invalid_argument("AsyncMorphismQueue requires an explicit morphism for non-identity maps");
        task.result.set_value(std::move(task.input));
    } catch (...) {
        try {
            task.result.set_exception(std::current_exception());
        } catch (...) {
            // As in fail().
        }
    }
}

}  // namespace

struct AsyncMorphismQueue::Impl {
    // Held by start, stop and the destructor for their whole duration, taken
    // before `mutex`; the worker list is touched only under it.
    std::mutex lifecycle;
    std::vector<std::thread> workers;

    // Guards the tasks and both flags.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool running = false;
    bool stopped = false;

    void setRunning(bool value) {
        std::lock_guard<std::mutex> lock(mutex);
        running = value;
    }

    // A worker serves tasks while the queue runs and, once it is stopped, until
    // none is left. A queue that is neither running nor stopped (a start that
    // failed and is being undone) sends its workers away at once and keeps its
    // tasks for a later start.
    void workerLoop() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return !tasks.empty() || !running; });
            if (tasks.empty() || (!running && !stopped)) return;
            Task task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            run(task);
        }
    }
};

AsyncMorphismQueue::AsyncMorphismQueue() : impl_(std::make_unique<Impl>()) {}

AsyncMorphismQueue::~AsyncMorphismQueue() {
    try {
        stop();
    } catch (...) {
    }
}

void AsyncMorphismQueue::submit(int from, int to, const std::vector<float>& input,
                                std::promise<std::vector<float>> promise) {
    Task task{from, to, input, std::move(promise)};
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->stopped) {
            impl_->tasks.push_back(std::move(task));
            impl_->wake.notify_one();
            return;
        }
    }
    fail(task.result, "AsyncMorphismQueue is stopped");
}

void AsyncMorphismQueue::start(int num_workers) {
    if (num_workers < 0) throw std::invalid_argument("num_workers must be non-negative");
    std::lock_guard<std::mutex> lifecycle(impl_->lifecycle);
    // Only start and stop change the running flag, and both hold the lifecycle
    // lock: it cannot change between the two sections below.
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (num_workers == 0 || impl_->running) return;
    }
    // A queue that is not running has no workers left (stop joins them all,
    // and a failed start below joins its own), so every worker in the list
    // from here on is one this call starts.
    std::vector<std::thread>& workers = impl_->workers;
    workers.reserve(static_cast<std::size_t>(num_workers));
    impl_->setRunning(true);
    try {
        for (int i = 0; i < num_workers; ++i) workers.emplace_back(&Impl::workerLoop, impl_.get());
    } catch (...) {
        // Undo the start: the queue is left not running and without workers,
        // so a later start can try again. Its tasks stay queued, except those
        // a worker had already taken, which are served.
        impl_->setRunning(false);
        impl_->wake.notify_all();
        for (std::thread& worker : workers) worker.join();
        workers.clear();
        throw;
    }
}

void AsyncMorphismQueue::stop() {
    std::lock_guard<std::mutex> lifecycle(impl_->lifecycle);
    std::deque<Task> unserved;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->running = false;
        impl_->stopped = true;
        if (impl_->workers.empty()) unserved.swap(impl_->tasks);
    }
    impl_->wake.notify_all();
    for (Task& task : unserved) fail(task.result, "AsyncMorphismQueue stopped before workers started");
    for (std::thread& worker : impl_->workers) {
        if (worker.joinable()) worker.join();
    }
    impl_->workers.clear();
}

}  // namespace trelk::sheaf::morphism
