// Built-ins for the current date and time (datenow, timenow) and pseudo-random numbers
// (random/1, /2, /3).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "machine/builtins/argument_cells.h"
#include "machine/builtins/dates_random.h"
#include "platform/date_format.h"

namespace vek::machine {

namespace {

// Results are at most this long.
constexpr std::size_t kDateTextLength = 32;

// Numbers are stored at 10 significant digits: integers up to this bound are exact, and
// a fraction drawn on a grid of this many steps never rounds up to 1.
constexpr double kExactLimit = 1e10;

enum class Clock { Date, Time };

// datenow and timenow: Fmt an atom gives an atom, Fmt a string a new string of its kind
// (an empty pattern taking the default of the clock).
BuiltinResult formatNow(BuiltinCall& call, Clock clock) {
    TEngine& engine = call.engine;
    const Cell& pattern = call.arg(1);
    if (!isUnbound(call.arg(2))) return BuiltinResult::Failed;
    const platform::DateTime now = platform::localNow();
    const platform::DateTime value = clock == Clock::Date ? platform::dateOnly(now) : platform::timeOnly(now);

    Cell result;
    if (pattern.is(Tag::Atom)) {
        std::string text = platform::formatDateTime(engine.atoms.AtomName(pattern.value), value);
        if (text.size() > kDateTextLength) text.resize(kDateTextLength);
        result = Cell::make(Tag::Atom, engine.atoms.InternAtom(text));
    } else if (isQuoted(pattern)) {
        std::string format(engine.quoted.textOf(pattern.value));
        if (format.empty()) format = clock == Clock::Date ? kDefaultDatePattern : kDefaultTimePattern;
        std::string text = platform::formatDateTime(format, value);
        if (text.size() > kDateTextLength) text.resize(kDateTextLength);
        if (!newQuoted(engine, pattern.kind(), text, result)) return BuiltinResult::Failed;
    } else {
        return BuiltinResult::Failed;
    }
    return resultOf(bindArgument(call, 2, result));
}

// An integer drawn uniformly from lo .. hi - 1 (lo < hi, both whole).
double drawInteger(double lo, double hi) {
    const auto span = static_cast<uint64_t>(hi - lo);
    std::uniform_int_distribution<uint64_t> distribution(0, span - 1);
    return lo + static_cast<double>(distribution(randomGenerator()));
}

}  // namespace

std::mt19937_64& randomGenerator() {
    // Seeded once per process: two draws in the same clock tick still differ.
    static std::mt19937_64 generator = [] {
        const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
        const auto wallClock = std::chrono::system_clock::now().time_since_epoch().count();
        std::seed_seq seed{static_cast<uint64_t>(ticks), static_cast<uint64_t>(wallClock),
                           static_cast<uint64_t>(::getpid())};
        return std::mt19937_64(seed);
    }();
    return generator;
}

bool drawRandom(int32_t arity, const double* bounds, double& out) {
    if (arity == 1) {
        // A fraction on a grid of 10^10 steps: exact at 10 digits, and below 1.
        std::uniform_int_distribution<uint64_t> distribution(0, static_cast<uint64_t>(kExactLimit) - 1);
        out = static_cast<double>(distribution(randomGenerator())) / kExactLimit;
        return true;
    }
    if (arity == 2) {
        double n = std::floor(bounds[0]);
        if (std::isnan(n)) return false;
        if (n <= 0) {
            out = 0;
            return true;
        }
        if (n > kExactLimit) n = kExactLimit;
        out = drawInteger(0, n);
        return true;
    }
    double lo = std::floor(bounds[0]);
    double hi = std::floor(bounds[1]);
    if (std::isnan(lo) || std::isnan(hi)) return false;
    if (lo < 0) lo = 0;
    if (hi < lo) return false;
    if (hi == lo) {
        out = lo;
        return true;
    }
    // Above 10^10 numbers are not exact; draw below that bound so that the result read
    // back is still below hi.
    if (lo >= kExactLimit) {
        out = lo;
        return true;
    }
    if (hi > kExactLimit) hi = kExactLimit;
    out = drawInteger(lo, hi);
    return true;
}

BuiltinResult random_n(BuiltinCall& call) {
    TEngine& engine = call.engine;
    const int32_t arity = call.arity;
    if (arity < 1 || arity > 3 || !isUnbound(call.arg(arity))) return BuiltinResult::Failed;
    double bounds[2] = {0, 0};
    for (int32_t i = 1; i < arity; ++i) {
        if (!call.arg(i).is(Tag::Number)) return BuiltinResult::Failed;
        bounds[i - 1] = numberValue(engine, call.arg(i));
    }
    double value = 0;
    if (!drawRandom(arity, bounds, value)) return BuiltinResult::Failed;
    return resultOf(unifyArgument(call, arity, numberCell(engine, value)));
}

BuiltinResult datenow_2(BuiltinCall& call) {
    return formatNow(call, Clock::Date);
}

BuiltinResult timenow_2(BuiltinCall& call) {
    return formatNow(call, Clock::Time);
}

}  // namespace vek::machine
