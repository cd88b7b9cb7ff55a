// The fact collection that the factstolist built-in drives: each clause of a predicate
// is entered with fresh arguments; a fact's head code binds them and reaches its
// deallocate cell, which for the time of the run holds a collect_fact cell that links
// the bound term into the result list. Rules are skipped.
#include "machine/engine.h"

namespace vek::machine {

namespace {

constexpr uint16_t opcodeOf(Op op) {
    return static_cast<uint16_t>(op);
}

// The allocate cell reached from address through jump cells, or 0 when the chain leads
// elsewhere (or runs in a circle).
int32_t followJumps(const TEngine& engine, int32_t address) {
    for (int32_t steps = 0; steps <= engine.CodeTopOf(); ++steps) {
        if (address < 1 || address > engine.CodeTopOf()) return 0;
        const CodeCell cell = engine.ReadCode(address);
        if (cell.opcode == opcodeOf(Op::allocate)) return address;
        if (cell.opcode != opcodeOf(Op::jump)) return 0;
        address = cell.operand1;
    }
    return 0;
}

}  // namespace

void TEngine::restoreCollectedCell() {
    if (collect_.patched <= 0) return;
    CodeCell cell = ReadCode(collect_.patched);
    if (cell.opcode == opcodeOf(Op::collect_fact)) {
        cell.opcode = opcodeOf(Op::deallocate);
        PutCodeAt(collect_.patched, cell);
    }
    collect_.patched = 0;
}

void TEngine::StartFactCollection(int32_t functor, int32_t arity, int32_t headCode, const Cell& target) {
    restoreCollectedCell();
    if (arity < 0 || arity >= kArgBase) return runtimeError(kBadRegisterCount);
    collect_ = FactCollection{};
    collect_.active = true;
    collect_.functor = functor;
    collect_.arity = arity;
    collect_.returnAddress = P;
    collect_.target = target;
    // The first list cell stays open until a fact or the end of the list is linked in.
    PushCell(Cell::make(Tag::ListPair, 0));
    collect_.head = collect_.tail = H;

    const CodeCell first = ReadCode(headCode);
    int32_t start = headCode;
    collect_.last = true;
    if (first.opcode == opcodeOf(Op::try_) || first.opcode == opcodeOf(Op::retry) ||
        first.opcode == opcodeOf(Op::trust)) {
        collect_.choice = headCode;
        collect_.last = first.opcode == opcodeOf(Op::trust);
        start = headCode + 1;
    }
    const int32_t allocate = followJumps(*this, start);
    if (allocate == 0) return runtimeError(kBadClauseChain);
    collectStartClause(allocate);
}

void TEngine::collectStartClause(int32_t allocateAddress) {
    PushCell(Cell::raw(collect_.functor, collect_.arity));
    collect_.term = H;
    for (int32_t i = 1; i <= collect_.arity; ++i) {
        const Cell var = Cell::make(Tag::Ref, H + 1);
        PushCell(var);
        A(i) = var;
    }
    int32_t lastAllocate = allocateAddress;
    for (int32_t address = allocateAddress; address <= codeTop_; ++address) {
        CodeCell cell = ReadCode(address);
        if (cell.opcode == opcodeOf(Op::allocate)) {
            lastAllocate = address;
        } else if (cell.opcode == opcodeOf(Op::call) || cell.opcode == opcodeOf(Op::builtin)) {
            return collectSkipClause();  // a rule
        } else if (cell.opcode == opcodeOf(Op::deallocate)) {
            cell.opcode = opcodeOf(Op::collect_fact);
            PutCodeAt(address, cell);
            collect_.patched = address;
            // The head code runs inside the built-in's frame: the clause's own allocate
            // is skipped.
            P = lastAllocate + 1;
            return;
        }
    }
    runtimeError(kBadClauseChain);
}

void TEngine::collectFactStep() {
    if (!collect_.active || P != collect_.patched) {
        // Not the cell of the running collection: it stands for the deallocate cell it
        // replaced.
        return Exit();
    }
    restoreCollectedCell();
    PushCell(Cell::make(Tag::Struct, collect_.term));
    const int32_t element = H;
    WriteCell(collect_.tail, Cell::make(Tag::ListPair, element));
    if (collect_.last) {
        PushCell(Cell::make(Tag::Nil, H + 1));  // the tail of the last pair
        return collectFinish();
    }
    PushCell(Cell::make(Tag::ListPair, 0));  // the next, still open list cell
    collect_.tail = H;
    collectNextClause();
}

void TEngine::collectSkipClause() {
    if (!collect_.last) return collectNextClause();
    WriteCell(collect_.tail, Cell::make(Tag::Nil, collect_.tail));
    collectFinish();
}

void TEngine::collectNextClause() {
    // Every clause takes at least three cells, so a chain longer than that is circular.
    if (++collect_.clauses > codeTop_ / 3 + 1) return runtimeError(kBadClauseChain);
    const CodeCell choice = ReadCode(collect_.choice);
    collect_.choice = choice.operand1;
    if (collect_.choice < 1 || collect_.choice > codeTop_) return runtimeError(kBadClauseChain);
    collect_.last = ReadCode(collect_.choice).opcode != opcodeOf(Op::retry);
    const int32_t allocate = followJumps(*this, collect_.choice + 1);
    if (allocate == 0) return runtimeError(kBadClauseChain);
    collectStartClause(allocate);
}

void TEngine::collectFinish() {
    collect_.active = false;
    Exit();  // the built-in's own frame
    PushCell(Cell::make(Tag::Ref, collect_.head));
    PushCell(collect_.target);
    Unify(H - 1, H);
    P = collect_.returnAddress + 1;
}

}  // namespace vek::machine
