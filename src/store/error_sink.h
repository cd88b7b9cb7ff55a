// The stores report run-time errors through the machine's error path without knowing
// the machine: the machine implements this interface.
#pragma once

#include <string_view>

namespace vek::store {

class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    // Store the message, raise the run's error (only the first one of a run counts) and
    // send the running query to its stop address.
    virtual void runtimeError(std::string_view message) = 0;
};

}  // namespace vek::store
