// Clang's thread-safety annotations, so that the compiler checks each lock contract that
// a comment used to state: which mutex guards a field (TV_GUARDED_BY), which lock a
// function expects its caller to hold (TV_REQUIRES), which it must not (TV_EXCLUDES).
// Other compilers see nothing. The clang build of the test command turns findings into
// errors (-Wthread-safety -Werror=thread-safety).
#pragma once

#if defined(__clang__)
#define TV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TV_THREAD_ANNOTATION(x)
#endif

#define TV_CAPABILITY(x) TV_THREAD_ANNOTATION(capability(x))
#define TV_SCOPED_CAPABILITY TV_THREAD_ANNOTATION(scoped_lockable)
#define TV_GUARDED_BY(x) TV_THREAD_ANNOTATION(guarded_by(x))
#define TV_PT_GUARDED_BY(x) TV_THREAD_ANNOTATION(pt_guarded_by(x))
#define TV_REQUIRES(...) TV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TV_EXCLUDES(...) TV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define TV_ACQUIRE(...) TV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TV_RELEASE(...) TV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TV_TRY_ACQUIRE(...) TV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TV_RETURN_CAPABILITY(x) TV_THREAD_ANNOTATION(lock_returned(x))
#define TV_NO_THREAD_SAFETY_ANALYSIS TV_THREAD_ANNOTATION(no_thread_safety_analysis)
