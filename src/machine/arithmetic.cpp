// Arithmetic evaluation: the node rules, the symbolic operations Add, Sub, Mul and Div,
// vector and matrix shapes with their products and sums, and EvaluateTerm.
#include "machine/arithmetic.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "machine/engine.h"

namespace vek::machine {

namespace {

// Below this magnitude integral doubles are exact 64-bit integers with room for their
// quotient and remainder.
constexpr double kExactIntegers = 4611686018427387904.0;  // 2^62

bool integral(double value) {
    return std::isfinite(value) && value == std::floor(value);
}

// Builds an operator sequence or a group on the heap: the header cell, the items, the end
// mark. Every item must be known before the first is added, since nothing else may be
// pushed in between.
class CompoundBuilder {
  public:
    CompoundBuilder(TEngine& engine, Tag tag) : engine_(engine), tag_(tag), first_(engine.H + 2) {
        engine_.PushCell(Cell::make(tag, first_));
    }
    void add(const Cell& item) {
        engine_.PushCell(item);
        ++count_;
    }
    // Every item of a sequence or group, as stored.
    void addItems(const Cell& compound) {
        for (int32_t address = compound.value; !engine_.heapAt(address).is(Tag::EndMark); ++address)
            add(engine_.heapAt(address));
    }
    Cell finish() {
        engine_.PushCell(Cell::make(Tag::EndMark, count_));
        return Cell::make(tag_, first_);
    }

  private:
    TEngine& engine_;
    Tag tag_;
    int32_t first_;
    int32_t count_ = 0;
};

// The operations of one evaluation, on the machine's heap and tables.
class Arithmetic {
  public:
    explicit Arithmetic(TEngine& engine) : engine_(engine) {}

    // ---- Cells -----------------------------------------------------------------------

    Cell deref(Cell cell) const {
        engine_.DerefCell(cell);
        return cell;
    }
    double valueOf(const Cell& number) const { return engine_.numbers.NumberValue(number.value); }
    bool isNumber(const Cell& cell, double value) const {
        return cell.is(Tag::Number) && valueOf(cell) == value;
    }
    Cell number(double value) { return Cell::make(Tag::Number, engine_.numbers.InternNumber(value)); }
    Cell atom(std::string_view name) { return Cell::make(Tag::Atom, engine_.atoms.InternAtom(name)); }
    std::string_view atomName(const Cell& cell) const {
        return cell.is(Tag::Atom) ? engine_.atoms.AtomName(cell.value) : std::string_view();
    }
    Cell sign(bool minus) { return atom(minus ? "-" : "+"); }

    // Items of a sequence or group up to its end mark.
    int32_t countItems(const Cell& compound) const {
        int32_t count = 0;
        while (!engine_.heapAt(compound.value + count).is(Tag::EndMark))
            ++count;
        return count;
    }
    bool hasItems(const Cell& compound, int32_t count) const {
        for (int32_t i = 0; i < count; ++i)
            if (engine_.heapAt(compound.value + i).is(Tag::EndMark)) return false;
        return engine_.heapAt(compound.value + count).is(Tag::EndMark);
    }
    // Item i (1-based) of a sequence or group, dereferenced.
    Cell itemOf(const Cell& compound, int32_t i) const {
        return deref(engine_.heapAt(compound.value + i - 1));
    }

    Cell group1(const Cell& item) {
        CompoundBuilder group(engine_, Tag::Group);
        group.add(item);
        return group.finish();
    }
    Cell sequence(std::initializer_list<Cell> items) {
        CompoundBuilder builder(engine_, Tag::OpSeq);
        for (const Cell& item : items)
            builder.add(item);
        return builder.finish();
    }

    // Take the item of one-item groups, but keep a group whose item is a sequence: (a + b)
    // stays a group, (5) is 5.
    Cell unwrap(Cell cell) const {
        cell = deref(cell);
        // Each step reaches a different heap cell unless the groups form a cycle.
        for (int32_t steps = 0; steps <= engine_.H && cell.is(Tag::Group) && hasItems(cell, 1); ++steps) {
            const Cell item = itemOf(cell, 1);
            if (item.is(Tag::OpSeq)) break;
            cell = item;
        }
        return cell;
    }
    // As unwrap, and a remaining one-item group is replaced by its sequence too.
    Cell unwrapFully(Cell cell) const {
        cell = unwrap(cell);
        if (cell.is(Tag::Group) && hasItems(cell, 1)) cell = itemOf(cell, 1);
        return cell;
    }

