/*
 * Keeps the processor's state in a private Impl record behind a pointer. submit appends a copy of
 * each input to the pending list and calls flushBatch at the batch size. flushBatch overwrites the
 * results with the element-wise tanh of every pending vector, bumps both atomic counters and
 * empties the list. processSingle applies the same transform without touching the state.
 */
#include "batching/micro_batch_processor.hpp"

#include <atomic>
#include <cmath>

namespace trelk::batching {

struct MicroBatchProcessor::Impl {
    std::uint64_t batch_size;
    std::uint64_t max_pending;
    std::vector<std::vector<double>> pending;
    std::vector<std::vector<double>> results;  // of the last flush; never handed out
    std::atomic<std::uint64_t> processed{0};
    std::atomic<std::uint64_t> batches_completed{0};
};

namespace {

std::vector<double> tanhOf(const std::vector<double>& input) {
    std::vector<double> out(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) out[i] = std::tanh(input[i]);
    return out;
}

}  // namespace

MicroBatchProcessor::MicroBatchProcessor(std::uint64_t batch_size, std::uint64_t max_pending)
    : impl_(std::make_unique<Impl>()) {
    impl_->batch_size = batch_size;
    impl_->max_pending = max_pending;
    impl_->pending.reserve(max_pending);
    impl_->results.reserve(max_pending);
}

MicroBatchProcessor::~MicroBatchProcessor() = default;

void MicroBatchProcessor::submit(const std::vector<double>& input) {
    impl_->pending.push_back(input);
    // With batch_size 3, the third submit flushes, and pending() goes from 3 to 0.
    if (impl_->pending.size() >= impl_->batch_size) flushBatch();
}

void MicroBatchProcessor::flushBatch() {
    const std::size_t n = impl_->pending.size();
    if (n == 0) return;
    impl_->results.resize(n);
    for (std::size_t i = 0; i < n; ++i) impl_->results[i] = tanhOf(impl_->pending[i]);
    impl_->processed.fetch_add(n);
    impl_->batches_completed.fetch_add(1);
    impl_->pending.clear();
}

std::vector<double> MicroBatchProcessor::processSingle(const std::vector<double>& input) const {
    return tanhOf(input);
}

std::uint64_t MicroBatchProcessor::processed() const { return impl_->processed.load(); }

std::uint64_t MicroBatchProcessor::batchesCompleted() const { return impl_->batches_completed.load(); }

std::uint64_t MicroBatchProcessor::pending() const { return impl_->pending.size(); }

// With 5 vectors pending and a new size of 4, nothing flushes now; the next submit makes 6 pending
// and flushes all six as one batch.
void MicroBatchProcessor::setBatchSize(std::uint64_t batch_size) { impl_->batch_size = batch_size; }

}  // namespace trelk::batching
