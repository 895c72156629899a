// One node answer, as the client reads it, for the record type this target is built for.
// Beyond "no crash, no sanitizer report": a text that reads once reads the same after a compact rewrite
// of its JSON, so the strict reader never refuses what it itself accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "models/json.h"
#include "models/records.h"

#ifndef OSTROVA_FUZZ_RECORD
#error "OSTROVA_FUZZ_RECORD names the record type of this target"
#endif

namespace {

using Record = ostrova::models::OSTROVA_FUZZ_RECORD;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace models = ostrova::models;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto parsed = models::parse_strict(text);
    if (!parsed || !parsed->is_object()) return 0;
    const auto found = parsed->find("data");
    if (found == parsed->end() || found->is_null()) return 0;
    const auto first = models::decode<Record>(*found);

    const auto again = models::parse_strict(parsed->dump());
    if (!again) std::abort();  // the reader refused a document it had accepted
    const auto second = models::decode<Record>(again->at("data"));
    if (first.has_value() != second.has_value()) std::abort();
    return 0;
}