    // ---- Add, Sub, Mul, Div --------------------------------------------------------------

    Cell addSub(Cell x, Cell y, bool subtract) {
        x = unwrap(x);
        y = unwrap(y);
        const bool xNumber = x.is(Tag::Number), yNumber = y.is(Tag::Number);
        if (xNumber && yNumber) return number(subtract ? valueOf(x) - valueOf(y) : valueOf(x) + valueOf(y));
        if (isNumber(x, 0)) return subtract ? sequence({sign(true), y}) : y;
        if (isNumber(y, 0)) return x;
        if (yNumber && valueOf(y) < 0) {
            y = number(-valueOf(y));
            subtract = !subtract;
        }
        // y written as a signed term, (- z) or - z: the sign folds into the operation.
        if (y.is(Tag::Group) && hasItems(y, 1)) {
            const Cell inner = itemOf(y, 1);
            if (inner.is(Tag::OpSeq) && hasItems(inner, 2)) {
                const std::string_view s = atomName(itemOf(inner, 1));
                const Cell z = itemOf(inner, 2);
                if ((s == "-" || s == "+") && (z.is(Tag::Atom) || z.is(Tag::Number) || z.is(Tag::Group)))
                    return sequence({x, sign(subtract != (s == "-")), z});
            }
        }
        if (y.is(Tag::OpSeq) && hasItems(y, 2)) {
            const std::string_view s = atomName(itemOf(y, 1));
            if (s == "-" || s == "+") return sequence({x, sign(subtract != (s == "-")), itemOf(y, 2)});
        }
        if (y.is(Tag::OpSeq)) {
            const std::string_view first = atomName(itemOf(y, 1));
            const bool operatorFirst = first == "*" || first == "+" || first == "-" || first == "/";
            if (subtract || operatorFirst) y = group1(y);
        }
        const Cell operation = sign(subtract);
        CompoundBuilder result(engine_, Tag::OpSeq);
        if (x.is(Tag::OpSeq))
            result.addItems(x);
        else
            result.add(x);
        result.add(operation);
        if (y.is(Tag::OpSeq))
            result.addItems(y);
        else
            result.add(y);
        return result.finish();
    }

    Cell mulDiv(Cell x, Cell y, bool divide) {
        x = unwrap(x);
        y = unwrap(y);
        if (x.is(Tag::Number) && y.is(Tag::Number)) {
            if (!divide) return number(valueOf(x) * valueOf(y));
            if (valueOf(y) == 0) return atom("infinite");
            return number(valueOf(x) / valueOf(y));
        }
        if (isNumber(x, 0)) return number(0);
        if (isNumber(y, 0)) return divide ? atom("infinity") : number(0);
        if (isNumber(y, 1)) return unwrapFully(x);
        if (!divide && isNumber(x, 1)) return unwrapFully(y);
        if (x.is(Tag::OpSeq)) x = group1(x);
        if (y.is(Tag::OpSeq) || (y.is(Tag::Number) && valueOf(y) < 0)) y = group1(y);
        const Cell operation = atom(divide ? "/" : "*");
        return sequence({x, operation, y});
    }

    // ---- Shapes, vectors and matrices -------------------------------------------------------

    Shape shapeOf(Cell value) const {
        value = deref(value);
        for (int32_t steps = 0; steps <= engine_.H && value.is(Tag::Group) && hasItems(value, 1); ++steps) {
            const Cell item = itemOf(value, 1);
            if (!item.is(Tag::Group)) break;
            value = item;
        }
        if (!value.is(Tag::Group)) return {};
        const int32_t count = countItems(value);
        if (count >= 2) return Shape{1, count, value.value};
        if (count != 1) return {};
        const Cell rows = itemOf(value, 1);
        if (!rows.is(Tag::OpSeq)) return {};
        const int32_t rowCount = countItems(rows);
        if (rowCount < 2) return {};
        int32_t columns = 0;
        for (int32_t i = 1; i <= rowCount; ++i) {
            const Cell row = itemOf(rows, i);
            if (!row.is(Tag::Group)) return {};
            const int32_t rowLength = countItems(row);
            if (rowLength < 1 || (i > 1 && rowLength != columns)) return {};
            columns = rowLength;
        }
        return Shape{rowCount, columns, rows.value};
    }

