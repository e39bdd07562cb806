#pragma once

// Marks a function to be compiled once per listed instruction set, the best
// one chosen by the dynamic loader through an indirect-function resolver:
//   TRELK_TARGET_CLONES("avx2", "default") void kernel(...);
//
// ThreadSanitizer builds get a single baseline version instead: the resolvers
// run while the library is being relocated, before the sanitizer's runtime is
// initialised, and their instrumented entry crashes the program there.
#if defined(__SANITIZE_THREAD__)
#define TRELK_NO_TARGET_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRELK_NO_TARGET_CLONES 1
#endif
#endif

#ifdef TRELK_NO_TARGET_CLONES
#define TRELK_TARGET_CLONES(...)
#else
#define TRELK_TARGET_CLONES(...) [[gnu::target_clones(__VA_ARGS__)]]
#endif
