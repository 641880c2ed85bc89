// Libraries that the first window does not need are loaded when the program first calls into
// them, not when it starts: FFmpeg, the speech synthesiser, Qt Multimedia, Poppler, the EPUB
// reader's libraries and the rest of LazyLibraries.cmake's groups. Mapping and relocating them and
// their dependencies is most of what the dynamic loader would otherwise do before the first window.
// The program's calls into a group land on the stubs generated from its symbol list; the first
// one loads the group's libraries, looks every function up once, and from then on each stub
// jumps straight to its function.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

// One group, as the generated stubs lay it out.
struct QuenlaLazyGroup {
    void **table;
    const char *const *names;
    const char *const *libraries; // ends with a null
    int *resolved;
    int count;
};

extern "C" void quenla_lazy_resolve(const QuenlaLazyGroup *group);

namespace {

[[noreturn]] void fail(const char *what, const char *name)
{
    // What the dynamic loader would have said at start-up, had the library been linked directly.
    std::fprintf(stderr, "quenla: %s %s: %s\n", what, name, dlerror());
    std::abort();
}

} // namespace

// Called by a stub whose entry is still empty, with the caller's argument registers saved; any
// thread may be first, the others wait for it.
extern "C" void quenla_lazy_resolve(const QuenlaLazyGroup *group)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (__atomic_load_n(group->resolved, __ATOMIC_ACQUIRE))
        return;
    constexpr int kMostLibraries = 16;
    void *handles[kMostLibraries] = {};
    int loaded = 0;
    for (const char *const *library = group->libraries; *library; ++library) {
        if (loaded == kMostLibraries)
            fail("too many libraries in one group, at", *library);
        if (!(handles[loaded++] = dlopen(*library, RTLD_NOW | RTLD_GLOBAL)))
            fail("cannot load", *library);
    }
    for (int i = 0; i < group->count; ++i) {
        void *address = nullptr;
        for (int h = 0; h < loaded && !address; ++h)
            address = dlsym(handles[h], group->names[i]);
        if (!address)
            fail("cannot find the function", group->names[i]);
        __atomic_store_n(&group->table[i], address, __ATOMIC_RELEASE);
    }
    __atomic_store_n(group->resolved, 1, __ATOMIC_RELEASE);
}
