// Preloaded into the program by the tests (LD_PRELOAD): from the signal
// SIGUSR1 on, every allocation that libxcb asks for fails, as where memory
// has run out; every other allocation still works. FAILALLOC_LIBRARY names
// another library (as the end of its path, "/libwayland-client.so"); with
// FAILALLOC_OTHER_THREADS set, only the allocations of the threads other
// than the one the signal reached fail.

#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
}

namespace {

uintptr_t xcbFrom = 0;
uintptr_t xcbTo = 0;
volatile sig_atomic_t armed = 0;
// The thread the signal reached, where only the others' allocations fail.
volatile long sparedThread = 0;
const char* library = "/libxcb.so";

long ThisThread()
{
    return syscall(SYS_gettid);
}

int FindXcb(dl_phdr_info* info, size_t, void*)
{
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, library))
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X)) {
            xcbFrom = info->dlpi_addr + header.p_vaddr;
            xcbTo = xcbFrom + header.p_memsz;
        }
    }
    return 1;
}

[[gnu::constructor]] void Prepare()
{
    if (const char* named = std::getenv("FAILALLOC_LIBRARY"))
        library = named;
    dl_iterate_phdr(FindXcb, nullptr);
    if (std::getenv("FAILALLOC_OTHER_THREADS"))
        std::signal(SIGUSR1, [](int) {
            sparedThread = ThisThread();
            armed = 1;
        });
    else
        std::signal(SIGUSR1, [](int) { armed = 1; });
}

bool Refused(void* caller)
{
    const auto at = reinterpret_cast<uintptr_t>(caller);
    if (!armed || at < xcbFrom || at >= xcbTo)
        return false;
    if (sparedThread != 0 && ThisThread() == sparedThread)
        return false;
    errno = ENOMEM;
    return true;
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    return Refused(__builtin_return_address(0)) ? nullptr : __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    return Refused(__builtin_return_address(0)) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, size_t size)
{
    return Refused(__builtin_return_address(0)) ? nullptr : __libc_realloc(block, size);
}
}
