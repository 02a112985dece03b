#include "app/Program.h"

#include <fcntl.h>
#include <unistd.h>

int main() {
    // Started with 0-2 closed, the first files opened would take their numbers: the log would
    // land in one of them and the helper would inherit no stderr. Before anything opens one.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR);
    app::RegisterResources();
    return app::ProgramEntry();
}
