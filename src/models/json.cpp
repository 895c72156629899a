// Strict reading of the node's answers. The answers drive balances and mining, so a record that is not exactly what
// we expect is refused as a whole rather than half-read; and they come from outside, so no body can make the reader
// recurse, copy a tree or hold more than the records it fills.
#include "models/json.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <set>
#include <span>
#include <vector>

namespace ostrova::models {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// One scalar JSON value as the streaming parser hands it over.
struct Scalar {
    enum class Kind { null, boolean, integer, unsigned_integer, floating, string };
    Kind kind = Kind::null;
    bool flag = false;  // a boolean's value
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double floating = 0.0;
    std::string* text = nullptr;
};

// Each `read` refuses a value of the wrong JSON type; null is never a value of any record field.

[[nodiscard]] bool read(Scalar& value, std::string& out) {
    if (value.kind != Scalar::Kind::string) return false;
    out = std::move(*value.text);
    return true;
}

// A float such as 12.0 or 1e3 is refused even when it is whole: the node writes counters as integers, and anything
// else means it is not talking about what we think it is. The parser hands "-0" over as the signed integer 0, which
// is in range and not negative, so it reads as 0.
[[nodiscard]] bool read(Scalar& value, std::uint64_t& out) {
    if (value.kind == Scalar::Kind::unsigned_integer) {
        out = value.unsigned_integer;
        return true;
    }
    if (value.kind == Scalar::Kind::integer && value.integer >= 0) {
        out = static_cast<std::uint64_t>(value.integer);
        return true;
    }
    return false;
}

[[nodiscard]] bool read(Scalar& value, std::uint32_t& out) {
    std::uint64_t wide = 0;
    if (!read(value, wide) || wide > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(wide);
    return true;
}

[[nodiscard]] bool read(Scalar& value, double& out) {
    switch (value.kind) {
        case Scalar::Kind::floating:
            out = value.floating;
            return true;
        case Scalar::Kind::integer:
            out = static_cast<double>(value.integer);
            return true;
        case Scalar::Kind::unsigned_integer:
            out = static_cast<double>(value.unsigned_integer);
            return true;
        default:
            return false;
    }
}

struct Shape;

// One listed key of a record: either a scalar read into the record, or a nested value of its own shape.
struct Field {
    std::string_view key;
    bool required = false;
    bool (*assign)(void* record, Scalar& value) = nullptr;
    const Shape* shape = nullptr;
    void* (*locate)(void* record) = nullptr;  // where the nested value lives (made present if optional)
    bool null_is_absent = false;              // only the envelope's "data" takes null as "not given"
};

// What one JSON value must be.
struct Shape {
    enum class Kind { record, list, any };
    Kind kind = Kind::record;
    std::span<const Field> fields{};        // record: its listed keys (at most max_listed_keys)
    const Shape* element = nullptr;         // list: the shape of each element
    void* (*append)(void* list) = nullptr;  // list: adds a default element and gives it back
    std::size_t max_elements = 0;           // list: more elements than this and the body is refused
};

// A record remembers which of its listed keys it has seen in one 64-bit mask.
constexpr std::size_t max_listed_keys = 64;

template <std::size_t N>
constexpr std::span<const Field> listed(const Field (&fields)[N]) {
    static_assert(N <= max_listed_keys, "a record's seen-keys mask has one bit per listed key");
    return fields;
}

template <class M>
struct MemberOf;
template <class R, class F>
struct MemberOf<F R::*> {
    using record = R;
};

template <auto Member>
bool assign_member(void* record, Scalar& value) {
    using R = typename MemberOf<decltype(Member)>::record;
    return read(value, static_cast<R*>(record)->*Member);
}

template <auto Member>
void* locate_member(void* record) {
    using R = typename MemberOf<decltype(Member)>::record;
    return &(static_cast<R*>(record)->*Member);
}

template <class E>
void* append_element(void* list) {
    return &static_cast<std::vector<E>*>(list)->emplace_back();
}

template <auto Member>
constexpr Field optional_key(std::string_view key) {
    return Field{.key = key, .assign = &assign_member<Member>};
}

template <auto Member>
constexpr Field required_key(std::string_view key) {
    return Field{.key = key, .required = true, .assign = &assign_member<Member>};
}

template <auto Member>
constexpr Field nested_key(std::string_view key, const Shape& shape) {
    return Field{.key = key, .shape = &shape, .locate = &locate_member<Member>};
}

constexpr Field status_fields[] = {
    optional_key<&StatusResponse::current_height>("current_height"),
    optional_key<&StatusResponse::highest_network_height>("highest_network_height"),
    optional_key<&StatusResponse::peer_count>("peer_count"),
    optional_key<&StatusResponse::status>("status"),
};
constexpr Field balance_fields[] = {optional_key<&BalanceResponse::balance_osv>("balance_osv")};
constexpr Field token_fields[] = {
    optional_key<&TokenBalance::token_address>("token_address"),
    optional_key<&TokenBalance::name>("name"),
    optional_key<&TokenBalance::symbol>("symbol"),
    optional_key<&TokenBalance::balance>("balance"),
    optional_key<&TokenBalance::decimals>("decimals"),
    optional_key<&TokenBalance::price_usd>("price_usd"),
};
constexpr Shape token_shape{.fields = listed(token_fields)};
constexpr Shape token_list_shape{.kind = Shape::Kind::list,
                                 .element = &token_shape,
                                 .append = &append_element<TokenBalance>,
                                 .max_elements = max_token_records};
constexpr Field tokens_fields[] = {nested_key<&MultiTokenBalanceResponse::tokens>("tokens", token_list_shape)};
constexpr Field transaction_fields[] = {
    optional_key<&TransactionRecord::id>("id"),
    optional_key<&TransactionRecord::from>("from"),
    optional_key<&TransactionRecord::to>("to"),
    optional_key<&TransactionRecord::amount>("amount"),
    optional_key<&TransactionRecord::fee>("fee"),
    optional_key<&TransactionRecord::timestamp>("timestamp"),
    optional_key<&TransactionRecord::tx_type>("tx_type"),
};
constexpr Shape transaction_shape{.fields = listed(transaction_fields)};
constexpr Field challenge_fields[] = {
    required_key<&MiningChallenge::challenge_hash>("challenge_hash"),
    required_key<&MiningChallenge::difficulty_target>("difficulty_target"),
    required_key<&MiningChallenge::block_height>("block_height"),
    optional_key<&MiningChallenge::vdf_iterations>("vdf_iterations"),
    optional_key<&MiningChallenge::block_reward>("block_reward"),
};

template <class T>
constexpr Shape payload_shape;
template <>
constexpr Shape payload_shape<StatusResponse>{.fields = listed(status_fields)};
template <>
constexpr Shape payload_shape<BalanceResponse>{.fields = listed(balance_fields)};
template <>
constexpr Shape payload_shape<MultiTokenBalanceResponse>{.fields = listed(tokens_fields)};
template <>
constexpr Shape payload_shape<TransactionHistory>{.kind = Shape::Kind::list,
                                                  .element = &transaction_shape,
                                                  .append = &append_element<TransactionRecord>,
                                                  .max_elements = max_history_records};
template <>
constexpr Shape payload_shape<MiningChallenge>{.fields = listed(challenge_fields)};
template <>
constexpr Shape payload_shape<AnyValue>{.kind = Shape::Kind::any};

// "success": a boolean or null; only a send's outcome consults it.
template <class T>
bool assign_success(void* envelope, Scalar& value) {
    if (value.kind == Scalar::Kind::boolean) static_cast<Envelope<T>*>(envelope)->success = value.flag;
    return value.kind == Scalar::Kind::boolean || value.kind == Scalar::Kind::null;
}

template <class T>
bool assign_error(void* envelope, Scalar& value) {
    return value.kind == Scalar::Kind::null || read(value, static_cast<Envelope<T>*>(envelope)->error);
}

template <class T>
void* locate_data(void* envelope) {
    return &static_cast<Envelope<T>*>(envelope)->data.emplace();
}

template <class T>
constexpr Field envelope_fields[] = {
    Field{.key = "success", .assign = &assign_success<T>},
    Field{.key = "data", .shape = &payload_shape<T>, .locate = &locate_data<T>, .null_is_absent = true},
    Field{.key = "error", .assign = &assign_error<T>},
};

template <class T>
constexpr Shape envelope_shape{.fields = listed(envelope_fields<T>)};

// Asks the caller now and then whether to give up: a long body should not hold up a program that is closing.
class Stopper {
public:
    explicit Stopper(StopCheck check) : check_(check) {}
    [[nodiscard]] bool due() {
        if (check_ == nullptr || (++events_ & (every - 1)) != 0) return false;
        return check_();
    }

private:
    static constexpr std::size_t every = 4096;
    StopCheck check_;
    std::size_t events_ = 0;
};

// Fills one target of a given shape from the parser's events. The parser itself keeps one bit per open level and
// never recurses; this reader keeps one frame per open record or list it fills, and only a counter for the values
// nobody reads, whatever they hold.
class ShapeReader {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    ShapeReader(const Shape& root, void* target, StopCheck should_stop)
        : root_(root), target_(target), stop_(should_stop) {}

    bool null() { return scalar(Scalar{.kind = Scalar::Kind::null}); }
    bool boolean(bool value) { return scalar(Scalar{.kind = Scalar::Kind::boolean, .flag = value}); }
    bool number_integer(std::int64_t value) { return scalar(Scalar{.kind = Scalar::Kind::integer, .integer = value}); }
    bool number_unsigned(std::uint64_t value) {
        return scalar(Scalar{.kind = Scalar::Kind::unsigned_integer, .unsigned_integer = value});
    }
    bool number_float(double value, const string_t&) {
        return scalar(Scalar{.kind = Scalar::Kind::floating, .floating = value});
    }
    bool string(string_t& value) { return scalar(Scalar{.kind = Scalar::Kind::string, .text = &value}); }
    bool binary(binary_t&) { return false; }  // JSON text has no binary values
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool key(string_t& name) {
        if (skipping_ > 0) return !stop_.due();
        Frame& top = frames_.back();
        top.next = nullptr;
        const auto fields = top.shape->fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != name) continue;
            const std::uint64_t bit = std::uint64_t{1} << i;
            if ((top.seen & bit) != 0) return false;  // a listed key given twice
            top.seen |= bit;
            top.next = &fields[i];
            break;
        }
        return true;
    }

private:
    struct Frame {
        const Shape* shape;
        void* target;
        std::uint64_t seen = 0;
        const Field* next = nullptr;  // the listed key whose value comes next; none: the value is not read
        std::size_t elements = 0;     // of a list
    };

