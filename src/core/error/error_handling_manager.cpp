/*
 * Keeps one process-wide set of the three error services: breaker, retry manager and
 * observability. Each service is built from its stored config and handed out by shared_ptr. A
 * shared mutex guards the pointers: getters and forwarding calls take it shared, and each config
 * setter takes it exclusively, drops its own service and builds a new one. Earlier holders of a
 * shared_ptr keep the old service, with its old config and statistics, alive.
 */
#include "core/error/error_handling_manager.hpp"

#include <mutex>

namespace trelk::error {

ErrorHandlingManager& ErrorHandlingManager::instance() {
    // A function-local static, initialized once even when first reached from several threads.
    static ErrorHandlingManager manager;
    return manager;
}

// Called with mutex_ held exclusively; it creates only the services whose pointer is empty.
void ErrorHandlingManager::initializeComponents() {
    if (!circuit_breaker_) circuit_breaker_ = std::make_shared<CircuitBreaker>(circuit_breaker_config_);
    if (!retry_manager_) retry_manager_ = std::make_shared<RetryBackoffManager>(retry_config_);
    if (!observability_) observability_ = std::make_shared<ErrorObservability>(observability_config_);
}

void ErrorHandlingManager::setCircuitBreakerConfig(const optimization::CircuitBreakerConfig& config) {
    std::unique_lock lock(mutex_);
    circuit_breaker_config_ = config;
    // Dropping only this pointer rebuilds just this service. The old breaker, recovery thread
    // included, lives until its last shared_ptr is released.
    circuit_breaker_.reset();
    initializeComponents();
}

void ErrorHandlingManager::setRetryConfig(const RetryBackoffManager::RetryConfig& config) {
    std::unique_lock lock(mutex_);
    retry_config_ = config;
    retry_manager_.reset();
    initializeComponents();
}

void ErrorHandlingManager::setObservabilityConfig(const ErrorObservability::ObservabilityConfig& config) {
    std::unique_lock lock(mutex_);
    observability_config_ = config;
    observability_.reset();
    initializeComponents();
}

std::shared_ptr<CircuitBreaker> ErrorHandlingManager::getCircuitBreaker() const {
    std::shared_lock lock(mutex_);
    return circuit_breaker_;
}

std::shared_ptr<RetryBackoffManager> ErrorHandlingManager::getRetryManager() const {
    std::shared_lock lock(mutex_);
    return retry_manager_;
}

std::shared_ptr<ErrorObservability> ErrorHandlingManager::getObservability() const {
    std::shared_lock lock(mutex_);
    return observability_;
}

void ErrorHandlingManager::logError(const std::string& operation, optimization::ErrorCode error_code,
                                    const optimization::CallContract& contract, const std::string& error_message) {
    // Logging runs under the shared lock, so a config setter waits for logging calls already in
    // progress.
    std::shared_lock lock(mutex_);
    if (observability_) observability_->logErrorEvent(operation, error_code, contract, error_message);
}

void ErrorHandlingManager::updateErrorStats(optimization::ErrorCode error_code, const std::string& operation) {
    std::shared_lock lock(mutex_);
    if (!observability_) return;
    // Only the operation name is filled in: params_hash and both window fields stay zero, and the
    // message is empty.
    optimization::CallContract contract;
    contract.operation_name = operation;
    observability_->logErrorEvent(operation, error_code, contract, "");
}

ErrorHandlingManager::ErrorHandlingStats ErrorHandlingManager::getStats() const {
    ErrorHandlingStats stats;
    // Each service is snapshotted separately, and a missing service leaves its default stats.
    std::shared_lock lock(mutex_);
    if (circuit_breaker_) stats.circuit_breaker_stats = circuit_breaker_->getStats();
    if (retry_manager_) stats.retry_stats = retry_manager_->getStats();
    if (observability_) stats.observability_stats = observability_->getStats();
    return stats;
}

void ErrorHandlingManager::resetStats() {
    std::unique_lock lock(mutex_);
    if (circuit_breaker_) circuit_breaker_->resetStats();
    if (retry_manager_) retry_manager_->resetStats();
    if (observability_) observability_->resetStats();
}

bool ErrorHandlingManager::isHealthy() const {
    std::shared_lock lock(mutex_);
    // HALF_OPEN counts as healthy; only an OPEN breaker does not.
    return !(circuit_breaker_ && circuit_breaker_->getState() == CircuitBreaker::State::OPEN);
}

std::vector<std::string> ErrorHandlingManager::getHealthIssues() const {
    std::vector<std::string> issues;
    std::shared_lock lock(mutex_);
    if (circuit_breaker_ && circuit_breaker_->getState() == CircuitBreaker::State::OPEN)
        issues.emplace_back("Circuit breaker is tripped");
    if (retry_manager_) {
        const auto stats = retry_manager_->getStats();
        // Eleven retries with 6 failed and 5 successful are reported, but ten or fewer retries
        // never are.
        if (stats.failed_retries > stats.successful_retries && stats.total_retries > 10)
            issues.emplace_back("High retry failure rate");
    }
    return issues;
}

}  // namespace trelk::error
