// The expansion of an entry-list row's C parameter kinds, (Str, I32, Out),
// into a parameter list, an argument list and a list of kind types:
//   KEVRA_PARAMS (Str, I32)  ->  KEVRA_KIND(Str)::CType p1, KEVRA_KIND(I32)::CType p2
//   KEVRA_ARGS (Str, I32)    ->  p1, p2
//   KEVRA_KINDS (Str, I32)   ->  , KEVRA_KIND(Str), KEVRA_KIND(I32)
//   KEVRA_RESULT_TYPE_Bool   ->  std::int32_t (None: void)
// KEVRA_KIND(k) names the type that stands for kind k, with a CType member:
// by default the 32-bit export's slot type (bridge/forward.h); the channel to
// the 64-bit build defines its own first (protocol/marshal.h). Portable code.
#pragma once

#include <cstdint>

#ifndef KEVRA_KIND
#define KEVRA_KIND(k) ::kevra::bridge::kinds::k
#endif

#define KEVRA_CAT_(a, b) a##b
#define KEVRA_CAT(a, b) KEVRA_CAT_(a, b)
#define KEVRA_COUNT_(_0, a, b, c, d, e, f, N, ...) N
#define KEVRA_COUNT(...) KEVRA_COUNT_(_ __VA_OPT__(, ) __VA_ARGS__, 6, 5, 4, 3, 2, 1, 0)

#define KEVRA_PARAM(k, n) KEVRA_KIND(k)::CType p##n

#define KEVRA_PARAMS_0()
#define KEVRA_PARAMS_1(a) KEVRA_PARAM(a, 1)
#define KEVRA_PARAMS_2(a, b) KEVRA_PARAMS_1(a), KEVRA_PARAM(b, 2)
#define KEVRA_PARAMS_3(a, b, c) KEVRA_PARAMS_2(a, b), KEVRA_PARAM(c, 3)
#define KEVRA_PARAMS_4(a, b, c, d) KEVRA_PARAMS_3(a, b, c), KEVRA_PARAM(d, 4)
#define KEVRA_PARAMS_5(a, b, c, d, e) KEVRA_PARAMS_4(a, b, c, d), KEVRA_PARAM(e, 5)
#define KEVRA_PARAMS_6(a, b, c, d, e, f) KEVRA_PARAMS_5(a, b, c, d, e), KEVRA_PARAM(f, 6)
#define KEVRA_PARAMS(...) KEVRA_CAT(KEVRA_PARAMS_, KEVRA_COUNT(__VA_ARGS__))(__VA_ARGS__)

#define KEVRA_ARGS_0()
#define KEVRA_ARGS_1(a) p1
#define KEVRA_ARGS_2(a, b) p1, p2
#define KEVRA_ARGS_3(a, b, c) p1, p2, p3
#define KEVRA_ARGS_4(a, b, c, d) p1, p2, p3, p4
#define KEVRA_ARGS_5(a, b, c, d, e) p1, p2, p3, p4, p5
#define KEVRA_ARGS_6(a, b, c, d, e, f) p1, p2, p3, p4, p5, p6
#define KEVRA_ARGS(...) KEVRA_CAT(KEVRA_ARGS_, KEVRA_COUNT(__VA_ARGS__))(__VA_ARGS__)

#define KEVRA_KINDS_0()
#define KEVRA_KINDS_1(a) , KEVRA_KIND(a)
#define KEVRA_KINDS_2(a, b) KEVRA_KINDS_1(a), KEVRA_KIND(b)
#define KEVRA_KINDS_3(a, b, c) KEVRA_KINDS_2(a, b), KEVRA_KIND(c)
#define KEVRA_KINDS_4(a, b, c, d) KEVRA_KINDS_3(a, b, c), KEVRA_KIND(d)
#define KEVRA_KINDS_5(a, b, c, d, e) KEVRA_KINDS_4(a, b, c, d), KEVRA_KIND(e)
#define KEVRA_KINDS_6(a, b, c, d, e, f) KEVRA_KINDS_5(a, b, c, d, e), KEVRA_KIND(f)
#define KEVRA_KINDS(...) KEVRA_CAT(KEVRA_KINDS_, KEVRA_COUNT(__VA_ARGS__))(__VA_ARGS__)

#define KEVRA_RESULT_TYPE_None void
#define KEVRA_RESULT_TYPE_Int32 std::int32_t
#define KEVRA_RESULT_TYPE_Bool std::int32_t