    // Entry (i, j) of a shaped value, as stored.
    Cell entry(const Shape& shape, int32_t i, int32_t j) const {
        if (shape.isRow()) return engine_.heapAt(shape.items + j - 1);
        const Cell row = deref(engine_.heapAt(shape.items + i - 1));
        return engine_.heapAt(row.value + j - 1);
    }

    // A value used against a vector or matrix: no sequence or group, unless it is a
    // negated term in a group, (- a).
    bool scalarLike(Cell value) const {
        value = unwrap(value);
        if (!value.is(Tag::OpSeq) && !value.is(Tag::Group)) return true;
        if (!value.is(Tag::Group)) return false;
        const Cell first = itemOf(value, 1);
        if (!first.is(Tag::OpSeq) || !hasItems(first, 2)) return false;
        const std::string_view name = atomName(itemOf(first, 1));
        return !name.empty() && name[0] == '-';
    }

    // A new row vector (rows = 1) or a column vector or matrix from entries in row order.
    Cell buildShaped(int32_t rows, int32_t columns, const std::vector<Cell>& entries) {
        if (rows == 1) {
            CompoundBuilder row(engine_, Tag::Group);
            for (const Cell& item : entries)
                row.add(item);
            return row.finish();
        }
        std::vector<Cell> rowCells;
        rowCells.reserve(static_cast<std::size_t>(rows));
        for (int32_t i = 0; i < rows; ++i) {
            CompoundBuilder row(engine_, Tag::Group);
            for (int32_t j = 0; j < columns; ++j)
                row.add(entries[static_cast<std::size_t>(i * columns + j)]);
            rowCells.push_back(row.finish());
        }
        CompoundBuilder sequence(engine_, Tag::OpSeq);
        for (const Cell& row : rowCells)
            sequence.add(row);
        return group1(sequence.finish());
    }

    // Sum of products a(k) * b(k), k = 1..n: a number when every product is one, else the
    // numeric sum followed by the symbolic products added one by one.
    template <typename Left, typename Right>
    Cell dot(int32_t n, Left a, Right b) {
        std::vector<Cell> products;
        products.reserve(static_cast<std::size_t>(n));
        for (int32_t k = 1; k <= n; ++k)
            products.push_back(deref(mulDiv(a(k), b(k), false)));
        double sum = 0;
        bool allNumbers = true;
        for (const Cell& product : products) {
            if (product.is(Tag::Number))
                sum += valueOf(product);
            else
                allNumbers = false;
        }
        Cell result = number(sum);
        if (allNumbers) return result;
        for (const Cell& product : products)
            if (!product.is(Tag::Number)) result = addSub(result, product, false);
        return result;
    }