    bool scalar(Scalar value) {
        if (skipping_ > 0) return !stop_.due();
        if (frames_.empty()) return false;  // the envelope is an object
        Frame& top = frames_.back();
        if (top.shape->kind == Shape::Kind::list) return false;  // lists hold records only
        const Field* field = std::exchange(top.next, nullptr);
        if (field == nullptr) return true;
        if (field->assign != nullptr) return field->assign(top.target, value);
        if (value.kind == Scalar::Kind::null) return field->null_is_absent;
        if (field->shape->kind != Shape::Kind::any) return false;
        field->locate(top.target);
        return true;
    }

    bool open(bool is_object) {
        if (++depth_ > max_json_depth || stop_.due()) return false;
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        const Shape* shape = &root_;
        void* target = target_;
        if (!frames_.empty()) {
            Frame& top = frames_.back();
            if (top.shape->kind == Shape::Kind::list) {
                // Records cost far more in memory than the few bytes of an empty one in the body.
                if (++top.elements > top.shape->max_elements) return false;
                shape = top.shape->element;
                target = top.shape->append(top.target);
            } else {
                const Field* field = std::exchange(top.next, nullptr);
                if (field == nullptr) {
                    skipping_ = 1;
                    return true;
                }
                if (field->shape == nullptr) return false;  // a container where a scalar belongs
                shape = field->shape;
                target = field->locate(top.target);
            }
        } else if (done_) {
            return false;
        }
        if (shape->kind == Shape::Kind::any) {
            skipping_ = 1;
            return true;
        }
        if ((shape->kind == Shape::Kind::record) != is_object) return false;
        frames_.push_back(Frame{shape, target});
        return true;
    }

