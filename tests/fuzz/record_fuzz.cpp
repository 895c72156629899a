// One node answer read as the envelope of the record type this target is built for (OSTROVA_FUZZ_RECORD).
// Besides "no crash, no sanitizer report", the streaming record reader is held against two other readers:
// - whatever reads as a record also reads as an envelope of any value, with the same error text and data;
// - an envelope of any value is valid JSON to nlohmann's own tree parser, no deeper than the limit, with the
//   same error text and data, and a tree without repeated keys reads as one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <algorithm>
#include <type_traits>
#include <string>
#include <string_view>

#include "models/json.h"
#include "models/records.h"

#ifndef OSTROVA_FUZZ_RECORD
#error "OSTROVA_FUZZ_RECORD names the record type of this target"
#endif

namespace {

namespace models = ostrova::models;
using models::Json;
using Record = models::OSTROVA_FUZZ_RECORD;

void check(bool holds) {
    if (!holds) std::abort();
}

// Nesting of arrays and objects; the fuzzer's inputs are short enough for recursion here.
std::size_t depth(const Json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const auto& element : value) deepest = std::max(deepest, depth(element));
        return deepest + 1;
    }
    return 0;
}

// The envelope as a tree reads it: its three keys of the right types.
bool tree_is_envelope(const Json& tree) {
    if (!tree.is_object()) return false;
    if (const auto it = tree.find("success"); it != tree.end() && !it->is_boolean() && !it->is_null()) return false;
    if (const auto it = tree.find("error"); it != tree.end() && !it->is_string() && !it->is_null()) return false;
    return true;
}

std::string tree_error(const Json& tree) {
    const auto it = tree.find("error");
    return it != tree.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool tree_has_data(const Json& tree) {
    const auto it = tree.find("data");
    return it != tree.end() && !it->is_null();
}

// The tree reader for tools takes at least what the strict tree parser takes as an envelope, with the same data.
template <class T>
void check_tree_reader(const std::optional<models::Envelope<T>>& record, const std::optional<Json>& strict,
                       bool strict_envelope) {
    if constexpr (std::is_same_v<T, Json>) {
        if (strict_envelope) {
            check(record.has_value());
            check(record->data.has_value() == tree_has_data(*strict));
            if (record->data) check(*record->data == strict->at("data"));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    const auto record = models::decode_envelope<Record>(body);
    const auto any = models::decode_envelope<models::AnyValue>(body);
    if (record) {
        check(any.has_value());
        check(record->error == any->error);
        check(record->data.has_value() == any->data.has_value());
    }

    const auto strict = models::parse_strict(body);
    const bool strict_envelope = strict && tree_is_envelope(*strict);
    if (strict_envelope) check(any.has_value());
    check_tree_reader(record, strict, strict_envelope);

    if (any) {
        const auto plain = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
        check(!plain.is_discarded() && tree_is_envelope(plain));
        check(depth(plain) <= models::max_json_depth);
        check(any->error == tree_error(plain));
        check(any->data.has_value() == tree_has_data(plain));
    }
    return 0;
}