    // The vector table: true with the value when the shapes of left and right match one of
    // its cases for the operator name ("*", "+" or "-").
    bool vectorStep(std::string_view name, const Cell& left, const Cell& right, Cell& out) {
        const Shape ls = shapeOf(left);
        const Shape rs = shapeOf(right);
        if (ls.none() && rs.none()) return false;
        std::vector<Cell> entries;
        if (name == "*") {
            if (!ls.none() && rs.none() && scalarLike(right)) {
                for (int32_t i = 1; i <= ls.rows; ++i)
                    for (int32_t j = 1; j <= ls.columns; ++j)
                        entries.push_back(mulDiv(entry(ls, i, j), right, false));
                out = buildShaped(ls.rows, ls.columns, entries);
                return true;
            }
            if (ls.none() && !rs.none() && scalarLike(left)) {
                for (int32_t i = 1; i <= rs.rows; ++i)
                    for (int32_t j = 1; j <= rs.columns; ++j)
                        entries.push_back(mulDiv(left, entry(rs, i, j), false));
                out = buildShaped(rs.rows, rs.columns, entries);
                return true;
            }
            if (ls.isRow() && rs.isColumn() && ls.columns == rs.rows) {
                out = dot(
                    ls.columns, [&](int32_t k) { return entry(ls, 1, k); },
                    [&](int32_t k) { return entry(rs, k, 1); });
                return true;
            }
            if (ls.isColumn() && rs.isRow()) {
                for (int32_t i = 1; i <= ls.rows; ++i)
                    for (int32_t j = 1; j <= rs.columns; ++j)
                        entries.push_back(mulDiv(entry(ls, i, 1), entry(rs, 1, j), false));
                out = buildShaped(ls.rows, rs.columns, entries);
                return true;
            }
            const bool leftRows = ls.isRow() || ls.isMatrix();
            if (leftRows && (rs.isColumn() || rs.isMatrix()) && ls.columns == rs.rows) {
                // row * matrix, matrix * column, matrix * matrix: entry (i, j) is the dot
                // product of row i of the left with column j of the right.
                for (int32_t i = 1; i <= ls.rows; ++i)
                    for (int32_t j = 1; j <= rs.columns; ++j)
                        entries.push_back(dot(
                            ls.columns, [&](int32_t k) { return entry(ls, i, k); },
                            [&](int32_t k) { return entry(rs, k, j); }));
                out = buildShaped(ls.rows, rs.columns, entries);
                return true;
            }
            return false;
        }
        const bool sameKind = (ls.isRow() && rs.isRow()) || (ls.isColumn() && rs.isColumn()) ||
                              (ls.isMatrix() && rs.isMatrix());
        if (!sameKind || ls.rows != rs.rows || ls.columns != rs.columns) return false;
        for (int32_t i = 1; i <= ls.rows; ++i)
            for (int32_t j = 1; j <= ls.columns; ++j)
                entries.push_back(addSub(entry(ls, i, j), entry(rs, i, j), name == "-"));
        out = buildShaped(ls.rows, ls.columns, entries);
        return true;
    }

    // ---- Node rules ---------------------------------------------------------------------

    // An operator applied to numbers (a, and b when there are two); nothing when the name
    // and the number of operands are not one of the arithmetic operators.
    std::optional<Cell> computeOperator(std::string_view name, int32_t count, const Cell& first, double a,
                                        double b) {
        if (count == 2) {
            if (name == "+") return number(a + b);
            if (name == "-") return number(a - b);
            if (name == "*") return number(a * b);
            if (name == "/") return b != 0 ? number(a / b) : atom("infinite");
            const bool modulo = name == "mod";
            if (modulo || name == "div") {
                if (!integral(a) || !integral(b) || b == 0) return atom("undefined");
                // The remainder takes the dividend's sign; the quotient is truncated.
                if (std::fabs(a) < kExactIntegers && std::fabs(b) < kExactIntegers) {
                    const auto x = static_cast<int64_t>(a), y = static_cast<int64_t>(b);
                    return number(static_cast<double>(modulo ? x % y : x / y));
                }
                return number(modulo ? std::fmod(a, b) : std::trunc(a / b));
            }
            return std::nullopt;
        }
        if (count == 1) {
            if (name == "+") return first;
            if (name == "-") return number(-a);
        }
        return std::nullopt;
    }

    // The evaluable functions of one number; nothing for another name.
    std::optional<Cell> computeFunction(std::string_view name, double a) {
        if (name == "sin") return number(std::sin(a));
        if (name == "cos") return number(std::cos(a));
        if (name == "exp") return number(std::exp(a));
        if (name == "arctan") return number(std::atan(a));
        if (name == "ln") return a > 0 ? number(std::log(a)) : atom("undefined");
        if (name == "abs") return number(std::fabs(a));
        if (name == "sqr") return number(a * a);
        if (name == "sqrt") return a >= 0 ? number(std::sqrt(a)) : atom("imaginary");
        if (name == "floor") return number(std::floor(a));
        return std::nullopt;
    }

    // val(C): the character code of a one-character atom, digit or string.
    std::optional<Cell> characterCode(const Cell& argument) {
        int code = -1;
        if (argument.is(Tag::Atom)) {
            const std::string_view name = atomName(argument);
            if (name.size() == 1) code = static_cast<unsigned char>(name[0]);
        } else if (argument.is(Tag::Number)) {
            const double value = valueOf(argument);
            if (integral(value) && value >= 0 && value <= 9) code = '0' + static_cast<int>(value);
        } else if (argument.is(Tag::DqString) || argument.is(Tag::SqString)) {
            if (engine_.quoted.QuotedLength(argument.value) == 1)
                code = engine_.quoted.QuotedChar(argument.value, 1);
        }
        if (code < 0) return std::nullopt;
        return number(code);
    }

