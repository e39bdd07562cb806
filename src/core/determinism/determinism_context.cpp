/*
 * Binds one determinism contract to a scope: the constructor copies the contract and activates it,
 * and the destructor only clears the active flag. Activation first checks the contract's own
 * validation errors, then the enforcer's violations on this machine, and the fail flag decides
 * whether either kind throws.
 */
#include "core/determinism/determinism_context.hpp"

#include <stdexcept>
#include <utility>

#include "core/determinism/determinism_enforcer.hpp"

namespace trelk::core {

DeterminismContext::DeterminismContext(const DeterminismContract& contract) : contract_(contract) {
    activateContract();
}

DeterminismContext::~DeterminismContext() { deactivateContract(); }

DeterminismContext::DeterminismContext(DeterminismContext&& other) noexcept
    : contract_(std::move(other.contract_)),
      active_contract_(std::move(other.active_contract_)),
      active_(other.active_),
      fail_on_non_deterministic_(other.fail_on_non_deterministic_) {
    // The moved-from object is left inactive.
    other.active_ = false;
}

DeterminismContext& DeterminismContext::operator=(DeterminismContext&& other) noexcept {
    if (this == &other) return *this;
    if (active_) deactivateContract();
    contract_ = std::move(other.contract_);
    active_contract_ = std::move(other.active_contract_);
    active_ = other.active_;
    fail_on_non_deterministic_ = other.fail_on_non_deterministic_;
    other.active_ = false;
    return *this;
}

void DeterminismContext::activateContract() {
    // The contract is copied before any check, so activeContract() holds it even when activation
    // is refused or throws.
    active_contract_ = contract_;
    const std::vector<std::string> errors = contract_.validationErrors();
    if (!errors.empty()) {
        if (fail_on_non_deterministic_) throw std::runtime_error("Invalid determinism contract: " + errors.front());
        return;
    }
    const std::vector<std::string> violations = DeterminismEnforcer::getContractViolations(contract_);
    // Without the fail flag, violations alone do not block activation; only validation errors do.
    if (!violations.empty() && fail_on_non_deterministic_) {
        throw std::runtime_error("Cannot satisfy determinism contract: " + violations.front());
    }
    active_ = true;
}

}  // namespace trelk::core
