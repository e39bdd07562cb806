#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace trelk::batching {

// Collects submitted vectors into a pending batch and, when the batch reaches
// the batch size (or on flushBatch), replaces the kept results by the
// element-wise hyperbolic tangent of every pending vector. Nothing is flushed by
// time or by destruction.
//
// Only the two counters are atomic and may be read from other threads while the
// processor works; submit, flushBatch, setBatchSize and pending must be
// serialised by the caller (the Python module does so through the interpreter
// lock).
class MicroBatchProcessor {
public:
    // max_pending only reserves room in the pending batch and the results; it is
    // not a limit.
    MicroBatchProcessor(std::uint64_t batch_size, std::uint64_t max_pending);
    ~MicroBatchProcessor();

    MicroBatchProcessor(const MicroBatchProcessor&) = delete;
    MicroBatchProcessor& operator=(const MicroBatchProcessor&) = delete;

    // Appends a copy of input, then flushes when at least batch_size vectors are
    // pending (so a batch size of 0 or 1 flushes on every submit).
    void submit(const std::vector<double>& input);
    // Transforms the pending vectors into the results and counts them; nothing
    // happens (no counter moves) when none is pending.
    void flushBatch();
    // tanh of every element of input; the processor is not touched.
    std::vector<double> processSingle(const std::vector<double>& input) const;

    std::uint64_t processed() const;         // vectors transformed so far
    std::uint64_t batchesCompleted() const;  // flushes that transformed at least one vector
    std::uint64_t pending() const;           // vectors waiting for the next flush

    // The new flush threshold; a pending batch that already reaches it waits for
    // the next submit or flushBatch.
    void setBatchSize(std::uint64_t batch_size);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trelk::batching