    Cell applyNode(const ExprTree& tree, const ExprNode& node) {
        auto childValue = [&](int32_t i) {
            return deref(tree.nodes[static_cast<std::size_t>(tree.child(node, i))].value);
        };
        auto storedValue = [&](int32_t i) {
            return tree.nodes[static_cast<std::size_t>(tree.child(node, i))].value;
        };

        // A sequence of items side by side, or a group: a new one of the item values.
        if (node.kind == NodeKind::Compound && (node.cell.is(Tag::OpSeq) || node.cell.is(Tag::Group))) {
            if (node.cell.is(Tag::OpSeq) && node.count == 1 && childValue(1).is(Tag::Number))
                return childValue(1);
            CompoundBuilder builder(engine_, node.cell.kind());
            for (int32_t i = 1; i <= node.count; ++i)
                builder.add(storedValue(i));
            return builder.finish();
        }

        const OperatorTable& operators = engine_.operators;
        const std::string_view name = node.op >= 1 && node.op <= operators.count()
                                          ? operators.Entry(node.op).name.view()
                                          : std::string_view();
        if (node.count == 2 && (name == "*" || name == "+" || name == "-")) {
            Cell vector;
            if (vectorStep(name, childValue(1), childValue(2), vector)) return vector;
        }
        bool numeric = node.count >= 1;
        for (int32_t i = 1; i <= node.count && numeric; ++i)
            numeric = childValue(i).is(Tag::Number);
        const double a = numeric ? valueOf(childValue(1)) : 0;
        const double b = numeric && node.count >= 2 ? valueOf(childValue(2)) : 0;

        if (node.kind == NodeKind::Operator) {
            if (numeric) {
                if (const auto value = computeOperator(name, node.count, childValue(1), a, b)) return *value;
                // A function name written as a prefix operator (sin 1) is the name itself.
                return node.cell;
            }
            if (node.count == 2) {
                if (name == "+") return addSub(storedValue(1), storedValue(2), false);
                if (name == "-") return addSub(storedValue(1), storedValue(2), true);
                if (name == "*") return mulDiv(storedValue(1), storedValue(2), false);
                if (name == "/") return mulDiv(storedValue(1), storedValue(2), true);
            }
            CompoundBuilder sequence(engine_, Tag::OpSeq);
            if (node.fixity == Fixity::Prefix) sequence.add(node.cell);
            sequence.add(storedValue(1));
            if (node.count >= 2) {
                sequence.add(node.cell);
                sequence.add(storedValue(2));
            }
            if (node.fixity == Fixity::Postfix) sequence.add(node.cell);
            return sequence.finish();
        }

        // A structure.
        if (name == "char" && numeric && integral(a) && a >= 1 && a <= 255) {
            const int32_t text = engine_.quoted.NewQuoted();
            if (text != 0) {
                engine_.quoted.AppendQuoted(text, std::string(1, static_cast<char>(static_cast<int>(a))));
                return Cell::make(Tag::SqString, text);
            }
        } else if (name == "val") {
            if (node.count >= 1)
                if (const auto code = characterCode(childValue(1))) return *code;
        } else if (numeric && !name.empty()) {
            if (const auto value = computeFunction(name, a)) return *value;
            // The functional form of an operator, +(1, 2) or mod(7, 2).
            if (const auto value = computeOperator(name, node.count, childValue(1), a, b)) return *value;
        }
        const int32_t functor = engine_.H + 2;
        engine_.PushCell(Cell::make(Tag::Struct, functor));
        engine_.PushCell(node.cell);
        for (int32_t i = 1; i <= node.count; ++i)
            engine_.PushCell(storedValue(i));
        return Cell::make(Tag::Struct, functor);
    }

    // ---- Flattening -------------------------------------------------------------------------

