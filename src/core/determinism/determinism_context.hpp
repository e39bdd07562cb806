#pragma once

#include "core/determinism/determinism_contract.hpp"

namespace trelk::core {

// Activates one contract for the lifetime of a scope. Activation is a flag of
// this object only: nothing process-wide or per thread is registered.
class DeterminismContext {
public:
    // Copies the contract and activates it; never throws for reasons of the
    // contract, since the fail flag starts cleared.
    explicit DeterminismContext(const DeterminismContract& contract);
    ~DeterminismContext();

    DeterminismContext(const DeterminismContext&) = delete;
    DeterminismContext& operator=(const DeterminismContext&) = delete;
    // Moves take over both contracts and both flags and leave the source inactive.
    DeterminismContext(DeterminismContext&& other) noexcept;
    DeterminismContext& operator=(DeterminismContext&& other) noexcept;

    // Copies the contract into the active slot. A contract with validation
    // errors stays inactive; a valid one with violations becomes active. With
    // the fail flag set, either case throws std::runtime_error with a prefixed
    // message instead, and the active flag keeps its previous value.
    void activateContract();
    void deactivateContract() { active_ = false; }

    const DeterminismContract& contract() const { return contract_; }
    const DeterminismContract& activeContract() const { return active_contract_; }
    bool isActive() const { return active_; }
    // Takes effect at the next activateContract().
    void setFailOnNonDeterministic(bool fail) { fail_on_non_deterministic_ = fail; }

private:
    DeterminismContract contract_;
    DeterminismContract active_contract_;
    bool active_ = false;
    bool fail_on_non_deterministic_ = false;
};

}  // namespace trelk::core
