// Test-only preload module. A pseudo-terminal refuses the modem-control and
// serial-info requests that the serial library makes while opening a port;
// this answers them with success, so that the real library can be run against
// a pty. Every other request, and every request the real call accepts, is
// passed through untouched.

#include <dlfcn.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

std::atomic<int> rescued{0};

using IoctlFunction = int (*)(int, unsigned long, ...);

IoctlFunction realIoctl() {
    static const auto real = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return real;
}

bool isModemRequest(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS ||
           request == TIOCMBIC || request == TIOCGSERIAL;
}

} // namespace

extern "C" {

// How many refused requests were answered; lets a test prove the shim is in
// the path rather than merely loaded.
__attribute__((visibility("default"))) int molvane_pty_shim_rescued() {
    return rescued.load();
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    const int result = realIoctl()(fd, request, argument);
    if (result == 0 || errno != ENOTTY || !isModemRequest(request))
        return result;

    if (request == TIOCMGET && argument)
        *static_cast<int*>(argument) = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
    else if (request == TIOCGSERIAL && argument)
        std::memset(argument, 0, sizeof(serial_struct));
    ++rescued;
    errno = 0;
    return 0;
}
}