    // A sequence with nested sequence items as one flat sequence; the sequence itself when
    // it has none, or when it contains itself.
    Cell flatten(const Cell& sequence) {
        bool nested = false;
        for (int32_t i = 1; !nested && !engine_.heapAt(sequence.value + i - 1).is(Tag::EndMark); ++i)
            nested = itemOf(sequence, i).is(Tag::OpSeq);
        if (!nested) return sequence;
        // Collect first: the copy may only start when every item is known to exist.
        std::vector<Cell> items;
        struct Level {
            int32_t start;
            int32_t next;
        };
        std::vector<Level> levels{{sequence.value, sequence.value}};
        std::unordered_set<int32_t> open{sequence.value};
        while (!levels.empty()) {
            const Cell stored = engine_.heapAt(levels.back().next);
            if (stored.is(Tag::EndMark)) {
                open.erase(levels.back().start);
                levels.pop_back();
                continue;
            }
            ++levels.back().next;
            const Cell item = deref(stored);
            if (item.is(Tag::OpSeq)) {
                if (!open.insert(item.value).second) return sequence;
                levels.push_back({item.value, item.value});
                continue;
            }
            items.push_back(stored);
        }
        CompoundBuilder flat(engine_, Tag::OpSeq);
        for (const Cell& item : items)
            flat.add(item);
        return flat.finish();
    }

  private:
    TEngine& engine_;
};

// Post-order walk state: a node and how many of its children have been entered.
struct EvalFrame {
    int32_t node;
    int32_t next;
};

struct EvalScratch {
    ExprTree tree;
    std::vector<EvalFrame> frames;
    bool busy = false;

