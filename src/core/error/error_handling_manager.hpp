#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/error/call_contract.hpp"
#include "core/error/circuit_breaker.hpp"
#include "core/error/observability.hpp"
#include "core/error/retry_backoff.hpp"
#include "core/error_code.hpp"

namespace trelk::error {

// Process-wide owner of one circuit breaker, one retry backoff manager and one
// observability service. No component exists until the first set*Config call,
// which creates all three; later calls replace only the component of their
// kind. Components are shared: a holder keeps a replaced one alive and working.
class ErrorHandlingManager {
public:
    struct ErrorHandlingStats {
        CircuitBreaker::CircuitBreakerStats circuit_breaker_stats;
        RetryBackoffManager::RetryStats retry_stats;
        ErrorObservability::ObservabilityStats observability_stats;
    };

    static ErrorHandlingManager& instance();

    ErrorHandlingManager(const ErrorHandlingManager&) = delete;
    ErrorHandlingManager& operator=(const ErrorHandlingManager&) = delete;

    void setCircuitBreakerConfig(const optimization::CircuitBreakerConfig& config);
    void setRetryConfig(const RetryBackoffManager::RetryConfig& config);
    void setObservabilityConfig(const ErrorObservability::ObservabilityConfig& config);

    std::shared_ptr<CircuitBreaker> getCircuitBreaker() const;
    std::shared_ptr<RetryBackoffManager> getRetryManager() const;
    std::shared_ptr<ErrorObservability> getObservability() const;

    void logError(const std::string& operation, optimization::ErrorCode error_code,
                  const optimization::CallContract& contract, const std::string& error_message);
    void updateErrorStats(optimization::ErrorCode error_code, const std::string& operation);

    ErrorHandlingStats getStats() const;
    void resetStats();
    bool isHealthy() const;
    std::vector<std::string> getHealthIssues() const;

private:
    ErrorHandlingManager() = default;
    ~ErrorHandlingManager() = default;

    void initializeComponents();  // caller holds mutex_ exclusively

    optimization::CircuitBreakerConfig circuit_breaker_config_;
    RetryBackoffManager::RetryConfig retry_config_;
    ErrorObservability::ObservabilityConfig observability_config_;
    std::shared_ptr<CircuitBreaker> circuit_breaker_;
    std::shared_ptr<RetryBackoffManager> retry_manager_;
    std::shared_ptr<ErrorObservability> observability_;
    mutable std::shared_mutex mutex_;
};

}  // namespace trelk::error