    bool close() {
        --depth_;
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        const Frame top = frames_.back();
        frames_.pop_back();
        if (frames_.empty()) done_ = true;
        const auto fields = top.shape->fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && (top.seen & (std::uint64_t{1} << i)) == 0) return false;
        }
        return true;
    }

    const Shape& root_;
    void* target_;
    Stopper stop_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    std::size_t skipping_ = 0;  // open levels of a value nobody reads
    bool done_ = false;
};

template <class R>
[[nodiscard]] bool read_json(std::string_view text, R& reader) {
    // RFC 8259 lets a reader ignore a byte-order mark; nlohmann does, we do not: such a body is not JSON text.
    if (text.starts_with(byte_order_mark)) return false;
    // nlohmann takes a NUL between values for the end of the input and would ignore whatever follows it; inside a
    // string a raw NUL is not JSON either.
    if (text.find('\0') != std::string_view::npos) return false;
    try {
        return Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, /*strict=*/true);
    } catch (const std::exception&) {
        return false;
    }
}

// The envelope with its "data" made a tree, in one pass: the envelope's keys are checked as for the records, the
// payload is read as leniently as one nobody reads (of a key repeated inside it the tree keeps the last), and
// values beside the payload are skipped without being kept.
class TreeEnvelopeReader {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    TreeEnvelopeReader(Envelope<Json>& envelope, StopCheck should_stop) : envelope_(envelope), stop_(should_stop) {}

