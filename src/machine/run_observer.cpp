// The collection of unknown predicates that the runner and the web module report.
#include "machine/run_observer.h"

#include "store/names.h"

namespace vek::machine {

void UnknownPredicates::unknownPredicate(std::string_view name, int32_t arity) {
    const std::string suffix = "/" + std::to_string(arity);
    lastWasNew_ = keys_.insert(store::upperKey(name) + suffix).second;
    if (lastWasNew_) names_.push_back(std::string(name) + suffix);
}

void UnknownPredicates::clear() {
    names_.clear();
    keys_.clear();
    lastWasNew_ = false;
}

std::string UnknownPredicates::joined() const {
    std::string text;
    for (const std::string& name : names_) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace vek::machine