    void release() {
        tree.clear();
        frames.clear();
        if (tree.nodes.capacity() > (1u << 16)) std::vector<ExprNode>().swap(tree.nodes);
        if (tree.children.capacity() > (1u << 16)) std::vector<int32_t>().swap(tree.children);
        if (frames.capacity() > (1u << 16)) std::vector<EvalFrame>().swap(frames);
        busy = false;
    }
};

thread_local EvalScratch kept;

Cell evaluateWith(TEngine& engine, ExprTree& tree, int32_t root, std::vector<EvalFrame>& frames) {
    Arithmetic arithmetic(engine);
    const bool errorBefore = engine.ErrorRaised;
    frames.clear();
    frames.push_back({root, 0});
    while (!frames.empty()) {
        // A heap overflow or a failed string ends the evaluation: the run stops anyway.
        if (engine.ErrorRaised && !errorBefore) break;
        EvalFrame& frame = frames.back();
        ExprNode& node = tree.nodes[static_cast<std::size_t>(frame.node)];
        if (node.kind == NodeKind::Leaf) {
            node.value = node.cell;
            frames.pop_back();
            continue;
        }
        if (frame.next < node.count) {
            const int32_t child = tree.child(node, ++frame.next);
            frames.push_back({child, 0});
            continue;
        }
        node.value = arithmetic.applyNode(tree, node);
        frames.pop_back();
    }
    const ExprNode& result = tree.nodes[static_cast<std::size_t>(root)];
    if (!frames.empty()) return Cell::make(Tag::Atom, engine.atoms.InternAtom(kOperatorErrorAtom));
    return result.value;
}

}  // namespace

Cell Evaluate(TEngine& engine, ExprTree& tree, int32_t root) {
    std::vector<EvalFrame> frames;
    return evaluateWith(engine, tree, root, frames);
}

namespace {

// The common shapes of is and the comparisons, without building a tree: a leaf term, and
// a sequence of exactly a number, an operator and a number. The general parse of the
// latter finds the operator as the only atom (its first table entry of that name, any
// arity); when that entry is infix with a precedence of 1 to 1200 the tree is one
// operator node over two number leaves, and its value is what computeOperator gives.
// Any other case (another entry, a name that computeOperator does not know) answers
// false and takes the general path.
bool evaluateDirect(TEngine& engine, int32_t address, Cell& result) {
    Cell top = engine.heapAt(address);
    engine.DerefCell(top);
    // A single term that is not compound and not an atom (which may be an operator) is
    // a leaf of the parse and its own value: a number, an unbound variable, a string,
    // a list.
    if (!top.is(Tag::OpSeq) && !top.is(Tag::Group) && !top.is(Tag::Struct) && !top.is(Tag::Atom)) {
        result = top;
        return true;
    }
    if (!top.is(Tag::OpSeq) || !engine.heapAt(top.value + 3).is(Tag::EndMark)) return false;
    Cell left = engine.heapAt(top.value), op = engine.heapAt(top.value + 1), right = engine.heapAt(top.value + 2);
    if (left.is(Tag::EndMark) || op.is(Tag::EndMark) || right.is(Tag::EndMark)) return false;
    engine.DerefCell(left);
    engine.DerefCell(op);
    engine.DerefCell(right);
    if (!left.is(Tag::Number) || !op.is(Tag::Atom) || !right.is(Tag::Number)) return false;
    const TEngine::BinaryOperator binary = engine.BinaryOperatorOf(op.value);
    if (binary.index == 0) return false;
    const double a = engine.numbers.NumberValue(left.value), b = engine.numbers.NumberValue(right.value);
    // The three commonest operators as computeOperator computes them, without matching
    // the name again.
    switch (binary.sign) {
        case '+':
            result = Cell::make(Tag::Number, engine.numbers.InternNumber(a + b));
            return true;
        case '-':
            result = Cell::make(Tag::Number, engine.numbers.InternNumber(a - b));
            return true;
        case '*':
            result = Cell::make(Tag::Number, engine.numbers.InternNumber(a * b));
            return true;
        default:
            break;
    }
    Arithmetic arithmetic(engine);
    const std::optional<Cell> value =
        arithmetic.computeOperator(engine.operators.Entry(binary.index).name.view(), 2, left, a, b);
    if (!value) return false;
    result = *value;
    return true;
}

}  // namespace

TEngine::BinaryOperator TEngine::findBinaryOperator(int32_t atom) {
    const auto slot = static_cast<std::size_t>(atom);
    if (atom < 1 || atom > atoms.count()) return {};
    if (slot >= binaryOperators_.size()) binaryOperators_.resize(std::max(slot + 1, binaryOperators_.size() * 2));
    BinaryOperatorMemo& memo = binaryOperators_[slot];
    if (memo.operators != operators.generation() || memo.atoms != atoms.generation()) {
        const FoundOperator found = operators.FindOperator(atoms.AtomName(atom), 0);
        BinaryOperator result;
        if (found.index != 0 && found.arity == 2 && found.precedence >= 1 && found.precedence <= 1200 &&
            found.index <= operators.count()) {
            result.index = found.index;
            const std::string_view name = operators.Entry(found.index).name.view();
            if (name == "+" || name == "-" || name == "*") result.sign = name[0];
        }
        memo = BinaryOperatorMemo{operators.generation(), atoms.generation(), result};
    }
    return memo.found;
}

Cell EvaluateTerm(TEngine& engine, int32_t address) {
    if (Cell direct; evaluateDirect(engine, address, direct)) return direct;
    EvalScratch own;
    EvalScratch& scratch = kept.busy ? own : kept;
    scratch.busy = true;
    scratch.tree.clear();
    const int32_t root = ParseSequence(engine, scratch.tree, address, 1, 1200);
    Cell result = evaluateWith(engine, scratch.tree, root, scratch.frames);
    scratch.release();
    Arithmetic arithmetic(engine);
    result = arithmetic.deref(result);
    if (result.is(Tag::OpSeq)) result = arithmetic.flatten(result);
    return result;
}

Cell Add(TEngine& engine, Cell x, Cell y) {
    return Arithmetic(engine).addSub(x, y, false);
}
Cell Sub(TEngine& engine, Cell x, Cell y) {
    return Arithmetic(engine).addSub(x, y, true);
}
Cell Mul(TEngine& engine, Cell x, Cell y) {
    return Arithmetic(engine).mulDiv(x, y, false);
}
Cell Div(TEngine& engine, Cell x, Cell y) {
    return Arithmetic(engine).mulDiv(x, y, true);
}

Shape ShapeOf(TEngine& engine, Cell value) {
    return Arithmetic(engine).shapeOf(value);
}

bool SignedNumber(TEngine& engine, Cell cell, double& value) {
    Arithmetic arithmetic(engine);
    cell = arithmetic.deref(cell);
    if (!cell.is(Tag::OpSeq) || !arithmetic.hasItems(cell, 2)) return false;
    const std::string_view sign = arithmetic.atomName(arithmetic.itemOf(cell, 1));
    const Cell number = arithmetic.itemOf(cell, 2);
    if ((sign != "+" && sign != "-") || !number.is(Tag::Number)) return false;
    value = sign == "-" ? -arithmetic.valueOf(number) : arithmetic.valueOf(number);
    return true;
}

}  // namespace vek::machine
