#pragma once
// The AVX-512 vector type of a width in bits. Code over both widths takes the width, not the vector type, as its
// template argument: a vector type passed as one loses its alignment attribute. Types only; included by files
// built with -mavx512f.
#include <immintrin.h>

namespace ostrova::crypto::pow_detail {

template <int Bits>
struct VectorOf;
template <>
struct VectorOf<512> {
    using type = __m512i;
};
template <>
struct VectorOf<256> {
    using type = __m256i;
};

}  // namespace ostrova::crypto::pow_detail
