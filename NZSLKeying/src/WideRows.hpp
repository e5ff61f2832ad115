#pragma once

/// Row kernels built twice, for processors with AVX2 (eight floats a step) and for the rest
/// (four), the same operations in the same order and no fused multiply-add, so the same bits on
/// any x86-64. The build is chosen on first use through a function pointer, not an ifunc: an
/// ifunc resolver runs while the program is still being loaded, before the sanitizers' runtimes
/// are ready, and so a build with ThreadSanitizer could not start.
///
/// KORVALA_WIDE_ROWS(name, (parameters), (arguments)) defines `name` from the always-inline
/// body `name##Body`, which takes the same parameters.
#if defined(__x86_64__) || defined(__i386__)

namespace korvala::keying::detail {

inline bool processorHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

}  // namespace korvala::keying::detail

#define KORVALA_WIDE_ROWS(name, parameters, arguments)                                   \
    __attribute__((target("avx2"))) void name##Wide parameters {                         \
        name##Body arguments;                                                            \
    }                                                                                    \
    void name##Narrow parameters {                                                       \
        name##Body arguments;                                                            \
    }                                                                                    \
    void name parameters {                                                               \
        static const auto chosen =                                                       \
            ::korvala::keying::detail::processorHasAvx2() ? &name##Wide : &name##Narrow; \
        chosen arguments;                                                                \
    }

#else

#define KORVALA_WIDE_ROWS(name, parameters, arguments) \
    void name parameters {                             \
        name##Body arguments;                          \
    }

#endif

#define KORVALA_ROW_BODY [[gnu::always_inline]] inline void