    bool null() {
        return leaf(Scalar{.kind = Scalar::Kind::null}, [](Tree& tree) { return tree.null(); });
    }
    bool boolean(bool value) {
        return leaf(Scalar{.kind = Scalar::Kind::boolean, .flag = value},
                    [value](Tree& tree) { return tree.boolean(value); });
    }
    bool number_integer(std::int64_t value) {
        return leaf(Scalar{.kind = Scalar::Kind::integer}, [value](Tree& tree) { return tree.number_integer(value); });
    }
    bool number_unsigned(std::uint64_t value) {
        return leaf(Scalar{.kind = Scalar::Kind::unsigned_integer},
                    [value](Tree& tree) { return tree.number_unsigned(value); });
    }
    bool number_float(double value, const string_t& text) {
        return leaf(Scalar{.kind = Scalar::Kind::floating},
                    [value, &text](Tree& tree) { return tree.number_float(value, text); });
    }
    bool string(string_t& value) {
        return leaf(Scalar{.kind = Scalar::Kind::string, .text = &value},
                    [&value](Tree& tree) { return tree.string(value); });
    }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t size) {
        return open(true, [size](Tree& tree) { return tree.start_object(size); });
    }
    bool start_array(std::size_t size) {
        return open(false, [size](Tree& tree) { return tree.start_array(size); });
    }
    bool end_object() {
        return close([](Tree& tree) { return tree.end_object(); });
    }
    bool end_array() {
        return close([](Tree& tree) { return tree.end_array(); });
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool key(string_t& name) {
        if (tree_) return tree_->key(name);
        if (skipping_ > 0) return !stop_.due();
        slot_ = Slot::none;
        for (std::size_t i = 0; i < envelope_keys.size(); ++i) {
            if (envelope_keys[i] != name) continue;
            const unsigned bit = 1u << i;
            if ((seen_ & bit) != 0) return false;  // a listed key given twice
            seen_ |= bit;
            slot_ = static_cast<Slot>(i);
        }
        return true;
    }

private:
    using Tree = nlohmann::detail::json_sax_dom_parser<Json>;
    enum class Slot { success, data, error, none };
    static constexpr std::array<std::string_view, 3> envelope_keys = {"success", "data", "error"};

    template <class F>
    bool leaf(Scalar value, F&& to_tree) {
        if (stop_.due()) return false;
        if (tree_) return to_tree(*tree_);
        if (skipping_ > 0) return true;
        if (depth_ == 0) return false;  // the envelope is an object
        switch (std::exchange(slot_, Slot::none)) {
            case Slot::success:
                if (value.kind == Scalar::Kind::boolean) envelope_.success = value.flag;
                return value.kind == Scalar::Kind::boolean || value.kind == Scalar::Kind::null;
            case Slot::error:
                return value.kind == Scalar::Kind::null || read(value, envelope_.error);
            case Slot::data: {
                if (value.kind == Scalar::Kind::null) return true;
                Tree tree(envelope_.data.emplace(), /*allow_exceptions=*/false);
                return to_tree(tree);
            }
            case Slot::none:
                return true;
        }
        return false;
    }

    template <class F>
    bool open(bool is_object, F&& to_tree) {
        if (++depth_ > max_json_depth || stop_.due()) return false;
        if (tree_) {
            ++tree_depth_;
            return to_tree(*tree_);
        }
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        if (depth_ == 1) return is_object;
        switch (std::exchange(slot_, Slot::none)) {
            case Slot::data:
                tree_.emplace(envelope_.data.emplace(), /*allow_exceptions=*/false);
                tree_depth_ = 1;
                return to_tree(*tree_);
            case Slot::none:
                skipping_ = 1;
                return true;
            default:
                return false;  // "success" and "error" are scalars
        }
    }

    template <class F>
    bool close(F&& to_tree) {
        --depth_;
        if (tree_) {
            const bool ok = to_tree(*tree_);
            if (--tree_depth_ == 0) tree_.reset();
            return ok;
        }
        if (skipping_ > 0) --skipping_;
        return true;
    }

    Envelope<Json>& envelope_;
    Stopper stop_;
    std::optional<Tree> tree_;  // while inside the payload
    std::size_t tree_depth_ = 0;
    std::size_t depth_ = 0;
    std::size_t skipping_ = 0;
    unsigned seen_ = 0;
    Slot slot_ = Slot::none;
};

