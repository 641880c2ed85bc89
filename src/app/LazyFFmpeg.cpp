// FFmpeg is loaded when the program first uses it, not when it starts. Its libraries and their
// dependencies are most of what the dynamic loader would otherwise map and relocate before the
// first window, and the window needs none of them. The program's calls into FFmpeg land on the
// stubs generated from ffmpeg-symbols.txt; the first one loads the libraries, looks every symbol
// up once, and from then on each stub jumps straight to its function.
#include <libavcodec/version_major.h>
#include <libavfilter/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswresample/version_major.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

extern "C" {
// Filled by the generated stubs' table: one entry per symbol, in the list's order.
extern void *quenla_lazy_ffmpeg_table[];
extern const char *const quenla_lazy_ffmpeg_names[];
extern const int quenla_lazy_ffmpeg_count;
void quenla_lazy_ffmpeg_resolve();
}

namespace {

// Dependencies first, so that each library finds what it needs already loaded.
const char *const kLibraries[] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR),
};

pthread_once_t g_once = PTHREAD_ONCE_INIT;

[[noreturn]] void fail(const char *what, const char *name)
{
    // What the dynamic loader would have said at start-up, had the library been linked directly.
    std::fprintf(stderr, "quenla: %s %s: %s\n", what, name, dlerror());
    std::abort();
}

void resolveAll()
{
    void *handles[std::size(kLibraries)] = {};
    for (size_t i = 0; i < std::size(kLibraries); ++i) {
        handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_GLOBAL);
        if (!handles[i])
            fail("cannot load", kLibraries[i]);
    }
    for (int i = 0; i < quenla_lazy_ffmpeg_count; ++i) {
        void *address = nullptr;
        for (void *handle : handles) {
            if ((address = dlsym(handle, quenla_lazy_ffmpeg_names[i])))
                break;
        }
        if (!address)
            fail("cannot find the FFmpeg function", quenla_lazy_ffmpeg_names[i]);
        __atomic_store_n(&quenla_lazy_ffmpeg_table[i], address, __ATOMIC_RELEASE);
    }
}

} // namespace

// Called by a stub whose entry is still empty, with the caller's argument registers saved; any
// thread may be first, the others wait for it.
extern "C" void quenla_lazy_ffmpeg_resolve()
{
    pthread_once(&g_once, resolveAll);
}
