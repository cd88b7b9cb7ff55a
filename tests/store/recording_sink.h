// An error sink for store tests: keeps every run-time message it is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/error_sink.h"

namespace vek::store::testing {

class RecordingSink : public ErrorSink {
  public:
    void runtimeError(std::string_view message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

}  // namespace vek::store::testing