// Checks nesting and duplicated keys at every level, for the tree reader below.
class StrictChecker {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool number_float(double, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        if (++depth_ > max_json_depth) return false;
        open_objects_.emplace_back();
        return true;
    }
    bool start_array(std::size_t) { return ++depth_ <= max_json_depth; }
    bool end_object() {
        --depth_;
        open_objects_.pop_back();
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    // Keys only ever belong to the innermost open object.
    bool key(string_t& name) { return open_objects_.back().insert(std::move(name)).second; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    std::vector<std::set<std::string, std::less<>>> open_objects_;
    std::size_t depth_ = 0;
};

}  // namespace

template <class T>
std::optional<Envelope<T>> decode_envelope(std::string_view body, StopCheck should_stop) {
    Envelope<T> envelope;
    ShapeReader reader(envelope_shape<T>, &envelope, should_stop);
    if (!read_json(body, reader)) return std::nullopt;
    return envelope;
}

template std::optional<Envelope<StatusResponse>> decode_envelope(std::string_view, StopCheck);
template std::optional<Envelope<BalanceResponse>> decode_envelope(std::string_view, StopCheck);
template std::optional<Envelope<MultiTokenBalanceResponse>> decode_envelope(std::string_view, StopCheck);
template std::optional<Envelope<TransactionHistory>> decode_envelope(std::string_view, StopCheck);
template std::optional<Envelope<MiningChallenge>> decode_envelope(std::string_view, StopCheck);
template std::optional<Envelope<AnyValue>> decode_envelope(std::string_view, StopCheck);

std::optional<Json> parse_strict(std::string_view text) {
    StrictChecker checker;
    if (!read_json(text, checker)) return std::nullopt;
    // Checked above: the tree below is at most max_json_depth deep, so its recursive parts stay shallow.
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return std::optional<Json>(std::move(value));
}

template <>
std::optional<Envelope<Json>> decode_envelope(std::string_view body, StopCheck should_stop) {
    Envelope<Json> envelope;
    TreeEnvelopeReader reader(envelope, should_stop);
    if (!read_json(body, reader)) return std::nullopt;
    return envelope;
}

}  // namespace ostrova::models
